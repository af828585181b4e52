// D3DX math subset against values worked out by hand from the published
// conventions: row vectors, v' = v * M, translation in the fourth row,
// left-handed rotations.
#include <gtest/gtest.h>

#include <cmath>

#include "vekD3DX.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;
constexpr float kTolerance = 1e-6f;

D3DXMATRIX Rows(std::initializer_list<float> values) {
    D3DXMATRIX m{};
    int i = 0;
    for (float v : values) {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], kTolerance) << "row " << r + 1 << " column " << c + 1;
}

void ExpectVectorNear(const D3DXVECTOR3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, kTolerance);
    EXPECT_NEAR(v.y, y, kTolerance);
    EXPECT_NEAR(v.z, z, kTolerance);
}

TEST(D3DXTest, BuildersGiveThePublishedMatrices) {
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    D3DXMATRIX m;
    ExpectMatrixNear(*D3DXMatrixIdentity(&m), Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    ExpectMatrixNear(*D3DXMatrixTranslation(&m, 1, 2, 3), Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    ExpectMatrixNear(*D3DXMatrixScaling(&m, 2, 3, 4), Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
    ExpectMatrixNear(*D3DXMatrixRotationY(&m, 0.3f), Rows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}));
    // Yaw alone is the turn about y.
    ExpectMatrixNear(*D3DXMatrixRotationYawPitchRoll(&m, 0.3f, 0, 0),
                     Rows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}));
    // Pitch alone about x, roll alone about z, both left-handed.
    ExpectMatrixNear(*D3DXMatrixRotationYawPitchRoll(&m, 0, 0.3f, 0),
                     Rows({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}));
    ExpectMatrixNear(*D3DXMatrixRotationYawPitchRoll(&m, 0, 0, 0.3f),
                     Rows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

// Where the axes go: distinguishes the direction of each turn and the order
// roll, pitch, yaw.
TEST(D3DXTest, RotationsMoveTheAxesAsPublished) {
    struct Case {
        const char* what;
        float yaw, pitch, roll;
        D3DXVECTOR3 in, out;
    };
    const Case cases[] = {
        {"yaw: x goes to -z", kHalfPi, 0, 0, {1, 0, 0}, {0, 0, -1}},
        {"yaw: z goes to x", kHalfPi, 0, 0, {0, 0, 1}, {1, 0, 0}},
        {"pitch: y goes to z", 0, kHalfPi, 0, {0, 1, 0}, {0, 0, 1}},
        {"roll: x goes to y", 0, 0, kHalfPi, {1, 0, 0}, {0, 1, 0}},
        // x -roll-> y -pitch-> z; the reverse order would give y.
        {"roll then pitch", 0, kHalfPi, kHalfPi, {1, 0, 0}, {0, 0, 1}},
        // x -roll-> y -pitch-> z -yaw-> x.
        {"roll, pitch, yaw", kHalfPi, kHalfPi, kHalfPi, {1, 0, 0}, {1, 0, 0}},
        // y -roll-> -x -pitch-> -x -yaw-> z.
        {"roll, pitch, yaw on y", kHalfPi, kHalfPi, kHalfPi, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, k.yaw, k.pitch, k.roll);
        D3DXVECTOR3 v;
        D3DXVec3TransformNormal(&v, &k.in, &m);
        ExpectVectorNear(v, k.out.x, k.out.y, k.out.z);
    }
    D3DXMATRIX y;
    D3DXMatrixRotationY(&y, kHalfPi);
    const D3DXVECTOR3 x{1, 0, 0};
    D3DXVECTOR3 v;
    ExpectVectorNear(*D3DXVec3TransformCoord(&v, &x, &y), 0, 0, -1);
}

TEST(D3DXTest, MultiplyAppliesTheLeftMatrixFirstAndMayAlias) {
    D3DXMATRIX t, s, ts, st;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixMultiply(&ts, &t, &s);
    D3DXMatrixMultiply(&st, &s, &t);
    const D3DXVECTOR3 origin{0, 0, 0}, one{1, 1, 1};
    D3DXVECTOR3 v;
    ExpectVectorNear(*D3DXVec3TransformCoord(&v, &origin, &ts), 2, 4, 6);  // moved, then scaled
    ExpectVectorNear(*D3DXVec3TransformCoord(&v, &origin, &st), 1, 2, 3);
    ExpectVectorNear(*D3DXVec3TransformCoord(&v, &one, &st), 3, 4, 5);

    // A general product by hand, then the same with the output on each input.
    const D3DXMATRIX a = Rows({1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 1, 1, 1, 1});
    const D3DXMATRIX b = Rows({2, 0, 0, 0, 0, 3, 1, 0, 1, 0, 2, 0, 0, 5, 0, 1});
    const D3DXMATRIX expected = Rows({2, 6, 2, 0, 3, 3, 7, 0, 9, 0, 2, 0, 3, 8, 3, 1});
    D3DXMATRIX out;
    ExpectMatrixNear(*D3DXMatrixMultiply(&out, &a, &b), expected);
    D3DXMATRIX left = a, right = b;
    D3DXMatrixMultiply(&left, &left, &b);
    ExpectMatrixNear(left, expected);
    D3DXMatrixMultiply(&right, &a, &right);
    ExpectMatrixNear(right, expected);
    D3DXMATRIX square = a;
    D3DXMatrixMultiply(&square, &square, &square);
    D3DXMATRIX aa;
    D3DXMatrixMultiply(&aa, &a, &a);
    ExpectMatrixNear(square, aa);
}

TEST(D3DXTest, VectorTransformsHonourWAndIgnoreTranslationForNormals) {
    // Translation (5, 6, 7), scale 2 on x, and w = 2 for every point.
    const D3DXMATRIX m = Rows({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 2});
    D3DXVECTOR3 v{1, 2, 3};
    // (1, 2, 3, 1) * M = (7, 8, 10, 2), divided by w.
    ExpectVectorNear(*D3DXVec3TransformCoord(&v, &v, &m), 3.5f, 4, 5);
    D3DXVECTOR3 n{1, 2, 3};
    ExpectVectorNear(*D3DXVec3TransformNormal(&n, &n, &m), 2, 2, 3);
    // The row vector meets the columns: a non-symmetric matrix tells v*M from M*v.
    const D3DXMATRIX shear = Rows({1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const D3DXVECTOR3 x{1, 0, 0}, y{0, 1, 0};
    D3DXVECTOR3 r;
    ExpectVectorNear(*D3DXVec3TransformNormal(&r, &x, &shear), 1, 1, 0);
    ExpectVectorNear(*D3DXVec3TransformNormal(&r, &y, &shear), 0, 1, 0);
}

TEST(D3DXTest, NullArgumentsGiveNullAndWriteNothing) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    D3DXVECTOR3 v{1, 2, 3};
    EXPECT_EQ(D3DXMatrixMultiply(nullptr, &m, &m), nullptr);
    EXPECT_EQ(D3DXMatrixMultiply(&m, nullptr, &m), nullptr);
    EXPECT_EQ(D3DXMatrixRotationY(nullptr, 1), nullptr);
    EXPECT_EQ(D3DXVec3TransformCoord(&v, nullptr, &m), nullptr);
    EXPECT_EQ(D3DXVec3TransformNormal(&v, &v, nullptr), nullptr);
    ExpectVectorNear(v, 1, 2, 3);
    EXPECT_EQ(m._11, 1.0f);
}

}  // namespace
