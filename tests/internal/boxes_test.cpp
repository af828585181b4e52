// Boxes of models and instances: the stored box and the box with attachments
// placed by the first-frame tags, in the file's axes, and the posed box of the
// blended vertices with attachments placed by the animated tags, in the
// drawing axes (box y = file z, box z = file y).
#include "boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "instance.h"
#include "libtest.h"
#include "model.h"
#include "pose_models.h"
#include "tag_reference.h"

using namespace zytest;
using namespace posemodels;

namespace {

using BoxQuery = long (*)(void*, void*, void*);

struct Box {
    Vec3 lo, hi;
};

// Eight corners of a box as points of one frame.
std::vector<Vec3> Corners(const Box& b) {
    std::vector<Vec3> p;
    for (int c = 0; c < 8; ++c)
        p.push_back(Vec3{(c & 4) ? b.hi.x : b.lo.x, (c & 2) ? b.hi.y : b.lo.y, (c & 1) ? b.hi.z : b.lo.z});
    return p;
}

md3build::Model OneSurface(const std::vector<Box>& frames, std::vector<std::vector<md3build::Tag>> tags = {}) {
    md3build::Model m;
    m.name = "boxes";
    std::vector<std::vector<Vec3>> points;
    for (const Box& b : frames) points.push_back(Corners(b));
    m.surfaces = {Points("body", points)};
    m.tags = std::move(tags);
    AddFrameRecords(m, frames.size());
    return m;
}

void ExpectBox(void* h, BoxQuery query, const Vec3& lo, const Vec3& hi, float tolerance = 0.0f) {
    D3DXVECTOR3 a{}, b{};
    ASSERT_EQ(query(h, &a, &b), 0);
    EXPECT_NEAR(a.x, lo.x, tolerance);
    EXPECT_NEAR(a.y, lo.y, tolerance);
    EXPECT_NEAR(a.z, lo.z, tolerance);
    EXPECT_NEAR(b.x, hi.x, tolerance);
    EXPECT_NEAR(b.y, hi.y, tolerance);
    EXPECT_NEAR(b.z, hi.z, tolerance);
}

tagref::Box RefBox(const Vec3& lo, const Vec3& hi) {
    tagref::Box b;
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    b.Add(l);
    b.Add(h);
    return b;
}

tagref::Mat RefTag(const md3build::Tag& t) {
    const float o[3] = {t.origin.x, t.origin.y, t.origin.z};
    float a[3][3];
    for (int r = 0; r < 3; ++r) {
        const size_t rr = static_cast<size_t>(r);
        a[r][0] = t.axis[rr].x, a[r][1] = t.axis[rr].y, a[r][2] = t.axis[rr].z;
    }
    return tagref::TagMatrix(o, a);
}

class BoxesTest : public LibraryTest {};

TEST(TransformBoxTest, CornersThroughTheMatrix) {
    D3DXVECTOR3 lo{-1, -2, -3}, hi{1, 2, 3};
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    vekq::TransformBox(&lo, &hi, &m);
    EXPECT_EQ(lo.x, -1);
    EXPECT_EQ(lo.z, -3);
    EXPECT_EQ(hi.y, 2);
    // A quarter turn about y: the widths along x and z change places.
    lo = {0, 0, 0}, hi = {2, 1, 6};
    D3DXMatrixRotationY(&m, static_cast<float>(M_PI / 2));
    vekq::TransformBox(&lo, &hi, &m);
    EXPECT_NEAR(hi.x - lo.x, 6, 1e-5);
    EXPECT_NEAR(hi.y - lo.y, 1, 1e-5);
    EXPECT_NEAR(hi.z - lo.z, 2, 1e-5);
    EXPECT_NEAR(lo.z, -2, 1e-5);  // x goes to -z
    // And moved.
    D3DXMatrixTranslation(&m, 10, 0, 0);
    vekq::TransformBox(&lo, &hi, &m);
    EXPECT_NEAR(lo.x, 10, 1e-5);
}

TEST_F(BoxesTest, PosedBoxBlendsTheTwoFramesOfThePose) {
    // Frame f spans x in [2f, 2f + 2]; frame 0 spans the file ranges
    // x [-1, 1], y [0, 2], z [-2, 0].
    const std::vector<Box> frames = {
        {{-1, 0, -2}, {1, 2, 0}}, {{2, 0, 0}, {4, 1, 1}}, {{4, 0, 0}, {6, 1, 1}}, {{8, 0, 0}, {10, 1, 1}}};
    void* h = LoadBytes("posed.md3", md3build::Build(OneSurface(frames)));
    ASSERT_NE(h, nullptr);
    // Frame 0: the stored box in the file's axes, the posed one with the
    // second and third axes exchanged.
    ExpectBox(h, vekQModel_GetInstBoxI, {-1, -2, 0}, {1, 0, 2});
    ExpectBox(h, vekQModel_GetModelBox, {-1, 0, -2}, {1, 2, 0});
    // Halfway between frames 2 and 3: the box of the midpoints, not the union.
    ASSERT_EQ(vekQModel_RewindAnimation(h, 2, 3, 0.5f), 0);
    ExpectBox(h, vekQModel_GetInstBoxI, {6, 0, 0}, {8, 1, 1});
    // The stored boxes do not follow the pose.
    ExpectBox(h, vekQModel_GetInstBox, {-1, 0, -2}, {1, 2, 0});
    // Between the last frame and the first.
    ASSERT_EQ(vekQModel_RewindAnimation(h, 3, 0, 0.25f), 0);
    ExpectBox(h, vekQModel_GetInstBoxI, {5.75f, -0.5f, 0}, {7.75f, 0.75f, 1.25f});
}

TEST_F(BoxesTest, SurfacesOfFewerFramesShowTheirLastFrame) {
    md3build::Model m = OneSurface({{{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}, {{2, 0, 0}, {3, 1, 1}}});
    // A second surface of one frame and a third of two.
    m.surfaces.push_back(Points("still", {Corners({{-5, -5, -5}, {-4, -4, -4}})}));
    m.surfaces.push_back(Points("short", {Corners({{0, 10, 0}, {1, 11, 1}}), Corners({{0, 20, 0}, {1, 21, 1}})}));
    void* h = LoadBytes("mixed.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    // At frame 0 the blended and the stored boxes agree but for the axes: the
    // single-frame surface's stored box joins the posed ones in theirs.
    ExpectBox(h, vekQModel_GetInstBoxI, {-5, -5, -5}, {1, 1, 11});
    ExpectBox(h, vekQModel_GetModelBox, {-5, -5, -5}, {1, 11, 1});
    // Frame 2 is beyond "short": it is measured at its last frame.
    ASSERT_EQ(vekQModel_RewindAnimation(h, 2, 0, 0.5f), 0);
    ExpectBox(h, vekQModel_GetInstBoxI, {-5, -5, -5}, {2, 1, 21});
}

TEST_F(BoxesTest, ASurfaceWithoutVerticesAddsNothingToAnyBox) {
    // Both frames lie well below the origin, as a crouching player's legs do;
    // beside them a surface of no vertices (a belt mesh), with as many frame
    // records as the model, with one, and with none.
    const std::vector<Box> frames = {{{-3, -3, -20}, {3, 3, -10}}, {{-3, -3, -30}, {3, 3, -20}}};
    for (const int emptyFrames : {2, 1, 0}) {
        SCOPED_TRACE("frames of the empty surface: " + std::to_string(emptyFrames));
        md3build::Model m = OneSurface(frames);
        md3build::Surface belt;
        belt.name = "belt";
        belt.shaders = {{"belt", 0}};
        belt.frameCount = emptyFrames;
        m.surfaces.push_back(belt);
        void* h = LoadBytes("belt" + std::to_string(emptyFrames) + ".md3", md3build::Build(m));
        ASSERT_NE(h, nullptr);
        ExpectBox(h, vekQModel_GetModelBox, {-3, -3, -20}, {3, 3, -10});
        ExpectBox(h, vekQModel_GetInstBox, {-3, -3, -20}, {3, 3, -10});
        ExpectBox(h, vekQModel_GetInstBoxI, {-3, -20, -3}, {3, -10, 3});
        ASSERT_EQ(vekQModel_RewindAnimation(h, 0, 1, 0.5f), 0);
        ExpectBox(h, vekQModel_GetInstBoxI, {-3, -25, -3}, {3, -15, 3});
        ASSERT_EQ(vekQModel_RewindAnimation(h, 1, 1, 0.0f), 0);
        ExpectBox(h, vekQModel_GetInstBoxI, {-3, -30, -3}, {3, -20, 3});

        // With nothing but the empty surface there is no box at all, as for a
        // model without surfaces: the caller's vectors stay.
        md3build::Model beltOnly = m;
        beltOnly.surfaces.erase(beltOnly.surfaces.begin());
        void* only = LoadBytes("beltonly" + std::to_string(emptyFrames) + ".md3", md3build::Build(beltOnly));
        ASSERT_NE(only, nullptr);
        for (BoxQuery q : {vekQModel_GetModelBox, vekQModel_GetInstBox, vekQModel_GetInstBoxI}) {
            D3DXVECTOR3 lo{7, 7, 7}, hi{8, 8, 8};
            EXPECT_EQ(q(only, &lo, &hi), 0);
            EXPECT_EQ(lo.y, 7);
            EXPECT_EQ(hi.y, 8);
        }
    }
}

TEST_F(BoxesTest, PosedBoxFollowsEveryChangeOfTheFrames) {
    // Enough points for the records that bound a pair to be kept, boxed
    // often enough that they are; then the frames change under the pose.
    std::vector<std::vector<Vec3>> frames(4);
    for (size_t f = 0; f < frames.size(); ++f) {
        uint32_t state = 12345;
        const auto next = [&state]() {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 20.0f - 10.0f;
        };
        for (int i = 0; i < 200; ++i) {
            const float x = next(), y = next(), z = next();
            frames[f].push_back(Vec3{x + 0.3f * static_cast<float>(f), y, z - 0.2f * static_cast<float>(f)});
        }
    }
    md3build::Model m;
    m.name = "changes";
    m.surfaces = {Points("body", frames)};
    AddFrameRecords(m, frames.size());
    void* h = LoadBytes("changes.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    auto* model = static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(h)->GetModel());
    // The box the blend has, point by point from the surface's current records.
    const auto expected = [&](int fa, int fb, float f, D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
        const vekq::vekQSurface& s = model->surfaces[0];
        const size_t n = static_cast<size_t>(s.header.vertexCount);
        vekq::vekQBox box;
        for (size_t v = 0; v < n; ++v) {
            const vekq::vekQMD3Vertex& a = s.vertices[static_cast<size_t>(fa) * n + v];
            const vekq::vekQMD3Vertex& b = s.vertices[static_cast<size_t>(fb) * n + v];
            const float wb = f / 64.0f, wa = (1.0f - f) / 64.0f;
            box.Add(D3DXVECTOR3{wb * b.x + wa * a.x, wb * b.z + wa * a.z, wb * b.y + wa * a.y});
        }
        *lo = box.min;
        *hi = box.max;
    };
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        D3DXVECTOR3 lo, hi, wantLo, wantHi;
        ASSERT_EQ(vekQModel_RewindAnimation(h, 1, 2, 0.25f), 0);
        for (int k = 0; k < 40; ++k) ASSERT_EQ(vekQModel_GetInstBoxI(h, &lo, &hi), 0);
        expected(1, 2, 0.25f, &wantLo, &wantHi);
        EXPECT_EQ(std::memcmp(&lo, &wantLo, sizeof lo), 0);
        EXPECT_EQ(std::memcmp(&hi, &wantHi, sizeof hi), 0);
    };
    check("load");
    EXPECT_GE(model->surfaces[0].boxCache.KeptRecords(1, 2), 0);
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 1.5f, 0.5f, 2.0f);
    ASSERT_EQ(vekQModel_Transform(h, &scale), 0);
    check("transform");
    ASSERT_EQ(vekQModel_Resample(h, 0, 4, 3), 0);
    check("resample");
    int keep[3] = {1, 0, 1};
    ASSERT_EQ(vekQModel_Compress(h, keep, 3), 0);
    ASSERT_EQ(vekQModel_RewindAnimation(h, 0, 1, 0.25f), 0);
    D3DXVECTOR3 lo, hi, wantLo, wantHi;
    for (int k = 0; k < 40; ++k) ASSERT_EQ(vekQModel_GetInstBoxI(h, &lo, &hi), 0);
    expected(0, 1, 0.25f, &wantLo, &wantHi);
    EXPECT_EQ(std::memcmp(&lo, &wantLo, sizeof lo), 0) << "compress";
    EXPECT_EQ(std::memcmp(&hi, &wantHi, sizeof hi), 0) << "compress";
}

TEST_F(BoxesTest, SingleFrameAndEmptyModels) {
    void* still = LoadBytes("still.md3", md3build::Build(OneSurface({{{-1, -2, -3}, {4, 5, 6}}})));
    ASSERT_NE(still, nullptr);
    ASSERT_EQ(vekQModel_RewindAnimation(still, 0, 0, 0.5f), 0);
    for (BoxQuery q : {vekQModel_GetModelBox, vekQModel_GetInstBox}) ExpectBox(still, q, {-1, -2, -3}, {4, 5, 6});
    ExpectBox(still, vekQModel_GetInstBoxI, {-1, -3, -2}, {4, 6, 5});

    // No surfaces: no box, and the caller's vectors stay as they were.
    md3build::Model empty;
    empty.name = "empty";
    empty.frames = {md3build::Frame{}};
    md3build::Tag up = At("tag_up", Vec3{0, 0, 3});
    up.axis = {Vec3{2, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};  // the first axis is normalised
    empty.tags = {{up}};
    void* h = LoadBytes("empty.md3", md3build::Build(empty));
    ASSERT_NE(h, nullptr);
    for (BoxQuery q : {vekQModel_GetModelBox, vekQModel_GetInstBox, vekQModel_GetInstBoxI}) {
        D3DXVECTOR3 lo{7, 7, 7}, hi{8, 8, 8};
        EXPECT_EQ(q(h, &lo, &hi), 0);
        EXPECT_EQ(lo.x, 7);
        EXPECT_EQ(hi.z, 8);
        EXPECT_EQ(q(nullptr, &lo, &hi), E_FAIL);
        EXPECT_EQ(q(still, nullptr, nullptr), 0);
    }
    // ...but what hangs on its tags has a box, and so the instance has one.
    ASSERT_EQ(vekQModel_AttachModel(h, 0, still), 0);
    ExpectBox(h, vekQModel_GetInstBox, {-1 * 0.99951171875f, -2, 0}, {4 * 0.99951171875f, 5, 9}, 1e-6f);
    ExpectBox(h, vekQModel_GetInstBoxI, {-1 * 0.99951171875f, 0, -2}, {4 * 0.99951171875f, 9, 5}, 1e-6f);
    D3DXVECTOR3 lo{7, 7, 7}, hi{8, 8, 8};
    EXPECT_EQ(vekQModel_GetModelBox(h, &lo, &hi), 0);
    EXPECT_EQ(lo.x, 7);
    EXPECT_EQ(vekQModel_AttachModel(h, 0, static_cast<void*>(nullptr)), 0);
}

// An attachment's box goes through local matrix * tag matrix (drawing axes):
// back into the owner's file axes for the stored box, kept in the drawing
// axes for the posed one.
TEST_F(BoxesTest, AttachmentsArePlacedByTheirTags) {
    md3build::Tag turned = At("tag_turned", Vec3{10, 0, 0});
    turned.axis = {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}};  // a quarter turn about the file's z
    md3build::Tag lifted = At("tag_lifted", Vec3{0, 0, 5});
    md3build::Tag moved = At("tag_lifted", Vec3{0, 3, 9});  // where "tag_lifted" is in frame 1
    const Box ownerBox{{-1, -1, -1}, {1, 1, 1}};
    void* owner =
        LoadBytes("owner.md3", md3build::Build(OneSurface({ownerBox, ownerBox}, {{turned, lifted}, {turned, moved}})));
    const Box childBox{{0, 0, 0}, {2, 6, 1}};
    void* child = LoadBytes("child.md3", md3build::Build(OneSurface({childBox})));
    void* grandchild =
        LoadBytes("grand.md3", md3build::Build(OneSurface({{{0, 0, 0}, {1, 1, 1}}}, {{At("tag_top", Vec3{0, 0, 6})}})));
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(grandchild, nullptr);

    // The quarter turn: the child's widths along x and y change places.
    ASSERT_EQ(vekQModel_AttachModel(owner, S("tag_turned"), child), 0);
    // Child point p lands at (10 - p.y, p.x, p.z): x from 4 to 10, y from 0
    // to 2, joined with the owner's [-1, 1].
    D3DXVECTOR3 lo, hi;
    ASSERT_EQ(vekQModel_GetInstBox(owner, &lo, &hi), 0);
    EXPECT_NEAR(hi.x - lo.x, 11.0f, 1e-2);
    EXPECT_NEAR(hi.y - lo.y, 3.0f, 1e-2);
    EXPECT_NEAR(hi.z - lo.z, 2.0f, 1e-2);
    tagref::Box want = RefBox(ownerBox.lo, ownerBox.hi);
    want.Add(tagref::MovedByDrawingMatrix(RefBox(childBox.lo, childBox.hi), RefTag(turned)));
    ExpectBox(owner, vekQModel_GetInstBox, {want.lo[0], want.lo[1], want.lo[2]}, {want.hi[0], want.hi[1], want.hi[2]},
              1e-4f);

    // A local matrix acts first, in the tag's own (drawing) space.
    ASSERT_EQ(vekQModel_AttachModel(owner, S("tag_turned"), static_cast<void*>(nullptr)), 0);
    ASSERT_EQ(vekQModel_AttachModel(owner, S("tag_lifted"), child), 0);
    D3DXMATRIX local;
    D3DXMatrixTranslation(&local, 0, 2, 0);  // drawing y: the file's z
    ASSERT_EQ(vekQModel_SetTagMatrix(owner, 1, static_cast<void*>(&local)), 0);
    // The child carries an attachment of its own.
    ASSERT_EQ(vekQModel_AttachModel(child, 0, grandchild), E_FAIL);  // the child has no tags
    ASSERT_EQ(vekQModel_AttachModel(grandchild, 0, child), 0);
    ASSERT_EQ(vekQModel_AttachModel(owner, S("tag_lifted"), grandchild), 0);
    const tagref::Mat localRef = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
    tagref::Box grand = RefBox({0, 0, 0}, {1, 1, 1});
    grand.Add(tagref::MovedByDrawingMatrix(RefBox(childBox.lo, childBox.hi), RefTag(At("tag_top", Vec3{0, 0, 6}))));
    for (bool posed : {false, true}) {
        SCOPED_TRACE(posed ? "posed" : "stored");
        ASSERT_EQ(vekQModel_RewindAnimation(owner, 0, 1, posed ? 1.0f : 0.0f), 0);
        tagref::Box expect = RefBox(ownerBox.lo, ownerBox.hi);
        // The stored box places attachments by frame 0 whatever the pose.
        const md3build::Tag& tag = posed ? moved : lifted;
        expect.Add(tagref::MovedByDrawingMatrix(grand, tagref::Multiply(localRef, RefTag(tag))));
        if (posed)
            ExpectBox(owner, vekQModel_GetInstBoxI, {expect.lo[0], expect.lo[2], expect.lo[1]},
                      {expect.hi[0], expect.hi[2], expect.hi[1]}, 1e-4f);
        else
            ExpectBox(owner, vekQModel_GetInstBox, {expect.lo[0], expect.lo[1], expect.lo[2]},
                      {expect.hi[0], expect.hi[1], expect.hi[2]}, 1e-4f);
        // Lifted by 5 (or 9) and by the local 2 along the file's z, then 6 more.
        EXPECT_NEAR(expect.hi[2], (posed ? 9 : 5) + 2 + 6 + 1, 1e-2);
    }
    ASSERT_EQ(vekQModel_AttachModel(owner, S("tag_lifted"), static_cast<void*>(nullptr)), 0);
    ASSERT_EQ(vekQModel_AttachModel(grandchild, 0, static_cast<void*>(nullptr)), 0);
}

}  // namespace
