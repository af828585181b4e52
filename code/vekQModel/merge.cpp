// Surface merging (static surfaces that draw with the same shaders become
// one, empty surfaces go) and switching meshes on and off by name.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "instance.h"
#include "model.h"
#include "registry.h"
#include "vekQModel.h"

namespace vekq {

namespace {

// A merged surface holds fewer vertices than this: indices must stay within
// 16 bits for the drawing side.
constexpr int64_t kMergedVertexLimit = 0xFFFF;

bool SameShaders(const vekQSurface& a, const vekQSurface& b) {
    if (a.header.shaderCount != b.header.shaderCount) return false;
    for (int k = 0; k < a.header.shaderCount; ++k) {
        char nameA[kNameSize + 1];
        char nameB[kNameSize + 1];
        CopyName(nameA, sizeof(nameA), a.shaders[k].name, kNameSize);
        CopyName(nameB, sizeof(nameB), b.shaders[k].name, kNameSize);
        if (strcasecmp(nameA, nameB) != 0) return false;
    }
    return true;
}

// Only a static surface with its one frame of vertex data can merge: one
// without frames has no vertices to add, and a merged surface must keep one
// frame for every vertex so that other readers find a whole surface.
bool Mergeable(const vekQSurface& s) {
    return s.header.frameCount == 1 && s.header.triangleCount > 0 && s.header.vertexCount > 0 && s.vertices &&
           s.texCoords && s.triangles && (s.header.shaderCount == 0 || s.shaders);
}

}  // namespace

int vekQSurface::Merge(vekQSurface* other) {
    if (!other || other == this || !Mergeable(*this) || !Mergeable(*other) || !SameShaders(*this, *other)) return 0;
    const int64_t vertexSum = static_cast<int64_t>(header.vertexCount) + other->header.vertexCount;
    if (vertexSum >= kMergedVertexLimit) return 0;
    const size_t vertexCount = static_cast<size_t>(vertexSum);
    const size_t triangleCount =
        static_cast<size_t>(header.triangleCount) + static_cast<size_t>(other->header.triangleCount);
    if (triangleCount > INT32_MAX) return 0;

    // All three arrays or none: a failed allocation refuses the merge and
    // leaves both surfaces as they were.
    vekQMD3Triangle* newTriangles = VEKQ_ALLOC_ARRAY(vekQMD3Triangle, triangleCount);
    vekQMD3Vertex* newVertices = VEKQ_ALLOC_ARRAY(vekQMD3Vertex, vertexCount);
    vekQMD3TexCoord* newTexCoords = VEKQ_ALLOC_ARRAY(vekQMD3TexCoord, vertexCount);
    if (!newTriangles || !newVertices || !newTexCoords) {
        VEKQ_FREE(newTriangles);
        VEKQ_FREE(newVertices);
        VEKQ_FREE(newTexCoords);
        return 0;
    }

    const size_t ownVertices = static_cast<size_t>(header.vertexCount);
    const size_t ownTriangles = static_cast<size_t>(header.triangleCount);
    std::memcpy(newTriangles, triangles, ownTriangles * sizeof(vekQMD3Triangle));
    for (int t = 0; t < other->header.triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
            newTriangles[ownTriangles + static_cast<size_t>(t)].index[k] =
                other->triangles[t].index[k] + header.vertexCount;
    std::memcpy(newVertices, vertices, ownVertices * sizeof(vekQMD3Vertex));
    std::memcpy(newVertices + ownVertices, other->vertices,
                static_cast<size_t>(other->header.vertexCount) * sizeof(vekQMD3Vertex));
    std::memcpy(newTexCoords, texCoords, ownVertices * sizeof(vekQMD3TexCoord));
    std::memcpy(newTexCoords + ownVertices, other->texCoords,
                static_cast<size_t>(other->header.vertexCount) * sizeof(vekQMD3TexCoord));

    VEKQ_FREE(triangles);
    VEKQ_FREE(vertices);
    VEKQ_FREE(texCoords);
    triangles = newTriangles;
    vertices = newVertices;
    texCoords = newTexCoords;
    header.triangleCount = static_cast<int32_t>(triangleCount);
    header.vertexCount = static_cast<int32_t>(vertexCount);

    VEKQ_FREE(other->triangles);
    VEKQ_FREE(other->vertices);
    VEKQ_FREE(other->texCoords);
    other->triangles = nullptr;
    other->vertices = nullptr;
    other->texCoords = nullptr;
    other->header.triangleCount = 0;
    other->header.vertexCount = 0;
    return 1;
}

void vekQSurface::MoveTo(vekQSurface* destination) {
    if (!destination || destination == this) return;
    destination->header = header;
    destination->shaders = shaders;
    // The destination's skin handles are its own; the room of the records
    // moved in is not known to it.
    destination->skinCapacity = 0;
    destination->triangles = triangles;
    destination->texCoords = texCoords;
    destination->vertices = vertices;
    // What the host chose for the mesh goes with it: removing another
    // surface must not switch this one back on, change its size or its skin.
    destination->enabled = enabled;
    destination->scale = scale;
    destination->currentSkin = currentSkin;
    destination->overrideShader = overrideShader;
    std::memset(static_cast<void*>(&header), 0, sizeof(header));
    shaders = nullptr;
    skinCapacity = 0;
    triangles = nullptr;
    texCoords = nullptr;
    vertices = nullptr;
    overrideShader = nullptr;
}

namespace {

// Scratch of one optimisation; every array or none.
struct MergePlan {
    int32_t* into = nullptr;       // per surface: the surface it merges into, or -1
    int64_t* vertices = nullptr;   // per surface: vertex count after the merges
    int64_t* triangles = nullptr;  // per surface: triangle count after the merges
    vekQMD3Triangle** newTriangles = nullptr;
    vekQMD3Vertex** newVertices = nullptr;
    vekQMD3TexCoord** newTexCoords = nullptr;

    bool Allocate(size_t n) {
        into = VEKQ_ALLOC_ARRAY(int32_t, n);
        vertices = VEKQ_ALLOC_ARRAY(int64_t, n);
        triangles = VEKQ_ALLOC_ARRAY(int64_t, n);
        newTriangles = VEKQ_ALLOC_ARRAY(vekQMD3Triangle*, n);
        newVertices = VEKQ_ALLOC_ARRAY(vekQMD3Vertex*, n);
        newTexCoords = VEKQ_ALLOC_ARRAY(vekQMD3TexCoord*, n);
        return into && vertices && triangles && newTriangles && newVertices && newTexCoords;
    }
    // Frees the scratch and the merged arrays not handed over.
    void Release(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (newTriangles) VEKQ_FREE(newTriangles[i]);
            if (newVertices) VEKQ_FREE(newVertices[i]);
            if (newTexCoords) VEKQ_FREE(newTexCoords[i]);
        }
        VEKQ_FREE(into);
        VEKQ_FREE(vertices);
        VEKQ_FREE(triangles);
        VEKQ_FREE(newTriangles);
        VEKQ_FREE(newVertices);
        VEKQ_FREE(newTexCoords);
    }
};

}  // namespace

// The greedy merges of Merge, applied surface by surface in array order, are
// planned first and every array they need is had before any surface changes:
// a failed allocation leaves the model as it was.
int vekQMD3Model::Optimize() {
    if (!surfaces || header.surfaceCount <= 0) return 0;
    ReleaseRenderData();
    const int n = header.surfaceCount;
    const size_t count = static_cast<size_t>(n);
    MergePlan plan;
    if (!plan.Allocate(count)) {
        plan.Release(count);
        RebuildRenderData();
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        plan.into[i] = -1;
        plan.vertices[i] = surfaces[i].header.vertexCount;
        plan.triangles[i] = surfaces[i].header.triangleCount;
    }
    for (int i = 0; i < n; ++i) {
        if (plan.triangles[i] <= 0 || plan.into[i] >= 0 || !Mergeable(surfaces[i])) continue;
        for (int j = i + 1; j < n; ++j) {
            if (plan.into[j] >= 0 || !Mergeable(surfaces[j]) || !SameShaders(surfaces[i], surfaces[j])) continue;
            if (plan.vertices[i] + plan.vertices[j] >= kMergedVertexLimit) continue;
            if (plan.triangles[i] + plan.triangles[j] > INT32_MAX) continue;
            plan.into[j] = i;
            plan.vertices[i] += plan.vertices[j];
            plan.triangles[i] += plan.triangles[j];
        }
    }

    int remaining = 0;
    bool merges = false;
    for (int i = 0; i < n; ++i) {
        if (plan.into[i] >= 0) merges = true;
        if (plan.into[i] < 0 && surfaces[i].header.triangleCount > 0) ++remaining;
    }
    if (remaining == n) {
        plan.Release(count);
        RebuildRenderData();
        return 0;
    }

    bool ok = true;
    for (int i = 0; ok && merges && i < n; ++i) {
        if (plan.into[i] >= 0 || plan.vertices[i] == surfaces[i].header.vertexCount) continue;
        plan.newTriangles[i] = VEKQ_ALLOC_ARRAY(vekQMD3Triangle, static_cast<size_t>(plan.triangles[i]));
        plan.newVertices[i] = VEKQ_ALLOC_ARRAY(vekQMD3Vertex, static_cast<size_t>(plan.vertices[i]));
        plan.newTexCoords[i] = VEKQ_ALLOC_ARRAY(vekQMD3TexCoord, static_cast<size_t>(plan.vertices[i]));
        ok = plan.newTriangles[i] && plan.newVertices[i] && plan.newTexCoords[i];
    }
    vekQSurface* kept = ok && remaining ? VEKQ_NEW_ARRAY(vekQSurface, static_cast<size_t>(remaining)) : nullptr;
    if (!ok || (remaining && !kept)) {
        plan.Release(count);
        RebuildRenderData();
        return 0;
    }

    // Each merged surface: its own records, then those of the surfaces that
    // join it in array order, their indices shifted past what came before.
    for (int i = 0; i < n; ++i) {
        if (!plan.newTriangles[i]) continue;
        vekQSurface& target = surfaces[i];
        size_t vertexAt = 0;
        size_t triangleAt = 0;
        for (int j = i; j < n; ++j) {
            if (j != i && plan.into[j] != i) continue;
            vekQSurface& part = surfaces[j];
            const size_t v = static_cast<size_t>(part.header.vertexCount);
            const size_t t = static_cast<size_t>(part.header.triangleCount);
            std::memcpy(plan.newVertices[i] + vertexAt, part.vertices, v * sizeof(vekQMD3Vertex));
            std::memcpy(plan.newTexCoords[i] + vertexAt, part.texCoords, v * sizeof(vekQMD3TexCoord));
            for (size_t k = 0; k < t; ++k)
                for (int c = 0; c < 3; ++c)
                    plan.newTriangles[i][triangleAt + k].index[c] =
                        part.triangles[k].index[c] + static_cast<int32_t>(vertexAt);
            vertexAt += v;
            triangleAt += t;
            if (j != i) {
                VEKQ_FREE(part.triangles);
                VEKQ_FREE(part.vertices);
                VEKQ_FREE(part.texCoords);
                part.triangles = nullptr;
                part.vertices = nullptr;
                part.texCoords = nullptr;
                part.header.triangleCount = 0;
                part.header.vertexCount = 0;
            }
        }
        VEKQ_FREE(target.triangles);
        VEKQ_FREE(target.vertices);
        VEKQ_FREE(target.texCoords);
        target.triangles = plan.newTriangles[i];
        target.vertices = plan.newVertices[i];
        target.texCoords = plan.newTexCoords[i];
        target.header.triangleCount = static_cast<int32_t>(triangleAt);
        target.header.vertexCount = static_cast<int32_t>(vertexAt);
        plan.newTriangles[i] = nullptr;
        plan.newVertices[i] = nullptr;
        plan.newTexCoords[i] = nullptr;
    }
    plan.Release(count);

    int placed = 0;
    for (int i = 0; i < n; ++i)
        if (surfaces[i].header.triangleCount > 0) surfaces[i].MoveTo(&kept[placed++]);
    DeleteArray(surfaces);
    surfaces = kept;
    header.surfaceCount = remaining;
    RebuildRenderData();
    return 1;
}

long vekQMD3Model::EnableMesh(const char* meshName, int enable) {
    if (!meshName) return E_FAIL;
    const int index = FindMesh(meshName);
    if (index < 0) return E_FAIL;
    surfaces[index].enabled = enable;
    return 0;
}

}  // namespace vekq

using namespace vekq;

int vekQModel_OptimizeModel(void* handle) {
    if (!IsInitialized()) return static_cast<int>(E_FAIL);
    if (!handle) return 0;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    return model ? model->Optimize() : 0;
}

long vekQModel_EnableMesh(void* handle, char* name, int enable) {
    if (!handle) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    return model ? model->EnableMesh(name, enable) : E_FAIL;
}
