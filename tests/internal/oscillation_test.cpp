// The shared bob-and-turn values, driven by the kernel clock. The values are
// library-wide and live for the whole process, so the first test here sees
// them before anything asked for a recomputation.
#include "oscillation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "libtest.h"
#include "pose_models.h"
#include "zyKernel.h"

using namespace zytest;
using posemodels::Rows;

namespace {

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class OscillationTest : public LibraryTest {
protected:
    static std::vector<float> Turn() {
        D3DXMATRIX m;
        vekQModel_GetBonusCWMatrix(&m);
        return Rows(m);
    }
};

TEST_F(OscillationTest, BeforeAnyTurnTheTurnIsTheIdentity) {
    EXPECT_EQ(vekQModel_GetOscOffset(), 0.0f);
    ASSERT_EQ(vekConsole_Execute("BonusAnim 0"), 0);
    vekTimer_Set(5, 5000, 5.0f, 0.0f);
    EXPECT_EQ(Turn(), kIdentity);
    EXPECT_EQ(vekQModel_GetOscOffset(), 0.0f);
    ASSERT_EQ(vekConsole_Execute("BonusAnim 1"), 0);
    vekQModel_GetBonusCWMatrix(nullptr);  // nothing to write to: ignored
}

TEST_F(OscillationTest, FollowsTheKernelClock) {
    vekTimer_Set(1, 0, 0.0f, 0.0f);
    EXPECT_EQ(Turn(), kIdentity);
    EXPECT_EQ(vekQModel_GetOscOffset(), 0.0f);

    const float quarter = static_cast<float>(M_PI / 4);
    vekTimer_Set(2, 785, quarter, 0.0f);
    const std::vector<float> turn = Turn();
    EXPECT_EQ(vekQModel_GetOscOffset(), 4.0f);  // 4 * sin(pi / 2)
    // A quarter turn about y: the x axis goes to -z.
    D3DXMATRIX m;
    vekQModel_GetBonusCWMatrix(&m);
    const D3DXVECTOR3 x = {1, 0, 0};
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &x, &m);
    EXPECT_NEAR(turned.x, 0.0f, 1e-6);
    EXPECT_NEAR(turned.y, 0.0f, 1e-6);
    EXPECT_NEAR(turned.z, -1.0f, 1e-6);
    D3DXMATRIX want;
    D3DXMatrixRotationY(&want, quarter * 2.0f);
    EXPECT_EQ(turn, Rows(want));

    // The bob lifts by the offset; bob and turn lift first, then turn about y
    // through the origin, either way.
    vekq::UpdateOscillation();
    D3DXMATRIX lift;
    D3DXMatrixTranslation(&lift, 0, 4.0f, 0);
    EXPECT_EQ(Rows(vekq::OscBobMatrix), Rows(lift));
    D3DXMATRIX back, both;
    D3DXMatrixRotationY(&back, -quarter * 2.0f);
    EXPECT_EQ(Rows(vekq::BonusCCWMatrix), Rows(back));
    D3DXMatrixMultiply(&both, &lift, &want);
    EXPECT_EQ(Rows(vekq::OscBobCWMatrix), Rows(both));
    D3DXMatrixMultiply(&both, &lift, &back);
    EXPECT_EQ(Rows(vekq::OscBobCCWMatrix), Rows(both));
    const D3DXVECTOR3 p = {1, 0, 0};
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &p, &vekq::OscBobCWMatrix);
    EXPECT_NEAR(q.x, 0.0f, 1e-6);
    EXPECT_NEAR(q.y, 4.0f, 1e-6);
    EXPECT_NEAR(q.z, -1.0f, 1e-6);
}

TEST_F(OscillationTest, OneRecomputationPerTick) {
    vekTimer_Set(3, 1000, 1.0f, 0.0f);
    const std::vector<float> first = Turn();
    const float offset = vekQModel_GetOscOffset();
    EXPECT_FLOAT_EQ(offset, 4.0f * std::sin(2.0f));
    // The time moves, the tick count does not: the same values.
    vekTimer_Set(4, 1000, 1.3f, 0.0f);
    EXPECT_EQ(Turn(), first);
    EXPECT_EQ(vekQModel_GetOscOffset(), offset);
    vekTimer_Set(5, 1001, 1.3f, 0.0f);
    EXPECT_NE(Turn(), first);
}

TEST_F(OscillationTest, SwitchedOffTheLastValuesStay) {
    vekTimer_Set(6, 2000, 2.0f, 0.0f);
    const std::vector<float> last = Turn();
    const float offset = vekQModel_GetOscOffset();
    ASSERT_EQ(vekConsole_Execute("BonusAnim 0"), 0);
    vekTimer_Set(7, 3000, 3.0f, 0.0f);
    EXPECT_EQ(Turn(), last);
    EXPECT_EQ(vekQModel_GetOscOffset(), offset);
    // The bob matrices are the identity while the motion is off.
    for (const D3DXMATRIX* m : {&vekq::OscBobMatrix, &vekq::OscBobCWMatrix, &vekq::OscBobCCWMatrix})
        EXPECT_EQ(Rows(*m), kIdentity);
    // Switched on again, even within the same tick, the motion jumps to the
    // clock's position at once.
    vekTimer_Set(8, 2000, 3.0f, 0.0f);
    ASSERT_EQ(vekConsole_Execute("BonusAnim 1"), 0);
    D3DXMATRIX want;
    D3DXMatrixRotationY(&want, 3.0f * 2.0f);
    EXPECT_EQ(Turn(), Rows(want));
    EXPECT_FLOAT_EQ(vekQModel_GetOscOffset(), 4.0f * std::sin(6.0f));
    EXPECT_NE(Rows(vekq::OscBobMatrix), kIdentity);
}

}  // namespace
