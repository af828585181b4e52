// Tags and attachments: the fast normalisation, the conversions between tag
// records and matrices, tag lookup, attachments, local matrices and the
// exported tag functions.
#include "tags.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "instance.h"
#include "model.h"
#include "registry.h"
#include "vekQModel.h"

namespace vekq {

// ---- Fast reciprocal square root -------------------------------------------------

namespace {

constexpr int kRSqrtEntries = 1024;
constexpr uint32_t kOneBits = 0x3F800000u;  // 1.0f
constexpr int kIndexShift = 14;             // bits 14..23 select the entry
constexpr uint32_t kIndexMask = 0x3FFu;
constexpr uint32_t kMantissaTop = 0x7FE000u;  // ten highest mantissa bits
constexpr uint32_t kExponentMask = 0x7F800000u;
constexpr uint32_t kExponentBias2 = 0xBE000000u;  // gives floor((380 - E) / 2)

uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

float BitsFloat(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

// The table is filled by the constructor of a namespace-scope object, that
// is during the module's static initialisation, and only read afterwards.
struct RSqrtTable {
    uint32_t entry[kRSqrtEntries];
    RSqrtTable() {
        for (uint32_t i = 0; i < kRSqrtEntries; ++i) {
            const uint32_t bits = (kOneBits & ~(kIndexMask << kIndexShift)) | (i << kIndexShift);
            const float f = BitsFloat(bits);
            const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(f)));
            // r is exactly 1 only for f = 1; its mantissa bits are all zero
            // then, and the largest mantissa of the lower exponent stands in.
            entry[i] = (r == 1.0f) ? kMantissaTop : (FloatBits(r) & kMantissaTop);
        }
    }
};

const RSqrtTable rsqrtTable;

}  // namespace

float FastRSqrt(float x) {
    const uint32_t b = FloatBits(x);
    const uint32_t e = b & kExponentMask;
    const uint32_t index = (b >> kIndexShift) & kIndexMask;
    return BitsFloat((((kExponentBias2 - e) >> 1) & kExponentMask) | rsqrtTable.entry[index]);
}

void FastNormalize(float* v) {
    const float s = FastRSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] *= s;
    v[1] *= s;
    v[2] *= s;
}

// ---- Tag records and matrices ----------------------------------------------------

namespace {

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool AllFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

namespace {

// v scaled by 1/sqrt(v.v) computed exactly (not the fast table); a zero
// vector becomes non-finite, which the caller tests for.
void ScaleByExactRSqrt(float* v) {
    const float s = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] *= s;
    v[1] *= s;
    v[2] *= s;
}

}  // namespace

void TagToMatrix(const float* origin, const float axis[3][3], D3DXMATRIX* out) {
    // Every vector is read with its second and third components exchanged
    // (file axes to drawing axes); the stored middle axis is not read, the
    // frame is rebuilt from the first and the third.
    float x[3] = {axis[0][0], axis[0][2], axis[0][1]};
    float v[3] = {axis[2][0], axis[2][2], axis[2][1]};
    FastNormalize(x);
    FastNormalize(v);
    float z[3];
    Cross(x, v, z);
    ScaleByExactRSqrt(z);
    float y[3];
    Cross(z, x, y);
    ScaleByExactRSqrt(y);

    // Zero or parallel axes (or numbers that are not finite) leave no frame to
    // build: the cross products vanish and the normalisation divides by zero.
    // Such a record stands for the identity rotation at its origin.
    if (!AllFinite(x, 3) || !AllFinite(y, 3) || !AllFinite(z, 3)) {
        x[0] = 1, x[1] = 0, x[2] = 0;
        y[0] = 0, y[1] = 1, y[2] = 0;
        z[0] = 0, z[1] = 0, z[2] = 1;
    }
    // An origin component that is not a number gives no place; 0 stands in,
    // so that the matrix stays finite.
    const float o[3] = {std::isfinite(origin[0]) ? origin[0] : 0.0f, std::isfinite(origin[2]) ? origin[2] : 0.0f,
                        std::isfinite(origin[1]) ? origin[1] : 0.0f};

    D3DXMATRIX& m = *out;
    m._11 = x[0], m._12 = x[1], m._13 = x[2], m._14 = 0.0f;
    m._21 = y[0], m._22 = y[1], m._23 = y[2], m._24 = 0.0f;
    m._31 = z[0], m._32 = z[1], m._33 = z[2], m._34 = 0.0f;
    m._41 = o[0], m._42 = o[1], m._43 = o[2], m._44 = 1.0f;
}

void MatrixToTag(float* origin, float axis[3][3], const D3DXMATRIX* m) {
    float r0[3] = {m->_11, m->_12, m->_13};
    float r1[3] = {m->_21, m->_22, m->_23};
    float r2[3] = {m->_31, m->_32, m->_33};
    FastNormalize(r0);
    FastNormalize(r1);
    FastNormalize(r2);
    // Rows 1 and 2 change places as the axes do: the drawing's second axis is
    // the file's third.
    axis[0][0] = r0[0], axis[0][1] = r0[2], axis[0][2] = r0[1];
    axis[1][0] = r2[0], axis[1][1] = r2[2], axis[1][2] = r2[1];
    axis[2][0] = r1[0], axis[2][1] = r1[2], axis[2][2] = r1[1];
    origin[0] = m->_41;
    origin[1] = m->_43;
    origin[2] = m->_42;
}

bool AnimatedTagMatrix(vekQMD3Model* model, vekQModelInstance* inst, int tag, D3DXMATRIX* out) {
    if (!model || !out) return false;
    const vekQMD3Tag* first = model->GetTag(tag);
    if (!first) return false;
    const int frames = model->header.frameCount;
    if (frames < 2 || !inst) {
        TagToMatrix(first->origin, first->axis, out);
        return true;
    }
    int a, b;
    float f;
    inst->SafeFrames(frames, &a, &b, &f);
    const size_t tagCount = static_cast<size_t>(model->header.tagCount);
    const vekQMD3Tag& ra = model->tags[static_cast<size_t>(a) * tagCount + static_cast<size_t>(tag)];
    const vekQMD3Tag& rb = model->tags[static_cast<size_t>(b) * tagCount + static_cast<size_t>(tag)];
    // SafeFrames keeps f = lerp unless it had to move the pose, and invLerp is
    // always 1 - lerp, so these are the instance's two weights.
    const float wb = f;
    const float wa = 1.0f - f;
    float origin[3];
    float axis[3][3];
    for (int k = 0; k < 3; ++k) origin[k] = wa * ra.origin[k] + wb * rb.origin[k];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) axis[r][k] = wa * ra.axis[r][k] + wb * rb.axis[r][k];
    TagToMatrix(origin, axis, out);
    return true;
}

bool PlacedTagMatrix(vekQMD3Model* model, vekQModelInstance* inst, int tag, bool animated, D3DXMATRIX* out) {
    if (!model || !out) return false;
    D3DXMATRIX m;
    bool found;
    if (animated) {
        found = AnimatedTagMatrix(model, inst, tag, &m);
    } else {
        const vekQMD3Tag* first = model->GetTag(tag);
        found = first != nullptr;
        if (found) TagToMatrix(first->origin, first->axis, &m);
    }
    if (!found) D3DXMatrixIdentity(&m);
    const vekQTagSlot* slot = inst ? inst->Slot(tag) : nullptr;
    if (slot && slot->hasLocalMatrix)
        D3DXMatrixMultiply(out, &slot->localMatrix, &m);
    else
        *out = m;
    return found;
}

// ---- Model operations -----------------------------------------------------------

namespace {

vekQModelInstance* AsModelInstance(vekQInstanceBase* instance) {
    return instance ? dynamic_cast<vekQModelInstance*>(instance) : nullptr;
}

// True when `target` is `root` or hangs, directly or through others, on
// `root`'s tags; with `ownedOnly`, only through owned attachments (the ones
// destroyed with root).
bool HangsOn(const vekQModelInstance* root, const vekQModelInstance* target, bool ownedOnly) {
    if (!root) return false;
    if (root == target) return true;
    for (int i = 0; i < root->tagSlotCount; ++i) {
        const vekQTagSlot& slot = root->tagSlots[i];
        if (slot.attached && (!ownedOnly || slot.owned) && HangsOn(slot.attached, target, ownedOnly)) return true;
    }
    return false;
}

}  // namespace

long vekQMD3Model::AttachModel(vekQInstanceBase* instance, int tag, void* child, int owned) {
    vekQModelInstance* self = AsModelInstance(instance);
    if (!self || tag < 0 || tag >= GetNumTags()) return E_FAIL;
    vekQTagSlot* slot = self->Slot(tag);
    if (!slot) return E_FAIL;
    vekQModelInstance* fresh = nullptr;
    if (child) {
        // The child is the caller's to keep valid, and attachments form a
        // tree by contract (drawing and boxes follow them without a test).
        fresh = AsModelInstance(static_cast<vekQInstanceBase*>(child));
        if (!fresh) return E_FAIL;
        // The new attachment may not be destroyed with the old one it
        // replaces: it would be stored already freed.
        if (slot->owned && slot->attached && slot->attached != fresh && HangsOn(slot->attached, fresh, true))
            return E_FAIL;
    }
    if (slot->attached != fresh) ReleaseSlot(*slot);
    slot->attached = fresh;
    slot->owned = owned ? 1 : 0;
    return 0;
}

long vekQMD3Model::AttachCustom(vekQInstanceBase* instance, int tag, TagCallback callback, void* param) {
    vekQModelInstance* self = AsModelInstance(instance);
    if (!self || tag < 0 || tag >= GetNumTags()) return E_FAIL;
    vekQTagSlot* slot = self->Slot(tag);
    if (!slot) return E_FAIL;
    slot->callback = callback;
    slot->callbackParam = param;
    return 0;
}

int vekQMD3Model::FindTag(const char* tagName) {
    if (!tagName) return -1;
    for (int i = 0; i < GetNumTags(); ++i) {
        const vekQMD3Tag* record = GetTag(i);
        if (!record) return -1;  // no frames: no names to compare
        // The stored name may fill its field without a terminator.
        char stored[kNameSize + 1];
        CopyName(stored, sizeof(stored), record->name, sizeof(record->name));
        if (strcasecmp(stored, tagName) == 0) return i;
    }
    return -1;
}

long vekQMD3Model::GetTagLocal(int tag, D3DXMATRIX* out) {
    const vekQMD3Tag* record = GetTag(tag);
    if (!record || !out) return E_FAIL;
    TagToMatrix(record->origin, record->axis, out);
    return 0;
}

long vekQMD3Model::GetTagAnimated(vekQInstanceBase* instance, int tag, D3DXMATRIX* out) {
    return AnimatedTagMatrix(this, AsModelInstance(instance), tag, out) ? 0 : E_FAIL;
}

long vekQModelInstance::SetTagMatrix(int tag, D3DXMATRIX* matrix) {
    if (!model || tag < 0 || tag >= model->GetNumTags()) return E_FAIL;
    vekQTagSlot* slot = Slot(tag);
    if (!slot) return E_FAIL;
    if (matrix) {
        slot->localMatrix = *matrix;
        slot->hasLocalMatrix = 1;
    } else {
        // The old bytes stay; the flag alone says the matrix is not in force.
        slot->hasLocalMatrix = 0;
    }
    return 0;
}

}  // namespace vekq

// ---- Exported functions ------------------------------------------------------------

using namespace vekq;

namespace {}  // namespace

long vekQModel_FindTag(void* handle, char* name, int* index) {
    if (!handle) return E_FAIL;
    const int found = ModelOf(handle)->FindTag(name);
    if (index) *index = found;
    return found >= 0 ? 0 : E_FAIL;
}

long vekQModel_AttachModel(void* handle, int tag, void* child) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->AttachModel(InstanceOf(handle), tag, child, 0);
}

long vekQModel_AttachModel(void* handle, char* tagName, void* child) {
    if (!handle) return E_FAIL;
    const int tag = ModelOf(handle)->FindTag(tagName);
    if (tag < 0) return E_FAIL;
    return ModelOf(handle)->AttachModel(InstanceOf(handle), tag, child, 0);
}

long vekQModel_AttachModel(void* handle, int tag, char* fileName) {
    if (!handle) return E_FAIL;
    vekQInstanceBase* child = nullptr;
    if (fileName && fileName[0]) {
        if (LoadHandle(fileName, true, 0, &child) < 0) return E_FAIL;
    }
    if (ModelOf(handle)->AttachModel(InstanceOf(handle), tag, child, 1) < 0) {
        if (child) DestroyHandle(child);
        return E_FAIL;
    }
    return 0;
}

long vekQModel_AttachCustom(void* handle, char* tagName, void (*callback)(void*), void* param) {
    if (!handle) return E_FAIL;
    const int tag = ModelOf(handle)->FindTag(tagName);
    if (tag < 0) return E_FAIL;
    return ModelOf(handle)->AttachCustom(InstanceOf(handle), tag, callback, param);
}

long vekQModel_HighlightTag(void* handle, int tag) {
    if (!handle) return E_FAIL;
    InstanceOf(handle)->SetHighlight(tag);
    return 0;
}

long vekQModel_SetTagMatrix(void* handle, int tag, void* matrix) {
    if (!handle) return E_FAIL;
    return InstanceOf(handle)->SetTagMatrix(tag, static_cast<D3DXMATRIX*>(matrix));
}

long vekQModel_SetTagMatrix(void* handle, int tag, float a, float b, float c) {
    if (!handle) return E_FAIL;
    if (a == 0.0f && b == 0.0f && c == 0.0f) return InstanceOf(handle)->SetTagMatrix(tag, nullptr);
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, D3DXToRadian(a), D3DXToRadian(c), D3DXToRadian(b));
    return InstanceOf(handle)->SetTagMatrix(tag, &m);
}

long vekQModel_GetTagLocal(void* handle, char* tagName, D3DXMATRIX* out) {
    if (!handle) return E_FAIL;
    const int tag = ModelOf(handle)->FindTag(tagName);
    if (tag < 0) return E_FAIL;
    return ModelOf(handle)->GetTagLocal(tag, out);
}

long vekQModel_GetTagAnimated(void* handle, char* tagName, D3DXMATRIX* out) {
    if (!handle) return E_FAIL;
    const int tag = ModelOf(handle)->FindTag(tagName);
    if (tag < 0) return E_FAIL;
    return ModelOf(handle)->GetTagAnimated(InstanceOf(handle), tag, out);
}
