// Normal recomputation over position groups (see normals.h for the rule).
#include "normals.h"

#include <cmath>
#include <cstring>

#include "alloc.h"
#include "instance.h"
#include "model.h"
#include "registry.h"
#include "settings.h"
#include "vekQModel.h"
#include "zyFastMath.h"

namespace vekq {

namespace {

struct Vec3f {
    float x, y, z;
};

// Smallest hash table: a power of two at least twice the vertices.
constexpr uint32_t kMinHashSlots = 16;
constexpr int32_t kEmptySlot = -1;

inline Vec3f DrawingPosition(const vekQMD3Vertex& v, float unit) {
    return {static_cast<float>(v.x) * unit, static_cast<float>(v.z) * unit, static_cast<float>(v.y) * unit};
}

inline uint64_t PositionKey(const vekQMD3Vertex& v) {
    return static_cast<uint64_t>(static_cast<uint16_t>(v.x)) | (static_cast<uint64_t>(static_cast<uint16_t>(v.y)) << 16) |
           (static_cast<uint64_t>(static_cast<uint16_t>(v.z)) << 32);
}

inline uint32_t HashSlot(uint64_t key, uint32_t mask) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Scratch of one surface, reused for every frame.
struct Scratch {
    Vec3f* face = nullptr;        // triangleCount face normals
    uint8_t* hasArea = nullptr;   // triangleCount: 0 for a triangle of zero area
    int32_t* groupOf = nullptr;   // vertexCount: position group of each vertex
    int32_t* groupStart = nullptr;  // vertexCount + 1: start of each group's triangles
    int32_t* groupFill = nullptr;   // vertexCount: fill cursor
    int32_t* groupTris = nullptr;   // 3 * triangleCount: triangles of each group, in list order
    int32_t* slotGroup = nullptr;   // hash slots: group, or kEmptySlot
    uint64_t* slotKey = nullptr;    // hash slots: position key
    uint32_t slotMask = 0;

    bool Allocate(size_t vertexCount, size_t triangleCount) {
        uint32_t slots = kMinHashSlots;
        while (slots < 2 * vertexCount) slots <<= 1;
        slotMask = slots - 1;
        face = triangleCount ? VEKQ_ALLOC_ARRAY(Vec3f, triangleCount) : nullptr;
        hasArea = triangleCount ? VEKQ_ALLOC_ARRAY(uint8_t, triangleCount) : nullptr;
        groupTris = triangleCount ? VEKQ_ALLOC_ARRAY(int32_t, 3 * triangleCount) : nullptr;
        groupOf = VEKQ_ALLOC_ARRAY(int32_t, vertexCount);
        groupStart = VEKQ_ALLOC_ARRAY(int32_t, vertexCount + 1);
        groupFill = VEKQ_ALLOC_ARRAY(int32_t, vertexCount);
        slotGroup = VEKQ_ALLOC_ARRAY(int32_t, slots);
        slotKey = VEKQ_ALLOC_ARRAY(uint64_t, slots);
        return (!triangleCount || (face && hasArea && groupTris)) && groupOf && groupStart && groupFill &&
               slotGroup && slotKey;
    }
    ~Scratch() {
        VEKQ_FREE(face);
        VEKQ_FREE(hasArea);
        VEKQ_FREE(groupTris);
        VEKQ_FREE(groupOf);
        VEKQ_FREE(groupStart);
        VEKQ_FREE(groupFill);
        VEKQ_FREE(slotGroup);
        VEKQ_FREE(slotKey);
    }
};

// Groups the vertices of one frame by exact stored position; returns the
// number of groups.
int GroupPositions(const vekQMD3Vertex* frame, int vertexCount, Scratch& s) {
    std::memset(s.slotGroup, 0xFF, (static_cast<size_t>(s.slotMask) + 1) * sizeof(int32_t));
    int groups = 0;
    for (int v = 0; v < vertexCount; ++v) {
        const uint64_t key = PositionKey(frame[v]);
        uint32_t slot = HashSlot(key, s.slotMask);
        while (s.slotGroup[slot] != kEmptySlot && s.slotKey[slot] != key) slot = (slot + 1) & s.slotMask;
        if (s.slotGroup[slot] == kEmptySlot) {
            s.slotGroup[slot] = groups++;
            s.slotKey[slot] = key;
        }
        s.groupOf[v] = s.slotGroup[slot];
    }
    return groups;
}

// For every group, the triangles with area that touch it through any of
// their corners, each once, in ascending list order.
void ListGroupTriangles(const vekQMD3Triangle* triangles, int triangleCount, int groups, Scratch& s) {
    std::memset(s.groupStart, 0, (static_cast<size_t>(groups) + 1) * sizeof(int32_t));
    for (int t = 0; t < triangleCount; ++t) {
        if (!s.hasArea[t]) continue;
        const int32_t g0 = s.groupOf[triangles[t].index[0]];
        const int32_t g1 = s.groupOf[triangles[t].index[1]];
        const int32_t g2 = s.groupOf[triangles[t].index[2]];
        ++s.groupStart[g0 + 1];
        if (g1 != g0) ++s.groupStart[g1 + 1];
        if (g2 != g0 && g2 != g1) ++s.groupStart[g2 + 1];
    }
    for (int g = 0; g < groups; ++g) {
        s.groupStart[g + 1] += s.groupStart[g];
        s.groupFill[g] = s.groupStart[g];
    }
    for (int t = 0; t < triangleCount; ++t) {
        if (!s.hasArea[t]) continue;
        const int32_t g0 = s.groupOf[triangles[t].index[0]];
        const int32_t g1 = s.groupOf[triangles[t].index[1]];
        const int32_t g2 = s.groupOf[triangles[t].index[2]];
        s.groupTris[s.groupFill[g0]++] = t;
        if (g1 != g0) s.groupTris[s.groupFill[g1]++] = t;
        if (g2 != g0 && g2 != g1) s.groupTris[s.groupFill[g2]++] = t;
    }
}

void FaceNormals(const vekQMD3Vertex* frame, const vekQMD3Triangle* triangles, int triangleCount, float unit,
                 Scratch& s) {
    for (int t = 0; t < triangleCount; ++t) {
        const Vec3f p0 = DrawingPosition(frame[triangles[t].index[0]], unit);
        const Vec3f p1 = DrawingPosition(frame[triangles[t].index[1]], unit);
        const Vec3f p2 = DrawingPosition(frame[triangles[t].index[2]], unit);
        const Vec3f e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const Vec3f e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const Vec3f n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float lengthSq = n.x * n.x + n.y * n.y + n.z * n.z;
        s.hasArea[t] = lengthSq > 0.0f;
        const float inverse = s.hasArea[t] ? 1.0f / std::sqrt(lengthSq) : 0.0f;
        s.face[t] = {n.x * inverse, n.y * inverse, n.z * inverse};
    }
}

void VertexNormals(vekQMD3Vertex* frame, int vertexCount, const vekQMD3Triangle* triangles, float smoothingAngle,
                   const Scratch& s) {
    for (int v = 0; v < vertexCount; ++v) {
        const int32_t g = s.groupOf[v];
        Vec3f sum = {0.0f, 0.0f, 0.0f};
        int taken = 0;
        for (int32_t k = s.groupStart[g]; k < s.groupStart[g + 1]; ++k) {
            const int32_t t = s.groupTris[k];
            const Vec3f& n = s.face[t];
            const int32_t* corner = triangles[t].index;
            bool take = corner[0] == v || corner[1] == v || corner[2] == v || taken == 0;
            if (!take) {
                // A face reached through a split vertex: compared with the
                // running average of what has been taken so far.
                const float lengthSq = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
                if (lengthSq > 0.0f) {
                    const float inverse = 1.0f / std::sqrt(lengthSq);
                    const float dot = sum.x * inverse * n.x + sum.y * inverse * n.y + sum.z * inverse * n.z;
                    const float angle = std::acos(dot) * kDegreesPerRadian;
                    // Not greater, so an exact match and a dot product that
                    // rounding put outside -1 .. 1 (no angle) are taken.
                    take = !(angle > smoothingAngle);
                } else {
                    take = true;
                }
            }
            if (take) {
                sum.x += n.x;
                sum.y += n.y;
                sum.z += n.z;
                ++taken;
            }
        }
        const float lengthSq = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
        if (lengthSq > 0.0f) {
            const float inverse = 1.0f / std::sqrt(lengthSq);
            const float unitNormal[3] = {sum.x * inverse, sum.y * inverse, sum.z * inverse};
            vekQFastMath_PackNormal(unitNormal, &frame[v].normal);
        }
    }
}

}  // namespace

bool RecomputeSurfaceNormals(vekQMD3Vertex* vertices, int frameCount, int vertexCount,
                             const vekQMD3Triangle* triangles, int triangleCount, float smoothingAngle,
                             float vertexScale) {
    if (!vertices || frameCount <= 0 || vertexCount <= 0) return true;
    if (triangleCount < 0 || (triangleCount > 0 && !triangles)) return false;
    for (int t = 0; t < triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
            if (triangles[t].index[k] < 0 || triangles[t].index[k] >= vertexCount) return false;
    // Without triangles no vertex gets a direction, so every normal stays.
    if (triangleCount == 0) return true;

    Scratch scratch;
    if (!scratch.Allocate(static_cast<size_t>(vertexCount), static_cast<size_t>(triangleCount))) return false;
    for (int f = 0; f < frameCount; ++f) {
        vekQMD3Vertex* frame = vertices + static_cast<size_t>(f) * static_cast<size_t>(vertexCount);
        FaceNormals(frame, triangles, triangleCount, vertexScale, scratch);
        const int groups = GroupPositions(frame, vertexCount, scratch);
        ListGroupTriangles(triangles, triangleCount, groups, scratch);
        VertexNormals(frame, vertexCount, triangles, smoothingAngle, scratch);
    }
    return true;
}

void vekQSurface::RecomputeNormals() {
    if (!RecomputeSurfaceNormals(vertices, header.frameCount, header.vertexCount, triangles, header.triangleCount,
                                 settings.SmoothingAngle, settings.VertexScale))
        return;  // nothing changed, so the render data stand as they are
    ReleaseRenderData();
    CreateRenderData();
}

void vekQMD3Model::RecomputeNormals() {
    for (int i = 0; surfaces && i < header.surfaceCount; ++i) surfaces[i].RecomputeNormals();
}

}  // namespace vekq

using namespace vekq;

long vekQModel_RecomputeNormals(void* handle) {
    if (!IsInitialized() || !handle) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    if (model) model->RecomputeNormals();
    return 0;
}
