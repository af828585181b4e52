// Normal recomputation: the face normals in the exchanged axis order, the
// crease test against the running average, degenerate faces and vertices,
// the rebuilt geometry, and the library's grouped search giving the same bits
// as the plain double loop on builder models and on every frame of every
// corpus model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "edit_reference.h"
#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"
#include "vekQModel.h"
#include "zyFastMath.h"
#include "zyMemLeak.h"
#include "zyTestHooks.h"
#include "zysh.h"

using namespace zytest;

namespace {

// A normal that no computation here produces, to see what was left alone.
constexpr uint16_t kUntouched = 0x1234;
constexpr float kSmoothing = 35.0f;

struct V3 {
    float x, y, z;
};

// Face normal as the rule states it, in the drawing axes (x, z, y), packed.
uint16_t PackedFaceNormal(const md3build::Vertex& a, const md3build::Vertex& b, const md3build::Vertex& c) {
    auto p = [](const md3build::Vertex& v) { return V3{v.x / 64.0f, v.z / 64.0f, v.y / 64.0f}; };
    const V3 p0 = p(a), p1 = p(b), p2 = p(c);
    const V3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const V3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float s = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    const float unit[3] = {n.x * s, n.y * s, n.z * s};
    uint16_t packed = 0;
    vekQFastMath_PackNormal(unit, &packed);
    return packed;
}

V3 FaceNormal(const md3build::Vertex& a, const md3build::Vertex& b, const md3build::Vertex& c) {
    auto p = [](const md3build::Vertex& v) { return V3{v.x / 64.0f, v.z / 64.0f, v.y / 64.0f}; };
    const V3 p0 = p(a), p1 = p(b), p2 = p(c);
    const V3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const V3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float s = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return V3{n.x * s, n.y * s, n.z * s};
}

uint16_t PackSum(const V3& a, const V3& b) {
    const V3 n{a.x + b.x, a.y + b.y, a.z + b.z};
    const float s = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    const float unit[3] = {n.x * s, n.y * s, n.z * s};
    uint16_t packed = 0;
    vekQFastMath_PackNormal(unit, &packed);
    return packed;
}

md3build::Vertex At(int x, int y, int z) {
    return md3build::Vertex{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), kUntouched};
}

// One surface of the given frames and triangles, in a model of that many
// frames.
md3build::Model OneSurface(std::vector<std::vector<md3build::Vertex>> frames,
                           std::vector<md3build::Triangle> triangles) {
    md3build::Model m;
    md3build::Surface s;
    s.name = "mesh";
    s.shaders.push_back({"textures/mesh", 0});
    s.triangles = std::move(triangles);
    s.texCoords.resize(frames[0].size());
    s.frames = std::move(frames);
    m.frames.resize(s.frames.size());
    m.surfaces.push_back(s);
    return m;
}

// The packed normals of a surface after recomputation, frame by frame.
std::vector<uint16_t> Normals(void* handle, int surface = 0) {
    const vekq::vekQSurface& s = MD3Of(handle)->surfaces[surface];
    std::vector<uint16_t> out;
    for (int i = 0; i < s.header.frameCount * s.header.vertexCount; ++i) out.push_back(s.vertices[i].normal);
    return out;
}

// Faces hinged on the edge (0,0,0)-(1000,0,0) at `degrees` to each other:
// triangle A = vertices 0, 1, 2, triangle B = vertices 3, 4, 5 with 3 and 4
// split copies of 0 and 1. A is listed first unless `bFirst`.
md3build::Model Hinge(double degrees, bool bFirst) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    const int y = static_cast<int>(std::lround(1000 * std::cos(r)));
    const int z = static_cast<int>(std::lround(1000 * std::sin(r)));
    std::vector<md3build::Vertex> v = {At(0, 0, 0), At(1000, 0, 0), At(0, 1000, 0),
                                       At(0, 0, 0), At(1000, 0, 0), At(0, y, z)};
    std::vector<md3build::Triangle> t = {{0, 1, 2}, {3, 4, 5}};
    if (bFirst) std::swap(t[0], t[1]);
    return OneSurface({v}, t);
}

class NormalsTest : public LibraryTest {};

TEST_F(NormalsTest, SingleTriangleTakesItsFaceNormalInEveryFrame) {
    const std::vector<md3build::Vertex> f0 = {At(0, 0, 0), At(64, 0, 0), At(0, 64, 0)};
    const std::vector<md3build::Vertex> f1 = {At(0, 0, 0), At(0, 0, 64), At(64, 32, 0)};
    void* h = LoadBytes("models/tri.md3", md3build::Build(OneSurface({f0, f1}, {{0, 1, 2}})));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_RecomputeNormals(h), 0);
    const uint16_t n0 = PackedFaceNormal(f0[0], f0[1], f0[2]);
    const uint16_t n1 = PackedFaceNormal(f1[0], f1[1], f1[2]);
    EXPECT_EQ(Normals(h), (std::vector<uint16_t>{n0, n0, n0, n1, n1, n1}));
    // The exchanged axes flip the winding: in the file's axes the normal of
    // (0,0,0), (1,0,0), (0,1,0) points down.
    md3build::Vec3 file = md3build::DecodeNormal(n0);
    EXPECT_NEAR(file.z, -1.0f, 1e-3f);

    // The geometry drawn from frame 0 carries the new normal.
    std::vector<vertex_t> built;
    std::vector<int> indices;
    ASSERT_TRUE(zysh_GetGeometry(MD3Of(h)->surfaces[0].geometry, &built, &indices));
    float unpacked[3];
    vekQFastMath_UnpackNormal(&n0, unpacked);
    EXPECT_FLOAT_EQ(built[1].normal[0], unpacked[0]);
    EXPECT_FLOAT_EQ(built[1].normal[1], unpacked[2]);
    EXPECT_FLOAT_EQ(built[1].normal[2], unpacked[1]);
}

struct CreaseCase {
    double degrees;
    bool bFirst;
    // Whether vertex 0 (A's own corner) and vertex 3 (B's) end smoothed.
    bool vertex0Smoothed;
    bool vertex3Smoothed;
};

void PrintTo(const CreaseCase& c, std::ostream* out) {
    *out << c.degrees << (c.bFirst ? " degrees, B first" : " degrees");
}

class CreaseTest : public NormalsTest, public ::testing::WithParamInterface<CreaseCase> {};

TEST_P(CreaseTest, SplitVerticesSmoothWithinTheAngleAgainstTheRunningAverage) {
    const CreaseCase c = GetParam();
    const md3build::Model m = Hinge(c.degrees, c.bFirst);
    void* h = LoadBytes("models/hinge.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_RecomputeNormals(h), 0);
    const auto& v = m.surfaces[0].frames[0];
    const V3 a = FaceNormal(v[0], v[1], v[2]);
    const V3 b = FaceNormal(v[3], v[4], v[5]);
    const uint16_t onlyA = PackedFaceNormal(v[0], v[1], v[2]);
    const uint16_t onlyB = PackedFaceNormal(v[3], v[4], v[5]);
    // Sums are taken in list order.
    const uint16_t both = c.bFirst ? PackSum(b, a) : PackSum(a, b);
    const std::vector<uint16_t> got = Normals(h);
    EXPECT_EQ(got[0], c.vertex0Smoothed ? both : onlyA);
    EXPECT_EQ(got[3], c.vertex3Smoothed ? both : onlyB);
    // The corners that no other vertex shares keep their own face.
    EXPECT_EQ(got[2], onlyA);
    EXPECT_EQ(got[5], onlyB);
}

INSTANTIATE_TEST_SUITE_P(
    Angles, CreaseTest,
    ::testing::Values(CreaseCase{30, false, true, true},     // within 35 degrees: both smoothed
                      CreaseCase{40, false, false, true},    // beyond: A's corner keeps A, but B's corner met
                                                             // A first, with nothing taken, and took it untested
                      CreaseCase{40, true, true, false},     // the same with the list the other way round
                      CreaseCase{90, false, false, true}));  // a cube corner

TEST_F(NormalsTest, DegenerateFacesAndLoneVerticesGiveNoNaN) {
    // Vertex 3 is used by no triangle; triangle 1 has no area (a line);
    // triangles 2 and 3 are one face in both windings, cancelling for the
    // vertices 4, 5, 6 that only they use.
    std::vector<md3build::Vertex> v = {At(0, 0, 0),   At(64, 0, 0),   At(0, 64, 0),   At(500, 500, 500),
                                       At(0, 0, 100), At(64, 0, 100), At(0, 64, 100), At(0, 0, 0)};
    std::vector<md3build::Triangle> t = {{0, 1, 2}, {7, 1, 1}, {4, 5, 6}, {4, 6, 5}};
    void* h = LoadBytes("models/degenerate.md3", md3build::Build(OneSurface({v}, t)));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_RecomputeNormals(h), 0);
    const std::vector<uint16_t> got = Normals(h);
    const uint16_t face = PackedFaceNormal(v[0], v[1], v[2]);
    EXPECT_EQ(got[0], face);
    EXPECT_EQ(got[1], face);  // the zero-area face adds nothing to it
    EXPECT_EQ(got[3], kUntouched);
    EXPECT_EQ(got[4], kUntouched);
    EXPECT_EQ(got[5], kUntouched);
    EXPECT_EQ(got[6], kUntouched);
    // Vertex 7 sits on vertex 0 and only its degenerate face uses it by
    // index: it takes face 0 through the split position.
    EXPECT_EQ(got[7], face);
}

TEST_F(NormalsTest, SurfacesWithoutTrianglesOrFramesKeepTheirNormals) {
    md3build::Model m = OneSurface({{At(0, 0, 0), At(64, 0, 0), At(0, 64, 0)}}, {});
    void* h = LoadBytes("models/notris.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_RecomputeNormals(h), 0);
    EXPECT_EQ(Normals(h), (std::vector<uint16_t>{kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(vekQModel_RecomputeNormals(nullptr), E_FAIL);
}

// The library's grouped search against the plain loop, bit for bit.
void ExpectSameAsPlain(void* handle, const std::string& what) {
    vekq::vekQMD3Model* model = MD3Of(handle);
    std::vector<std::vector<vekq::vekQMD3Vertex>> expected;
    for (int i = 0; i < model->header.surfaceCount; ++i) {
        const vekq::vekQSurface& s = model->surfaces[i];
        const size_t records = static_cast<size_t>(s.header.frameCount) * static_cast<size_t>(s.header.vertexCount);
        std::vector<vekq::vekQMD3Vertex> copy(s.vertices, s.vertices + (s.vertices ? records : 0));
        if (!copy.empty())
            zyref::RecomputeNormalsPlain(copy.data(), s.header.frameCount, s.header.vertexCount, s.triangles,
                                         s.header.triangleCount, kSmoothing, 1.0f / 64.0f, vekQFastMath_PackNormal);
        expected.push_back(std::move(copy));
    }
    ASSERT_EQ(vekQModel_RecomputeNormals(handle), 0);
    for (int i = 0; i < model->header.surfaceCount; ++i) {
        const vekq::vekQSurface& s = model->surfaces[i];
        size_t differing = 0;
        for (size_t k = 0; k < expected[i].size(); ++k)
            if (std::memcmp(&expected[i][k], &s.vertices[k], sizeof(vekq::vekQMD3Vertex)) != 0) ++differing;
        EXPECT_EQ(differing, 0u) << what << " surface " << i << " of " << expected[i].size() << " records";
    }
}

TEST_F(NormalsTest, GroupedSearchMatchesThePlainLoopOnBuilderModels) {
    // Boxes with split corners, several frames, and a fan whose centre is
    // split many times over so that long position groups occur.
    md3build::Model boxes = AnimatedBoxes(4);
    std::vector<md3build::Vertex> fan;
    std::vector<md3build::Triangle> tris;
    for (int i = 0; i < 24; ++i) {
        const double a = i * 2 * 3.14159265358979323846 / 24;
        fan.push_back(At(0, 0, (i % 3) * 40));
        fan.push_back(At(static_cast<int>(900 * std::cos(a)), static_cast<int>(900 * std::sin(a)), 0));
        fan.push_back(At(static_cast<int>(900 * std::cos(a + 0.26)), static_cast<int>(900 * std::sin(a + 0.26)), 0));
        tris.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    md3build::Model fanModel = OneSurface({fan}, tris);
    // Frames that hold part of the fan still, move its centre, come back to
    // the first pose and repeat it: codes carried from the frame before must
    // be those of the same directions only.
    std::vector<md3build::Vertex> lifted = fan;
    for (size_t i = 0; i < lifted.size(); i += 6) lifted[i] = At(0, 0, 300);
    md3build::Model heldModel = OneSurface({fan, lifted, fan, fan, lifted}, tris);
    for (const auto& [name, model] :
         {std::pair{"boxes", boxes}, std::pair{"fan", fanModel}, std::pair{"held", heldModel}}) {
        void* h = LoadBytes(std::string("models/") + name + ".md3", md3build::Build(model));
        ASSERT_NE(h, nullptr);
        ExpectSameAsPlain(h, name);
    }
}

TEST_F(NormalsTest, FailedAllocationsLeaveTheModelAsItWas) {
    dir_->Write("models/short.md3", md3build::Build(AnimatedBoxes()));
    const int injected = SweepAllocationFailures(
        dir_->path(), [&] { return Load("models/short.md3"); }, [](void* h) { return vekQModel_RecomputeNormals(h); });
    EXPECT_GE(injected, 3);

    // When the scratch is refused no surface changes, not even the first, and
    // the call says so.
    void* h = Load("models/short.md3");
    ASSERT_NE(h, nullptr);
    const std::vector<uint16_t> first = Normals(h), second = Normals(h, 1);
    const unsigned long failedBefore = vekMemLeak_GetFailedCount();
    vekMemLeak_FailAfter(0);
    ASSERT_EQ(vekQModel_RecomputeNormals(h), E_FAIL);
    vekMemLeak_FailAfter(-1);
    EXPECT_GT(vekMemLeak_GetFailedCount(), failedBefore);
    EXPECT_EQ(Normals(h), first);
    EXPECT_EQ(Normals(h, 1), second);
}

TEST(NormalsCorpusTest, EveryFrameOfEveryModelMatchesThePlainLoop) {
    ForEachCorpusModel([](void* h, const std::string& path) { ExpectSameAsPlain(h, path); });
    EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u) << DescribeLiveBlocks();
}

}  // namespace
