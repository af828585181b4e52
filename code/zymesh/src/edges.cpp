// Open edges after welding by position: an edge is open when one triangle
// alone has it, counted over positions rather than vertex numbers.
#include "zymesh/edges.h"

#include <algorithm>
#include <map>

namespace zymesh {

std::vector<Edge> OpenEdges(const zymd3::Surface& surface, int frame) {
    if (frame < 0 || static_cast<std::size_t>(frame) >= surface.frames.size()) return {};
    const std::vector<zymd3::Vertex>& records = surface.frames[static_cast<std::size_t>(frame)];
    auto at = [&](int32_t v) {
        const zymd3::Vertex& r = records[static_cast<std::size_t>(v)];
        return Position{r.x, r.y, r.z};
    };
    std::map<Edge, int> uses;
    for (const zymd3::Triangle& t : surface.triangles) {
        const int32_t corners[3] = {t.a, t.b, t.c};
        if (std::any_of(std::begin(corners), std::end(corners),
                        [&](int32_t v) { return v < 0 || static_cast<std::size_t>(v) >= records.size(); }))
            continue;
        for (int k = 0; k < 3; ++k) {
            Position p = at(corners[k]), q = at(corners[(k + 1) % 3]);
            if (p == q) continue;
            if (q < p) std::swap(p, q);
            ++uses[{p, q}];
        }
    }
    std::vector<Edge> open;
    for (const auto& [edge, count] : uses)
        if (count == 1) open.push_back(edge);
    return open;
}

}  // namespace zymesh
