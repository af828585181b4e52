// The blended bounds of two frames (the posed box's inner loop) against the
// point-by-point rule, bit for bit: record counts around the two-record
// lanes, the full coordinate range, weights that the lanes cannot decide alike
// (zeros of either sign, NaN, infinity), and every corpus surface.
#include "blendbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
    // The start bounds are inside out, so the first ordinary point replaces both ends. With no
    // points they are returned as they are, and the tested function must do the same.
    Bounds r = {{vekq::kBoxStart, vekq::kBoxStart, vekq::kBoxStart},
                {-vekq::kBoxStart, -vekq::kBoxStart, -vekq::kBoxStart}};
    for (size_t v = 0; v < count; ++v) {
        // Bit equality depends on rounding each product and then the sum; a fused multiply-add
        // could change the last bits.
        const float p[3] = {wb * b[v].x + wa * a[v].x, wb * b[v].y + wa * a[v].y, wb * b[v].z + wa * a[v].z};
        for (int k = 0; k < 3; ++k) {
            // A NaN fails both comparisons and leaves the bounds alone, and of two equal zeros the
            // earlier keeps its sign. Swapping operands or allowing equality would change the
            // result.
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
    // Compared as bytes because == would accept +0 for -0.
    EXPECT_EQ(std::memcmp(got, expect, sizeof(got)), 0)
        << "count " << count << ", weights " << wa << " " << wb << ": got " << got[0] << " " << got[1] << " " << got[2]
        << " / " << got[3] << " " << got[4] << " " << got[5] << ", want " << expect[0] << " " << expect[1] << " "
        << expect[2] << " / " << expect[3] << " " << expect[4] << " " << expect[5];
}

TEST(BlendedBoundsTest, EqualsThePointByPointRuleBitForBit) {
    // A fixed seed repeats the same data on every run of a build.
    std::mt19937 random(99);
    std::uniform_int_distribution<int> coordinate(-32768, 32767);
    std::uniform_int_distribution<int> small(-2, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float unit = 1.0f / 64.0f;
    // Ordinary poses have weights that add up to 1/64. The others force edge cases: with two zero
    // weights, a point negative in both frames gives -0 and other points +0, infinity times a zero
    // coordinate gives NaN, and 3e38 overflows for coordinates beyond 1.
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
    // Odd counts leave one record over after the pairs, and 0 must return the start values.
    for (size_t count : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 127u, 128u, 129u, 255u, 256u, 257u, 1001u}) {
        // Wide values, and values near zero where +0 and -0 could meet.
        for (bool nearZero : {false, true}) {
            std::vector<vekQMD3Vertex> a(count), b(count);
            for (size_t v = 0; v < count; ++v) {
                auto pick = [&]() { return static_cast<int16_t>(nearZero ? small(random) : coordinate(random)); };
                // The fourth field gets random bits because it shares the record with the
                // coordinates and must never leak into the bounds.
                a[v] = {pick(), pick(), pick(), static_cast<uint16_t>(random())};
                b[v] = {pick(), pick(), pick(), static_cast<uint16_t>(random())};
            }
            // Random data may miss the extremes, so they are placed by hand in the second record
            // of the first pair and in the last record, which for odd counts has no partner.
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
            // The step samples at most five start frames per surface: 100 frames give a step of 21
            // and frames 0, 21, 42, 63 and 84.
            for (int a = 0; a < frames; a += 1 + frames / 5)
                for (float f : {0.0f, 0.25f, 0.5f, 0.999f, 1.0f}) {
                    // The last frame blends into frame 0, and a surface of a single frame is
                    // blended with itself.
                    const int b = (a + 1) % frames;
                    // Vertices lie frame after frame, count records each, so frame a starts at a *
                    // count. With f = 0.25 the weights are 0.75/64 and 0.25/64.
                    ExpectSameBits(s.vertices + static_cast<size_t>(a) * count,
                                   s.vertices + static_cast<size_t>(b) * count, count, (1.0f - f) / 64.0f, f / 64.0f);
                }
        }
    });
}

}  // namespace
