// Surface merging and mesh enabling: which surfaces merge, shifted indices,
// the vertex limit, empty surfaces dropped, what a mesh keeps when the array
// is compacted, failed allocations, and meshes switched by name.
#include <gtest/gtest.h>

#include "edit_support.h"
#include "libtest.h"
#include "md3_independent.h"
#include "md3builder.h"
#include "vekQModel.h"

using namespace zytest;

namespace {

// A strip of `vertices` vertices (x = i, y = the surface's `tag`), with
// triangles (i, i + 1, i + 2), one frame unless `frames` says otherwise.
md3build::Surface Strip(const std::string& name, int vertices, std::vector<std::string> shaders, int tag = 0,
                        int frames = 1) {
    // The surface carries its tag in both vertex y and texture coordinate s, so a test can tell
    // which source a merged record came from.
    md3build::Surface s;
    s.name = name;
    for (const auto& shader : shaders) s.shaders.push_back({shader, 0});
    for (int f = 0; f < frames; ++f) {
        s.frames.emplace_back();
        // x wraps at 30000 to stay within int16_t: vertex 29999 has x = 29999 and vertex 30000 has
        // x = 0. With 0 vertices the frame still exists but is empty.
        for (int i = 0; i < vertices; ++i)
            s.frames.back().push_back(md3build::Vertex{static_cast<int16_t>(i % 30000), static_cast<int16_t>(tag),
                                                       static_cast<int16_t>(f), 0});
    }
    for (int i = 0; i < vertices; ++i) s.texCoords.push_back({static_cast<float>(tag), static_cast<float>(i)});
    // n vertices give n - 2 triangles, so 100 vertices give 98; fewer than three give none.
    for (int i = 0; i + 2 < vertices; ++i) s.triangles.push_back({i, i + 1, i + 2});
    return s;
}

// The model gets as many frames as its longest surface, and at least one even when no surface has
// a frame.
md3build::Model ModelOf(std::vector<md3build::Surface> surfaces) {
    md3build::Model m;
    m.surfaces = std::move(surfaces);
    size_t frames = 0;
    for (const auto& s : m.surfaces) frames = std::max(frames, s.frames.size());
    m.frames.resize(std::max<size_t>(frames, 1));
    return m;
}

// Reads the names through the public calls, in array order, so a comparison checks the order of
// the surviving surfaces as well as their number. The buffer is cleared for each mesh, so no name
// can carry over from the one before.
std::vector<std::string> MeshNames(void* h) {
    int n = 0;
    vekQModel_GetNumMeshes(h, &n);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        char name[256] = {};
        vekQModel_GetMeshName(h, i, name);
        names.push_back(name);
    }
    return names;
}

class MergeTest : public LibraryTest {
protected:
    // The counter gives each load in a test its own file name: m0.md3, then m1.md3.
    void* LoadModel(const md3build::Model& m) {
        return LoadBytes("models/m" + std::to_string(counter_++) + ".md3", md3build::Build(m));
    }
    int counter_ = 0;
};

TEST_F(MergeTest, SurfacesWithTheSameShadersBecomeOne) {
    const md3build::Model m =
        ModelOf({Strip("s1", 100, {"Skin/A", "skin/b"}, 1), Strip("s2", 200, {"skin/a", "SKIN/B"}, 2),
                 Strip("s3", 300, {"SKIN/A", "skin/B"}, 3)});
    void* h = LoadModel(m);
    ASSERT_NE(h, nullptr);
    // The result is 1 although two surfaces were absorbed: it says that the model changed, not how
    // many surfaces went.
    EXPECT_EQ(vekQModel_OptimizeModel(h), 1);
    EXPECT_EQ(MeshNames(h), (std::vector<std::string>{"s1"}));
    const vekq::vekQSurface& s = MD3Of(h)->surfaces[0];
    ASSERT_EQ(s.header.vertexCount, 600);
    ASSERT_EQ(s.header.triangleCount, 98 + 198 + 298);
    EXPECT_EQ(s.triangles[98].index[0], 100);        // s2's first triangle, shifted by 100
    EXPECT_EQ(s.triangles[98 + 198].index[0], 300);  // s3's, shifted by 300
    EXPECT_EQ(s.vertices[100].y, 2);
    EXPECT_EQ(s.vertices[300].y, 3);
    // Vertex 599 is the last one of s3 (100 + 200 + 300 - 1), so its s coordinate is tag 3.
    EXPECT_EQ(s.texCoords[599].s, 3.0f);
    EXPECT_NE(s.renderSurface, nullptr);

    // The saved file holds the one surface, with the first one's shaders.
    ASSERT_EQ(vekQModel_SaveModel(h, S("merged.md3")), 0);
    auto back = md3indep::ReadFile((dir_->path() / "merged.md3").string());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->meshes.size(), 1u);
    EXPECT_EQ(back->meshes[0].shaders, (std::vector<std::string>{"Skin/A", "skin/b"}));
    // The third index of s3's first triangle (0, 1, 2) is 2, and 2 + 300 = 302.
    EXPECT_EQ(back->meshes[0].triangles[98 + 198][2], 302);
    unsigned long triangles = 0, vertices = 0;
    vekQModel_GetModelInfo(h, &triangles, &vertices);
    EXPECT_EQ(vertices, 600u);
}

TEST_F(MergeTest, MergedSurfacesStayBelowTheVertexLimit) {
    // s1 and s2 would make 70000 vertices and stay apart, but s3 still joins s1 for 40000 + 20000
    // = 60000. A refused partner must not end the search for later ones.
    const md3build::Model m =
        ModelOf({Strip("s1", 40000, {"x"}, 1), Strip("s2", 30000, {"x"}, 2), Strip("s3", 20000, {"x"}, 3)});
    void* h = LoadModel(m);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vekQModel_OptimizeModel(h), 1);
    EXPECT_EQ(MeshNames(h), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(MD3Of(h)->surfaces[0].header.vertexCount, 60000);
    EXPECT_EQ(MD3Of(h)->surfaces[1].header.vertexCount, 30000);
}

struct KeptCase {
    const char* label;
    md3build::Model model;
};

// GoogleTest finds this overload by argument type and prints the label for a failing case instead
// of the struct's raw bytes.
void PrintTo(const KeptCase& c, std::ostream* out) {
    *out << c.label;
}

class NothingMergesTest : public MergeTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(NothingMergesTest, KeepsEverySurface) {
    void* h = LoadModel(GetParam().model);
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> names = MeshNames(h);
    // Switched off by hand so that a needless rebuild, which might reset the flag, would show up
    // below.
    MD3Of(h)->surfaces[0].enabled = 0;
    EXPECT_EQ(vekQModel_OptimizeModel(h), 0);
    EXPECT_EQ(MeshNames(h), names);
    EXPECT_EQ(MD3Of(h)->surfaces[0].enabled, 0);
    EXPECT_NE(MD3Of(h)->surfaces[0].renderSurface, nullptr);
}

md3build::Model Frameless() {
    md3build::Model m = ModelOf({Strip("a", 10, {"x"}), Strip("b", 10, {"x"})});
    // Cleared after ModelOf has counted, so the model keeps one frame while b has none. Both
    // surfaces use shader x, which leaves the frames as the difference.
    m.surfaces[1].frames.clear();
    return m;
}

// The first three cases differ in their shader lists alone: another name, another order, another
// length. The last two have equal lists, so it is the frames that keep the surfaces apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, NothingMergesTest,
    ::testing::Values(KeptCase{"distinctShaders", ModelOf({Strip("a", 10, {"x"}), Strip("b", 10, {"y"})})},
                      KeptCase{"shaderOrder", ModelOf({Strip("a", 10, {"x", "y"}), Strip("b", 10, {"y", "x"})})},
                      KeptCase{"shaderCount", ModelOf({Strip("a", 10, {"x"}), Strip("b", 10, {"x", "x"})})},
                      KeptCase{"animated", ModelOf({Strip("a", 10, {"x"}, 0, 2), Strip("b", 10, {"x"}, 0, 2)})},
                      KeptCase{"frameless", Frameless()}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(MergeTest, EmptySurfacesAreDroppedAndMeshesKeepWhatTheHostChose) {
    // The empty surface sits in the middle, so dropping it moves b from index 2 to index 1. b has
    // its own shader and therefore cannot merge into a.
    md3build::Model m = ModelOf({Strip("a", 10, {"x"}), Strip("empty", 0, {"x"}), Strip("b", 10, {"y"})});
    m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 2.0f};
    void* h = LoadModel(m);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_EnableMesh(h, S("b"), 0), 0);
    EXPECT_EQ(vekQModel_OptimizeModel(h), 1);
    EXPECT_EQ(MeshNames(h), (std::vector<std::string>{"a", "b"}));
    // Compacting the array neither switches b on again nor changes its size.
    EXPECT_EQ(MD3Of(h)->surfaces[1].enabled, 0);
    EXPECT_EQ(MD3Of(h)->surfaces[1].scale, 2.0f);
    D3DXVECTOR3 min{}, max{};
    ASSERT_EQ(vekQModel_GetModelBox(h, &min, &max), 0);
    // The last vertex has x = 9 in units of 1/64, doubled by the scale block: 0.28125.
    EXPECT_FLOAT_EQ(max.x, 9 * 2.0f / 64.0f);
}

TEST_F(MergeTest, FailedAllocationsLeaveAWholeModel) {
    // a and b can merge and c can be dropped, so the sweep covers both kinds of change.
    dir_->Write("models/sweep.md3",
                md3build::Build(ModelOf({Strip("a", 10, {"x"}), Strip("b", 12, {"x"}), Strip("c", 0, {"x"})})));
    const int injected = SweepAllocationFailures(
        dir_->path(), [&] { return Load("models/sweep.md3"); },
        [](void* h) {
            const int result = vekQModel_OptimizeModel(h);
            // Whatever happened, every surface left has its triangles' vertices.
            vekq::vekQMD3Model* m = MD3Of(h);
            for (int i = 0; i < m->header.surfaceCount; ++i) {
                const vekq::vekQSurface& s = m->surfaces[i];
                for (int t = 0; t < s.header.triangleCount; ++t)
                    for (int k = 0; k < 3; ++k) EXPECT_LT(s.triangles[t].index[k], s.header.vertexCount);
            }
            return static_cast<long>(result);
        });
    // Guards against a sweep that passes because hardly any allocation was made to fail.
    EXPECT_GE(injected, 3);
}

TEST_F(MergeTest, ResultConventions) {
    EXPECT_EQ(vekQModel_OptimizeModel(nullptr), 0);
    vekQModel_Finalize();
    int dummy = 0;
    // The handle is not null but points to no model; with the library shut down the call has to
    // refuse it. A null handle gives 0 instead.
    EXPECT_EQ(vekQModel_OptimizeModel(&dummy), static_cast<int>(E_FAIL));
    // Started again so that the fixture's teardown meets an initialized library.
    ASSERT_EQ(vekQModel_Initialize(), 0);
}

TEST_F(MergeTest, EnableMeshFindsTheFirstMatchByNameOrPrefix) {
    void* h =
        LoadModel(ModelOf({Strip("header", 10, {"x"}), Strip("head_lod1", 10, {"x"}), Strip("head_lod2", 10, {"x"})}));
    ASSERT_NE(h, nullptr);
    // "header" begins with "head" too, yet stays on, so a bare prefix is not enough to match.
    // head_lod1 is the first match, and the search stops there, leaving head_lod2 on.
    EXPECT_EQ(vekQModel_EnableMesh(h, S("head"), 0), 0);
    EXPECT_EQ(MD3Of(h)->surfaces[0].enabled, 1);
    EXPECT_EQ(MD3Of(h)->surfaces[1].enabled, 0);
    EXPECT_EQ(MD3Of(h)->surfaces[2].enabled, 1);
    // The value is stored as given, 5, and not reduced to 1.
    EXPECT_EQ(vekQModel_EnableMesh(h, S("head"), 5), 0);
    EXPECT_EQ(MD3Of(h)->surfaces[1].enabled, 5);
    // Mesh names are compared with their case, unlike the shader names when surfaces merge.
    EXPECT_EQ(vekQModel_EnableMesh(h, S("Head"), 0), E_FAIL);
    EXPECT_EQ(vekQModel_EnableMesh(h, nullptr, 0), E_FAIL);
    EXPECT_EQ(vekQModel_EnableMesh(nullptr, S("head"), 0), E_FAIL);
}

}  // namespace
