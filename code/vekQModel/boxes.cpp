// Boxes of models and instances, and the exported box queries.
#include "boxes.h"

#include "blendbox.h"
#include "instance.h"
#include "settings.h"
#include "tags.h"
#include "vekQModel.h"

namespace vekq {

namespace {

void StartExtents(D3DXVECTOR3* min, D3DXVECTOR3* max) {
    *min = {kBoxStart, kBoxStart, kBoxStart};
    *max = {-kBoxStart, -kBoxStart, -kBoxStart};
}

void Grow(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    if (lo.x < min->x) min->x = lo.x;
    if (lo.y < min->y) min->y = lo.y;
    if (lo.z < min->z) min->z = lo.z;
    if (hi.x > max->x) max->x = hi.x;
    if (hi.y > max->y) max->y = hi.y;
    if (hi.z > max->z) max->z = hi.z;
}

// Index exchange of the second and third axes (the fourth, w, stays).
constexpr int kSwap[4] = {0, 2, 1, 3};

// Grows (min, max) by the instance boxes of everything hung on the tags of
// `self`, each placed by its tag matrix: frame 0 or the current pose. True
// when at least one attachment gave a box.
bool GrowByAttachments(vekQModelInstance* self, bool animated, D3DXVECTOR3* min, D3DXVECTOR3* max) {
    auto* model = dynamic_cast<vekQMD3Model*>(self->GetModel());
    if (!model) return false;
    bool grown = false;
    const int tags = model->GetNumTags();
    for (int t = 0; t < tags; ++t) {
        const vekQTagSlot* slot = self->Slot(t);
        if (!slot || !slot->attached) continue;
        D3DXVECTOR3 lo, hi;
        if (!slot->attached->GetInstBox(&lo, &hi)) continue;
        D3DXMATRIX placed, inFile;
        // A tag without a record (a model without frames) places nothing.
        if (!PlacedTagMatrix(model, self, t, animated, &placed)) continue;
        DrawingToFileAxes(&placed, &inFile);
        TransformBox(&lo, &hi, &inFile);
        Grow(min, max, lo, hi);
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
    D3DXVECTOR3 lo, hi;
    bool any = posed ? model->GetSurfaceBoxes(self, &lo, &hi) != 0 : model->GetModelBox(&lo, &hi) != 0;
    if (!any) StartExtents(&lo, &hi);
    any = GrowByAttachments(self, posed, &lo, &hi) || any;
    if (!any) return 0;
    *static_cast<D3DXVECTOR3*>(min) = lo;
    *static_cast<D3DXVECTOR3*>(max) = hi;
    return 1;
}

}  // namespace

void TransformBox(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* m) {
    const D3DXVECTOR3 a = *min;
    const D3DXVECTOR3 b = *max;
    const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {a.x, a.y, b.z}, {a.x, b.y, a.z}, {a.x, b.y, b.z},
                                    {b.x, a.y, a.z}, {b.x, a.y, b.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}};
    StartExtents(min, max);
    for (const D3DXVECTOR3& corner : corners) {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corner, m);
        Grow(min, max, p, p);
    }
}

void DrawingToFileAxes(const D3DXMATRIX* m, D3DXMATRIX* out) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[kSwap[i]][kSwap[j]];
    *out = r;
}

int vekQMD3Model::GetModelBox(D3DXVECTOR3* min, D3DXVECTOR3* max) {
    if (header.surfaceCount <= 0 || !surfaces || !min || !max) return 0;
    *min = boxMin;
    *max = boxMax;
    return 1;
}

int vekQMD3Model::GetSurfaceBoxes(vekQInstanceBase* instance, D3DXVECTOR3* min, D3DXVECTOR3* max) {
    auto* self = dynamic_cast<vekQModelInstance*>(instance);
    if (header.surfaceCount <= 0 || !surfaces || !self || !min || !max) return 0;
    D3DXVECTOR3 lo, hi;
    StartExtents(&lo, &hi);
    for (int i = 0; i < header.surfaceCount; ++i) {
        D3DXVECTOR3 slo, shi;
        surfaces[i].GetFrameBox(self, &slo, &shi);
        Grow(&lo, &hi, slo, shi);
    }
    *min = lo;
    *max = hi;
    return 1;
}

void vekQSurface::GetFrameBox(vekQModelInstance* instance, D3DXVECTOR3* min, D3DXVECTOR3* max) const {
    const int frames = header.frameCount;
    if (frames < 2 || !vertices || !instance) {
        *min = boxMin;
        *max = boxMax;
        return;
    }
    int a, b;
    float f;
    instance->SafeFrames(frames, &a, &b, &f);
    // Blended packed coordinates in the 1/64 unit alone, as the animated
    // surface is drawn (the surface's scale applies to frame 0 only).
    const float wb = f * settings.VertexScale;
    const float wa = (1.0f - f) * settings.VertexScale;
    const size_t count = header.vertexCount > 0 ? static_cast<size_t>(header.vertexCount) : 0;
    const vekQMD3Vertex* va = vertices + static_cast<size_t>(a) * count;
    const vekQMD3Vertex* vb = vertices + static_cast<size_t>(b) * count;
    BlendedBounds(va, vb, count, wa, wb, min, max);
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
