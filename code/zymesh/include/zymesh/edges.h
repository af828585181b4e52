// zymesh/edges.h: the open edges of a surface, as its shape has them: its
// vertices welded by position first, so that the copies a texture seam makes
// of a vertex count as one and a seam is no opening.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "zymd3/md3.h"

namespace zymesh {

using Position = std::array<int16_t, 3>;     // a vertex record's coordinates
using Edge = std::pair<Position, Position>;  // the smaller position first

// The edges one triangle alone uses, once the vertices are welded by their
// positions in frame `frame`: sorted, each once. Triangles naming a vertex
// the surface (or the frame) does not have are left out, and so are edges
// whose ends weld into one; empty for a frame the surface does not have.
std::vector<Edge> OpenEdges(const zymd3::Surface& surface, int frame = 0);

}  // namespace zymesh
