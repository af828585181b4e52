// The cache measure: meshoptimizer's FIFO model, without warps or primitive
// groups (a plain post-transform cache, as the measure is usually given).
#include "zymesh/acmr.h"

#include <meshoptimizer.h>

#include "surface_data.h"

namespace zymesh {
namespace {

// The vertices transformed for the surface's triangles; indices checked.
std::optional<unsigned long long> Misses(const zymd3::Surface& surface, zymd3::Findings& findings) {
    const std::size_t vertices = detail::VertexCount(surface);
    if (!detail::IndicesInRange(surface.triangles, vertices, surface.name, findings)) return std::nullopt;
    if (surface.triangles.empty()) return 0ull;
    const std::vector<unsigned> indices = detail::Indices(surface.triangles);
    const meshopt_VertexCacheStatistics stats =
        meshopt_analyzeVertexCache(indices.data(), indices.size(), vertices, kCacheSize, 0, 0);
    return stats.vertices_transformed;
}

}  // namespace

std::optional<double> SurfaceAcmr(const zymd3::Surface& surface, zymd3::Findings& findings) {
    const std::optional<unsigned long long> misses = Misses(surface, findings);
    if (!misses) return std::nullopt;
    return surface.triangles.empty() ? 0.0
                                     : static_cast<double>(*misses) / static_cast<double>(surface.triangles.size());
}

std::optional<double> ModelAcmr(const zymd3::Model& model, zymd3::Findings& findings) {
    unsigned long long misses = 0, triangles = 0;
    for (const zymd3::Surface& surface : model.surfaces) {
        const std::optional<unsigned long long> m = Misses(surface, findings);
        if (!m) return std::nullopt;
        misses += *m;
        triangles += surface.triangles.size();
    }
    return triangles == 0 ? 0.0 : static_cast<double>(misses) / static_cast<double>(triangles);
}

}  // namespace zymesh
