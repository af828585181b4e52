// Tag conversions and the table-driven fast normalisation.
#pragma once

#include "md3format.h"
#include "vekD3DX.h"

namespace vekq {

// About 1/sqrt(x) for x > 0 (within about 0.05%), from a 1024-entry table
// built at static initialisation.
float FastRSqrt(float x);
// Scales v (three floats) in place to about unit length.
void FastNormalize(float* v);

// Stored tag (file axes) to a matrix in the drawing axes. A record whose axes
// are zero or parallel gives the identity rotation at its origin.
void TagToMatrix(const float* origin, const float axis[3][3], D3DXMATRIX* out);
// Matrix (drawing axes) back to a tag's origin and axes; the name is untouched.
void MatrixToTag(float* origin, float axis[3][3], const D3DXMATRIX* m);

}  // namespace vekq
