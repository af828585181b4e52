// Vertex cache and fetch order, through meshoptimizer. The triangle order
// comes first: the fetch order is the order in which the reordered triangles
// first use each vertex.
#include "zymesh/cache.h"

#include <meshoptimizer.h>

#include "surface_data.h"

namespace zymesh {

bool OptimizeSurfaceCache(zymd3::Surface& surface, Unused unused, zymd3::Findings& findings) {
    const std::size_t vertices = detail::VertexCount(surface);
    if (!detail::RecordsMatch(surface, findings)) return false;
    if (!detail::IndicesInRange(surface.triangles, vertices, surface.name, findings)) return false;
    // A surface without triangles has no order to improve; its vertices are
    // kept even when unused ones are dropped, as a level keeps such a surface.
    if (surface.triangles.empty()) return true;
    const std::vector<unsigned> indices = detail::Indices(surface.triangles);
    std::vector<unsigned> ordered(indices.size());
    meshopt_optimizeVertexCache(ordered.data(), indices.data(), indices.size(), vertices);
    std::vector<unsigned> remap(vertices);
    std::size_t used = meshopt_optimizeVertexFetchRemap(remap.data(), ordered.data(), ordered.size(), vertices);
    std::size_t kept = used;
    if (unused == Unused::Keep)
        for (unsigned& to : remap)
            if (to == ~0u) to = static_cast<unsigned>(kept++);
    // The records moved to their new places; a dropped one goes nowhere.
    auto move = [&](const auto& old) {
        std::decay_t<decltype(old)> moved(kept);
        for (std::size_t v = 0; v < vertices; ++v)
            if (remap[v] != ~0u) moved[remap[v]] = old[v];
        return moved;
    };
    surface.texCoords = move(surface.texCoords);
    for (std::vector<zymd3::Vertex>& frame : surface.frames) frame = move(frame);
    for (unsigned& index : ordered) index = remap[index];
    surface.triangles = detail::Triangles(ordered, ordered.size());
    return true;
}

bool OptimizeCache(zymd3::Model& model, Unused unused, zymd3::Findings& findings) {
    std::vector<zymd3::Surface> surfaces = model.surfaces;
    for (std::size_t s = 0; s < surfaces.size(); ++s) {
        zymd3::Findings own;
        if (!OptimizeSurfaceCache(surfaces[s], unused, own)) {
            for (zymd3::Finding& f : own) {
                f.where.insert(f.where.begin(), zymd3::Where{"surface", static_cast<long long>(s)});
                findings.push_back(std::move(f));
            }
            return false;
        }
    }
    model.surfaces = std::move(surfaces);
    return true;
}

}  // namespace zymesh
