// The blended bounds of two frames, the cost of every posed box.
#include "blendbox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "alloc.h"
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

// ---- BlendBoxCache ----------------------------------------------------------------

namespace {

// The boxes of a pair before its records are looked for.
constexpr int kBoxesBeforeSearch = 16;
// Below this many records a pass over all of them is as quick as a lookup.
constexpr size_t kMinKeptRecords = 32;
// A computed blend is within 2.01 u (wa |a| + wb |b|) of the exact one (two
// products and a sum, u = 2^-24), so two records are within 4.02 u of each
// other's order; the margin is 64 times wider. Its fixed part covers the
// float test at the bend below (its two weights rounded to float, the
// products and the sum rounded: under 2^-6.5 for coordinates within 2^15)
// more than five times over.
constexpr double kMarginScale = 1.0 / 65536.0;
constexpr double kMarginFloor = 1.0 / 16.0;
// Weights where every nonzero product of a stored coordinate is a normal
// float, so that the relative rounding bound above holds.
constexpr float kLeastWeight = 0x1p-100f, kMostWeight = 0x1p100f;

bool WeightInRange(float w) {
    return w == 0.0f || (w >= kLeastWeight && w <= kMostWeight);
}

int Coordinate(const vekQMD3Vertex& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Which records to keep, per lane (x, y, z; the normal's lane never): a
// record is kept when one of its tests holds.
struct Tests {
    float aHigh[4], aLow[4], bHigh[4], bLow[4];  // a >= aHigh, a <= aLow, b >= bHigh, b <= bLow
    float uHigh[4], vHigh[4], midHigh[4];        // uHigh a + vHigh b >= midHigh
    float uLow[4], vLow[4], midLow[4];           // uLow a + vLow b <= midLow
};

// The tests of one axis and one side (sign +1 the maximum, -1 the minimum).
// The extreme M(t) of the lines a_i + t (b_i - a_i) is convex in t and at
// least L(t), the higher of the lines of the records extreme at t = 0 and at
// t = 1. A record can bound some blend only if it comes within the margin
// of M, so of L, for some t; its gap to L is concave with one bend, where
// the two lines cross, so it comes closest at t = 0, at that crossing or at
// t = 1: the three tests.
void SideTests(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t atStart, size_t atEnd, int axis, int sign,
               double mostA, double mostB, Tests* tests) {
    const auto start = [&](size_t i) { return static_cast<double>(sign * Coordinate(a[i], axis)); };
    const auto slope = [&](size_t i) {
        return static_cast<double>(sign * (Coordinate(b[i], axis) - Coordinate(a[i], axis)));
    };
    const auto line = [&](size_t i, double t) { return start(i) + t * slope(i); };
    const auto margin = [&](double t) { return kMarginScale * (mostA * (1.0 - t) + mostB * t) + kMarginFloor; };
    const auto lower = [&](double t) { return std::max(line(atStart, t), line(atEnd, t)); };
    const double slopes = slope(atEnd) - slope(atStart);
    double t = slopes > 0 ? (start(atStart) - start(atEnd)) / slopes : 0.5;
    t = std::min(1.0, std::max(0.0, t));
    // In the coordinates' own sign: a record passes the maximum's test from
    // above, the minimum's from below.
    const float inf = std::numeric_limits<float>::infinity();
    const auto threshold = [&](double value) {
        // Rounded away from keeping fewer: down for the maximum, up for the minimum.
        const float f = static_cast<float>(sign * value);
        return sign > 0 ? std::nextafter(f, -inf) : std::nextafter(f, inf);
    };
    const float u = static_cast<float>(1.0 - t), v = static_cast<float>(t);
    if (sign > 0) {
        tests->aHigh[axis] = threshold(lower(0.0) - margin(0.0));
        tests->bHigh[axis] = threshold(lower(1.0) - margin(1.0));
        tests->uHigh[axis] = u;
        tests->vHigh[axis] = v;
        tests->midHigh[axis] = threshold(lower(t) - margin(t));
    } else {
        tests->aLow[axis] = threshold(lower(0.0) - margin(0.0));
        tests->bLow[axis] = threshold(lower(1.0) - margin(1.0));
        tests->uLow[axis] = u;
        tests->vLow[axis] = v;
        tests->midLow[axis] = threshold(lower(t) - margin(t));
    }
}

// Sets marks[i] for every record that passes one of the tests.
#if defined(__x86_64__) || defined(__i386__)
__m128 Floats(const vekQMD3Vertex* record) {
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), r), 16));
}

void MarkRecords(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, const Tests& t, uint8_t* marks) {
    const __m128 aHigh = _mm_loadu_ps(t.aHigh), aLow = _mm_loadu_ps(t.aLow);
    const __m128 bHigh = _mm_loadu_ps(t.bHigh), bLow = _mm_loadu_ps(t.bLow);
    const __m128 uHigh = _mm_loadu_ps(t.uHigh), vHigh = _mm_loadu_ps(t.vHigh), midHigh = _mm_loadu_ps(t.midHigh);
    const __m128 uLow = _mm_loadu_ps(t.uLow), vLow = _mm_loadu_ps(t.vLow), midLow = _mm_loadu_ps(t.midLow);
    for (size_t i = 0; i < count; ++i) {
        const __m128 fa = Floats(a + i), fb = Floats(b + i);
        const __m128 ends = _mm_or_ps(_mm_or_ps(_mm_cmpge_ps(fa, aHigh), _mm_cmple_ps(fa, aLow)),
                                      _mm_or_ps(_mm_cmpge_ps(fb, bHigh), _mm_cmple_ps(fb, bLow)));
        const __m128 high = _mm_add_ps(_mm_mul_ps(uHigh, fa), _mm_mul_ps(vHigh, fb));
        const __m128 low = _mm_add_ps(_mm_mul_ps(uLow, fa), _mm_mul_ps(vLow, fb));
        const __m128 mid = _mm_or_ps(_mm_cmpge_ps(high, midHigh), _mm_cmple_ps(low, midLow));
        marks[i] = _mm_movemask_ps(_mm_or_ps(ends, mid)) != 0;
    }
}
#else
void MarkRecords(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, const Tests& t, uint8_t* marks) {
    for (size_t i = 0; i < count; ++i) {
        bool keep = false;
        for (int k = 0; k < 3; ++k) {
            const float fa = static_cast<float>(Coordinate(a[i], k)), fb = static_cast<float>(Coordinate(b[i], k));
            keep = keep || fa >= t.aHigh[k] || fa <= t.aLow[k] || fb >= t.bHigh[k] || fb <= t.bLow[k] ||
                   t.uHigh[k] * fa + t.vHigh[k] * fb >= t.midHigh[k] || t.uLow[k] * fa + t.vLow[k] * fb <= t.midLow[k];
        }
        marks[i] = keep;
    }
}
#endif

// Bit 4 e + k: coordinate k of the record of a (e = 0, 1) or of b (e = 2,
// 3) equals want[e][k].
#if defined(__x86_64__) || defined(__i386__)
unsigned Hits(const vekQMD3Vertex* a, const vekQMD3Vertex* b, const float want[4][4]) {
    const __m128 fa = Floats(a), fb = Floats(b);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(fa, _mm_loadu_ps(want[0]))) |
                                 (_mm_movemask_ps(_mm_cmpeq_ps(fa, _mm_loadu_ps(want[1]))) << 4) |
                                 (_mm_movemask_ps(_mm_cmpeq_ps(fb, _mm_loadu_ps(want[2]))) << 8) |
                                 (_mm_movemask_ps(_mm_cmpeq_ps(fb, _mm_loadu_ps(want[3]))) << 12));
}
#else
unsigned Hits(const vekQMD3Vertex* a, const vekQMD3Vertex* b, const float want[4][4]) {
    unsigned hits = 0;
    for (int k = 0; k < 3; ++k) {
        const float ca = static_cast<float>(Coordinate(*a, k)), cb = static_cast<float>(Coordinate(*b, k));
        const bool hit[4] = {ca == want[0][k], ca == want[1][k], cb == want[2][k], cb == want[3][k]};
        for (int e = 0; e < 4; ++e)
            if (hit[e]) hits |= 1u << (4 * e + k);
    }
    return hits;
}
#endif

// A record of each frame where each side is extreme, from the bounds of the
// frames alone (exact: integers as floats) and one scan for them that stops
// once all are found. ends[0..3][axis]: a's maximum, a's minimum, b's
// maximum, b's minimum.
void FindExtremes(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, size_t ends[4][3]) {
    D3DXVECTOR3 lo[2], hi[2];
    BlendedBounds(a, a, count, 1.0f, 0.0f, &lo[0], &hi[0]);
    BlendedBounds(b, b, count, 1.0f, 0.0f, &lo[1], &hi[1]);
    // The normal's lane is never looked for.
    const float want[4][4] = {{hi[0].x, hi[0].y, hi[0].z, 0.0f},
                              {lo[0].x, lo[0].y, lo[0].z, 0.0f},
                              {hi[1].x, hi[1].y, hi[1].z, 0.0f},
                              {lo[1].x, lo[1].y, lo[1].z, 0.0f}};
    // Lane bits (x, y, z) of the four extremes still looked for.
    unsigned pending = 0x7777;
    for (size_t i = 0; i < count && pending; ++i) {
        const unsigned hits = Hits(a + i, b + i, want) & pending;
        if (!hits) continue;
        for (int e = 0; e < 4; ++e)
            for (int k = 0; k < 3; ++k)
                if (hits & (1u << (4 * e + k))) ends[e][k] = i;
        pending &= ~hits;
    }
}

// The tests of all six sides.
void MakeTests(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, Tests* tests) {
    size_t ends[4][3] = {};
    FindExtremes(a, b, count, ends);
    const float inf = std::numeric_limits<float>::infinity();
    for (float* lane : {tests->aHigh, tests->bHigh, tests->midHigh}) lane[3] = inf;
    for (float* lane : {tests->aLow, tests->bLow, tests->midLow}) lane[3] = -inf;
    tests->uHigh[3] = tests->vHigh[3] = tests->uLow[3] = tests->vLow[3] = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const double mostA = std::max(std::abs(Coordinate(a[ends[0][k]], k)), std::abs(Coordinate(a[ends[1][k]], k)));
        const double mostB = std::max(std::abs(Coordinate(b[ends[2][k]], k)), std::abs(Coordinate(b[ends[3][k]], k)));
        SideTests(a, b, ends[0][k], ends[2][k], k, 1, mostA, mostB, tests);
        SideTests(a, b, ends[1][k], ends[3][k], k, -1, mostA, mostB, tests);
    }
}

}  // namespace

BlendBoxCache::~BlendBoxCache() {
    Clear();
}

void BlendBoxCache::Clear() {
    for (Slot& slot : slots_) {
        VEKQ_FREE(slot.records);
        slot = Slot();
    }
    next_ = 0;
    frames_ = nullptr;
    count_ = 0;
}

BlendBoxCache::Slot& BlendBoxCache::Find(const vekQMD3Vertex* frames, size_t count, int fa, int fb) {
    if (frames != frames_ || count != count_) {
        Clear();
        frames_ = frames;
        count_ = count;
    }
    for (Slot& slot : slots_) {
        if (slot.a != fa || slot.b != fb) continue;
        // A pair boxed often enough looks for its records: one posed for a
        // few boxes only never pays for the search (a few whole passes).
        if (!slot.searched && ++slot.boxes >= kBoxesBeforeSearch) {
            slot.searched = true;
            Search(frames + static_cast<size_t>(fa) * count, frames + static_cast<size_t>(fb) * count, count, &slot);
        }
        return slot;
    }
    Slot& slot = slots_[next_];
    next_ = (next_ + 1) % kSlots;
    VEKQ_FREE(slot.records);
    slot = Slot();
    slot.a = fa;
    slot.b = fb;
    return slot;
}

void BlendBoxCache::Search(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, Slot* slot) {
    ScopedScratch scratch;
    uint8_t* marks = VEKQ_SCRATCH(scratch, uint8_t, count);
    if (!scratch.Ok()) return;
    Tests tests;
    MakeTests(a, b, count, &tests);
    MarkRecords(a, b, count, tests, marks);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) kept += marks[i];
    // An eighth of the records at most: the slots then hold no more than two
    // frames' records.
    if (kept > count / 8) return;
    auto* records = static_cast<vekQMD3Vertex*>(VEKQ_ALLOC_FILLED(2 * kept * sizeof(vekQMD3Vertex)));
    if (!records) return;
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!marks[i]) continue;
        records[k] = a[i];
        records[kept + k] = b[i];
        ++k;
    }
    slot->records = records;
    slot->count = static_cast<uint32_t>(kept);
    slot->whole = false;
}

void BlendBoxCache::Bounds(const vekQMD3Vertex* frames, size_t count, int fa, int fb, float wa, float wb,
                           D3DXVECTOR3* min, D3DXVECTOR3* max) {
    const vekQMD3Vertex* a = frames + static_cast<size_t>(fa) * count;
    const vekQMD3Vertex* b = frames + static_cast<size_t>(fb) * count;
    // The same condition as the lanes' (see BlendedBounds), and weights where
    // the rounding bound holds.
    const bool kept = count >= kMinKeptRecords && count <= UINT32_MAX && std::isfinite(wa) && std::isfinite(wb) &&
                      (wa > 0.0f || wb > 0.0f) && !std::signbit(wa) && !std::signbit(wb) && WeightInRange(wa) &&
                      WeightInRange(wb);
    if (!kept) {
        BlendedBounds(a, b, count, wa, wb, min, max);
        return;
    }
    const Slot& slot = Find(frames, count, fa, fb);
    if (slot.whole) {
        BlendedBounds(a, b, count, wa, wb, min, max);
        return;
    }
    // The kept records in file order: the same pass over fewer of them.
    BlendedBounds(slot.records, slot.records + slot.count, slot.count, wa, wb, min, max);
}

}  // namespace vekq
