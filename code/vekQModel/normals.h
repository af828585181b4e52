// Normal recomputation: the packed vertex normals of every frame rebuilt from
// the positions and triangles, smoothed across split vertices up to the crease
// angle.
//
// Rule, per frame: each triangle's face normal is the normalised cross product
// (P1 - P0) x (P2 - P0), the positions taken as (x, z, y) * VertexScale (the
// drawing axes, in which the packed normals are kept). A vertex visits the
// triangles in list order. A triangle that uses it by index is always taken; a
// triangle that only touches it through another vertex at exactly the same
// stored position is taken when nothing has been taken yet, or when the angle
// between the running average of what was taken and the face normal,
// acos(dot) * 57.29578f degrees, is not greater than the smoothing angle. The
// vertex gets the normalised sum.
//
// Degenerate input gives no NaN: a triangle of zero area contributes nothing,
// a vertex left without a direction (nothing taken, or faces that cancel)
// keeps its previous normal, and a crease test against a running sum of zero
// length takes the face, there being no direction to compare with.
//
// The search groups the vertices of a frame by exact position and visits, for
// each vertex, only the triangles that touch its position group, in list
// order: the faces taken and the order of the sums are those of the plain
// vertices-by-triangles loop, so the packed normals are the same bits. The
// crease angle itself is computed only for dot products near the cosine of
// the smoothing angle; elsewhere the dot product decides alone, as the angle
// would. Packing, the costliest step, goes through the fast-math module's
// batch packer a frame at a time, which gives vekQFastMath_PackNormal's codes;
// a vertex whose unit normal came out the same bits as in the frame before
// keeps that frame's code, the code being a function of those bits alone.
#pragma once

#include "md3format.h"

namespace vekq {

// Degrees per radian of the crease test, as a single-precision constant.
constexpr float kDegreesPerRadian = 57.29578f;

}  // namespace vekq
