// The bounds of two vertex frames blended, the inner loop of the posed box.
#pragma once

#include <cstddef>

#include "md3format.h"
#include "vekD3DX.h"

namespace vekq {

// Box (min, max) of the `count` points wa * a[v] + wb * b[v] (each stored
// coordinate converted to float, the two products added in single precision;
// x, y, z of the records, the file's axes). Exactly the box that growing
// (min, max) from (kBoxStart, -kBoxStart) point by point with strict
// comparisons gives, bit for bit, for any weights; with no points it is that
// start. The frames may be the same array.
void BlendedBounds(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, float wa, float wb, D3DXVECTOR3* min,
                   D3DXVECTOR3* max);

}  // namespace vekq
