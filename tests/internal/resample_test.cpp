// Frame resampling: the sampling rule, frames after the run moving down,
// blended positions truncated toward zero, renormalised normals, blended tags
// and frame records, refusals and failed allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"
#include "vekQModel.h"
#include "zyFastMath.h"

using namespace zytest;
using md3build::Vec3;

namespace {

// One triangle over `frames` frames. In frame f vertex 0 has x = xs[f] and
// vertex 1 x = -xs[f]; vertex 2 points up in even frames and down in odd
// ones. Frame records carry their index in every number and in the name;
// the tag's origin z is f and its first axis turns a quarter every frame.
md3build::Model Track(const std::vector<int>& xs) {
    md3build::Model m;
    md3build::Surface s;
    s.name = "track";
    s.shaders.push_back({"textures/track", 0});
    s.triangles.push_back({0, 1, 2});
    s.texCoords.resize(3);
    for (size_t f = 0; f < xs.size(); ++f) {
        const int x = xs[f];
        const uint16_t n = md3build::EncodeNormal(0, 0, f % 2 ? -1.0f : 1.0f);
        s.frames.push_back({md3build::Vertex{static_cast<int16_t>(x), 5, 7, md3build::EncodeNormal(1, 0, 0)},
                            md3build::Vertex{static_cast<int16_t>(-x), -5, 7, md3build::EncodeNormal(0, 1, 0)},
                            md3build::Vertex{0, 64, 0, n}});
        const float v = static_cast<float>(f);
        m.frames.push_back(md3build::Frame{Vec3{v, v, v}, Vec3{v, v, v}, Vec3{v, v, v}, v, "f" + std::to_string(f)});
        md3build::Tag t;
        t.name = "tag_track";
        t.origin = Vec3{0, 0, v};
        t.axis[0] = f % 2 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
        m.tags.push_back({t});
    }
    m.surfaces.push_back(s);
    return m;
}

std::vector<int> Range(int n) {
    std::vector<int> xs;
    for (int i = 0; i < n; ++i) xs.push_back(100 * i);
    return xs;
}

class ResampleTest : public LibraryTest {
protected:
    void* LoadTrack(const std::vector<int>& xs) {
        return LoadBytes("models/track" + std::to_string(counter_++) + ".md3", md3build::Build(Track(xs)));
    }
    // Source frame of each frame now in the model, read off vertex 0 (x = 100 f).
    static std::vector<int> Sources(void* h) {
        const vekq::vekQSurface& s = MD3Of(h)->surfaces[0];
        std::vector<int> out;
        for (int f = 0; f < s.header.frameCount; ++f) out.push_back(s.vertices[3 * f].x / 100);
        return out;
    }
    int counter_ = 0;
};

struct RunCase {
    const char* label;
    int frames, first, count, newCount;
    std::vector<int> sources;
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.label;
}

class ResampleRunTest : public ResampleTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ResampleRunTest, NewFramesFallOnTheSampledSources) {
    const RunCase c = GetParam();
    void* h = LoadTrack(Range(c.frames));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_Resample(h, c.first, c.count, c.newCount), 0);
    vekq::vekQMD3Model* m = MD3Of(h);
    EXPECT_EQ(m->header.frameCount, static_cast<int>(c.sources.size()));
    EXPECT_EQ(m->surfaces[0].header.frameCount, static_cast<int>(c.sources.size()));
    EXPECT_EQ(Sources(h), c.sources);
    for (int f = 0; f < m->header.frameCount; ++f) {
        EXPECT_EQ(m->tags[f].origin[2], static_cast<float>(c.sources[f]));
        EXPECT_EQ(m->frames[f].radius, static_cast<float>(c.sources[f]));
    }
    EXPECT_EQ(vekQModel_GetNumFrames(h), static_cast<int>(c.sources.size()));
}

INSTANTIATE_TEST_SUITE_P(Runs, ResampleRunTest,
                         ::testing::Values(RunCase{"threeToTwo", 3, 0, 3, 2, {0, 2}},
                                           RunCase{"middleOfTen", 10, 2, 5, 3, {0, 1, 2, 4, 6, 7, 8, 9}},
                                           RunCase{"tail", 6, 3, 3, 2, {0, 1, 2, 3, 5}}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(ResampleTest, HalfWayFrameIsBlended) {
    // first 0, count 4, newCount 3: step 1.5, the middle frame half-way
    // between frames 1 and 2.
    void* h = LoadTrack({0, 10, 13, 20});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_Resample(h, 0, 4, 3), 0);
    vekq::vekQMD3Model* m = MD3Of(h);
    ASSERT_EQ(m->header.frameCount, 3);
    const vekq::vekQMD3Vertex* mid = m->surfaces[0].vertices + 3;
    EXPECT_EQ(mid[0].x, 11);   // 11.5 truncated
    EXPECT_EQ(mid[1].x, -11);  // -11.5 truncated toward zero
    EXPECT_EQ(mid[0].y, 5);
    // Normals: both sources unpacked, blended, renormalised, packed again.
    auto blended = [](uint16_t pa, uint16_t pb) {
        float a[3], b[3];
        vekQFastMath_UnpackNormal(&pa, a);
        vekQFastMath_UnpackNormal(&pb, b);
        const float n[3] = {0.5f * a[0] + 0.5f * b[0], 0.5f * a[1] + 0.5f * b[1], 0.5f * a[2] + 0.5f * b[2]};
        const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float unit[3] = {n[0] * inv, n[1] * inv, n[2] * inv};
        uint16_t packed = 0;
        vekQFastMath_PackNormal(unit, &packed);
        return packed;
    };
    const uint16_t px = md3build::EncodeNormal(1, 0, 0);
    EXPECT_EQ(mid[0].normal, blended(px, px));
    EXPECT_EQ(mid[2].normal, blended(md3build::EncodeNormal(0, 0, -1), md3build::EncodeNormal(0, 0, 1)));

    // Frame record: numbers blended, the name of the later source at 0.5.
    EXPECT_FLOAT_EQ(m->frames[1].radius, 1.5f);
    EXPECT_FLOAT_EQ(m->frames[1].boundsMin[0], 1.5f);
    EXPECT_FLOAT_EQ(m->frames[1].localOrigin[2], 1.5f);
    EXPECT_STREQ(m->frames[1].name, "f2");
    EXPECT_STREQ(m->frames[0].name, "f0");
    EXPECT_STREQ(m->frames[2].name, "f3");
    // Tag axes half-way between perpendicular unit axes: not renormalised.
    const float* axis = m->tags[1].axis[0];
    EXPECT_NEAR(std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]), std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(m->tags[1].origin[2], 1.5f);
    EXPECT_STREQ(m->tags[1].name, "tag_track");
}

TEST_F(ResampleTest, RefusedOrEmptyRunsChangeNothing) {
    void* h = LoadTrack(Range(5));
    ASSERT_NE(h, nullptr);
    const std::vector<uint8_t> before = SavedBytes(h, dir_->path());
    struct Args {
        int first, count, newCount;
        long result;
    };
    for (const Args& a : {Args{0, 3, 3, 0}, Args{0, 3, 4, E_FAIL}, Args{0, 1, 1, E_FAIL}, Args{0, 3, 1, E_FAIL},
                          Args{3, 3, 2, E_FAIL}, Args{-1, 3, 2, E_FAIL}, Args{0, 6, 2, E_FAIL}}) {
        EXPECT_EQ(vekQModel_Resample(h, a.first, a.count, a.newCount), a.result)
            << a.first << " " << a.count << " " << a.newCount;
        EXPECT_EQ(SavedBytes(h, dir_->path()), before);
    }
    EXPECT_EQ(vekQModel_Resample(nullptr, 0, 3, 2), E_FAIL);

    // A surface with other frames than the model would be left behind.
    md3build::Model odd = Track(Range(5));
    odd.surfaces.push_back(odd.surfaces[0]);
    odd.surfaces[1].name = "short";
    odd.surfaces[1].frames.pop_back();
    void* o = LoadBytes("models/odd.md3", md3build::Build(odd));
    ASSERT_NE(o, nullptr);
    const std::vector<uint8_t> oddBefore = SavedBytes(o, dir_->path());
    EXPECT_EQ(vekQModel_Resample(o, 0, 3, 2), E_FAIL);
    EXPECT_EQ(SavedBytes(o, dir_->path()), oddBefore);
}

TEST_F(ResampleTest, FailedAllocationsLeaveTheModelAsItWas) {
    dir_->Write("models/sweep.md3", md3build::Build(Track(Range(6))));
    const int injected = SweepAllocationFailures(
        dir_->path(), [&] { return Load("models/sweep.md3"); }, [](void* h) { return vekQModel_Resample(h, 1, 4, 2); });
    EXPECT_GE(injected, 3);
}

}  // namespace
