// A second computation of the tag matrices and posed boxes for the tests,
// written from the description of the format and of the conversions, apart
// from the library's code: the fast reciprocal square root from its table
// rule, the tag-to-matrix construction, blending of two tag records, and
// boxes gathered in the file's axes.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tagref {

using Mat = std::array<float, 16>;  // row by row, row vectors (v' = v * M)

inline uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}
inline float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

// Entry i of the table: the float f = 0.5 (1 + i/512) for i < 512 and
// 1 + (i - 512)/512 above; r = 1/sqrt(f) as a float; its ten highest
// mantissa bits, or all ten set when r is exactly 1.
inline uint32_t TableEntry(int i) {
    const float f =
        i < 512 ? 0.5f * (1.0f + static_cast<float>(i) / 512.0f) : 1.0f + static_cast<float>(i - 512) / 512.0f;
    const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(f)));
    constexpr uint32_t kTop = 0x7FE000u;
    return r == 1.0f ? kTop : (Bits(r) & kTop);
}

// Biased exponent floor((380 - E) / 2), mantissa top from entry
// (bits 14..23 of x).
inline float RSqrt(float x) {
    static const std::array<uint32_t, 1024> table = [] {
        std::array<uint32_t, 1024> t{};
        for (int i = 0; i < 1024; ++i) t[static_cast<size_t>(i)] = TableEntry(i);
        return t;
    }();
    const uint32_t b = Bits(x);
    const uint32_t exponent = (380u - ((b >> 23) & 0xFFu)) / 2u;
    return FromBits(((exponent & 0xFFu) << 23) | table[(b >> 14) & 0x3FFu]);
}

inline void Normalize(float* v) {
    const float s = RSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] *= s;
}

// Origin o and axis rows a (file axes) to the drawing-axes matrix: rows X, Y,
// Z and the origin, every vector with its second and third components
// exchanged, the middle axis row not read.
inline Mat TagMatrix(const float o[3], const float a[3][3]) {
    float x[3] = {a[0][0], a[0][2], a[0][1]};
    float v[3] = {a[2][0], a[2][2], a[2][1]};
    Normalize(x);
    Normalize(v);
    float z[3] = {x[1] * v[2] - x[2] * v[1], x[2] * v[0] - x[0] * v[2], x[0] * v[1] - x[1] * v[0]};
    const float zl = 1.0f / std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float& c : z) c *= zl;
    float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const float yl = 1.0f / std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    for (float& c : y) c *= yl;
    return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, o[0], o[2], o[1], 1};
}

// Tag records of two frames blended with weight f on the second.
inline Mat BlendedTagMatrix(const float oa[3], const float aa[3][3], const float ob[3], const float ab[3][3], float f) {
    const float wa = 1.0f - f;
    float o[3];
    float a[3][3];
    for (int k = 0; k < 3; ++k) o[k] = wa * oa[k] + f * ob[k];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) a[r][k] = wa * aa[r][k] + f * ab[r][k];
    return TagMatrix(o, a);
}

inline Mat Multiply(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[static_cast<size_t>(i * 4 + k)] * b[static_cast<size_t>(k * 4 + j)];
            r[static_cast<size_t>(i * 4 + j)] = s;
        }
    return r;
}

struct Box {
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                   -std::numeric_limits<float>::max()};
    void Add(const float p[3]) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], p[k]);
            hi[k] = std::fmax(hi[k], p[k]);
        }
    }
    // No point gathered yet.
    bool Empty() const { return lo[0] > hi[0]; }
    void Add(const Box& b) {
        if (b.Empty()) return;
        Add(b.lo);
        Add(b.hi);
    }
};

// A box given in the file's axes, moved by a drawing-axes matrix: each corner
// goes into the drawing axes, through the matrix, and back.
inline Box MovedByDrawingMatrix(const Box& b, const Mat& m) {
    Box out;
    if (b.Empty()) return out;
    for (int c = 0; c < 8; ++c) {
        const float file[3] = {(c & 4) ? b.hi[0] : b.lo[0], (c & 2) ? b.hi[1] : b.lo[1], (c & 1) ? b.hi[2] : b.lo[2]};
        const float draw[3] = {file[0], file[2], file[1]};
        float p[3];
        for (int j = 0; j < 3; ++j)
            p[j] = draw[0] * m[static_cast<size_t>(j)] + draw[1] * m[static_cast<size_t>(4 + j)] +
                   draw[2] * m[static_cast<size_t>(8 + j)] + m[static_cast<size_t>(12 + j)];
        const float back[3] = {p[0], p[2], p[1]};
        out.Add(back);
    }
    return out;
}

}  // namespace tagref
