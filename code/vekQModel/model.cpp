// Life of the model objects: construction, release of the data, reload,
// destruction, file name and boxes.
#include "model.h"

#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "boxes.h"
#include "instance.h"
#include "registry.h"
#include "settings.h"

namespace vekq {

void CopyName(char* out, size_t outSize, const char* field, size_t fieldSize) {
    if (!out || outSize == 0) return;
    size_t n = 0;
    // A file may fill the whole field without a terminator; stop at the field
    // and at the caller's buffer, whichever comes first.
    while (n < fieldSize && n + 1 < outSize && field[n]) {
        out[n] = field[n];
        ++n;
    }
    out[n] = 0;
}

// ---- vekQModelNode / vekQModelBase ------------------------------------------

vekQModelNode::vekQModelNode(const char* modelName) : hashNext(nullptr), hash(0), next(nullptr), prev(nullptr) {
    std::memset(name, 0, sizeof(name));
    if (modelName) std::strncpy(name, modelName, sizeof(name) - 1);
}

vekQModelNode::~vekQModelNode() {
    DeleteChainAfter(this);
}

vekQModelBase::vekQModelBase(const char* modelName)
    : vekQModelNode(modelName), instances(nullptr), lastInstance(nullptr), instanceCount(0) {}

vekQModelBase::~vekQModelBase() {
    vekQInstanceBase* head = instances;
    instances = nullptr;
    lastInstance = nullptr;
    instanceCount = 0;
    DeleteObject(static_cast<vekQInstanceNode*>(head));
}

void vekQModelBase::AppendInstance(vekQInstanceBase* instance) {
    instance->next = nullptr;
    instance->prev = lastInstance;
    if (lastInstance)
        lastInstance->next = instance;
    else
        instances = instance;
    lastInstance = instance;
    ++instanceCount;
}

long vekQModelBase::DestroyInstance(vekQInstanceBase* instance) {
    // In the list exactly when it has a neighbour or is the only one.
    if (!instance || instance->model != this) return E_FAIL;
    if (!instance->prev && instances != instance) return E_FAIL;
    vekQInstanceNode* before = instance->prev;
    vekQInstanceNode* after = instance->next;
    if (before)
        before->next = after;
    else
        instances = static_cast<vekQInstanceBase*>(after);
    if (after)
        after->prev = before;
    else
        lastInstance = static_cast<vekQInstanceBase*>(before);
    --instanceCount;
    instance->next = nullptr;
    instance->prev = nullptr;
    DeleteObject(static_cast<vekQInstanceNode*>(instance));
    return 0;
}

int vekQModelBase::GetNumInstances() {
    return instanceCount;
}

long vekQModelBase::GetModelMeshInfo(int, char* text, int) {
    if (text) text[0] = 0;
    return 0;
}

// ---- vekQSurface ------------------------------------------------------------

vekQSurface::vekQSurface() {
    // The record lives in a zero-filled block; set what is not zero.
    std::memset(static_cast<void*>(&header), 0, sizeof(header));
    shaders = nullptr;
    triangles = nullptr;
    texCoords = nullptr;
    vertices = nullptr;
    enabled = 1;
    scale = 1.0f;
    geometryVertexCount = 0;
    geometryIndexCount = 0;
    geometry = nullptr;
    renderSurface = nullptr;
    skinShaders = nullptr;
    overrideShader = nullptr;
    currentSkin = 0;
    skinCount = 0;
    skinCapacity = 0;
    boxMin = {0, 0, 0};
    boxMax = {0, 0, 0};
}

vekQSurface::~vekQSurface() {
    ReleaseRenderData();
    ReleaseSkinShaders();
    VEKQ_FREE(shaders);
    VEKQ_FREE(triangles);
    VEKQ_FREE(texCoords);
    VEKQ_FREE(vertices);
    shaders = nullptr;
    triangles = nullptr;
    texCoords = nullptr;
    vertices = nullptr;
}

void vekQSurface::ComputeBox() {
    // Multiplying by the unit keeps (or, for a negative unit, reverses) the
    // order of the coordinates, rounding included, so the box of the products
    // is the box of the products of the extreme coordinates. The extremes come
    // from one pass over the int16 values, which the compiler vectorises.
    vekQBox box;
    const size_t count = vertices && header.vertexCount > 0 ? static_cast<size_t>(header.vertexCount) : 0;
    if (count > 0) {
        int16_t lo[3] = {INT16_MAX, INT16_MAX, INT16_MAX};
        int16_t hi[3] = {INT16_MIN, INT16_MIN, INT16_MIN};
        for (size_t i = 0; i < count; ++i) {
            const vekQMD3Vertex& v = vertices[i];
            lo[0] = v.x < lo[0] ? v.x : lo[0];
            lo[1] = v.y < lo[1] ? v.y : lo[1];
            lo[2] = v.z < lo[2] ? v.z : lo[2];
            hi[0] = v.x > hi[0] ? v.x : hi[0];
            hi[1] = v.y > hi[1] ? v.y : hi[1];
            hi[2] = v.z > hi[2] ? v.z : hi[2];
        }
        const float unit = scale * settings.VertexScale;
        box.Add({lo[0] * unit, lo[1] * unit, lo[2] * unit});
        box.Add({hi[0] * unit, hi[1] * unit, hi[2] * unit});
    }
    boxMin = box.min;
    boxMax = box.max;
}

void vekQSurface::GetBox(D3DXVECTOR3* min, D3DXVECTOR3* max) const {
    if (min) *min = boxMin;
    if (max) *max = boxMax;
}

// ---- vekQMD3Model -----------------------------------------------------------

vekQMD3Model::vekQMD3Model(const char* modelName) : vekQModelBase(modelName) {
    std::memset(static_cast<void*>(&header), 0, sizeof(header));
    std::memset(static_cast<void*>(&scaleBlock), 0, sizeof(scaleBlock));
    hasScaleBlock = 0;
    std::memset(static_cast<void*>(&extraBlock), 0, sizeof(extraBlock));
    hasExtraBlock = 0;
    frames = nullptr;
    tags = nullptr;
    surfaces = nullptr;
    totalVertices = 0;
    totalTriangles = 0;
    std::memset(filePath, 0, sizeof(filePath));
    boxMin = {0, 0, 0};
    boxMax = {0, 0, 0};
    std::memset(shaderFolder, 0, sizeof(shaderFolder));
    shaderType = 0;
    meshColor = 0;
}

void vekQMD3Model::SetRenderInputs(const char* modelName, int type, uint32_t color) {
    ContentFolder(modelName, shaderFolder, sizeof(shaderFolder));
    shaderType = type;
    meshColor = color;
}

void vekQMD3Model::CountTotals() {
    totalVertices = 0;
    totalTriangles = 0;
    for (int i = 0; surfaces && i < header.surfaceCount; ++i) {
        totalVertices += surfaces[i].geometryVertexCount;
        totalTriangles += surfaces[i].geometryIndexCount / 3;
    }
}

vekQMD3Model::~vekQMD3Model() {
    ReleaseData();
}

void vekQMD3Model::ReleaseData() {
    VEKQ_FREE(frames);
    VEKQ_FREE(tags);
    // The surfaces array knows its own length; a load that failed part of the
    // way leaves a full array of constructed records, so the count in front is
    // the one to trust.
    if (surfaces) DeleteArray(surfaces);
    std::memset(static_cast<void*>(&header), 0, sizeof(header));
    boxMin = {0, 0, 0};
    boxMax = {0, 0, 0};
    frames = nullptr;
    tags = nullptr;
    surfaces = nullptr;
    totalVertices = 0;
    totalTriangles = 0;
    hasScaleBlock = 0;
    if (hasExtraBlock) {
        VEKQ_FREE(extraBlock.data);
        extraBlock.data = nullptr;
    }
    hasExtraBlock = 0;
}

void vekQMD3Model::Reload() {
    ReleaseData();
    // A load that fails part of the way would leave counts without the
    // arrays they size; the model is left empty instead, as when the file
    // does not open, and draws nothing.
    if (LoadModelFile(this, filePath, nullptr) < 0) ReleaseData();
    // Instances were sized for the old tag count; they follow the new one.
    for (vekQInstanceNode* cur = instances; cur; cur = cur->next)
        static_cast<vekQModelInstance*>(cur)->ResizeTagSlots(header.tagCount);
}

void vekQMD3Model::GetFileName(char* out) {
    if (!out) return;
    std::memcpy(out, filePath, sizeof(filePath));
    out[sizeof(filePath) - 1] = 0;
}

void vekQMD3Model::SetFileName(const char* path) {
    std::memset(filePath, 0, sizeof(filePath));
    if (path) std::strncpy(filePath, path, sizeof(filePath) - 1);
}

void vekQMD3Model::ComputeBox() {
    vekQBox box;
    for (int i = 0; surfaces && i < header.surfaceCount; ++i) {
        vekQBox surface;
        surfaces[i].GetBox(&surface.min, &surface.max);
        box.Grow(surface);
    }
    boxMin = box.min;
    boxMax = box.max;
}

// ---- FrameArrays --------------------------------------------------------------

bool FrameArrays::Allocate(const vekQMD3Model& model, int frameCount) {
    const size_t count = frameCount > 0 ? static_cast<size_t>(frameCount) : 0;
    const size_t tagCount = model.header.tagCount > 0 ? static_cast<size_t>(model.header.tagCount) : 0;
    surfaceCount = model.surfaces ? model.header.surfaceCount : 0;
    frames = VEKQ_SCRATCH(blocks, vekQMD3Frame, count);
    tags = VEKQ_SCRATCH(blocks, vekQMD3Tag, count * tagCount);
    vertices = VEKQ_SCRATCH(blocks, vekQMD3Vertex*, surfaceCount > 0 ? static_cast<size_t>(surfaceCount) : 0);
    for (int i = 0; blocks.Ok() && vertices && i < surfaceCount; ++i) {
        const int32_t vertexCount = model.surfaces[i].header.vertexCount;
        vertices[i] =
            VEKQ_SCRATCH(blocks, vekQMD3Vertex, count * (vertexCount > 0 ? static_cast<size_t>(vertexCount) : 0));
    }
    return blocks.Ok();
}

void FrameArrays::Install(vekQMD3Model& model, int frameCount) {
    VEKQ_FREE(model.frames);
    VEKQ_FREE(model.tags);
    model.frames = frames;
    model.tags = tags;
    blocks.Keep(frames);
    blocks.Keep(tags);
    model.header.frameCount = frameCount;
    for (int i = 0; i < surfaceCount; ++i) {
        vekQSurface& s = model.surfaces[i];
        VEKQ_FREE(s.vertices);
        s.vertices = vertices ? vertices[i] : nullptr;
        blocks.Keep(s.vertices);
        s.header.frameCount = frameCount;
        s.HandOverFrames();
    }
    frames = nullptr;
    tags = nullptr;
}

}  // namespace vekq
