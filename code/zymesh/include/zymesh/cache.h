// zymesh/cache.h: surfaces put in the order a GPU draws fastest: triangles
// reordered for the post-transform vertex cache (meshoptimizer's
// optimizeVertexCache), then vertices renumbered in the order the triangles
// first use them (optimizeVertexFetchRemap).
//
// Only orders change: every triangle keeps its corners in their order (its
// winding and first corner), every vertex record and texture coordinate is
// kept as it was, and one vertex permutation is applied to the texture
// coordinates and to every frame, so the model draws the same pixels.
#pragma once

#include "zymd3/findings.h"
#include "zymd3/md3.h"

namespace zymesh {

enum class Unused {
    Keep,  // vertices no triangle uses follow the used ones, in their old order
    Drop,  // they are left out
};

// Reorders one surface. True on success. False, with an "INDEX" error
// appended and the surface left untouched, when a triangle names a vertex
// the surface does not have, or "FRAME" when a frame or the texture
// coordinates do not hold one record per vertex.
bool OptimizeSurfaceCache(zymd3::Surface& surface, Unused unused, zymd3::Findings& findings);

// Reorders every surface of the model. True on success; false, with the
// first surface's error appended (its index as "surface") and the whole
// model left untouched, as OptimizeSurfaceCache.
bool OptimizeCache(zymd3::Model& model, Unused unused, zymd3::Findings& findings);

}  // namespace zymesh
