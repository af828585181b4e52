// The blended bounds of two frames (the posed box's inner loop) against the
// point-by-point rule, bit for bit: record counts around the two-record
// lanes, the full coordinate range, weights that the lanes cannot decide alike
// (zeros of either sign, NaN, infinity), and every corpus surface. The same
// for the bounds from the records kept per frame pair: frames where many or
// few records touch the envelope, near ties, blend factors at and next to
// the ends and the middle, and frame pairs of every corpus surface.
#include "blendbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "edit_support.h"
#include "instance.h"
#include "model.h"
#include "settings.h"

namespace {

using vekq::vekQMD3Vertex;

struct Bounds {
    float lo[3], hi[3];
};

// The rule as the posed box states it: grown point by point from the start
// values with strict comparisons.
Bounds Rule(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, float wa, float wb) {
    Bounds r = {{vekq::kBoxStart, vekq::kBoxStart, vekq::kBoxStart},
                {-vekq::kBoxStart, -vekq::kBoxStart, -vekq::kBoxStart}};
    for (size_t v = 0; v < count; ++v) {
        const float p[3] = {wb * b[v].x + wa * a[v].x, wb * b[v].y + wa * a[v].y, wb * b[v].z + wa * a[v].z};
        for (int k = 0; k < 3; ++k) {
            if (p[k] < r.lo[k]) r.lo[k] = p[k];
            if (p[k] > r.hi[k]) r.hi[k] = p[k];
        }
    }
    return r;
}

void ExpectSameBits(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, float wa, float wb) {
    const Bounds want = Rule(a, b, count, wa, wb);
    D3DXVECTOR3 lo, hi;
    vekq::BlendedBounds(a, b, count, wa, wb, &lo, &hi);
    const float got[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    const float expect[6] = {want.lo[0], want.lo[1], want.lo[2], want.hi[0], want.hi[1], want.hi[2]};
    EXPECT_EQ(std::memcmp(got, expect, sizeof(got)), 0)
        << "count " << count << ", weights " << wa << " " << wb << ": got " << got[0] << " " << got[1] << " " << got[2]
        << " / " << got[3] << " " << got[4] << " " << got[5] << ", want " << expect[0] << " " << expect[1] << " "
        << expect[2] << " / " << expect[3] << " " << expect[4] << " " << expect[5];
}

TEST(BlendedBoundsTest, EqualsThePointByPointRuleBitForBit) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> coordinate(-32768, 32767);
    std::uniform_int_distribution<int> small(-2, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float unit = 1.0f / 64.0f;
    const float weights[][2] = {
        {unit, 0.0f},
        {0.0f, unit},
        {0.5f * unit, 0.5f * unit},
        {0.7f * unit, 0.3f * unit},
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {-0.0f, unit},
        {unit, -0.0f},
        {-unit, 0.5f},
        {nan, unit},
        {unit, inf},
        {3e38f, 3e38f},
        {1e-45f, 0.0f},
        {1.0f, 1.0f},
    };
    for (size_t count : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 127u, 128u, 129u, 255u, 256u, 257u, 1001u}) {
        // Wide values, and values near zero where +0 and -0 could meet.
        for (bool nearZero : {false, true}) {
            std::vector<vekQMD3Vertex> a(count), b(count);
            for (size_t v = 0; v < count; ++v) {
                auto pick = [&]() { return static_cast<int16_t>(nearZero ? small(random) : coordinate(random)); };
                a[v] = {pick(), pick(), pick(), static_cast<uint16_t>(random())};
                b[v] = {pick(), pick(), pick(), static_cast<uint16_t>(random())};
            }
            if (count > 2 && !nearZero) {
                a[1] = {32767, -32768, 0, 0};
                b[count - 1] = {-32768, 32767, -32768, 0xFFFF};
            }
            for (const auto& w : weights) {
                ExpectSameBits(a.data(), b.data(), count, w[0], w[1]);
                ExpectSameBits(a.data(), a.data(), count, w[0], w[1]);  // one frame as both
            }
        }
    }
}

TEST(BlendedBoundsCorpusTest, EverySurfaceAtSeveralPosesMatchesTheRule) {
    zytest::ForEachCorpusModel([](void* h, const std::string& path) {
        auto* m = static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(h)->GetModel());
        for (int i = 0; i < m->header.surfaceCount; ++i) {
            const vekq::vekQSurface& s = m->surfaces[i];
            const int frames = s.header.frameCount;
            if (!s.vertices || frames <= 0 || s.header.vertexCount <= 0) continue;
            const size_t count = static_cast<size_t>(s.header.vertexCount);
            SCOPED_TRACE(path);
            for (int a = 0; a < frames; a += 1 + frames / 5)
                for (float f : {0.0f, 0.25f, 0.5f, 0.999f, 1.0f}) {
                    const int b = (a + 1) % frames;
                    ExpectSameBits(s.vertices + static_cast<size_t>(a) * count,
                                   s.vertices + static_cast<size_t>(b) * count, count, (1.0f - f) / 64.0f, f / 64.0f);
                }
        }
    });
}

// The cache's box of a pair, boxed often enough that it keeps its records,
// against the rule at each pair of weights.
void ExpectCacheSameBits(vekq::BlendBoxCache& cache, const vekQMD3Vertex* frames, size_t count, int fa, int fb,
                         const std::vector<std::pair<float, float>>& weights) {
    D3DXVECTOR3 lo, hi;
    for (int k = 0; k < 32; ++k) cache.Bounds(frames, count, fa, fb, 0.5f / 64.0f, 0.5f / 64.0f, &lo, &hi);
    const vekQMD3Vertex* a = frames + static_cast<size_t>(fa) * count;
    const vekQMD3Vertex* b = frames + static_cast<size_t>(fb) * count;
    for (const auto& [wa, wb] : weights) {
        const Bounds want = Rule(a, b, count, wa, wb);
        cache.Bounds(frames, count, fa, fb, wa, wb, &lo, &hi);
        const float got[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
        const float expect[6] = {want.lo[0], want.lo[1], want.lo[2], want.hi[0], want.hi[1], want.hi[2]};
        ASSERT_EQ(std::memcmp(got, expect, sizeof(got)), 0)
            << "pair " << fa << "-" << fb << " of " << count << " records, weights " << wa << " " << wb << ": got "
            << got[0] << " " << got[1] << " " << got[2] << " / " << got[3] << " " << got[4] << " " << got[5]
            << ", want " << expect[0] << " " << expect[1] << " " << expect[2] << " / " << expect[3] << " " << expect[4]
            << " " << expect[5];
    }
}

// Blend factors at the ends, next to them and to the middle, and spread
// between, as the posed box weighs them; then weights outside the kept
// records' range.
std::vector<std::pair<float, float>> Weights(std::mt19937& random, int spread) {
    std::vector<float> factors = {0.0f,
                                  1.0f,
                                  0.5f,
                                  std::nextafter(0.0f, 1.0f),
                                  1e-30f,
                                  std::nextafter(1.0f, 0.0f),
                                  std::nextafter(0.5f, 0.0f),
                                  std::nextafter(0.5f, 1.0f),
                                  1.0f / 3.0f,
                                  0.37f};
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    for (int i = 0; i < spread; ++i) factors.push_back(any(random));
    std::vector<std::pair<float, float>> weights;
    for (float f : factors) weights.push_back({(1.0f - f) / 64.0f, f / 64.0f});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& w : std::vector<std::pair<float, float>>{
             {1.0f, 0.0f}, {0x1p-100f, 0x1p-100f}, {1e-40f, 1.0f}, {3e38f, 1.0f}, {-0.0f, 1.0f}, {nan, 1.0f}})
        weights.push_back(w);
    return weights;
}

TEST(BlendBoxCacheTest, KeptRecordsGiveTheBitsOfTheWholePass) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-32768, 32767), step(-3, 3);
    struct Fixture {
        const char* name;
        bool expectKept;  // few records can bound: the pair keeps them
        std::function<void(size_t, vekQMD3Vertex*, vekQMD3Vertex*)> make;
    };
    const auto c16 = [](double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); };
    const Fixture fixtures[] = {
        // A little motion between the frames, the usual animation.
        {"small motion", true,
         [&](size_t, vekQMD3Vertex* a, vekQMD3Vertex* b) {
             a->x = static_cast<int16_t>(coordinate(random) / 2);
             a->y = static_cast<int16_t>(coordinate(random) / 2);
             a->z = static_cast<int16_t>(coordinate(random) / 2);
             *b = {static_cast<int16_t>(a->x + step(random)), static_cast<int16_t>(a->y + step(random)),
                   static_cast<int16_t>(a->z + step(random)), 0};
         }},
        // Every record on a circle, turned between the frames: each is the
        // extreme for some blend.
        {"turning circle", false,
         [&](size_t i, vekQMD3Vertex* a, vekQMD3Vertex* b) {
             const double angle = 0.01 * static_cast<double>(i);
             *a = {c16(30000 * std::cos(angle)), c16(30000 * std::sin(angle)), 0, 0};
             *b = {c16(30000 * std::cos(angle + 1.5)), c16(30000 * std::sin(angle + 1.5)), 0, 0};
         }},
        // Pairs of records one unit apart whose lines cross in the middle,
        // at the top: ties broken by rounding alone.
        {"near ties", true,
         [&](size_t i, vekQMD3Vertex* a, vekQMD3Vertex* b) {
             const int16_t top = static_cast<int16_t>(i % 2 ? 32767 : 32766);
             const bool extreme = i < 8;
             // The others move a little, well inside.
             *a = {static_cast<int16_t>(extreme ? top : coordinate(random) / 4),
                   static_cast<int16_t>(extreme ? -top : coordinate(random) / 4),
                   static_cast<int16_t>(coordinate(random) / 4), 0};
             *b = {static_cast<int16_t>(extreme ? 65533 - top : a->x + step(random)),
                   static_cast<int16_t>(extreme ? top - 65533 : a->y + step(random)),
                   static_cast<int16_t>(a->z + step(random)), 0};
         }},
        // Anywhere in the range.
        {"wide", false,
         [&](size_t, vekQMD3Vertex* a, vekQMD3Vertex* b) {
             *a = {static_cast<int16_t>(coordinate(random)), static_cast<int16_t>(coordinate(random)),
                   static_cast<int16_t>(coordinate(random)), 0};
             *b = {static_cast<int16_t>(coordinate(random)), static_cast<int16_t>(coordinate(random)),
                   static_cast<int16_t>(coordinate(random)), 0};
         }},
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        for (size_t count : {31u, 32u, 33u, 500u, 2000u}) {
            std::vector<vekQMD3Vertex> frames(3 * count);
            for (size_t i = 0; i < count; ++i) fixture.make(i, &frames[i], &frames[count + i]);
            for (size_t i = 0; i < count; ++i) frames[2 * count + i] = frames[count + i];
            vekq::BlendBoxCache cache;
            ExpectCacheSameBits(cache, frames.data(), count, 0, 1, Weights(random, 40));
            ExpectCacheSameBits(cache, frames.data(), count, 1, 0, Weights(random, 10));
            ExpectCacheSameBits(cache, frames.data(), count, 1, 2, Weights(random, 10));  // equal frames
            ExpectCacheSameBits(cache, frames.data(), count, 1, 1, Weights(random, 10));  // one frame as both
            if (count >= 500) {
                EXPECT_EQ(cache.KeptRecords(0, 1) >= 0, fixture.expectKept) << count;
            }
            // A change of the records, once the cache is told, is what the boxes show.
            frames[7].x = 32767;
            frames[count + 7].x = 32767;
            cache.Clear();
            ExpectCacheSameBits(cache, frames.data(), count, 0, 1, Weights(random, 4));
        }
    }
}

TEST(BlendBoxCacheTest, KeepsRecordsThatOnlyRoundingLiftsToTheTop) {
    // Along x the third record's line stays 3.5e-5 below the higher of the
    // first two for every blend, yet at this factor its rounded blend is the
    // largest of the three: it must be kept although it is never the
    // extreme exactly.
    const float factor = 0.629084408f;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> inside(-300, 300);
    const size_t count = 500;
    std::vector<vekQMD3Vertex> frames(2 * count);
    for (size_t i = 0; i < count; ++i) {
        frames[i] = {static_cast<int16_t>(inside(random)), static_cast<int16_t>(inside(random)),
                     static_cast<int16_t>(inside(random)), 0};
        frames[count + i] = frames[i];
    }
    const int16_t x[3][2] = {{17562, 1295}, {-343, 11852}, {1409, 10819}};
    for (size_t r = 0; r < 3; ++r) {
        frames[100 + r].x = x[r][0];
        frames[count + 100 + r].x = x[r][1];
    }
    const float f[3] = {factor, std::nextafter(factor, 0.0f), std::nextafter(factor, 1.0f)};
    std::vector<std::pair<float, float>> weights;
    for (float g : f) weights.push_back({(1.0f - g) / 64.0f, g / 64.0f});
    const Bounds exact = Rule(frames.data(), frames.data() + count, count, weights[0].first, weights[0].second);
    const float third = weights[0].second * 10819 + weights[0].first * 1409;
    ASSERT_EQ(exact.hi[0], third);  // the fixture still shows the rounding
    vekq::BlendBoxCache cache;
    ExpectCacheSameBits(cache, frames.data(), count, 0, 1, weights);
    EXPECT_GE(cache.KeptRecords(0, 1), 0);
}

TEST(BlendBoxCacheCorpusTest, FramePairsOfEverySurfaceMatchTheRule) {
    std::mt19937 random(11);
    size_t pairs = 0, keptPairs = 0;
    zytest::ForEachCorpusModel([&](void* h, const std::string& path) {
        auto* m = static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(h)->GetModel());
        for (int i = 0; i < m->header.surfaceCount; ++i) {
            const vekq::vekQSurface& s = m->surfaces[i];
            const int frames = s.header.frameCount;
            if (!s.vertices || frames < 2 || s.header.vertexCount <= 0) continue;
            const size_t count = static_cast<size_t>(s.header.vertexCount);
            SCOPED_TRACE(path);
            vekq::BlendBoxCache cache;
            for (int a = 0; a < frames; a += 1 + frames / 12) {
                const int b = (a + 1) % frames;
                ExpectCacheSameBits(cache, s.vertices, count, a, b, Weights(random, 6));
                ++pairs;
                keptPairs += cache.KeptRecords(a, b) >= 0;
            }
        }
    });
    // Most animated corpus surfaces are bounded by few of their records.
    if (pairs > 0) {
        EXPECT_GT(keptPairs, pairs / 2) << keptPairs << " of " << pairs << " pairs kept records";
    }
}

}  // namespace
