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
// Half-width, in dot product, of the band around the cosine of the smoothing
// angle inside which the crease test is decided by the angle itself. Far
// wider than the error of acos and of the product with the degree constant
// (a few 1e-6 degrees, where 1e-5 of dot product is about 1e-3 degrees), so
// outside it the comparison of the dot product alone decides the same way.
constexpr double kCreaseBand = 1e-5;

// The crease test, `acos(dot) * 57.29578f > smoothingAngle` rejects, decided
// from the dot product where it lies clearly on one side.
struct CreaseTest {
    float takeAbove;    // a dot product at or above this is taken
    float rejectBelow;  // one at or below this (and not below -1) is rejected
    float smoothingAngle;

    explicit CreaseTest(float angle) : smoothingAngle(angle) {
        const double center = std::cos(static_cast<double>(angle) / static_cast<double>(kDegreesPerRadian));
        takeAbove = static_cast<float>(center + kCreaseBand);
        rejectBelow = static_cast<float>(center - kCreaseBand);
    }
    bool Takes(float dot) const {
        if (dot >= takeAbove) return true;
        // Below -1 rounding left no angle, and no angle is not greater.
        if (dot < -1.0f) return true;
        if (dot <= rejectBelow) return false;
        const float angle = std::acos(dot) * kDegreesPerRadian;
        return !(angle > smoothingAngle);
    }
};

inline Vec3f DrawingPosition(const vekQMD3Vertex& v, float unit) {
    return {static_cast<float>(v.x) * unit, static_cast<float>(v.z) * unit, static_cast<float>(v.y) * unit};
}

inline uint64_t PositionKey(const vekQMD3Vertex& v) {
    return static_cast<uint64_t>(static_cast<uint16_t>(v.x)) |
           (static_cast<uint64_t>(static_cast<uint16_t>(v.y)) << 16) |
           (static_cast<uint64_t>(static_cast<uint16_t>(v.z)) << 32);
}

inline uint32_t HashSlot(uint64_t key, uint32_t mask) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Scratch of one recomputation, sized for its largest surface and reused for
// every surface and frame.
struct Scratch {
    Vec3f* face = nullptr;          // triangleCount face normals
    uint8_t* hasArea = nullptr;     // triangleCount: 0 for a triangle of zero area
    int32_t* groupOf = nullptr;     // vertexCount: position group of each vertex
    int32_t* groupStart = nullptr;  // vertexCount + 1: start of each group's triangles
    int32_t* groupFill = nullptr;   // vertexCount: fill cursor
    int32_t* groupTris = nullptr;   // 3 * triangleCount: triangles of each group, in list order
    int32_t* groupSize = nullptr;   // vertexCount: vertices of each group
    int32_t* slotGroup = nullptr;   // hash slots: group, or kEmptySlot
    uint64_t* slotKey = nullptr;    // hash slots: position key
    uint32_t slotMask = 0;
    float* unit = nullptr;       // 3 * vertexCount: the unit normals of a frame, packed together
    int32_t* unitOf = nullptr;   // vertexCount: the vertex of each
    uint16_t* packed = nullptr;  // vertexCount: their codes
    // The grouping of the frame before, to tell when the triangle lists of
    // the groups stand as they are (seams and hard edges usually stay split
    // the same way through an animation).
    int32_t* lastGroupOf = nullptr;  // vertexCount
    uint8_t* lastHasArea = nullptr;  // triangleCount
    int lastGroups = -1;             // -1: no frame before in this surface
    // The unit normals of the frame before and their codes, vertex by
    // vertex: a direction that came out the same bits packs to the same code
    // (parts of a model often hold still between frames).
    float* lastUnit = nullptr;     // 3 * vertexCount
    uint16_t* lastCode = nullptr;  // vertexCount
    uint8_t* lastKnown = nullptr;  // vertexCount: 1 where lastUnit and lastCode hold
    // Face normal arithmetic apart, as arrays, so the normalisation of a
    // frame's faces runs in vectors.
    float* crossX = nullptr;  // triangleCount
    float* crossY = nullptr;
    float* crossZ = nullptr;
    Vec3f* position = nullptr;  // vertexCount: the frame's positions in the drawing axes

    ScopedScratch blocks;

    bool Allocate(size_t vertexCount, size_t triangleCount) {
        uint32_t slots = kMinHashSlots;
        while (slots < 2 * vertexCount) slots <<= 1;
        slotMask = slots - 1;
        face = VEKQ_SCRATCH(blocks, Vec3f, triangleCount);
        hasArea = VEKQ_SCRATCH(blocks, uint8_t, triangleCount);
        groupTris = VEKQ_SCRATCH(blocks, int32_t, 3 * triangleCount);
        groupSize = VEKQ_SCRATCH(blocks, int32_t, vertexCount);
        groupOf = VEKQ_SCRATCH(blocks, int32_t, vertexCount);
        groupStart = VEKQ_SCRATCH(blocks, int32_t, vertexCount + 1);
        groupFill = VEKQ_SCRATCH(blocks, int32_t, vertexCount);
        slotGroup = VEKQ_SCRATCH(blocks, int32_t, slots);
        slotKey = VEKQ_SCRATCH(blocks, uint64_t, slots);
        unit = VEKQ_SCRATCH(blocks, float, 3 * vertexCount);
        unitOf = VEKQ_SCRATCH(blocks, int32_t, vertexCount);
        packed = VEKQ_SCRATCH(blocks, uint16_t, vertexCount);
        lastGroupOf = VEKQ_SCRATCH(blocks, int32_t, vertexCount);
        lastHasArea = VEKQ_SCRATCH(blocks, uint8_t, triangleCount);
        lastUnit = VEKQ_SCRATCH(blocks, float, 3 * vertexCount);
        lastCode = VEKQ_SCRATCH(blocks, uint16_t, vertexCount);
        lastKnown = VEKQ_SCRATCH(blocks, uint8_t, vertexCount);
        crossX = VEKQ_SCRATCH(blocks, float, triangleCount);
        crossY = VEKQ_SCRATCH(blocks, float, triangleCount);
        crossZ = VEKQ_SCRATCH(blocks, float, triangleCount);
        position = VEKQ_SCRATCH(blocks, Vec3f, vertexCount);
        return blocks.Ok();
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
            s.groupSize[groups] = 0;
            s.slotGroup[slot] = groups++;
            s.slotKey[slot] = key;
        }
        s.groupOf[v] = s.slotGroup[slot];
        ++s.groupSize[s.groupOf[v]];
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

void FaceNormals(const vekQMD3Vertex* frame, int vertexCount, const vekQMD3Triangle* triangles, int triangleCount,
                 float unit, Scratch& s) {
    // Each position once, not once per corner.
    for (int v = 0; v < vertexCount; ++v) s.position[v] = DrawingPosition(frame[v], unit);
    for (int t = 0; t < triangleCount; ++t) {
        const Vec3f p0 = s.position[triangles[t].index[0]];
        const Vec3f p1 = s.position[triangles[t].index[1]];
        const Vec3f p2 = s.position[triangles[t].index[2]];
        const Vec3f e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const Vec3f e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        s.crossX[t] = e1.y * e2.z - e1.z * e2.y;
        s.crossY[t] = e1.z * e2.x - e1.x * e2.z;
        s.crossZ[t] = e1.x * e2.y - e1.y * e2.x;
    }
    // Square root and division are correctly rounded in vectors too: the
    // same bits as one face at a time.
    float* __restrict cx = s.crossX;
    float* __restrict cy = s.crossY;
    float* __restrict cz = s.crossZ;
    uint8_t* __restrict hasArea = s.hasArea;
    for (int t = 0; t < triangleCount; ++t) {
        const float x = cx[t], y = cy[t], z = cz[t];
        const float lengthSq = x * x + y * y + z * z;
        const float inverse = 1.0f / std::sqrt(lengthSq > 0.0f ? lengthSq : 1.0f);
        const bool area = lengthSq > 0.0f;
        cx[t] = area ? x * inverse : 0.0f;
        cy[t] = area ? y * inverse : 0.0f;
        cz[t] = area ? z * inverse : 0.0f;
        hasArea[t] = area;
    }
    for (int t = 0; t < triangleCount; ++t) s.face[t] = {s.crossX[t], s.crossY[t], s.crossZ[t]};
}

void VertexNormals(vekQMD3Vertex* frame, int vertexCount, const vekQMD3Triangle* triangles, const CreaseTest& crease,
                   Scratch& s) {
    int32_t units = 0;
    for (int v = 0; v < vertexCount; ++v) {
        const int32_t g = s.groupOf[v];
        Vec3f sum = {0.0f, 0.0f, 0.0f};
        if (s.groupSize[g] == 1) {
            // Alone at its position: every face listed uses it by index, so
            // all are taken, in list order.
            for (int32_t k = s.groupStart[g]; k < s.groupStart[g + 1]; ++k) {
                const Vec3f& n = s.face[s.groupTris[k]];
                sum.x += n.x;
                sum.y += n.y;
                sum.z += n.z;
            }
        } else {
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
                        // Not greater, so an exact match and a dot product that
                        // rounding put outside -1 .. 1 (no angle) are taken.
                        take = crease.Takes(dot);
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
        }
        const float lengthSq = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
        if (lengthSq > 0.0f) {
            const float inverse = 1.0f / std::sqrt(lengthSq);
            const float unitNormal[3] = {sum.x * inverse, sum.y * inverse, sum.z * inverse};
            float* last = s.lastUnit + 3 * static_cast<size_t>(v);
            if (s.lastKnown[v] && std::memcmp(last, unitNormal, sizeof(unitNormal)) == 0) {
                frame[v].normal = s.lastCode[v];
            } else {
                std::memcpy(last, unitNormal, sizeof(unitNormal));
                std::memcpy(s.unit + 3 * static_cast<size_t>(units), unitNormal, sizeof(unitNormal));
                s.unitOf[units++] = v;
            }
        }
    }
    // Packing is the costly step: the whole frame at once.
    zyFastMath_PackNormalsDrawing(s.unit, static_cast<size_t>(units), s.packed);
    for (int32_t k = 0; k < units; ++k) {
        const int32_t v = s.unitOf[k];
        frame[v].normal = s.packed[k];
        s.lastCode[v] = s.packed[k];
        s.lastKnown[v] = 1;
    }
}

}  // namespace

namespace {

// What a surface needs of the scratch: 0 when it has nothing to compute,
// -1 when a triangle names no vertex (the surface is left alone).
int Work(const vekQMD3Vertex* vertices, int frameCount, int vertexCount, const vekQMD3Triangle* triangles,
         int triangleCount) {
    if (!vertices || frameCount <= 0 || vertexCount <= 0 || triangleCount <= 0) return 0;
    if (!triangles) return -1;
    for (int t = 0; t < triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
            if (triangles[t].index[k] < 0 || triangles[t].index[k] >= vertexCount) return -1;
    return 1;
}

// True when the frame's groups (numbered in first-met order, so equal
// partitions give equal numbers) and triangles with area are those of the
// frame before in the same surface.
bool SameGroupsAsBefore(int vertexCount, int triangleCount, int groups, const Scratch& s) {
    return s.lastGroups == groups &&
           std::memcmp(s.lastGroupOf, s.groupOf, static_cast<size_t>(vertexCount) * sizeof(int32_t)) == 0 &&
           (triangleCount == 0 || std::memcmp(s.lastHasArea, s.hasArea, static_cast<size_t>(triangleCount)) == 0);
}

void KeepGroups(int vertexCount, int triangleCount, int groups, Scratch& s) {
    std::memcpy(s.lastGroupOf, s.groupOf, static_cast<size_t>(vertexCount) * sizeof(int32_t));
    if (triangleCount > 0) std::memcpy(s.lastHasArea, s.hasArea, static_cast<size_t>(triangleCount));
    s.lastGroups = groups;
}

void Recompute(vekQMD3Vertex* vertices, int frameCount, int vertexCount, const vekQMD3Triangle* triangles,
               int triangleCount, const CreaseTest& crease, float vertexScale, Scratch& scratch) {
    // Another surface's groups and normals say nothing here.
    scratch.lastGroups = -1;
    std::memset(scratch.lastKnown, 0, static_cast<size_t>(vertexCount));
    for (int f = 0; f < frameCount; ++f) {
        vekQMD3Vertex* frame = vertices + static_cast<size_t>(f) * static_cast<size_t>(vertexCount);
        FaceNormals(frame, vertexCount, triangles, triangleCount, vertexScale, scratch);
        const int groups = GroupPositions(frame, vertexCount, scratch);
        // Split the same way as the frame before, the groups keep their
        // triangle lists (the faces are read through them).
        if (!SameGroupsAsBefore(vertexCount, triangleCount, groups, scratch)) {
            ListGroupTriangles(triangles, triangleCount, groups, scratch);
            KeepGroups(vertexCount, triangleCount, groups, scratch);
        }
        VertexNormals(frame, vertexCount, triangles, crease, scratch);
    }
}

}  // namespace

// One scratch, sized for the largest surface, serves every surface: either
// all the surfaces are recomputed or, when it cannot be had, none is.
long vekQMD3Model::RecomputeNormals() {
    if (!surfaces || header.surfaceCount <= 0) return 0;
    size_t maxVertices = 0;
    size_t maxTriangles = 0;
    for (int i = 0; i < header.surfaceCount; ++i) {
        const vekQSurface& s = surfaces[i];
        if (Work(s.vertices, s.header.frameCount, s.header.vertexCount, s.triangles, s.header.triangleCount) <= 0)
            continue;
        if (static_cast<size_t>(s.header.vertexCount) > maxVertices)
            maxVertices = static_cast<size_t>(s.header.vertexCount);
        if (static_cast<size_t>(s.header.triangleCount) > maxTriangles)
            maxTriangles = static_cast<size_t>(s.header.triangleCount);
    }
    if (maxVertices == 0) {
        // Nothing to compute anywhere; the render data are built again all
        // the same, as after every recomputation.
        RebuildRenderData();
        return 0;
    }
    Scratch scratch;
    if (!scratch.Allocate(maxVertices, maxTriangles)) return E_FAIL;
    const CreaseTest crease(settings.SmoothingAngle);
    for (int i = 0; i < header.surfaceCount; ++i) {
        vekQSurface& s = surfaces[i];
        if (Work(s.vertices, s.header.frameCount, s.header.vertexCount, s.triangles, s.header.triangleCount) > 0)
            Recompute(s.vertices, s.header.frameCount, s.header.vertexCount, s.triangles, s.header.triangleCount,
                      crease, settings.VertexScale, scratch);
    }
    // The normals are the edit and they are in place: as after the other
    // edits, render resources that cannot be rebuilt leave those surfaces
    // undrawn, not the edit undone.
    RebuildRenderData();
    return 0;
}

}  // namespace vekq

using namespace vekq;

long vekQModel_RecomputeNormals(void* handle) {
    if (!IsInitialized() || !handle) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    return model ? model->RecomputeNormals() : 0;
}
