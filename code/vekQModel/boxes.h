// Bounding boxes of models and instances.
//
// Each box lives in one space. The stored boxes (of every surface and of the
// model, over frame 0) and the instance box (the stored box grown by the
// attachments, placed by the frame-0 tag matrices) are in the file's axes, as
// decoded from the packed coordinates: the level-of-detail centring works in
// them. The posed instance box (blended vertices of the current pose,
// attachments placed by the animated tag matrices) is in the drawing axes,
// the second and third file components exchanged, the space of the tag
// matrices and of what is drawn. An instance whose model has no surfaces
// still has the box of its attachments; only with neither is there no box.
#pragma once

#include <cstddef>

#include "settings.h"
#include "vekD3DX.h"

namespace vekq {

struct vekQMD3Vertex;

// Axis-aligned extents gathered point by point; empty until something is
// added (minimum above maximum).
struct vekQBox {
    D3DXVECTOR3 min = {kBoxStart, kBoxStart, kBoxStart};
    D3DXVECTOR3 max = {-kBoxStart, -kBoxStart, -kBoxStart};

    void Add(const D3DXVECTOR3& p) {
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.z < min.z) min.z = p.z;
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
        if (p.z > max.z) max.z = p.z;
    }
    void Grow(const vekQBox& other) {
        if (other.min.x < min.x) min.x = other.min.x;
        if (other.min.y < min.y) min.y = other.min.y;
        if (other.min.z < min.z) min.z = other.min.z;
        if (other.max.x > max.x) max.x = other.max.x;
        if (other.max.y > max.y) max.y = other.max.y;
        if (other.max.z > max.z) max.z = other.max.z;
    }
    bool Empty() const { return min.x > max.x; }
    // The same box with the second and third axes exchanged: file axes to
    // drawing axes and back.
    vekQBox Exchanged() const { return {{min.x, min.z, min.y}, {max.x, max.z, max.y}}; }
};

// Replaces the box (min, max) in place by the box of its eight corners
// transformed by `m` (D3DXVec3TransformCoord).
void TransformBox(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* m);

}  // namespace vekq
