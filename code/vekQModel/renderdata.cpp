// Building, releasing and extending the shader-library resources of surfaces.
#include "renderdata.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "alloc.h"
#include "boxes.h"
#include "model.h"
#include "path.h"
#include "settings.h"
#include "zyFastMath.h"
#include "zyFileIO.h"
#include "zysh.h"

namespace vekq {

namespace {

// First room AddSkin makes for added skins, and the most skins a surface
// takes (so that the room, half again the count, stays an int32).
constexpr int kSkinRoomStart = 8;
constexpr int kMaxSkins = 1 << 24;
// What vekFileIO_GetFolder writes at most, with the terminator.
constexpr size_t kFolderChars = 256;

}  // namespace

void ResolveShaderPath(const char* name, const char* folder, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!name) return;
    const char* tail = std::strchr(name, ':') ? LastSeparator(name) : nullptr;
    if (!tail) {
        std::strncpy(out, name, size - 1);
        out[size - 1] = 0;
        return;
    }
    // A model without a folder lies in the current folder: the file name
    // alone, not a separator in front of it that would make it rooted.
    if (!folder || !folder[0]) ++tail;
    // A re-rooted name that would not fit is cut at the buffer, never beyond.
    std::strncpy(out, folder ? folder : "", size - 1);
    out[size - 1] = 0;
    const size_t used = std::strlen(out);
    std::strncat(out, tail, size - 1 - used);
}

void vekQSurface::ReleaseRenderData() {
    if (renderSurface) vekQShader_DestroySurface(&renderSurface);
    renderSurface = nullptr;
    if (geometry) vekQShader_DestroyGeometry(geometry);
    geometry = nullptr;
}

void vekQSurface::ReleaseSkinShaders() {
    if (skinShaders) {
        for (int i = 0; i < skinCount; ++i)
            if (skinShaders[i]) vekQShader_DestroyShader(&skinShaders[i]);
        VEKQ_FREE(skinShaders);
    }
    skinShaders = nullptr;
    skinCount = 0;
    skinCapacity = 0;
}

namespace {

// The geometry's vertices from frame 0: positions in the file's axes scaled to
// units, texture coordinates, normals and the mesh colour. The normals are
// decoded in a pass of their own, all of a frame in one call.
void BuildVertices(const vekQSurface& s, uint32_t color, vertex_t* built) {
    const size_t vertexCount = static_cast<size_t>(s.geometryVertexCount);
    const float unit = s.scale * settings.VertexScale;
    for (size_t i = 0; i < vertexCount; ++i) {
        const vekQMD3Vertex& v = s.vertices[i];
        vertex_t& out = built[i];
        out.pos[0] = v.x * unit;
        out.pos[1] = v.y * unit;
        out.pos[2] = v.z * unit;
        std::memcpy(out.tex, &s.texCoords[i], sizeof(out.tex));
        out.tex2[0] = 0.0f;
        out.tex2[1] = 0.0f;
        out.color = color;
    }
    // The decoded normal in the drawing axes, its second and third
    // components exchanged back: the file's order, beside positions in the
    // file's order.
    if (vertexCount > 0)
        zyFastMath_DecodeNormalsFileAxes(&s.vertices[0].normal, sizeof(vekQMD3Vertex), vertexCount, built[0].normal,
                                         sizeof(vertex_t));
}

// One shader per record: the record's name re-rooted at the model's folder,
// or the fallback for an unnamed record.
void CreateSkinShaders(const vekQSurface& s, const RenderInputs& inputs, int records, void** handles) {
    for (int i = 0; i < records; ++i) {
        char resolved[kPathSize];
        char recordName[kNameSize + 1];
        CopyName(recordName, sizeof(recordName), s.shaders[i].name, kNameSize);
        if (recordName[0] == 0)
            std::strcpy(resolved, kFallbackShader);
        else
            ResolveShaderPath(recordName, inputs.shaderFolder, resolved, sizeof(resolved));
        vekQShader_CreateShaderInFolder(resolved, inputs.baseFolder, 0, inputs.shaderType, &handles[i]);
    }
}

}  // namespace

long vekQSurface::CreateRenderData(const RenderInputs& inputs, vertex_t* scratch) {
    // A rebuild replaces what an earlier build made; the old objects go first
    // so nothing is left behind in the shader library.
    ReleaseRenderData();
    ReleaseSkinShaders();
    boxCache.Clear();
    // Before anything can return early: a surface without vertices has the
    // empty box, which adds nothing to the model's, not the origin's.
    ComputeBox();

    // A surface without vertex frames has nothing to build from, exactly like
    // one without vertices: it is never drawn.
    geometryVertexCount = vertices ? header.vertexCount : 0;
    if (geometryVertexCount <= 0) {
        geometryVertexCount = 0;
        geometryIndexCount = 0;
        return 0;
    }
    const size_t vertexCount = static_cast<size_t>(geometryVertexCount);

    // Without shader records the surface still has one skin, an unnamed
    // record that draws as "white"; it lives in memory only (the header's
    // shaderCount stays 0, so a save writes no record).
    if (header.shaderCount == 0 && !shaders) {
        shaders = VEKQ_ALLOC_ARRAY(vekQMD3Shader, 1);
        if (!shaders) return E_FAIL;
    }
    const int records = header.shaderCount > 0 ? header.shaderCount : 1;

    // Every field of every vertex is written by BuildVertices.
    vertex_t* built = scratch;
    const size_t indexCount = 3 * static_cast<size_t>(header.triangleCount);
    void** handles = VEKQ_ALLOC_ARRAY(void*, static_cast<size_t>(records));
    if (!built || !handles) {
        VEKQ_FREE(handles);
        return E_FAIL;
    }

    BuildVertices(*this, inputs.meshColor, built);
    geometryIndexCount = static_cast<int32_t>(indexCount);
    // The triangles are the index list already (three ints each, no gaps):
    // the geometry copies them from there.
    static_assert(sizeof(vekQMD3Triangle) == 3 * sizeof(int) && std::is_same_v<int32_t, int>);
    int* indices = indexCount ? reinterpret_cast<int*>(triangles) : nullptr;

    skinShaders = handles;
    skinCount = records;
    CreateSkinShaders(*this, inputs, records, skinShaders);

    geometry = vekQShader_CreateGeometry(built, static_cast<unsigned long>(vertexCount), indices,
                                         static_cast<unsigned long>(indexCount));
    renderSurface = vekQShader_CreateSurface(skinShaders[0], geometry, 0, 0, static_cast<unsigned long>(vertexCount),
                                             static_cast<unsigned long>(indexCount), -1, header.frameCount < 2 ? 5 : 6,
                                             nullptr, 0.0f, 0, 0);
    HandOverFrames();
    return renderSurface ? 0 : E_FAIL;
}

void vekQSurface::HandOverFrames() {
    boxCache.Clear();
    if (!renderSurface) return;
    // Below two frames the surface draws its geometry, not its frames.
    const bool frames = vertices && header.frameCount >= 2 && header.vertexCount > 0;
    vekQShader_SetSurfaceFrames(renderSurface, frames ? reinterpret_cast<const vekQPackedVertex*>(vertices) : nullptr,
                                frames ? static_cast<unsigned long>(header.frameCount) : 0);
}

long vekQSurface::AddSkin(const char* shaderName, int shaderType) {
    if (!shaderName) return E_FAIL;
    const int n = skinCount;
    // A surface that was never built (no vertices or no frames) keeps its
    // file records untouched: a new record at index skinCount would land on
    // one of them, and the mesh is never drawn anyway.
    if (n < header.shaderCount) return 0;

    if (n >= skinCapacity) {
        // Grown by half again, not by one: a skin file of many lines would
        // otherwise copy both arrays once per line.
        if (n > kMaxSkins) return E_FAIL;
        const int room = n < kSkinRoomStart ? kSkinRoomStart : n + n / 2;
        vekQMD3Shader* records = VEKQ_ALLOC_ARRAY(vekQMD3Shader, static_cast<size_t>(room));
        void** handles = VEKQ_ALLOC_ARRAY(void*, static_cast<size_t>(room));
        if (!records || !handles) {
            VEKQ_FREE(records);
            VEKQ_FREE(handles);
            return E_FAIL;
        }
        if (n > 0 && shaders) std::memcpy(records, shaders, sizeof(vekQMD3Shader) * static_cast<size_t>(n));
        if (n > 0 && skinShaders) std::memcpy(handles, skinShaders, sizeof(void*) * static_cast<size_t>(n));
        VEKQ_FREE(shaders);
        VEKQ_FREE(skinShaders);
        shaders = records;
        skinShaders = handles;
        skinCapacity = room;
    }

    // The record holds 63 characters and a terminator; a longer name is cut
    // there, and the shader is made from the same cut name so that the skin's
    // name and what it draws agree.
    char cut[kNameSize];
    CopyName(cut, sizeof(cut), shaderName, std::strlen(shaderName));
    std::memcpy(shaders[n].name, cut, sizeof(cut));
    vekQShader_CreateShader(cut, 0, shaderType, &skinShaders[n], 0);

    // A current skin that names no record (negative, beyond the records, or
    // an unnamed one) gives way to the new skin.
    if (currentSkin < 0 || currentSkin >= n || shaders[currentSkin].name[0] == 0) currentSkin = n;
    skinCount = n + 1;
    return 0;
}

void vekQMD3Model::ReleaseRenderData() {
    for (int i = 0; surfaces && i < header.surfaceCount; ++i) surfaces[i].ReleaseRenderData();
}

long vekQMD3Model::RebuildRenderData() {
    RenderInputs inputs = Inputs();
    // One look at the base folder for every shader of the model (with no
    // folder set it is the current one, a system call each time).
    char folder[kFolderChars];
    if (vekFileIO_GetFolder(folder, nullptr) == 0) inputs.baseFolder = folder;
    // One block for the geometry of every surface in turn, sized for the
    // largest.
    size_t largest = 0;
    for (int i = 0; surfaces && i < header.surfaceCount; ++i)
        if (surfaces[i].vertices && surfaces[i].header.vertexCount > 0)
            largest = std::max(largest, static_cast<size_t>(surfaces[i].header.vertexCount));
    vertex_t* scratch = largest ? static_cast<vertex_t*>(VEKQ_ALLOC_FILLED(largest * sizeof(vertex_t))) : nullptr;
    long result = 0;
    for (int i = 0; surfaces && i < header.surfaceCount; ++i)
        if (surfaces[i].CreateRenderData(inputs, scratch) < 0) result = E_FAIL;
    VEKQ_FREE(scratch);
    return result;
}

}  // namespace vekq
