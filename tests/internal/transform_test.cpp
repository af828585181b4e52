// Geometry transform: positions in the exchanged axis order, truncated toward
// zero and held at the int16 range, normals renormalised, tags through the
// tag conversions, boxes rebuilt, frame records untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"
#include "vekQModel.h"
#include "zyFastMath.h"

using namespace zytest;

namespace {

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A snapshot of the model's vertex records and tags.
struct Snapshot {
    std::vector<std::vector<vekq::vekQMD3Vertex>> vertices;
    std::vector<vekq::vekQMD3Tag> tags;
    std::vector<vekq::vekQMD3Frame> frames;
};

Snapshot Take(void* h) {
    vekq::vekQMD3Model* m = MD3Of(h);
    Snapshot s;
    for (int i = 0; i < m->header.surfaceCount; ++i) {
        const vekq::vekQSurface& surface = m->surfaces[i];
        s.vertices.emplace_back(surface.vertices,
                                surface.vertices + surface.header.frameCount * surface.header.vertexCount);
    }
    s.tags.assign(m->tags, m->tags + m->header.frameCount * m->header.tagCount);
    s.frames.assign(m->frames, m->frames + m->header.frameCount);
    return s;
}

class TransformTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        md3build::Model m = AnimatedBoxes();
        // Coordinates of both signs, away from the range's ends.
        m.surfaces[0].frames[1][0].x = -10;
        m.surfaces[0].frames[1][1].x = 10;
        h_ = LoadBytes("models/t.md3", md3build::Build(m));
        ASSERT_NE(h_, nullptr);
        before_ = Take(h_);
    }
    void* h_ = nullptr;
    Snapshot before_;
};

struct TranslationCase {
    const char* label;
    float x, y, z;
    // Expected change of the three stored coordinates of a record.
    int16_t (*dx)(int16_t), (*dy)(int16_t), (*dz)(int16_t);
};

int16_t Same(int16_t c) {
    return c;
}
int16_t Plus64(int16_t c) {
    return static_cast<int16_t>(c + 64);
}
// 0.64 units added and the result truncated toward zero.
int16_t PlusPoint64(int16_t c) {
    return c < 0 ? static_cast<int16_t>(c + 1) : c;
}

void PrintTo(const TranslationCase& c, std::ostream* out) {
    *out << c.label;
}

class TranslationTest : public TransformTest, public ::testing::WithParamInterface<TranslationCase> {};

TEST_P(TranslationTest, MovesTheStoredCoordinatesOfEveryFrame) {
    const TranslationCase c = GetParam();
    D3DXMATRIX m = Translation(c.x, c.y, c.z);
    ASSERT_EQ(vekQModel_Transform(h_, &m), 0);
    const Snapshot after = Take(h_);
    for (size_t s = 0; s < after.vertices.size(); ++s)
        for (size_t k = 0; k < after.vertices[s].size(); ++k) {
            const vekq::vekQMD3Vertex& a = before_.vertices[s][k];
            const vekq::vekQMD3Vertex& b = after.vertices[s][k];
            ASSERT_EQ(b.x, c.dx(a.x)) << s << "/" << k;
            ASSERT_EQ(b.y, c.dy(a.y)) << s << "/" << k;
            ASSERT_EQ(b.z, c.dz(a.z)) << s << "/" << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Translations, TranslationTest,
                         ::testing::Values(TranslationCase{"identity", 0, 0, 0, Same, Same, Same},
                                           TranslationCase{"x", 1, 0, 0, Plus64, Same, Same},
                                           // Drawing Y is the third stored coordinate.
                                           TranslationCase{"y", 0, 1, 0, Same, Same, Plus64},
                                           TranslationCase{"z", 0, 0, 1, Same, Plus64, Same},
                                           TranslationCase{"small", 0.01f, 0, 0, PlusPoint64, Same, Same}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(TransformTest, IdentityRenormalisesNormalsAndTagsOnly) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    ASSERT_EQ(vekQModel_Transform(h_, &m), 0);
    const Snapshot after = Take(h_);
    for (size_t s = 0; s < after.vertices.size(); ++s)
        for (size_t k = 0; k < after.vertices[s].size(); ++k) {
            float n[3];
            vekQFastMath_UnpackNormal(&before_.vertices[s][k].normal, n);
            const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const float unit[3] = {n[0] * inv, n[1] * inv, n[2] * inv};
            uint16_t expected = 0;
            vekQFastMath_PackNormal(unit, &expected);
            ASSERT_EQ(after.vertices[s][k].normal, expected);
        }
    for (size_t t = 0; t < after.tags.size(); ++t) {
        EXPECT_EQ(std::memcmp(after.tags[t].origin, before_.tags[t].origin, sizeof(float) * 3), 0);
        for (int r = 0; r < 3; ++r) {
            const float* a = after.tags[t].axis[r];
            EXPECT_NEAR(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 1.0f, 2e-3f);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], before_.tags[t].axis[r][k], 2e-3f);
        }
    }
}

TEST_F(TransformTest, ScalingDoublesCoordinatesOriginsAndTheBoxButNotTheFrameRecords) {
    D3DXVECTOR3 min0{}, max0{};
    ASSERT_EQ(vekQModel_GetModelBox(h_, &min0, &max0), 0);
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 2, 2, 2);
    ASSERT_EQ(vekQModel_Transform(h_, &m), 0);
    const Snapshot after = Take(h_);
    for (size_t s = 0; s < after.vertices.size(); ++s)
        for (size_t k = 0; k < after.vertices[s].size(); ++k) {
            ASSERT_EQ(after.vertices[s][k].x, 2 * before_.vertices[s][k].x);
            ASSERT_EQ(after.vertices[s][k].y, 2 * before_.vertices[s][k].y);
            ASSERT_EQ(after.vertices[s][k].z, 2 * before_.vertices[s][k].z);
        }
    for (size_t t = 0; t < after.tags.size(); ++t) {
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(after.tags[t].origin[k], 2 * before_.tags[t].origin[k]);
        for (int r = 0; r < 3; ++r) {
            const float* a = after.tags[t].axis[r];
            EXPECT_NEAR(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 1.0f, 2e-3f);
        }
    }
    EXPECT_EQ(std::memcmp(after.frames.data(), before_.frames.data(), after.frames.size() * sizeof(after.frames[0])),
              0);
    D3DXVECTOR3 min1{}, max1{};
    ASSERT_EQ(vekQModel_GetModelBox(h_, &min1, &max1), 0);
    EXPECT_FLOAT_EQ(min1.x, 2 * min0.x);
    EXPECT_FLOAT_EQ(max1.z, 2 * max0.z);
}

TEST_F(TransformTest, RotationTurnsNormalsAndTags) {
    // A quarter turn about drawing Y (the file's z): drawing (x, y, z) goes
    // to (z, y, -x), so file (x, y, z) goes to (y, -x, z).
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, static_cast<float>(3.14159265358979323846 / 2));
    ASSERT_EQ(vekQModel_Transform(h_, &m), 0);
    const Snapshot after = Take(h_);
    const auto& b0 = before_.vertices[0][0];
    const auto& a0 = after.vertices[0][0];
    EXPECT_NEAR(a0.x, b0.y, 1);
    EXPECT_NEAR(a0.y, -b0.x, 1);
    EXPECT_EQ(a0.z, b0.z);
    const md3build::Vec3 nb = md3build::DecodeNormal(b0.normal);
    const md3build::Vec3 na = md3build::DecodeNormal(a0.normal);
    EXPECT_NEAR(na.x, nb.y, 0.03f);
    EXPECT_NEAR(na.y, -nb.x, 0.03f);
    EXPECT_NEAR(na.z, nb.z, 0.03f);
    // The tag's first axis, file +x, turns to file -y as well.
    EXPECT_NEAR(after.tags[0].axis[0][0], 0.0f, 2e-3f);
    EXPECT_NEAR(after.tags[0].axis[0][1], -1.0f, 2e-3f);
}

TEST_F(TransformTest, CoordinatesOutsideTheRangeSaturate) {
    D3DXMATRIX m = Translation(600, -600, 0);
    ASSERT_EQ(vekQModel_Transform(h_, &m), 0);
    const Snapshot after = Take(h_);
    for (const auto& surface : after.vertices)
        for (const auto& v : surface) {
            ASSERT_EQ(v.x, 32767);
            ASSERT_EQ(v.z, -32768);
        }
    // A matrix whose w comes out 0 gives no number: stored as 0, not garbage.
    D3DXMATRIX flat{};
    ASSERT_EQ(vekQModel_Transform(h_, &flat), 0);
    const Snapshot flattened = Take(h_);
    for (size_t k = 0; k < flattened.vertices[0].size(); ++k) {
        EXPECT_EQ(flattened.vertices[0][k].x, 0);
        // A normal flattened to nothing keeps the one it had.
        EXPECT_EQ(flattened.vertices[0][k].normal, after.vertices[0][k].normal);
    }
}

TEST_F(TransformTest, FailedAllocationsLeaveTheGeometryTransformed) {
    // Only the render data allocate; the records are transformed whatever.
    // A file of its own, so that no other handle keeps the model alive.
    dir_->Write("models/sweep.md3", md3build::Build(AnimatedBoxes()));
    const int injected = SweepAllocationFailures(
        dir_->path(), [&] { return Load("models/sweep.md3"); },
        [](void* h) {
            D3DXMATRIX m = Translation(1, 2, 3);
            return vekQModel_Transform(h, &m);
        });
    EXPECT_GE(injected, 1);
}

TEST_F(TransformTest, RefusesMissingArguments) {
    D3DXMATRIX m = Translation(1, 0, 0);
    EXPECT_EQ(vekQModel_Transform(nullptr, &m), E_FAIL);
    EXPECT_EQ(vekQModel_Transform(h_, nullptr), E_FAIL);
    const Snapshot after = Take(h_);
    EXPECT_EQ(after.vertices[0][0].x, before_.vertices[0][0].x);
}

}  // namespace
