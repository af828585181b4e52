// Bounding boxes of models and instances.
//
// Every box is in the file's axes (x, y, z as decoded from the packed
// coordinates), the space of the model box stored at load: the model box,
// the instance box (stored boxes, attachments placed by the frame-0 tag
// matrices) and the posed instance box (blended vertices of the current pose,
// attachments placed by the animated tag matrices) can thus be compared and
// combined with one another. Tag matrices are in the drawing axes (second and
// third components exchanged); they are carried over into the file's axes
// before they move an attachment's box. An instance whose model has no
// surfaces still has the box of its attachments; only with neither is there
// no box.
#pragma once

#include "vekD3DX.h"

namespace vekq {

// Replaces the box (min, max) in place by the box of its eight corners
// transformed by `m` (D3DXVec3TransformCoord).
void TransformBox(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* m);

// The same matrix acting on the file's axes: S * m * S, where S exchanges the
// second and third components.
void DrawingToFileAxes(const D3DXMATRIX* m, D3DXMATRIX* out);

}  // namespace vekq
