// Animation playback: the clock of an instance, the poses set by the host,
// and the rule that no pose, whatever the host passes, reads outside the
// frame, tag or vertex records.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "libtest.h"
#include "pose_models.h"
#include "zyKernel.h"

using namespace zytest;
using namespace posemodels;

namespace {

// `frames` frames; in frame f the surface's points sit at x = f and the tag
// "tag_a" at (f, 0, 0), so a pose shows in the tag's origin. A model of no
// frames still declares its tag.
md3build::Model Animated(int frames) {
    md3build::Model m;
    m.name = "anim";
    std::vector<std::vector<Vec3>> points;
    for (int f = 0; f < frames; ++f) {
        const float x = static_cast<float>(f);
        points.push_back({{x, 0, 0}, {x, 1, 0}, {x, 0, 1}});
        m.tags.push_back({At("tag_a", Vec3{x, 0, 0})});
    }
    m.surfaces = {Points("body", points)};
    AddFrameRecords(m, static_cast<size_t>(frames));
    if (frames == 0) DeclareTagsWithoutFrames(m, 1);
    return m;
}

class AnimationTest : public LibraryTest {
protected:
    void* LoadAnimated(int frames) {
        return LoadBytes("anim" + std::to_string(frames) + ".md3", md3build::Build(Animated(frames)));
    }
    // One kernel frame with the given delta time, then one update.
    static void Step(void* h, unsigned long frame, float delta) {
        vekTimer_Set(frame, 0, 0.0f, delta);
        Inst(h)->Update();
    }
    static float TagX(void* h) {
        D3DXMATRIX m;
        EXPECT_EQ(vekQModel_GetTagAnimated(h, S("tag_a"), &m), 0);
        return m._41;
    }
};

void ExpectPose(void* h, int a, int b, float lerp) {
    EXPECT_EQ(Inst(h)->frameA, a);
    EXPECT_EQ(Inst(h)->frameB, b);
    EXPECT_FLOAT_EQ(Inst(h)->lerp, lerp);
    EXPECT_FLOAT_EQ(Inst(h)->invLerp, 1.0f - lerp);
}

TEST_F(AnimationTest, AdvancesOncePerKernelFrameOnItsOwnClock) {
    void* h = LoadAnimated(10);
    void* other = LoadAnimated(10);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(other, nullptr);
    ExpectPose(h, 0, 1, 0.0f);
    EXPECT_EQ(vekQModel_GetNumFrames(h), 10);

    Step(h, 100, 0.1f);  // 0.1 * 15 frames
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), 1.5f);
    ExpectPose(h, 1, 2, 0.5f);
    EXPECT_FLOAT_EQ(TagX(h), 1.5f);
    // Drawn again in the same kernel frame: no second step.
    Inst(h)->Update();
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), 1.5f);
    EXPECT_EQ(Inst(h)->lastUpdateFrame, 100u);
    // The other instance of the same model keeps its own clock.
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(other), 0.0f);
}

struct LoopCase {
    int frames;
    float start;  // animTime before the step
    float delta;  // kernel delta time
    int a, b;
    float lerp, time;
};

class AnimationLoopTest : public AnimationTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(AnimationLoopTest, LoopsBackToFrameZero) {
    const LoopCase& c = GetParam();
    void* h = LoadAnimated(c.frames);
    ASSERT_NE(h, nullptr);
    Inst(h)->animTime = c.start;
    Step(h, 7, c.delta);
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), c.time);
    ExpectPose(h, c.a, c.b, c.lerp);
}

INSTANTIATE_TEST_SUITE_P(
    Update, AnimationLoopTest,
    ::testing::Values(LoopCase{10, 9.0f, 0.5f / 15, 9, 0, 0.5f, 9.5f},    // last frame blends toward frame 0
                      LoopCase{10, 9.5f, 0.5f / 15, 0, 1, 0.0f, 0.0f},    // reaching 10 restarts exactly at 0
                      LoopCase{10, 9.5f, 3.0f / 15, 0, 1, 0.0f, 0.0f},    // the overshoot is dropped
                      LoopCase{1, 0.0f, 0.25f / 15, 0, 0, 0.25f, 0.25f},  // one frame: lerp = animTime
                      LoopCase{1, 0.75f, 0.25f / 15, 0, 0, 0.0f, 0.0f},
                      // A time below 0 (a pose set before the start) restarts at 0.
                      LoopCase{10, -5.0f, 0.1f / 15, 0, 1, 0.0f, 0.0f}));

TEST_F(AnimationTest, FrozenInstanceIgnoresTheClock) {
    void* h = LoadAnimated(10);
    ASSERT_NE(h, nullptr);
    Step(h, 1, 0.1f);
    ASSERT_EQ(vekQModel_EnableAnimation(h, 0), 0);
    for (unsigned long f = 2; f < 6; ++f) Step(h, f, 0.1f);
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), 1.5f);
    EXPECT_EQ(Inst(h)->lastUpdateFrame, 1u);
    // Frozen, a rewind holds.
    ASSERT_EQ(vekQModel_RewindAnimation(h, 4, 5, 0.5f), 0);
    Step(h, 6, 0.1f);
    ExpectPose(h, 4, 5, 0.5f);
    // Thawed: only this kernel frame's delta is added.
    ASSERT_EQ(vekQModel_EnableAnimation(h, 1), 0);
    Step(h, 7, 0.1f);
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), 6.0f);
    ExpectPose(h, 6, 7, 0.0f);
}

struct RewindCase {
    const char* what;
    bool byTime;
    int a, b;
    float lerp;  // or the time for byTime
    int expectA, expectB;
    float expectLerp;
    float expectTime;  // animTime afterwards
};

class AnimationRewindTest : public AnimationTest, public ::testing::WithParamInterface<RewindCase> {};

TEST_P(AnimationRewindTest, SetsThePose) {
    const RewindCase& c = GetParam();
    void* h = LoadAnimated(10);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_RewindAnimation(h, 1, 2, 0.5f), 0);  // animTime 1.5 before the case
    const long result =
        c.byTime ? vekQModel_RewindAnimation(h, c.lerp) : vekQModel_RewindAnimation(h, c.a, c.b, c.lerp);
    EXPECT_EQ(result, 0);
    ExpectPose(h, c.expectA, c.expectB, c.expectLerp);
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), c.expectTime);
    // The tags follow the pose as it stands, without advancing it.
    EXPECT_FLOAT_EQ(
        TagX(h), static_cast<float>(c.expectA) * (1.0f - c.expectLerp) + static_cast<float>(c.expectB) * c.expectLerp);
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), c.expectTime);
}

INSTANTIATE_TEST_SUITE_P(Rewind, AnimationRewindTest,
                         ::testing::Values(RewindCase{"frames", false, 3, 4, 0.25f, 3, 4, 0.25f, 3.25f},
                                           RewindCase{"pastTheEnd", false, 8, 10, 0.5f, 8, 9, 1.0f, 1.5f},
                                           RewindCase{"timePastTheEnd", true, 0, 0, 9.5f, 8, 9, 1.0f, 1.5f},
                                           RewindCase{"time", true, 0, 0, 2.75f, 2, 3, 0.75f, 2.75f}),
                         [](const ::testing::TestParamInfo<RewindCase>& p) { return std::string(p.param.what); });

TEST_F(AnimationTest, RewindThenUpdateContinuesFromTheNewTime) {
    void* h = LoadAnimated(10);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_RewindAnimation(h, 5.25f), 0);
    Step(h, 3, 0.05f);  // + 0.75
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), 6.0f);
    ExpectPose(h, 6, 7, 0.0f);
}

// Poses that name frames the model does not have: each is stored safely, and
// every reader of the frame, tag and vertex records stays inside them (the
// sanitizers watch the reads).
struct HostilePose {
    const char* what;
    bool byTime;
    int a, b;
    float value;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const HostilePose kHostile[] = {
    {"pastTheEnd", false, 0, 99, 0.5f},
    {"negativeA", false, -3, 1, 0.5f},
    {"negativeBoth", false, -7, -6, 0.25f},
    {"beyondA", false, 50, 0, 0.5f},
    {"extremes", false, INT_MIN, INT_MAX, 0.5f},
    {"extremesBelow", false, INT_MAX, INT_MIN, 0.5f},
    {"timeNegative", true, 0, 0, -2.5f},
    {"timeHuge", true, 0, 0, 1e30f},
    {"timeHugeNegative", true, 0, 0, -1e30f},
    {"timeInf", true, 0, 0, kInf},
    {"timeNaN", true, 0, 0, kNaN},
};

TEST_F(AnimationTest, NoPoseReadsOutsideTheRecords) {
    for (int frames : {0, 1, 2, 5}) {
        void* h = LoadAnimated(frames);
        ASSERT_NE(h, nullptr) << frames;
        const int last = frames > 0 ? frames - 1 : 0;
        for (const HostilePose& p : kHostile) {
            SCOPED_TRACE(std::string(p.what) + " on " + std::to_string(frames) + " frames");
            if (p.byTime)
                ASSERT_EQ(vekQModel_RewindAnimation(h, p.value), 0);
            else
                ASSERT_EQ(vekQModel_RewindAnimation(h, p.a, p.b, p.value), 0);
            EXPECT_GE(Inst(h)->frameA, 0);
            EXPECT_GE(Inst(h)->frameB, 0);
            EXPECT_LE(Inst(h)->frameB, last);
            D3DXMATRIX m;
            const long tag = vekQModel_GetTagAnimated(h, S("tag_a"), &m);
            if (frames == 0) {
                EXPECT_EQ(tag, E_FAIL);  // no frame, no tag record
            } else {
                ASSERT_EQ(tag, 0);
                for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(m.m[k][k]));
            }
            D3DXVECTOR3 lo{}, hi{};
            EXPECT_EQ(vekQModel_GetInstBoxI(h, &lo, &hi), 0);
            EXPECT_EQ(vekQModel_Render(h, nullptr, -100.0f, 0, -1), 0);
            Step(h, 1000 + static_cast<unsigned long>(&p - kHostile), 0.01f);
            EXPECT_GE(Inst(h)->frameA, 0);
            EXPECT_LT(Inst(h)->frameA, frames > 0 ? frames : 1);
        }
        ASSERT_EQ(vekQModel_DestroyModel(&h), 0);
    }
}

TEST_F(AnimationTest, PastTheEndOfOneFrameShowsThatFrame) {
    void* h = LoadAnimated(1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_RewindAnimation(h, 0, 1, 0.5f), 0);
    // frameA would be n - 2 = -1 by the past-the-end rule.
    ExpectPose(h, 0, 0, 1.0f);
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), 0.0f);

    void* two = LoadAnimated(2);
    ASSERT_NE(two, nullptr);
    // A negative frame is stored as frame 0; GetFrame keeps what was set.
    ASSERT_EQ(vekQModel_RewindAnimation(two, -3, 1, 0.5f), 0);
    ExpectPose(two, 0, 1, 0.5f);
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(two), -2.5f);
    // A frame beyond the model is shown as its last frame, unblended.
    ASSERT_EQ(vekQModel_RewindAnimation(two, 7, 1, 0.5f), 0);
    EXPECT_FLOAT_EQ(TagX(two), 1.0f);
}

TEST_F(AnimationTest, NullHandlesAndShaderTime) {
    EXPECT_EQ(vekQModel_GetFrame(nullptr), -2147467264.0f);
    EXPECT_EQ(vekQModel_GetNumFrames(nullptr), -2147467259);
    EXPECT_EQ(vekQModel_EnableAnimation(nullptr, 1), E_FAIL);
    EXPECT_EQ(vekQModel_RewindAnimation(nullptr, 1, 2, 0.5f), E_FAIL);
    EXPECT_EQ(vekQModel_RewindAnimation(nullptr, 1.5f), E_FAIL);
    EXPECT_EQ(vekQModel_SetTime(nullptr, 1.0f), E_FAIL);

    void* h = LoadAnimated(10);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_RewindAnimation(h, 2.5f), 0);
    EXPECT_FLOAT_EQ(Inst(h)->timeOverride, -100.0f);
    ASSERT_EQ(vekQModel_SetTime(h, 7.0f), 0);
    EXPECT_FLOAT_EQ(Inst(h)->timeOverride, 7.0f);
    EXPECT_FLOAT_EQ(vekQModel_GetFrame(h), 2.5f);
    ExpectPose(h, 2, 3, 0.5f);
}

}  // namespace
