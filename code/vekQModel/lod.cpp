// vekQLODModel: one model in up to five level-of-detail files plus the "_fp"
// variant. Each slot holds an instance handle as the host's own, loaded,
// driven and destroyed through the same core the exported free functions
// wrap, so that the class behaves exactly as a host using those functions.
//
// The class measures no distance: the host names the level, and the class
// clamps it to what was loaded, places, scales, centres and optionally bobs
// the drawn level.
#include <cstdio>
#include <cstring>

#include "instance.h"
#include "oscillation.h"
#include "path.h"
#include "registry.h"
#include "render.h"
#include "settings.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zysh.h"

namespace {

constexpr int kSlots = 6;
constexpr int kMaxLevels = 5;
constexpr int kVariantSlot = 5;  // the "_fp" variant
using vekq::kPathSize;
constexpr char kModelsFolder[] = "models";
constexpr char kVariantSuffix[] = "_fp";

// Level selection, Render's rule: 5 names the variant slot; any other value
// is clamped to the loaded levels. `numLODs` is at least 1.
int ClampRenderLevel(int level, int numLODs) {
    if (level == kVariantSlot) return level;
    if (level < 0) return 0;
    if (level > numLODs - 1) return numLODs - 1;
    return level;
}

// Down to the nearest loaded slot (slot 0 when none below is).
int StepDown(void* const* models, int level) {
    while (level > 0 && !models[level]) --level;
    return level;
}

// "%s%s" of two texts plus an optional suffix into `out` (kPathSize bytes).
// False, with `out` emptied, when the whole would not fit: a path cut short
// would name another file.
bool BuildPath(char* out, const char* base, const char* name, const char* suffix) {
    const int written = std::snprintf(out, kPathSize, "%s%s%s", base, name, suffix);
    if (written < 0 || static_cast<size_t>(written) >= kPathSize) {
        out[0] = 0;
        return false;
    }
    return true;
}

// A level's instance, loaded as the host would load it, with its animation
// switched off: the class poses its levels itself.
long LoadLevel(const char* path, int loadSkins, void** slot) {
    vekq::vekQInstanceBase* instance = nullptr;
    const long result = vekq::LoadHandle(path, loadSkins != 0, 1, &instance);
    *slot = instance;
    if (instance) instance->EnableAnimation(0);
    return result;
}

void Release(void** slot) {
    if (*slot) vekq::DestroyHandle(vekq::InstanceOf(*slot));
    *slot = nullptr;
}

void Translation(D3DXMATRIX* out, const D3DXVECTOR3& v) {
    D3DXMatrixTranslation(out, v.x, v.y, v.z);
}

// M = X * M: X acts on the vertex before what M already holds.
void Prepend(D3DXMATRIX* m, const D3DXMATRIX& x) {
    D3DXMatrixMultiply(m, &x, m);
}

}  // namespace

vekQLODModel::vekQLODModel(char* name, char* folder, int skins)
    : numLODs(0),
      loadSkins(skins),
      created(0),
      boxMin{0.0f, 0.0f, 0.0f},
      boxMax{0.0f, 0.0f, 0.0f},
      center{0.0f, 0.0f, 0.0f},
      scale{1.0f, 1.0f, 1.0f},
      offset{0.0f, 0.0f, 0.0f} {
    std::memset(modelName, 0, sizeof(modelName));
    for (void*& slot : models) slot = nullptr;
    const char* safeName = name ? name : "";
    const char* safeFolder = folder ? folder : "";
    // A name that does not fit is refused whole (modelName stays empty and
    // Create fails) rather than cut to the name of some other file.
    char inFolder[kPathSize];
    if (safeFolder[0] == 0) {
        if (!vekq::JoinPath(modelName, sizeof(modelName), "", safeName)) return;
    } else if (!vekq::JoinPath(inFolder, sizeof(inFolder), kModelsFolder, safeFolder) ||
               !vekq::JoinPath(modelName, sizeof(modelName), inFolder, safeName)) {
        return;
    }
    vekq::LowerCase(modelName);
}

vekQLODModel::vekQLODModel(const vekQLODModel& source) : numLODs(0), loadSkins(0), created(0) {
    for (void*& slot : models) slot = nullptr;
    CopyFrom(source);
}

vekQLODModel& vekQLODModel::operator=(const vekQLODModel& source) {
    if (this != &source) CopyFrom(source);
    return *this;
}

vekQLODModel::~vekQLODModel() {
    Destroy();
}

// Copies every member, but never the source's instances: each loaded slot of
// the source is loaded again by its model's registry name, which finds the
// model already held and gives a new instance of it. So the copy shares the
// models, owns instances of its own, and keeps drawing after the source is
// destroyed; every instance is released exactly once.
//
// What the new instances carry is what Create gives: animation switched off
// at frame 0, no shader time, no highlighted tag. The source instances'
// pose, tag matrices, attachments and callbacks are not copied (attachments
// belong to other objects); the host sets them on the copy as on any newly
// created object.
void vekQLODModel::CopyFrom(const vekQLODModel& source) {
    void* fresh[kSlots] = {};
    for (int i = 0; i < kSlots; ++i) {
        if (!source.models[i]) continue;
        LoadLevel(vekq::ModelOf(source.models[i])->name, source.loadSkins, &fresh[i]);
    }
    // Levels stay slots 0 ... numLODs - 1 without gaps: a level that could
    // not be had again ends the levels there.
    int levels = 0;
    while (levels < source.numLODs && levels < kMaxLevels && fresh[levels]) ++levels;
    for (int i = levels; i < kMaxLevels; ++i) Release(&fresh[i]);

    // The new instances are in hand before the old ones go, so that an
    // assignment between objects of the same models never lets a model drop
    // out of the registry in between.
    Destroy();
    std::memcpy(modelName, source.modelName, sizeof(modelName));
    for (int i = 0; i < kSlots; ++i) models[i] = fresh[i];
    numLODs = levels;
    loadSkins = source.loadSkins;
    created = (source.created && levels > 0) ? 1 : 0;
    boxMin = source.boxMin;
    boxMax = source.boxMax;
    center = source.center;
    scale = source.scale;
    offset = source.offset;
}

long vekQLODModel::Create() {
    if (created) return 0;
    if (!modelName[0]) return E_FAIL;  // the constructor refused the name

    char base[kPathSize] = {};
    vekFileIO_GetFolder(base, nullptr);
    base[kPathSize - 1] = 0;

    char path[kPathSize];
    char suffix[8];
    int levels = 0;
    for (int i = 0; i < kMaxLevels; ++i) {
        if (i == 0)
            suffix[0] = 0;
        else
            std::snprintf(suffix, sizeof(suffix), "_%d", i);
        if (!BuildPath(path, base, modelName, suffix) || LoadLevel(path, loadSkins, &models[i]) < 0) break;
        ++levels;
    }
    if (levels == 0) return E_FAIL;
    numLODs = levels;

    if (BuildPath(path, base, modelName, kVariantSuffix)) LoadLevel(path, loadSkins, &models[kVariantSlot]);

    // A model without surfaces leaves the box as it was.
    vekq::ModelOf(models[0])->GetModelBox(&boxMin, &boxMax);
    Centry();
    created = 1;
    return 0;
}

void vekQLODModel::Destroy() {
    // After Finalize the library has already deleted every instance and
    // refuses the call; the handle is dead either way.
    for (void*& slot : models) Release(&slot);
    numLODs = 0;
    created = 0;
}

int vekQLODModel::IsCreated() {
    return created;
}

char* vekQLODModel::GetModelName() {
    return modelName;
}

int vekQLODModel::GetNumLODs() {
    return numLODs;
}

void* vekQLODModel::GetModel(int slot) {
    // Slots outside 0-5 hold nothing rather than whatever lies beside the array.
    if (slot < 0 || slot >= kSlots) return nullptr;
    return models[slot];
}

void* vekQLODModel::GetLOD(int level) {
    if (numLODs == 0) return nullptr;
    if (level > kVariantSlot) level = kVariantSlot;
    if (level < 0) level = 0;
    return models[StepDown(models, level)];
}

void vekQLODModel::GetModelInfo(int level, unsigned long* first, unsigned long* second) {
    if (numLODs == 0) {
        if (first) *first = 0;
        if (second) *second = 0;
        return;
    }
    // The variant is never reported here: 5 is a level like any other.
    if (level < 0) level = 0;
    if (level > numLODs - 1) level = numLODs - 1;
    vekq::vekQModelBase* model = vekq::ModelOf(models[level]);
    if (second) *second = model->GetNumVertices();
    if (first) *first = model->GetNumTriangles();
}

void vekQLODModel::SetScale(float x, float y, float z) {
    scale = {x, y, z};
}

void vekQLODModel::SetOffset(float x, float y, float z) {
    offset = {x, y, z};
}

void vekQLODModel::Render(int level, unsigned long flags, D3DXVECTOR3* position, float factor) {
    if (numLODs == 0) return;
    level = ClampRenderLevel(level, numLODs);

    const bool placed = flags != 0;
    if (placed) {
        D3DXMATRIX m;
        D3DXMATRIX x;
        D3DXMatrixIdentity(&m);
        if (position) {
            Translation(&x, *position);
            Prepend(&m, x);
        }
        D3DXMatrixScaling(&x, factor * scale.x, factor * scale.y, factor * scale.z);
        Prepend(&m, x);
        Translation(&x, offset);
        Prepend(&m, x);
        // At most one kind of bonus motion; turning wins over bobbing alone.
        if (flags & 4) {
            vekq::UpdateOscillation();
            Prepend(&m, vekq::OscBobCWMatrix);
        } else if (flags & 8) {
            vekq::UpdateOscillation();
            Prepend(&m, vekq::OscBobCCWMatrix);
        } else if (flags & 2) {
            vekq::UpdateOscillation();
            Prepend(&m, vekq::OscBobMatrix);
        }
        // The centre is a box of the model's drawing axes read in the file's
        // order: its second and third components change places here.
        if (flags & 1) {
            D3DXMatrixTranslation(&x, -center.x, -center.z, -center.y);
            Prepend(&m, x);
        }
        // Drawn nowhere rather than drawn unplaced, and the caller's matrix
        // is not popped, when the stack takes no more.
        if (vekQShader_PushMatrix(&m) < 0) return;
    }
    level = StepDown(models, level);
    vekq::RenderInstance(vekq::InstanceOf(models[level]), nullptr, vekq::kNoTime, 0, -1);
    if (placed) vekQShader_PopMatrix();
}

void vekQLODModel::Rewind(float frame) {
    for (void* slot : models)
        if (slot) vekq::RewindToTime(vekq::InstanceOf(slot), frame);
}

void vekQLODModel::SetTime(float time) {
    for (void* slot : models)
        if (slot) vekq::InstanceOf(slot)->timeOverride = time;
}

void vekQLODModel::GetBox(D3DXVECTOR3* min, D3DXVECTOR3* max) {
    using vekq::kBoxStart;
    D3DXVECTOR3 lo = {kBoxStart, kBoxStart, kBoxStart};
    D3DXVECTOR3 hi = {-kBoxStart, -kBoxStart, -kBoxStart};
    D3DXVECTOR3 outMin = lo;
    D3DXVECTOR3 outMax = hi;
    for (void* slot : models) {
        if (!slot) continue;
        // An instance that reports no box leaves the empty extents.
        vekq::InstanceOf(slot)->GetInstBox(&lo, &hi);
        outMin = {lo.x < outMin.x ? lo.x : outMin.x, lo.y < outMin.y ? lo.y : outMin.y,
                  lo.z < outMin.z ? lo.z : outMin.z};
        outMax = {hi.x > outMax.x ? hi.x : outMax.x, hi.y > outMax.y ? hi.y : outMax.y,
                  hi.z > outMax.z ? hi.z : outMax.z};
        break;  // only the first loaded slot is measured
    }
    if (min) *min = outMin;
    if (max) *max = outMax;
}

void vekQLODModel::Centry() {
    D3DXVECTOR3 lo;
    D3DXVECTOR3 hi;
    GetBox(&lo, &hi);
    center = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
}

long vekQLODModel::AttachModel(char* tagName, vekQLODModel* other) {
    if (numLODs == 0 || !tagName) return E_FAIL;
    if (other && other->GetNumLODs() == 0) return E_FAIL;
    for (int i = 0; i < kSlots; ++i) {
        if (!models[i]) continue;
        const int tag = vekq::ModelOf(models[i])->FindTag(tagName);
        if (tag < 0) continue;
        void* child = other ? other->GetLOD(i) : nullptr;
        vekq::ModelOf(models[i])->AttachModel(vekq::InstanceOf(models[i]), tag, child, 0);
    }
    Centry();
    return 0;
}

long vekQLODModel::AttachCustom(char* tagName, void (*callback)(void*), void* param) {
    if (numLODs == 0 || !tagName) return E_FAIL;
    for (void* slot : models) {
        if (!slot) continue;
        const int tag = vekq::ModelOf(slot)->FindTag(tagName);
        if (tag >= 0) vekq::ModelOf(slot)->AttachCustom(vekq::InstanceOf(slot), tag, callback, param);
    }
    return 0;
}

long vekQLODModel::SetTagAngles(char* tagName, float a, float b, float c) {
    if (numLODs == 0 || !tagName) return E_FAIL;
    // The second angle is the roll and the third the pitch.
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, D3DXToRadian(a), D3DXToRadian(c), D3DXToRadian(b));
    return SetTagMatrix(tagName, &r);
}

long vekQLODModel::SetTagMatrix(char* tagName, D3DXMATRIX* matrix) {
    if (numLODs == 0 || !tagName) return E_FAIL;
    for (void* slot : models) {
        if (!slot) continue;
        const int tag = vekq::ModelOf(slot)->FindTag(tagName);
        if (tag >= 0) vekq::InstanceOf(slot)->SetTagMatrix(tag, matrix);
    }
    return 0;
}

int vekQLODModel::GetTagLocal(char* tagName, D3DXMATRIX* out) {
    for (int i = kSlots - 1; i >= 0; --i) {
        if (!models[i]) continue;
        const int tag = vekq::ModelOf(models[i])->FindTag(tagName);
        if (tag >= 0 && vekq::ModelOf(models[i])->GetTagLocal(tag, out) >= 0) return 1;
    }
    return 0;
}
