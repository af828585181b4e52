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

// The merges of one optimisation: for every surface the one it joins (or -1)
// and its counts after the merges, then the arrays of each merged surface.
// Every block comes from one scratch, so whatever is not handed over goes
// with it.
struct MergePlan {
    ScopedScratch blocks;
    int32_t* into = nullptr;
    int64_t* vertices = nullptr;
    int64_t* triangles = nullptr;
    vekQMD3Triangle** newTriangles = nullptr;
    vekQMD3Vertex** newVertices = nullptr;
    vekQMD3TexCoord** newTexCoords = nullptr;
    int remaining = 0;  // surfaces with triangles after the merges
    bool merges = false;

    bool Allocate(size_t n) {
        into = VEKQ_SCRATCH(blocks, int32_t, n);
        vertices = VEKQ_SCRATCH(blocks, int64_t, n);
        triangles = VEKQ_SCRATCH(blocks, int64_t, n);
        newTriangles = VEKQ_SCRATCH(blocks, vekQMD3Triangle*, n);
        newVertices = VEKQ_SCRATCH(blocks, vekQMD3Vertex*, n);
        newTexCoords = VEKQ_SCRATCH(blocks, vekQMD3TexCoord*, n);
        return blocks.Ok();
    }
};

// The greedy merges, surface by surface in array order: each static surface
// takes every later one with the same shaders while the vertex limit allows.
void PlanMerges(const vekQSurface* surfaces, int n, MergePlan& plan) {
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
    for (int i = 0; i < n; ++i) {
        if (plan.into[i] >= 0) plan.merges = true;
        if (plan.into[i] < 0 && surfaces[i].header.triangleCount > 0) ++plan.remaining;
    }
}

// The arrays of every surface that takes others in; false when one cannot be
// had.
bool AllocateMerged(const vekQSurface* surfaces, int n, MergePlan& plan) {
    for (int i = 0; plan.merges && i < n; ++i) {
        if (plan.into[i] >= 0 || plan.vertices[i] == surfaces[i].header.vertexCount) continue;
        plan.newTriangles[i] = VEKQ_SCRATCH(plan.blocks, vekQMD3Triangle, static_cast<size_t>(plan.triangles[i]));
        plan.newVertices[i] = VEKQ_SCRATCH(plan.blocks, vekQMD3Vertex, static_cast<size_t>(plan.vertices[i]));
        plan.newTexCoords[i] = VEKQ_SCRATCH(plan.blocks, vekQMD3TexCoord, static_cast<size_t>(plan.vertices[i]));
    }
    return plan.blocks.Ok();
}

// Surface i with those that join it: its own records, then theirs in array
// order, their indices shifted past what came before; the joined surfaces are
// left without records.
void JoinInto(vekQSurface* surfaces, int n, int i, MergePlan& plan) {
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
    plan.blocks.Keep(target.triangles);
    plan.blocks.Keep(target.vertices);
    plan.blocks.Keep(target.texCoords);
}

}  // namespace

// The merges are planned first and every array they need is had before any
// surface changes: a failed allocation leaves the model as it was and is
// reported as a failure, not as "nothing to merge".
int vekQMD3Model::Optimize() {
    if (!surfaces || header.surfaceCount <= 0) return 0;
    ReleaseRenderData();
    const int n = header.surfaceCount;
    MergePlan plan;
    if (!plan.Allocate(static_cast<size_t>(n))) {
        RebuildRenderData();
        return static_cast<int>(E_FAIL);
    }
    PlanMerges(surfaces, n, plan);
    if (plan.remaining == n) {
        RebuildRenderData();
        return 0;
    }
    vekQSurface* kept = nullptr;
    if (!AllocateMerged(surfaces, n, plan) ||
        (plan.remaining && !(kept = VEKQ_NEW_ARRAY(vekQSurface, static_cast<size_t>(plan.remaining))))) {
        RebuildRenderData();
        return static_cast<int>(E_FAIL);
    }
    for (int i = 0; i < n; ++i)
        if (plan.newTriangles[i]) JoinInto(surfaces, n, i, plan);

    int placed = 0;
    for (int i = 0; i < n; ++i)
        if (surfaces[i].header.triangleCount > 0) surfaces[i].MoveTo(&kept[placed++]);
    DeleteArray(surfaces);
    surfaces = kept;
    header.surfaceCount = plan.remaining;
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
