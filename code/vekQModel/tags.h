// Tag conversions and the table-driven fast normalisation.
#pragma once

#include "md3format.h"
#include "vekD3DX.h"

namespace vekq {

class vekQMD3Model;
class vekQModelInstance;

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

// The tag matrix of tag `tag` for the pose of `inst` (drawing axes), without
// the instance's local matrix: the frame-0 record for a model of fewer than
// two frames (or a null `inst`), else the records of the instance's two
// frames blended with its weights and built with TagToMatrix. The frames are
// taken through SafeFrames, so no pose reads outside the tag records. False
// (out untouched) when the tag has no record: index out of range, or a model
// without frames.
bool AnimatedTagMatrix(vekQMD3Model* model, vekQModelInstance* inst, int tag, D3DXMATRIX* out);

// The matrix a tag's attachment is placed by: the frame-0 matrix
// (`animated` false) or AnimatedTagMatrix (`animated` true), preceded by the
// slot's local matrix when one is set (local * tag). False when the tag has
// no record; `out` then holds the local matrix placed on the identity, where
// drawing puts what hangs there. False, `out` untouched, for a null model or
// `out`.
bool PlacedTagMatrix(vekQMD3Model* model, vekQModelInstance* inst, int tag, bool animated, D3DXMATRIX* out);

}  // namespace vekq
