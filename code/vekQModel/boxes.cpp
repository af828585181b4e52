// Boxes of models and instances, and the exported box queries.
#include "boxes.h"

#include "blendbox.h"
#include "instance.h"
#include "settings.h"
#include "tags.h"
#include "vekQModel.h"

namespace vekq {

namespace {

// Grows `box` by the instance boxes of everything hung on the tags of `self`,
// each placed by its tag matrix: frame 0 or the current pose. The attached
// boxes come in the file's axes; the tag matrices work in the drawing axes,
// so each box goes over into them, is placed, and comes back when `box` is in
// the file's axes. True when at least one attachment gave a box.
bool GrowByAttachments(vekQModelInstance* self, bool animated, bool drawingAxes, vekQBox* box) {
    auto* model = dynamic_cast<vekQMD3Model*>(self->GetModel());
    if (!model) return false;
    bool grown = false;
    const int tags = model->GetNumTags();
    for (int t = 0; t < tags; ++t) {
        const vekQTagSlot* slot = self->Slot(t);
        if (!slot || !slot->attached) continue;
        vekQBox inFile;
        if (!slot->attached->GetInstBox(&inFile.min, &inFile.max)) continue;
        D3DXMATRIX placed;
        // A tag without a record (a model without frames) places nothing.
        if (!PlacedTagMatrix(model, self, t, animated, &placed)) continue;
        vekQBox moved = inFile.Exchanged();
        TransformBox(&moved.min, &moved.max, &placed);
        box->Grow(drawingAxes ? moved : moved.Exchanged());
        grown = true;
    }
    return grown;
}

// The instance boxes: the model's own box (stored or posed) grown by the
// attachments. A model without surfaces of its own still has the box of
// what hangs on it (a player's upper part may be nothing but the tags that
// carry the head and the weapon); only with neither is there no box.
long InstanceBox(vekQModelInstance* self, bool posed, void* min, void* max) {
    vekQModelBase* model = self->GetModel();
    if (!model || !min || !max) return 0;
    vekQBox own;
    bool any =
        posed ? model->GetSurfaceBoxes(self, &own.min, &own.max) != 0 : model->GetModelBox(&own.min, &own.max) != 0;
    vekQBox box;
    if (any) box = own;
    any = GrowByAttachments(self, posed, posed, &box) || any;
    if (!any) return 0;
    *static_cast<D3DXVECTOR3*>(min) = box.min;
    *static_cast<D3DXVECTOR3*>(max) = box.max;
    return 1;
}

}  // namespace

void TransformBox(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* m) {
    const D3DXVECTOR3 a = *min;
    const D3DXVECTOR3 b = *max;
    const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {a.x, a.y, b.z}, {a.x, b.y, a.z}, {a.x, b.y, b.z},
                                    {b.x, a.y, a.z}, {b.x, a.y, b.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}};
    vekQBox box;
    for (const D3DXVECTOR3& corner : corners) {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corner, m);
        box.Add(p);
    }
    *min = box.min;
    *max = box.max;
}

int vekQMD3Model::GetModelBox(D3DXVECTOR3* min, D3DXVECTOR3* max) {
    // Surfaces without vertices leave the box empty: no box, as without surfaces.
    if (header.surfaceCount <= 0 || !surfaces || !min || !max || boxMin.x > boxMax.x) return 0;
    *min = boxMin;
    *max = boxMax;
    return 1;
}

int vekQMD3Model::GetSurfaceBoxes(vekQInstanceBase* instance, D3DXVECTOR3* min, D3DXVECTOR3* max) {
    auto* self = dynamic_cast<vekQModelInstance*>(instance);
    if (header.surfaceCount <= 0 || !surfaces || !self || !min || !max) return 0;
    vekQBox box;
    for (int i = 0; i < header.surfaceCount; ++i) {
        vekQBox posed;
        surfaces[i].GetFrameBox(self, &posed.min, &posed.max);
        box.Grow(posed);
    }
    if (box.Empty()) return 0;
    *min = box.min;
    *max = box.max;
    return 1;
}

// In the drawing axes, whether posed or stored.
void vekQSurface::GetFrameBox(vekQModelInstance* instance, D3DXVECTOR3* min, D3DXVECTOR3* max) const {
    const int frames = header.frameCount;
    vekQBox box;
    if (frames < 2 || !vertices || !instance) {
        box = vekQBox{boxMin, boxMax}.Exchanged();
    } else {
        int a, b;
        float f;
        instance->SafeFrames(frames, &a, &b, &f);
        // Blended packed coordinates in the 1/64 unit alone, as the animated
        // surface is drawn (the surface's scale applies to frame 0 only).
        const size_t count = header.vertexCount > 0 ? static_cast<size_t>(header.vertexCount) : 0;
        // The same weights as BlendedBox; the cache gives the same bits.
        const float unit = settings.VertexScale;
        vekQBox file;
        boxCache.Bounds(vertices, count, a, b, (1.0f - f) * unit, f * unit, &file.min, &file.max);
        box = file.Exchanged();
    }
    *min = box.min;
    *max = box.max;
}

long vekQModelInstance::GetInstBox(void* min, void* max) {
    return InstanceBox(this, false, min, max);
}

long vekQModelInstance::GetInstBoxI(void* min, void* max) {
    return InstanceBox(this, true, min, max);
}

}  // namespace vekq

using namespace vekq;

long vekQModel_GetModelBox(void* handle, void* min, void* max) {
    if (!handle) return E_FAIL;
    static_cast<vekQInstanceBase*>(handle)->GetModel()->GetModelBox(static_cast<D3DXVECTOR3*>(min),
                                                                    static_cast<D3DXVECTOR3*>(max));
    return 0;
}

long vekQModel_GetInstBox(void* handle, void* min, void* max) {
    if (!handle) return E_FAIL;
    static_cast<vekQInstanceBase*>(handle)->GetInstBox(min, max);
    return 0;
}

long vekQModel_GetInstBoxI(void* handle, void* min, void* max) {
    if (!handle) return E_FAIL;
    static_cast<vekQInstanceBase*>(handle)->GetInstBoxI(min, max);
    return 0;
}
