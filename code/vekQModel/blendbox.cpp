// The blended bounds of two frames, the cost of every posed box.
#include "blendbox.h"

#include <cmath>
#include <cstdint>

#include "settings.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vekq {

namespace {

// Lanes of the wide path: x, y, z and the normal of two records (the
// normal's lanes are computed and ignored).
constexpr size_t kLanes = 8;

// The point-by-point rule, for what the lanes cannot decide alike.
void Sequential(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, float wa, float wb, float lo[3],
                float hi[3]) {
    for (size_t v = 0; v < count; ++v) {
        const float p[3] = {wb * b[v].x + wa * a[v].x, wb * b[v].y + wa * a[v].y, wb * b[v].z + wa * a[v].z};
        for (int k = 0; k < 3; ++k) {
            if (p[k] < lo[k]) lo[k] = p[k];
            if (p[k] > hi[k]) hi[k] = p[k];
        }
    }
}

// Lane-wise minimum and maximum of the blended records, two records at a
// time (the lanes of record 2k and 2k + 1). min(p, m) and max(p, m) are the
// rule's selections exactly: p where p < m (p > m), else m.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) inline __m256 BlendPair(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t k,
                                                        __m256 va, __m256 vb) {
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * k));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * k));
    const __m256 fa = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(ra));
    const __m256 fb = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(rb));
    return _mm256_add_ps(_mm256_mul_ps(vb, fb), _mm256_mul_ps(va, fa));
}

__attribute__((target("avx2"))) void BlendLanesWide(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t pairs,
                                                    float wa, float wb, float lo[kLanes], float hi[kLanes]) {
    const __m256 va = _mm256_set1_ps(wa), vb = _mm256_set1_ps(wb);
    // Two sets of extremes, so that each min and max waits for the one two
    // pairs back rather than the last.
    __m256 l0 = _mm256_loadu_ps(lo), h0 = _mm256_loadu_ps(hi), l1 = l0, h1 = h0;
    size_t k = 0;
    for (; k + 2 <= pairs; k += 2) {
        const __m256 p0 = BlendPair(a, b, k, va, vb), p1 = BlendPair(a, b, k + 1, va, vb);
        l0 = _mm256_min_ps(p0, l0);
        h0 = _mm256_max_ps(p0, h0);
        l1 = _mm256_min_ps(p1, l1);
        h1 = _mm256_max_ps(p1, h1);
    }
    if (k < pairs) {
        const __m256 p0 = BlendPair(a, b, k, va, vb);
        l0 = _mm256_min_ps(p0, l0);
        h0 = _mm256_max_ps(p0, h0);
    }
    _mm256_storeu_ps(lo, _mm256_min_ps(l1, l0));
    _mm256_storeu_ps(hi, _mm256_max_ps(h1, h0));
}

// The same with the vectors every x86-64 processor has: one record a vector.
void BlendLanesNarrow(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t pairs, float wa, float wb,
                      float lo[kLanes], float hi[kLanes]) {
    const __m128 va = _mm_set1_ps(wa), vb = _mm_set1_ps(wb);
    __m128 l0 = _mm_loadu_ps(lo), l1 = _mm_loadu_ps(lo + 4), h0 = _mm_loadu_ps(hi), h1 = _mm_loadu_ps(hi + 4);
    const __m128i zero = _mm_setzero_si128();
    for (size_t k = 0; k < pairs; ++k) {
        const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * k));
        const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * k));
        // Sign extension of the 16-bit lanes: each into the high half, then shifted down.
        const __m128 fa0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, ra), 16));
        const __m128 fa1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, ra), 16));
        const __m128 fb0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, rb), 16));
        const __m128 fb1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, rb), 16));
        const __m128 p0 = _mm_add_ps(_mm_mul_ps(vb, fb0), _mm_mul_ps(va, fa0));
        const __m128 p1 = _mm_add_ps(_mm_mul_ps(vb, fb1), _mm_mul_ps(va, fa1));
        l0 = _mm_min_ps(p0, l0);
        l1 = _mm_min_ps(p1, l1);
        h0 = _mm_max_ps(p0, h0);
        h1 = _mm_max_ps(p1, h1);
    }
    _mm_storeu_ps(lo, l0);
    _mm_storeu_ps(lo + 4, l1);
    _mm_storeu_ps(hi, h0);
    _mm_storeu_ps(hi + 4, h1);
}

void BlendLanes(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t pairs, float wa, float wb, float lo[kLanes],
                float hi[kLanes]) {
    if (__builtin_cpu_supports("avx2"))
        BlendLanesWide(a, b, pairs, wa, wb, lo, hi);
    else
        BlendLanesNarrow(a, b, pairs, wa, wb, lo, hi);
}
#else
void BlendLanes(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t pairs, float wa, float wb, float lo[kLanes],
                float hi[kLanes]) {
    for (size_t k = 0; k < pairs; ++k) {
        const vekQMD3Vertex* ra = a + 2 * k;
        const vekQMD3Vertex* rb = b + 2 * k;
        for (size_t r = 0; r < 2; ++r) {
            const float p[3] = {wb * rb[r].x + wa * ra[r].x, wb * rb[r].y + wa * ra[r].y, wb * rb[r].z + wa * ra[r].z};
            for (size_t c = 0; c < 3; ++c) {
                float& l = lo[4 * r + c];
                float& h = hi[4 * r + c];
                l = p[c] < l ? p[c] : l;
                h = p[c] > h ? p[c] : h;
            }
        }
    }
}
#endif

}  // namespace

void BlendedBounds(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, float wa, float wb, D3DXVECTOR3* min,
                   D3DXVECTOR3* max) {
    float lo[3] = {kBoxStart, kBoxStart, kBoxStart};
    float hi[3] = {-kBoxStart, -kBoxStart, -kBoxStart};
    // Split into lanes, the extremes are the same values, but among equal
    // values the lanes may keep another one than the first met: only +0 and
    // -0 are equal and different. A sum of two products is -0 only when both
    // are, and a product of a stored integer is never -0 when its weight is
    // positive; so with either weight positive and both finite (no NaN
    // either) the lanes agree with the rule. Other weights take the rule.
    const bool lanesAgree =
        std::isfinite(wa) && std::isfinite(wb) && (wa > 0.0f || wb > 0.0f) && !std::signbit(wa) && !std::signbit(wb);
    if (!lanesAgree) {
        Sequential(a, b, count, wa, wb, lo, hi);
    } else {
        float laneLo[kLanes], laneHi[kLanes];
        for (size_t l = 0; l < kLanes; ++l) {
            laneLo[l] = kBoxStart;
            laneHi[l] = -kBoxStart;
        }
        const size_t pairs = count / 2;
        BlendLanes(a, b, pairs, wa, wb, laneLo, laneHi);
        for (int k = 0; k < 3; ++k) {
            for (size_t l = static_cast<size_t>(k); l < kLanes; l += 4) {
                if (laneLo[l] < lo[k]) lo[k] = laneLo[l];
                if (laneHi[l] > hi[k]) hi[k] = laneHi[l];
            }
        }
        Sequential(a + 2 * pairs, b + 2 * pairs, count - 2 * pairs, wa, wb, lo, hi);
    }
    *min = {lo[0], lo[1], lo[2]};
    *max = {hi[0], hi[1], hi[2]};
}

}  // namespace vekq
