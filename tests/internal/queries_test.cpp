// Model queries through instance handles: counts, names (cut at the callers'
// buffers), skins and override shaders, mesh lookup by name and by pattern,
// and the walk over the shaders.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "libtest.h"
#include "pose_models.h"

using namespace zytest;
using namespace posemodels;

namespace {

const std::string k64(64, 'n');  // fills a name field: no terminator in the file

// Meshes: a box (24 vertices, 12 triangles, 2 frames), "head_lod1" (3
// vertices, 1 triangle), "H_Upper", one of 64 characters and one without
// vertices; tags "tag_a" and one of 64 characters.
md3build::Model Queried() {
    md3build::Model m;
    m.name = "queried";
    md3build::Surface box = md3build::MakeBox("header", "textures/box", Vec3{-1, -1, -1}, Vec3{1, 1, 1});
    md3build::AppendShiftedFrame(box, Vec3{0, 0, 1});
    md3build::Surface small =
        Points("head_lod1", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}, k64);
    md3build::Surface upper = Points("H_Upper", {{{0, 0, 0}}, {{0, 0, 0}}});
    md3build::Surface full = Points(k64, {{{0, 0, 0}}, {{0, 0, 0}}});
    md3build::Surface empty = Points("empty", {});
    // The order here fixes the mesh indices the tests use, 0 to 4. "header" stands before
    // "head_lod1" on purpose of the name search: a plain prefix match for "head" would stop at 0
    // instead of 1.
    m.surfaces = {box, small, upper, full, empty};
    md3build::Tag a = At("tag_a", {});
    md3build::Tag b = At(k64, {});
    // The outer list is per frame, so the two tags repeated for two frames still count as two
    // tags, not four.
    m.tags = {{a, b}, {a, b}};
    AddFrameRecords(m, 2);
    return m;
}

// TEST_F builds a new fixture for each test, so SetUp loads the model before every body. Tests
// query it through h_ and reach the model behind the handle with Model(h_).
class QueriesTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        h_ = LoadBytes("queried.md3", md3build::Build(Queried()));
        // A fatal failure in SetUp keeps the test body from running, so the tests use h_ without
        // checking it again.
        ASSERT_NE(h_, nullptr);
    }
    void* h_ = nullptr;
};

TEST_F(QueriesTest, CountsAndInfo) {
    unsigned long first = 0, second = 0;
    ASSERT_EQ(vekQModel_GetModelInfo(h_, &first, &second), 0);
    // The terms follow the mesh order. The two one-vertex meshes count one triangle each and the
    // empty mesh adds nothing, which gives 15 triangles and 29 vertices.
    EXPECT_EQ(first, 12u + 1u + 1u + 1u);   // triangles first
    EXPECT_EQ(second, 24u + 3u + 1u + 1u);  // then vertices
    int n = 0;
    EXPECT_EQ(vekQModel_GetNumMeshes(h_, &n), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(vekQModel_GetNumTags(h_, &n), 0);
    EXPECT_EQ(n, 2);
    unsigned long vertices = 0, triangles = 0;
    int frames = 0;
    ASSERT_EQ(vekQModel_GetMeshInfo(h_, 0, &vertices, &triangles, &frames), 0);
    EXPECT_EQ(vertices, 24u);
    EXPECT_EQ(triangles, 12u);
    EXPECT_EQ(frames, 2);
    // Mesh 4 has no vertices but is a valid index, so the call succeeds and reports zeros, where
    // index 5 would fail.
    ASSERT_EQ(vekQModel_GetMeshInfo(h_, 4, &vertices, &triangles, &frames), 0);
    EXPECT_EQ(vertices, 0u);
    EXPECT_EQ(triangles, 0u);

    char text[32];
    // The non-zero fill makes the next check prove that all 32 bytes were cleared, not just the
    // first.
    std::memset(text, 0x55, sizeof(text));
    EXPECT_EQ(vekQModel_GetModelMeshInfo(h_, 0, text, sizeof(text)), 0);
    EXPECT_EQ(std::string(text, sizeof(text)), std::string(sizeof(text), '\0'));
    // Static, because a lambda passed as a plain function pointer cannot capture a local counter.
    static int called = 0;
    EXPECT_EQ(vekQModel_EnumHierarchy(
                  h_, [](char*, void*) { ++called; }, nullptr),
              E_FAIL);
    EXPECT_EQ(vekQModel_SelectNode(h_, S("header")), E_FAIL);
    EXPECT_EQ(called, 0);
}

// Every name copied out stops at the caller's buffer: 63 characters and a
// terminator for tags, meshes and skins, 255 for the model's name; nothing
// beyond the buffer is written.
TEST_F(QueriesTest, NamesStopAtTheCallersBuffers) {
    // These calls take no buffer size, so the helper puts 16 guard bytes after the size they must
    // respect and checks them after the call. The returned string ends at the first terminator.
    auto copied = [](size_t size, const std::function<long(char*)>& fill) {
        std::vector<char> buffer(size + 16, '#');
        // EXPECT rather than ASSERT, since the fatal macros need a function returning void and
        // this lambda returns a string.
        EXPECT_EQ(fill(buffer.data()), 0);
        EXPECT_EQ(std::string(buffer.data() + size, 16), std::string(16, '#')) << "written beyond the buffer";
        return std::string(buffer.data());
    };
    const std::string k63 = k64.substr(0, 63);
    EXPECT_EQ(copied(64, [&](char* out) { return vekQModel_GetTagName(h_, 1, out); }), k63);
    EXPECT_EQ(copied(64, [&](char* out) { return vekQModel_GetMeshName(h_, 3, out); }), k63);
    EXPECT_EQ(copied(64, [&](char* out) { return vekQModel_GetMeshSkinName(h_, 1, 0, out); }), k63);
    EXPECT_EQ(copied(64, [&](char* out) { return vekQModel_GetTagName(h_, 0, out); }), "tag_a");

    // 251 characters plus ".md3" make 255, which with the terminator exactly fills 256 bytes, so
    // this is the longest name that comes back whole. The result is the file's name, not the
    // "queried" stored in the model.
    const std::string longName(251, 'p');
    dir_->Write(longName + ".md3", md3build::Build(Queried()));
    void* named = Load(longName);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(copied(256, [&](char* out) { return vekQModel_GetModelName(named, out); }), longName + ".md3");
    EXPECT_EQ(vekQModel_GetModelName(named, nullptr), 0);
}

TEST_F(QueriesTest, IndicesOutsideTheirRangesFailAndWriteNothing) {
    // With five meshes the valid indices are 0 to 4, so these are the nearest values outside on
    // either side.
    for (int bad : {-1, 5}) {
        // The calls below share these marked values, so the checks after them catch a write by an
        // earlier failing call too.
        char name[64] = "keep";
        int value = 77;
        unsigned long v = 77, t = 77;
        EXPECT_EQ(vekQModel_GetMeshName(h_, bad, name), E_FAIL);
        EXPECT_EQ(vekQModel_GetNumMeshSkins(h_, bad, &value), E_FAIL);
        EXPECT_EQ(vekQModel_GetMeshSkinName(h_, bad, 0, name), E_FAIL);
        EXPECT_EQ(vekQModel_GetMeshSkin(h_, bad, &value), E_FAIL);
        EXPECT_EQ(vekQModel_SetMeshSkin(h_, bad, 0), E_FAIL);
        EXPECT_EQ(vekQModel_SetMeshShader(h_, bad, &value), E_FAIL);
        EXPECT_EQ(vekQModel_GetMeshInfo(h_, bad, &v, &t, &value), E_FAIL);
        // There are only two tags, so the upper bad index becomes 2 here.
        EXPECT_EQ(vekQModel_GetTagName(h_, bad == 5 ? 2 : bad, name), E_FAIL);
        EXPECT_STREQ(name, "keep");
        EXPECT_EQ(value, 77);
        EXPECT_EQ(v, 77u);
    }
    // Skin indices: skinCount itself is past the end; a mesh without
    // vertices has no skin at all.
    int skins = 0;
    ASSERT_EQ(vekQModel_GetNumMeshSkins(h_, 0, &skins), 0);
    EXPECT_EQ(skins, 1);
    char name[64];
    EXPECT_EQ(vekQModel_GetMeshSkinName(h_, 0, 1, name), E_FAIL);
    EXPECT_EQ(vekQModel_SetMeshSkin(h_, 0, 1), E_FAIL);
    // A skin of -1 is refused when setting, although vekQModel_Render takes -1 to mean the current
    // skin.
    EXPECT_EQ(vekQModel_SetMeshSkin(h_, 0, -1), E_FAIL);
    ASSERT_EQ(vekQModel_GetNumMeshSkins(h_, 4, &skins), 0);
    EXPECT_EQ(skins, 0);
    EXPECT_EQ(vekQModel_GetMeshSkinName(h_, 4, 0, name), E_FAIL);
    EXPECT_EQ(vekQModel_SetMeshSkin(h_, 4, 0), E_FAIL);
}

TEST_F(QueriesTest, SkinsAndOverridesAreTheModels) {
    // A second handle on the same file: what is set through h_ must show through this one, because
    // the skins belong to the shared model.
    void* other = Load("queried");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(Model(h_)->AddSkin("header", "textures/second"), 0);
    ASSERT_EQ(vekQModel_SetMeshSkin(h_, 0, 1), 0);
    int skin = -1;
    ASSERT_EQ(vekQModel_GetMeshSkin(other, 0, &skin), 0);
    EXPECT_EQ(skin, 1);
    char name[64];
    ASSERT_EQ(vekQModel_GetMeshSkinName(other, 0, 1, name), 0);
    EXPECT_STREQ(name, "textures/second");

    // An override leaves the choice as it was while it lasts; ending it
    // selects skin 0.
    int shader = 0;
    ASSERT_EQ(vekQModel_SetMeshShader(h_, 0, &shader), 0);
    // The model keeps the pointer itself. Nothing is drawn in this test, so the address of an int
    // will do as a shader.
    EXPECT_EQ(Model(h_)->surfaces[0].overrideShader, &shader);
    ASSERT_EQ(vekQModel_GetMeshSkin(h_, 0, &skin), 0);
    EXPECT_EQ(skin, 1);
    ASSERT_EQ(vekQModel_SetMeshShader(h_, 0, nullptr), 0);
    ASSERT_EQ(vekQModel_GetMeshSkin(h_, 0, &skin), 0);
    EXPECT_EQ(skin, 0);
}

// A mesh without shader records draws with an unnamed skin 0; the first skin
// added to it becomes the current one. A named current skin stays.
TEST_F(QueriesTest, AddedSkinReplacesOnlyAnUnnamedCurrentSkin) {
    md3build::Model m = Queried();
    m.surfaces[1].shaders.clear();
    // The file needs a name of its own, because handles loaded under one name share a model and h_
    // still holds "queried.md3".
    void* h = LoadBytes("unnamed.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    // The empty pattern reaches both meshes checked below: mesh 1 moves from its unnamed skin 0 to
    // the new skin 1, while mesh 0 keeps its named skin 0.
    ASSERT_EQ(Model(h)->AddSkin("", "textures/added"), 0);
    int skin = -1;
    ASSERT_EQ(vekQModel_GetMeshSkin(h, 1, &skin), 0);
    EXPECT_EQ(skin, 1);
    char name[64];
    ASSERT_EQ(vekQModel_GetMeshSkinName(h, 1, 0, name), 0);
    EXPECT_STREQ(name, "");
    ASSERT_EQ(vekQModel_GetMeshSkin(h, 0, &skin), 0);
    EXPECT_EQ(skin, 0);
}

TEST_F(QueriesTest, FindMeshWantsAWholeNameOrAnUnderscore) {
    vekq::vekQMD3Model* m = Model(h_);
    // In "header" the text goes on with "e" after "head", so it is passed over; in "head_lod1" an
    // underscore follows, so it matches.
    EXPECT_EQ(m->FindMesh("head"), 1);  // not "header"
    EXPECT_EQ(m->FindMesh("header"), 0);
    EXPECT_EQ(m->FindMesh("head_lod1"), 1);
    // The search is case-sensitive on both sides, unlike AddSkin, which lower-cases the mesh name.
    EXPECT_EQ(m->FindMesh("Head"), -1);
    EXPECT_EQ(m->FindMesh("h_upper"), -1);
    EXPECT_EQ(m->FindMesh("H"), 2);
    EXPECT_EQ(m->FindMesh(k64.c_str()), 3);
    // The first 64 characters agree with mesh 3, so a comparison that stopped at the field's size
    // would wrongly find it.
    EXPECT_EQ(m->FindMesh((k64 + "n").c_str()), -1);
    // An empty name finds nothing here, whereas an empty AddSkin pattern matches every mesh that
    // has vertices.
    EXPECT_EQ(m->FindMesh(""), -1);
    EXPECT_EQ(m->FindMesh(nullptr), -1);
}

TEST_F(QueriesTest, AddSkinByPatternAndEnumShaders) {
    vekq::vekQMD3Model* m = Model(h_);
    auto skinsOf = [&](int mesh) {
        int n = 0;
        vekQModel_GetNumMeshSkins(h_, mesh, &n);
        return n;
    };
    // The mesh name is lower-cased before the test; the pattern is not.
    EXPECT_EQ(m->AddSkin("h_*", "textures/h"), 0);
    EXPECT_EQ(skinsOf(2), 2);
    EXPECT_EQ(skinsOf(0), 1);
    // An upper-case pattern can never match a lower-cased name, and matching no mesh still counts
    // as success.
    EXPECT_EQ(m->AddSkin("H_*", "textures/none"), 0);
    EXPECT_EQ(skinsOf(2), 2);
    EXPECT_EQ(m->AddSkin("zzz", "textures/none"), 0);
    EXPECT_EQ(m->AddSkin("", "textures/all"), 0);
    EXPECT_EQ(skinsOf(0), 2);
    EXPECT_EQ(skinsOf(2), 3);
    EXPECT_EQ(skinsOf(4), 0);  // a mesh without vertices takes no skin

    // Every skin shader in order; the override is never among them.
    int override = 0;
    ASSERT_EQ(vekQModel_SetMeshShader(h_, 1, &override), 0);
    std::vector<void*> seen;
    ASSERT_EQ(vekQModel_EnumShaders(
                  h_,
                  [](void* shader, void* ctx) {
                      // The callback cannot capture, so the list travels through the context
                      // pointer. Returning 1 continues the walk; returning 0, as the second walk
                      // does, ends it after one shader with the call still succeeding.
                      static_cast<std::vector<void*>*>(ctx)->push_back(shader);
                      return 1;
                  },
                  &seen),
              0);
    std::vector<void*> want;
    for (int i = 0; i < m->header.surfaceCount; ++i)
        for (int j = 0; j < m->surfaces[i].skinCount; ++j) want.push_back(m->surfaces[i].skinShaders[j]);
    EXPECT_EQ(seen, want);
    // Meshes 0, 1 and 3 have their own skin plus the one added to all, mesh 2 also has
    // "textures/h", and mesh 4 has none: nine in total.
    EXPECT_EQ(seen.size(), 2u + 2u + 3u + 2u);
    int calls = 0;
    ASSERT_EQ(vekQModel_EnumShaders(
                  h_,
                  [](void*, void* ctx) {
                      ++*static_cast<int*>(ctx);
                      return 0;
                  },
                  &calls),
              0);
    EXPECT_EQ(calls, 1);
}

TEST_F(QueriesTest, TagOffsetAtTheSurfacesMeansNoTags) {
    // Two tags declared, none written, and the tag offset where the surfaces
    // begin.
    md3build::Model m = Queried();
    m.tags.clear();
    m.tagCount = 2;
    // Computed after the tags are cleared, so that the offset fits the layout of the file actually
    // built.
    m.tagsOffset = md3build::ComputeLayout(m).surfacesOffset;
    void* h = LoadBytes("notags.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    // Starts at a wrong value, so the 0 below shows that the call wrote the count.
    int n = 5;
    EXPECT_EQ(vekQModel_GetNumTags(h, &n), 0);
    EXPECT_EQ(n, 0);
    char name[64];
    EXPECT_EQ(vekQModel_GetTagName(h, 0, name), E_FAIL);
}

TEST_F(QueriesTest, NullHandles) {
    char name[256];
    int value = 0;
    unsigned long a = 0, b = 0;
    EXPECT_EQ(vekQModel_GetModelName(nullptr, name), E_FAIL);
    EXPECT_EQ(vekQModel_GetModelInfo(nullptr, &a, &b), E_FAIL);
    EXPECT_EQ(vekQModel_GetNumTags(nullptr, &value), E_FAIL);
    EXPECT_EQ(vekQModel_GetTagName(nullptr, 0, name), E_FAIL);
    EXPECT_EQ(vekQModel_GetNumMeshes(nullptr, &value), E_FAIL);
    EXPECT_EQ(vekQModel_GetMeshName(nullptr, 0, name), E_FAIL);
    EXPECT_EQ(vekQModel_GetNumMeshSkins(nullptr, 0, &value), E_FAIL);
    EXPECT_EQ(vekQModel_GetMeshSkinName(nullptr, 0, 0, name), E_FAIL);
    EXPECT_EQ(vekQModel_GetMeshSkin(nullptr, 0, &value), E_FAIL);
    EXPECT_EQ(vekQModel_SetMeshSkin(nullptr, 0, 0), E_FAIL);
    EXPECT_EQ(vekQModel_SetMeshShader(nullptr, 0, nullptr), E_FAIL);
    EXPECT_EQ(vekQModel_GetMeshInfo(nullptr, 0, &a, &b, &value), E_FAIL);
    EXPECT_EQ(vekQModel_GetModelMeshInfo(nullptr, 0, name, sizeof(name)), E_FAIL);
    // This call and SelectNode fail on a valid handle as well, so here they show only that a null
    // handle is tolerated.
    EXPECT_EQ(vekQModel_EnumHierarchy(nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(vekQModel_SelectNode(nullptr, name), E_FAIL);
    EXPECT_EQ(vekQModel_EnumShaders(nullptr, nullptr, nullptr), E_FAIL);
}

}  // namespace
