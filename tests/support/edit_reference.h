// Plain forms of the two searches that the library does with hash tables:
// normal recomputation as the vertices-by-triangles double loop of every
// frame, and the vertex analysis as the vertices-by-vertices loop of frame 0.
// They are written from the rules alone and kept as the yardstick of the
// library's own forms, in the tests (same bits) and in the benchmark (speed).
//
// Header only, so that the benchmark can use it without the test library.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "md3format.h"

// The plain loops are slow by nature; the tests run them over the whole
// corpus in sanitized debug builds, so they are compiled optimised and
// without instrumentation (they only read arrays they were handed).
#if defined(__GNUC__) && !defined(__clang__)
#define ZYREF_PLAIN_LOOP __attribute__((optimize("O2"), no_sanitize("address", "undefined")))
#else
#define ZYREF_PLAIN_LOOP
#endif

namespace zyref {

// Pack(float[3] unit normal in drawing axes, packed out), as the fast-math
// module exports it.
typedef void (*PackFn)(const float* normal, uint16_t* packed);

// Normals of every frame: for each vertex, every triangle in list order. A
// face used by index is taken; one whose corner has exactly the vertex's
// stored coordinates is taken when nothing is taken yet or when the running
// average lies within `smoothingAngle` degrees of it. Zero-area faces are
// skipped, and a vertex without a direction keeps its normal.
ZYREF_PLAIN_LOOP inline void RecomputeNormalsPlain(vekq::vekQMD3Vertex* vertices, int frameCount, int vertexCount,
                                                   const vekq::vekQMD3Triangle* triangles, int triangleCount,
                                                   float smoothingAngle, float vertexScale, PackFn pack) {
    std::vector<float> faceStore(3 * static_cast<size_t>(triangleCount));
    std::vector<uint8_t> areaStore(static_cast<size_t>(triangleCount));
    float* face = faceStore.data();
    uint8_t* area = areaStore.data();
    for (int f = 0; f < frameCount; ++f) {
        vekq::vekQMD3Vertex* frame = vertices + static_cast<size_t>(f) * static_cast<size_t>(vertexCount);
        for (int t = 0; t < triangleCount; ++t) {
            // Positions with the file's second and third coordinates exchanged.
            float p[3][3];
            for (int k = 0; k < 3; ++k) {
                const vekq::vekQMD3Vertex& v = frame[triangles[t].index[k]];
                p[k][0] = static_cast<float>(v.x) * vertexScale;
                p[k][1] = static_cast<float>(v.z) * vertexScale;
                p[k][2] = static_cast<float>(v.y) * vertexScale;
            }
            const float a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const float b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            area[t] = len2 > 0.0f;
            const float s = area[t] ? 1.0f / std::sqrt(len2) : 0.0f;
            for (int k = 0; k < 3; ++k) face[3 * t + k] = n[k] * s;
        }
        for (int j = 0; j < vertexCount; ++j) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            int count = 0;
            const vekq::vekQMD3Vertex self = frame[j];
            for (int t = 0; t < triangleCount; ++t) {
                if (!area[t]) continue;
                const int32_t* idx = triangles[t].index;
                const float* nt = face + 3 * t;
                bool take;
                if (j == idx[0] || j == idx[1] || j == idx[2]) {
                    take = true;
                } else {
                    bool same = false;
                    for (int k = 0; k < 3; ++k) {
                        const vekq::vekQMD3Vertex& o = frame[idx[k]];
                        if (o.x == self.x && o.y == self.y && o.z == self.z) same = true;
                    }
                    if (!same) continue;
                    const float len2 = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2];
                    if (count == 0 || len2 == 0.0f) {
                        take = true;
                    } else {
                        const float s = 1.0f / std::sqrt(len2);
                        const float avg[3] = {sum[0] * s, sum[1] * s, sum[2] * s};
                        const float dot = avg[0] * nt[0] + avg[1] * nt[1] + avg[2] * nt[2];
                        const float angle = std::acos(dot) * 57.29578f;
                        take = !(angle > smoothingAngle);
                    }
                }
                if (take) {
                    sum[0] += nt[0];
                    sum[1] += nt[1];
                    sum[2] += nt[2];
                    ++count;
                }
            }
            const float len2 = sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2];
            if (len2 > 0.0f) {
                const float s = 1.0f / std::sqrt(len2);
                const float n[3] = {sum[0] * s, sum[1] * s, sum[2] * s};
                pack(n, &frame[j].normal);
            }
        }
    }
}

// Vertex analysis of one surface's frame 0: a vertex is unique when no other
// vertex has its coordinates, or the first one that does comes after it.
ZYREF_PLAIN_LOOP inline void AnalyzePlain(const vekq::vekQMD3Vertex* frame0, int vertexCount, long long* total,
                                          long long* unique) {
    *total += vertexCount;
    if (!frame0) return;
    for (int i = 0; i < vertexCount; ++i) {
        int first = -1;
        for (int j = 0; j < vertexCount && first < 0; ++j)
            if (j != i && frame0[j].x == frame0[i].x && frame0[j].y == frame0[i].y && frame0[j].z == frame0[i].z)
                first = j;
        if (first < 0 || first > i) ++*unique;
    }
}

}  // namespace zyref
