// Model queries and the exported functions that reach them.
#include <cstring>

#include "instance.h"
#include "model.h"
#include "path.h"
#include "registry.h"
#include "vekQModel.h"

namespace vekq {

// Compares character by character until '*' or a difference. Only the mesh name is lower-cased, so
// a pattern has to come in lower case: "head*" takes "Head_1", while "head" does not, because its
// terminator meets '_'. A null or empty pattern takes every mesh. Neither string is read past its
// terminator, since a shorter one differs there and ends the loop.
bool MatchNamePattern(const char* meshName, const char* pattern) {
    if (!pattern || !pattern[0]) return true;
    if (!meshName) meshName = "";
    for (size_t i = 0;; ++i) {
        const char p = pattern[i];
        const char n = LowerChar(meshName[i]);
        if (p == '*') return true;
        if (p != n) return false;
        if (p == 0) return true;
    }
}

// Unlike MatchNamePattern this compares case as it stands, and it accepts a stored name that
// continues with '_': "head" finds "head" and "head_1" but not "header".
bool vekQSurface::MatchesName(const char* meshName) const {
    if (!meshName) return false;
    const size_t length = std::strlen(meshName);
    // The stored name may fill its field without a terminator.
    if (length > sizeof(header.name) || std::strncmp(header.name, meshName, length) != 0) return false;
    // A name of all 64 characters has matched the whole field; header.name[64] would lie outside
    // it.
    if (length == sizeof(header.name)) return true;
    const char after = header.name[length];
    return after == 0 || after == '_';
}

// Triangles come from the geometry's index count, three to a triangle, so 36 indices give 12. Each
// output pointer may be null.
void vekQSurface::GetInfo(unsigned long* verticesOut, unsigned long* trianglesOut, int* frames) const {
    if (verticesOut) *verticesOut = static_cast<unsigned long>(geometryVertexCount);
    if (trianglesOut) *trianglesOut = static_cast<unsigned long>(geometryIndexCount / 3);
    if (frames) *frames = header.frameCount;
}

namespace {

// Guards every access by mesh index. The header's count alone is not enough, because it is read
// before the surface array is allocated.
bool ValidMesh(const vekQMD3Model* model, int mesh) {
    return model->surfaces && mesh >= 0 && mesh < model->header.surfaceCount;
}

}  // namespace

vekQMD3Tag* vekQMD3Model::GetTag(int tag) {
    // Without frames there is no tag record, whatever the tag count says.
    if (!tags || header.frameCount <= 0 || tag < 0 || tag >= GetNumTags()) return nullptr;
    // The records of all frames lie in one array, so an index below the tag count stays in the
    // first frame's records.
    return &tags[tag];
}

// `out` needs room for kNameSize characters. The field's own size is passed along because the
// stored name may have no terminator.
long vekQMD3Model::GetTagName(int tag, char* out) {
    const vekQMD3Tag* record = GetTag(tag);
    if (!record) return E_FAIL;
    CopyName(out, kNameSize, record->name, sizeof(record->name));
    return 0;
}

long vekQMD3Model::GetMeshName(int mesh, char* out) {
    if (!ValidMesh(this, mesh)) return E_FAIL;
    CopyName(out, kNameSize, surfaces[mesh].header.name, sizeof(surfaces[mesh].header.name));
    return 0;
}

long vekQMD3Model::GetNumMeshSkins(int mesh, int* out) {
    if (!ValidMesh(this, mesh)) return E_FAIL;
    if (out) *out = surfaces[mesh].skinCount;
    return 0;
}

// The name comes from the shader records read from the file, so a surface without such records
// fails even when it has skins.
long vekQMD3Model::GetMeshSkinName(int mesh, int skin, char* out) {
    if (!ValidMesh(this, mesh)) return E_FAIL;
    const vekQSurface& s = surfaces[mesh];
    if (skin < 0 || skin >= s.skinCount || !s.shaders) return E_FAIL;
    CopyName(out, kNameSize, s.shaders[skin].name, sizeof(s.shaders[skin].name));
    return 0;
}

long vekQMD3Model::GetMeshSkin(int mesh, int* out) {
    if (!ValidMesh(this, mesh)) return E_FAIL;
    if (out) *out = surfaces[mesh].currentSkin;
    return 0;
}

// A rejected index leaves the current skin as it was; a surface without skins rejects every index.
long vekQMD3Model::SetMeshSkin(int mesh, int skin) {
    if (!ValidMesh(this, mesh)) return E_FAIL;
    vekQSurface& s = surfaces[mesh];
    if (skin < 0 || skin >= s.skinCount) return E_FAIL;
    s.currentSkin = skin;
    return 0;
}

// The handle is stored as given, with no reference taken here.
long vekQMD3Model::SetMeshShader(int mesh, void* shader) {
    if (!ValidMesh(this, mesh)) return E_FAIL;
    vekQSurface& s = surfaces[mesh];
    s.overrideShader = shader;
    // The handle's bits used to land in currentSkin as well, which made the
    // skin index garbage during an override. Only the visible effect is kept:
    // ending an override (null) leaves skin 0 selected. During an override
    // currentSkin is left alone, so GetMeshSkin reports the skin chosen
    // before it (drawing ignores it while the override is set).
    if (!shader) s.currentSkin = 0;
    return 0;
}

long vekQMD3Model::GetMeshInfo(int mesh, unsigned long* verticesOut, unsigned long* trianglesOut, int* framesOut) {
    if (!ValidMesh(this, mesh)) return E_FAIL;
    surfaces[mesh].GetInfo(verticesOut, trianglesOut, framesOut);
    return 0;
}

// The first match in file order wins: asking for "head" returns "head_1" if that surface comes
// before "head". Returns -1 when nothing matches.
int vekQMD3Model::FindMesh(const char* meshName) {
    for (int i = 0; surfaces && i < header.surfaceCount; ++i)
        if (surfaces[i].MatchesName(meshName)) return i;
    return -1;
}

// Adds the skin to every surface the pattern takes, and returns 0 even when it takes none.
long vekQMD3Model::AddSkin(const char* meshPattern, const char* shaderName) {
    for (int i = 0; surfaces && i < header.surfaceCount; ++i) {
        // One byte more than the field, so that a name filling all 64 characters still gets its
        // terminator before MatchNamePattern reads it.
        char meshName[kNameSize + 1];
        CopyName(meshName, sizeof(meshName), surfaces[i].header.name, kNameSize);
        if (MatchNamePattern(meshName, meshPattern)) surfaces[i].AddSkin(shaderName, shaderType);
    }
    return 0;
}

// Goes surface by surface through the skins without filtering repeats. A callback result of 0 ends
// the whole walk, not just the current surface, and still counts as success.
long vekQMD3Model::EnumShaders(ShaderEnumCallback callback, void* context) {
    if (!callback) return 0;
    for (int i = 0; surfaces && i < header.surfaceCount; ++i) {
        const vekQSurface& s = surfaces[i];
        for (int j = 0; j < s.skinCount; ++j)
            if (callback(s.skinShaders[j], context) == 0) return 0;
    }
    return 0;
}

}  // namespace vekq

using namespace vekq;

namespace {}  // namespace

// `out` needs room for kPathSize characters, not the kNameSize of the other name queries.
long vekQModel_GetModelName(void* handle, char* out) {
    if (!handle) return E_FAIL;
    if (out) CopyName(out, kPathSize, ModelOf(handle)->name, sizeof(ModelOf(handle)->name));
    return 0;
}

// `first` receives the triangle count and `second` the vertex count; either may be null.
long vekQModel_GetModelInfo(void* handle, unsigned long* first, unsigned long* second) {
    if (!handle) return E_FAIL;
    vekQModelBase* model = ModelOf(handle);
    if (second) *second = model->GetNumVertices();
    if (first) *first = model->GetNumTriangles();
    return 0;
}

long vekQModel_GetNumTags(void* handle, int* out) {
    if (!handle) return E_FAIL;
    if (out) *out = ModelOf(handle)->GetNumTags();
    return 0;
}

long vekQModel_GetTagName(void* handle, int tag, char* out) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->GetTagName(tag, out);
}

long vekQModel_GetNumMeshes(void* handle, int* out) {
    if (!handle) return E_FAIL;
    if (out) *out = ModelOf(handle)->GetNumMeshes();
    return 0;
}

long vekQModel_GetMeshName(void* handle, int mesh, char* out) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->GetMeshName(mesh, out);
}

long vekQModel_GetNumMeshSkins(void* handle, int mesh, int* out) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->GetNumMeshSkins(mesh, out);
}

long vekQModel_GetMeshSkinName(void* handle, int mesh, int skin, char* out) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->GetMeshSkinName(mesh, skin, out);
}

long vekQModel_GetMeshSkin(void* handle, int mesh, int* out) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->GetMeshSkin(mesh, out);
}

// The choice is stored in the model's surface, not in the handle, so every handle that leads to
// the same model sees it.
long vekQModel_SetMeshSkin(void* handle, int mesh, int skin) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->SetMeshSkin(mesh, skin);
}

long vekQModel_SetMeshShader(void* handle, int mesh, void* shader) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->SetMeshShader(mesh, shader);
}

long vekQModel_GetMeshInfo(void* handle, int mesh, unsigned long* vertices, unsigned long* triangles, int* frames) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->GetMeshInfo(mesh, vertices, triangles, frames);
}

long vekQModel_GetModelMeshInfo(void* handle, int index, char* text, int size) {
    if (!handle) return E_FAIL;
    if (text && size > 0) std::memset(text, 0, static_cast<size_t>(size));
    // The callee is told one byte less than the buffer holds: with a size of 16 it gets 15, which
    // leaves the last zeroed byte as terminator.
    return ModelOf(handle)->GetModelMeshInfo(index, text, size - 1);
}

long vekQModel_EnumHierarchy(void* handle, void (*callback)(char* name, void* context), void* context) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->EnumHierarchy(callback, context);
}

long vekQModel_SelectNode(void* handle, char* name) {
    if (!handle) return E_FAIL;
    return ModelOf(handle)->SelectNode(name);
}

// Returns 0 for any non-null handle, so the caller cannot tell from the result whether its
// callback stopped the walk.
long vekQModel_EnumShaders(void* handle, int (*callback)(void* shader, void* context), void* context) {
    if (!handle) return E_FAIL;
    ModelOf(handle)->EnumShaders(callback, context);
    return 0;
}
