// Loading and sharing models: the registry, the missing-file list, the
// reader's checks of every count and offset, the blocks, and the render
// resources each surface gets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "instance.h"
#include "libtest.h"
#include "md3builder.h"
#include "model.h"
#include "registry.h"
#include "support/pack_fixture.h"
#include "zyFileIO.h"
#include "zyKernel.h"
#include "zyMemLeak.h"
#include "zyTestHooks.h"
#include "zysh.h"

using namespace zytest;
using md3build::Vec3;

namespace {

// A small animated model: two surfaces, three frames, two tags.
md3build::Model SmallModel() {
    md3build::Model m;
    m.name = "small";
    md3build::Surface a = md3build::MakeBox("body", "textures/body", Vec3{-1, -1, 0}, Vec3{1, 1, 2});
    md3build::AppendShiftedFrame(a, Vec3{0, 0, 1});
    md3build::AppendShiftedFrame(a, Vec3{0, 0, 2});
    md3build::Surface b = md3build::MakeBox("head", "textures/head", Vec3{-0.5f, -0.5f, 2}, Vec3{0.5f, 0.5f, 3});
    md3build::AppendShiftedFrame(b, Vec3{0, 0, 1});
    md3build::AppendShiftedFrame(b, Vec3{0, 0, 2});
    m.surfaces = {a, b};
    for (size_t f = 0; f < 3; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame"));
        md3build::Tag t1{"tag_head", Vec3{0, 0, 2.0f + f}, {}};
        md3build::Tag t2{"tag_weapon", Vec3{1, 0, 1.0f + f}, {}};
        m.tags.push_back({t1, t2});
    }
    return m;
}

vekq::vekQMD3Model* ModelOf(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}

class LoaderTest : public LibraryTest {};

TEST_F(LoaderTest, NamesAreCompletedLowerCasedAndShared) {
    dir_->Write("models/head.md3", md3build::Build(SmallModel()));
    void* first = Load("models/head");
    ASSERT_NE(first, nullptr);
    char name[256];
    ASSERT_EQ(vekQModel_GetModelName(first, name), 0);
    EXPECT_STREQ(name, "models\\head.md3");

    // Another spelling of the same name is the same model, read once.
    void* second = Load("MODELS\\HEAD.MD3");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(ModelOf(first), ModelOf(second));
    EXPECT_EQ(ModelOf(first)->GetNumInstances(), 2);

    // The first handle goes, the model stays; the last takes it along.
    EXPECT_EQ(vekQModel_DestroyModel(&first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(ModelOf(second)->GetNumInstances(), 1);
    EXPECT_EQ(vekQModel_DestroyModel(&first), E_FAIL);
    EXPECT_EQ(vekQModel_DestroyModel(&second), 0);
    EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u);
}

TEST_F(LoaderTest, InstancesStayInCreationOrder) {
    dir_->Write("three.md3", md3build::Build(SmallModel()));
    void* h[3];
    for (auto& handle : h) ASSERT_NE(handle = Load("three"), nullptr);
    vekq::vekQMD3Model* model = ModelOf(h[0]);
    ASSERT_EQ(vekQModel_DestroyModel(&h[1]), 0);
    EXPECT_EQ(model->instances, h[0]);
    EXPECT_EQ(model->instances->next, h[2]);
    EXPECT_EQ(model->GetNumInstances(), 2);
}

TEST_F(LoaderTest, FailedNamesAndExtensions) {
    dir_->Write("plain/head.mdl", md3build::Build(SmallModel()));
    dir_->Write("plain/head.md3.bak", md3build::Build(SmallModel()));
    void* h = reinterpret_cast<void*>(1);

    // A folder with a dot and no extension: nothing is added, the file is
    // not found.
    EXPECT_EQ(vekQModel_LoadModel(S("../plain/head"), &h, 0, 0), E_FAIL);
    EXPECT_EQ(h, nullptr);
    // Exists, but is not an .md3 name: refused every time, never listed
    // as missing.
    EXPECT_EQ(vekQModel_LoadModel(S("plain/head.mdl"), &h, 0, 0), E_FAIL);
    EXPECT_EQ(vekQModel_LoadModel(S("plain/head.mdl"), &h, 0, 0), E_FAIL);
    // ".md3" anywhere in the name passes.
    ASSERT_EQ(vekQModel_LoadModel(S("plain/head.md3.bak"), &h, 0, 0), 0);
    EXPECT_EQ(vekQModel_DestroyModel(&h), 0);

    // A name that failed to open is never tried again, even once it exists
    // and across a restart of the library.
    EXPECT_EQ(vekQModel_LoadModel(S("loader_late_arrival"), &h, 0, 0), E_FAIL);
    dir_->Write("loader_late_arrival.md3", md3build::Build(SmallModel()));
    EXPECT_EQ(vekQModel_LoadModel(S("loader_late_arrival"), &h, 0, 0), E_FAIL);
    ASSERT_EQ(vekQModel_Finalize(), 0);
    ASSERT_EQ(vekQModel_Initialize(), 0);
    EXPECT_EQ(vekQModel_LoadModel(S("loader_late_arrival"), &h, 0, 0), E_FAIL);

    // Null name and null handle pointer are refused.
    EXPECT_EQ(vekQModel_LoadModel(nullptr, &h, 0, 0), E_FAIL);
    EXPECT_EQ(vekQModel_LoadModel(S("plain/head.md3.bak"), nullptr, 0, 0), E_FAIL);
}

// A name found missing is tried again once the search path changes: a game
// folder added can hold it (in a pack or loose), and one cleared away can
// leave the disk's copy to be found. Without a change it stays missing.
TEST_F(LoaderTest, MissingNamesAreTriedAgainAfterTheSearchPathChanges) {
    const std::string bytes = [] {
        const std::vector<uint8_t> b = md3build::Build(SmallModel());
        return std::string(b.begin(), b.end());
    }();
    ASSERT_TRUE(packtest::WritePack(dir_->path() / "game/pak0.pk3", {{"models/late/packed.md3", bytes}}));
    void* h = nullptr;
    EXPECT_EQ(vekQModel_LoadModel(S("models/late/packed"), &h, 0, 0), E_FAIL);
    EXPECT_EQ(vekQModel_LoadModel(S("models/late/packed"), &h, 0, 0), E_FAIL);
    ASSERT_EQ(vekFileIO_AddGameFolder((dir_->path() / "game").c_str()), 0);
    ASSERT_EQ(vekQModel_LoadModel(S("models/late/packed"), &h, 0, 0), 0);
    EXPECT_EQ(vekQModel_DestroyModel(&h), 0);

    // Missing with the search path set, then written to the disk: still
    // missing until the search path is cleared.
    EXPECT_EQ(vekQModel_LoadModel(S("models/late/loose"), &h, 0, 0), E_FAIL);
    dir_->Write("models/late/loose.md3", md3build::Build(SmallModel()));
    EXPECT_EQ(vekQModel_LoadModel(S("models/late/loose"), &h, 0, 0), E_FAIL);
    vekFileIO_ClearSearchPath();
    ASSERT_EQ(vekQModel_LoadModel(S("models/late/loose"), &h, 0, 0), 0);
    EXPECT_EQ(vekQModel_DestroyModel(&h), 0);
}

TEST_F(LoaderTest, NameThatDoesNotFitIsRefused) {
    void* h = nullptr;
    // 252 characters and ".md3" make 256: one too many for the buffer.
    EXPECT_EQ(vekQModel_LoadModel(S(std::string(252, 'a')), &h, 0, 0), E_FAIL);
    EXPECT_EQ(vekQModel_LoadModel(S(std::string(300, 'b') + ".md3"), &h, 0, 0), E_FAIL);
    EXPECT_EQ(h, nullptr);
}

TEST_F(LoaderTest, RejectedContentIsNotRegistered) {
    std::vector<uint8_t> bytes = md3build::Build(SmallModel());
    bytes[4] = 14;  // version
    dir_->Write("rejected.md3", bytes);
    void* h = nullptr;
    EXPECT_EQ(vekQModel_LoadModel(S("rejected"), &h, 0, 0), E_FAIL);
    bytes[4] = 15;
    dir_->Write("rejected.md3", bytes);
    // Not on the missing-file list: the file is read again.
    ASSERT_EQ(vekQModel_LoadModel(S("rejected"), &h, 0, 0), 0);
}

// '/' and '\\' are one separator: every spelling of a name is the one model,
// read once (the file is gone before the later spellings load).
TEST_F(LoaderTest, SeparatorsOfANameMeetInOneModel) {
    const std::string file = dir_->Write("models/a/b.md3", md3build::Build(SmallModel()));
    void* first = Load("models/a/b");
    ASSERT_NE(first, nullptr);
    std::filesystem::remove(file);
    for (const char* spelling : {"models/a/b", "models\\a\\b", "Models/A\\b.MD3"}) {
        void* again = Load(spelling);
        ASSERT_NE(again, nullptr) << spelling;
        EXPECT_EQ(ModelOf(again), ModelOf(first)) << spelling;
    }
    EXPECT_EQ(ModelOf(first)->GetNumInstances(), 4);
    char name[256];
    ASSERT_EQ(vekQModel_GetModelName(first, name), 0);
    EXPECT_STREQ(name, "models\\a\\b.md3");
}

TEST_F(LoaderTest, FrameBeforeInitialize) {
    ASSERT_EQ(vekQModel_Finalize(), 0);
    EXPECT_EQ(vekQModel_Finalize(), E_FAIL);
    void* h = reinterpret_cast<void*>(7);
    EXPECT_EQ(vekQModel_LoadModel(S("anything"), &h, 0, 0), E_FAIL);
    EXPECT_EQ(h, reinterpret_cast<void*>(7));
    ASSERT_EQ(vekQModel_Initialize(), 0);
    EXPECT_EQ(vekQModel_Initialize(), 0);
}

TEST_F(LoaderTest, DestroyRefusesForeignHandles) {
    dir_->Write("own.md3", md3build::Build(SmallModel()));
    void* h = Load("own");
    ASSERT_NE(h, nullptr);
    vekq::vekQMD3Model stranger("stranger");
    vekq::vekQModelInstance foreign(&stranger);
    void* f = &foreign;
    EXPECT_EQ(vekQModel_DestroyModel(&f), E_FAIL);
    EXPECT_EQ(f, &foreign);
    // A model of the same name and hash that was never registered is no
    // registered model: the registry knows its own by address.
    vekq::vekQMD3Model twin(ModelOf(h)->name);
    twin.hash = ModelOf(h)->hash;
    vekq::vekQModelInstance twinInstance(&twin);
    void* t = &twinInstance;
    EXPECT_EQ(vekQModel_DestroyModel(&t), E_FAIL);
    EXPECT_EQ(t, &twinInstance);
    void* none = nullptr;
    EXPECT_EQ(vekQModel_DestroyModel(&none), E_FAIL);
    EXPECT_EQ(vekQModel_DestroyModel(nullptr), E_FAIL);
    EXPECT_EQ(vekQModel_DestroyModel(&h), 0);
}

// Enough models for the name table to grow several times over and go with
// the last of them: every model is found under every spelling of its name
// while others come and go, each destroy takes its own model, and a model
// destroyed is found no more.
TEST_F(LoaderTest, ManyModelsAreFoundByEverySpellingWhileTheTableGrowsAndGoes) {
    const std::vector<uint8_t> bytes = md3build::Build(SmallModel());
    constexpr int kModels = 300;
    for (int i = 0; i < kModels; ++i) dir_->Write("models/many/m" + std::to_string(i) + ".md3", bytes);
    for (int round = 0; round < 2; ++round) {
        std::vector<void*> handles;
        for (int i = 0; i < kModels; ++i) {
            handles.push_back(Load("models/many/m" + std::to_string(i)));
            ASSERT_NE(handles.back(), nullptr) << i;
        }
        for (int i = 0; i < kModels; ++i) {
            const std::string tail = "many\\M" + std::to_string(i) + ".Md3";
            EXPECT_EQ(vekq::RegistryLookup(("Models/" + tail).c_str()), ModelOf(handles[i])) << i;
            EXPECT_EQ(vekq::RegistryLookup(("models\\" + tail).c_str()), ModelOf(handles[i])) << i;
        }
        // Every other model first, then the rest from the far end.
        for (int i = 0; i < kModels; i += 2) {
            EXPECT_TRUE(vekq::RegistryContains(ModelOf(handles[i]))) << i;
            ASSERT_EQ(vekQModel_DestroyModel(&handles[i]), 0) << i;
            EXPECT_EQ(vekq::RegistryLookup(("models/many/m" + std::to_string(i) + ".md3").c_str()), nullptr) << i;
        }
        for (int i = kModels; i-- > 0;) {
            if (i % 2 == 0) continue;
            EXPECT_EQ(vekq::RegistryLookup(("models/many/m" + std::to_string(i) + ".md3").c_str()), ModelOf(handles[i]))
                << i;
            ASSERT_EQ(vekQModel_DestroyModel(&handles[i]), 0) << i;
        }
        EXPECT_EQ(vekq::RegistryHead(), nullptr);
        EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u) << DescribeLiveBlocks();
    }
    // A name longer than any key is no model, and nothing is read past it.
    EXPECT_EQ(vekq::RegistryLookup(std::string(vekq::kPathSize, 'a').c_str()), nullptr);
    EXPECT_EQ(vekq::RegistryLookup(std::string(vekq::kPathSize - 1, 'a').c_str()), nullptr);
}

// ---- What the reader takes from the file ---------------------------------------

TEST_F(LoaderTest, ReadsCountsTagsAndBox) {
    void* h = LoadBytes("read.md3", md3build::Build(SmallModel()));
    ASSERT_NE(h, nullptr);
    vekq::vekQMD3Model* m = ModelOf(h);
    EXPECT_EQ(m->GetNumFrames(), 3);
    EXPECT_EQ(m->GetNumTags(), 2);
    EXPECT_EQ(m->GetNumMeshes(), 2);
    unsigned long triangles = 0, vertices = 0;
    vekQModel_GetModelInfo(h, &triangles, &vertices);
    EXPECT_EQ(triangles, 24u);
    EXPECT_EQ(vertices, 48u);
    D3DXVECTOR3 lo{}, hi{};
    ASSERT_EQ(vekQModel_GetModelBox(h, &lo, &hi), 0);
    EXPECT_FLOAT_EQ(lo.x, -1);
    EXPECT_FLOAT_EQ(lo.z, 0);
    EXPECT_FLOAT_EQ(hi.z, 3);
    // Tags of frame 2 follow those of frames 0 and 1.
    EXPECT_STREQ(m->tags[2 * 2 + 1].name, "tag_weapon");
    EXPECT_FLOAT_EQ(m->tags[2 * 2 + 1].origin[2], 3.0f);
}

TEST_F(LoaderTest, TagsOffsetEqualToSurfacesOffsetMeansNoTags) {
    md3build::Model model = SmallModel();
    model.tags.clear();
    model.tagCount = 2;
    md3build::Layout layout = md3build::ComputeLayout(model);
    model.tagsOffset = layout.surfacesOffset;
    void* h = LoadBytes("notags.md3", md3build::Build(model));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ModelOf(h)->GetNumTags(), 0);
    EXPECT_EQ(ModelOf(h)->GetNumMeshes(), 2);
}

TEST_F(LoaderTest, ScaleBlockAboveOneIsKept) {
    md3build::Model model = SmallModel();
    model.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 2.0f};
    void* h = LoadBytes("scaled2.md3", md3build::Build(model));
    ASSERT_NE(h, nullptr);
    vekq::vekQMD3Model* m = ModelOf(h);
    EXPECT_EQ(m->hasScaleBlock, 1);
    EXPECT_FLOAT_EQ(m->surfaces[0].scale, 2.0f);
    // Vertex records stay as read; the geometry carries the factor.
    EXPECT_EQ(m->surfaces[0].vertices[0].x, model.surfaces[0].frames[0][0].x);
    std::vector<vertex_t> built;
    ASSERT_TRUE(zysh_GetGeometry(m->surfaces[0].geometry, &built, nullptr));
    EXPECT_FLOAT_EQ(built[0].pos[0], model.surfaces[0].frames[0][0].x * 2.0f / 64.0f);
}

TEST_F(LoaderTest, ScaleBlockBelowOneIsBakedIntoFrameZero) {
    md3build::Model model = SmallModel();
    model.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 0.5f};
    model.surfaces[0].frames[0][0] = {-3, 3, 7, 0};
    void* h = LoadBytes("scaled05.md3", md3build::Build(model));
    ASSERT_NE(h, nullptr);
    vekq::vekQMD3Model* m = ModelOf(h);
    EXPECT_EQ(m->hasScaleBlock, 0);
    EXPECT_FLOAT_EQ(m->surfaces[0].scale, 1.0f);
    const vekq::vekQMD3Vertex& v = m->surfaces[0].vertices[0];
    EXPECT_EQ(v.x, -1);  // truncated toward zero
    EXPECT_EQ(v.y, 1);
    EXPECT_EQ(v.z, 3);
    // Frame 1 keeps its values.
    const int n = m->surfaces[0].header.vertexCount;
    EXPECT_EQ(m->surfaces[0].vertices[n].x, model.surfaces[0].frames[1][0].x);
}

TEST_F(LoaderTest, ExtraBlockIsKeptWhole) {
    md3build::Model model = SmallModel();
    model.extraBlock = md3build::ExtraBlock{"IDP5", std::nullopt, 0xABCD, {1, 2, 3, 4, 5}};
    void* h = LoadBytes("extra.md3", md3build::Build(model));
    ASSERT_NE(h, nullptr);
    vekq::vekQMD3Model* m = ModelOf(h);
    ASSERT_EQ(m->hasExtraBlock, 1);
    ASSERT_EQ(m->extraBlock.size, 17u);
    EXPECT_EQ(std::memcmp(m->extraBlock.data, "IDP5", 4), 0);
    EXPECT_EQ(m->extraBlock.data[16], 5);
}

TEST_F(LoaderTest, ShaderRecordsAreTakenWhereTheSurfaceSays) {
    md3build::Model model = SmallModel();
    // As other tools write them: triangles first, shader records behind the
    // vertices, shadersOffset pointing there.
    for (auto& s : model.surfaces)
        s.order = {md3build::Part::Triangles, md3build::Part::TexCoords, md3build::Part::Vertices,
                   md3build::Part::Shaders};
    void* h = LoadBytes("elsewhere.md3", md3build::Build(model));
    ASSERT_NE(h, nullptr);
    char skin[64];
    ASSERT_EQ(vekQModel_GetMeshSkinName(h, 1, 0, skin), 0);
    EXPECT_STREQ(skin, "textures/head");
    zyshShaderInfo info;
    ASSERT_TRUE(zysh_GetShaderInfo(ModelOf(h)->surfaces[1].skinShaders[0], &info));
    EXPECT_EQ(info.name, "textures/head");
}

TEST_F(LoaderTest, SurfaceWithoutShaderRecordDrawsWhite) {
    md3build::Model model = SmallModel();
    model.surfaces[0].shaders.clear();
    void* h = LoadBytes("noshader.md3", md3build::Build(model));
    ASSERT_NE(h, nullptr);
    vekq::vekQSurface& s = ModelOf(h)->surfaces[0];
    ASSERT_NE(s.renderSurface, nullptr);
    zyshShaderInfo info;
    ASSERT_TRUE(zysh_GetShaderInfo(s.skinShaders[0], &info));
    EXPECT_EQ(info.name, "white");
    EXPECT_EQ(s.header.shaderCount, 0);
}

TEST_F(LoaderTest, SurfaceWithoutVertexFramesGetsNoRenderData) {
    md3build::Model model = SmallModel();
    model.surfaces[1].frames.clear();
    model.surfaces[1].vertexCount = 24;
    model.surfaces[1].triangles.clear();
    void* h = LoadBytes("noframes.md3", md3build::Build(model));
    ASSERT_NE(h, nullptr);
    vekq::vekQSurface& s = ModelOf(h)->surfaces[1];
    EXPECT_EQ(s.renderSurface, nullptr);
    EXPECT_EQ(s.vertices, nullptr);
    EXPECT_EQ(s.skinCount, 0);
}

TEST_F(LoaderTest, RenderResourcesFollowTheLoad) {
    md3build::Model model = SmallModel();
    md3build::Model still = SmallModel();
    for (auto& s : still.surfaces) s.frames.resize(1);
    still.frames.resize(1);
    still.tags.resize(1);
    still.surfaces[0].frames[0][0] = {64, -128, 32, 0};
    still.surfaces[0].shaders[0].name = "c:\\art\\car\\paint.tga";

    vekQModel_SetMeshColor(0xFF00FF00u);
    void* coloured = LoadBytes("c/base/models/car/still.md3", md3build::Build(still));
    ASSERT_NE(coloured, nullptr);
    void* h = nullptr;
    dir_->Write("animated.md3", md3build::Build(model));
    ASSERT_EQ(vekQModel_LoadModel(S("animated"), &h, 0, 1), 0);

    vekq::vekQSurface& s = ModelOf(coloured)->surfaces[0];
    zyshSurfaceInfo info;
    ASSERT_TRUE(zysh_GetSurfaceInfo(s.renderSurface, &info));
    EXPECT_EQ(info.surfType, 5);
    std::vector<vertex_t> built;
    ASSERT_TRUE(zysh_GetGeometry(s.geometry, &built, nullptr));
    EXPECT_FLOAT_EQ(built[0].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(built[0].pos[1], -2.0f);
    EXPECT_FLOAT_EQ(built[0].pos[2], 0.5f);
    EXPECT_EQ(built[0].color, 0xFF00FF00u);
    zyshShaderInfo shader;
    ASSERT_TRUE(zysh_GetShaderInfo(s.skinShaders[0], &shader));
    EXPECT_EQ(shader.name, "models\\car\\paint.tga");
    EXPECT_EQ(shader.type, 3);

    vekq::vekQSurface& t = ModelOf(h)->surfaces[0];
    ASSERT_TRUE(zysh_GetSurfaceInfo(t.renderSurface, &info));
    EXPECT_EQ(info.surfType, 6);
    ASSERT_TRUE(zysh_GetGeometry(t.geometry, &built, nullptr));
    EXPECT_EQ(built[0].color, 0xFFFFFFFFu);  // the colour applied to one load only
    ASSERT_TRUE(zysh_GetShaderInfo(t.skinShaders[0], &shader));
    EXPECT_EQ(shader.type, 5);
}

// Each model keeps what its load was built from. A is loaded coloured from
// models/car, then B with the shader-type switch from models/boat; every later
// rebuild of A (an edit, a reload) still gives A's folder, type and colour.
struct Rebuild {
    const char* what;
    void (*run)(void* handle);
};

const Rebuild kRebuilds[] = {
    {"recompute normals", [](void* h) { EXPECT_EQ(vekQModel_RecomputeNormals(h), 0); }},
    {"transform",
     [](void* h) {
         D3DXMATRIX identity;
         D3DXMatrixIdentity(&identity);
         EXPECT_EQ(vekQModel_Transform(h, &identity), 0);
     }},
    {"reload", [](void*) { EXPECT_EQ(vekConsole_Execute("ReloadModels"), 0); }},
};

class RenderInputsTest : public LibraryTest, public ::testing::WithParamInterface<Rebuild> {};

TEST_P(RenderInputsTest, RebuildsKeepTheInputsOfTheModelsOwnLoad) {
    md3build::Model car = SmallModel();
    car.surfaces[0].shaders[0].name = "c:\\art\\paint.tga";
    md3build::Model boat = SmallModel();
    boat.surfaces[0].shaders[0].name = "d:\\yard\\hull.tga";
    dir_->Write("models/car/car.md3", md3build::Build(car));
    dir_->Write("models/boat/boat.md3", md3build::Build(boat));
    void* a = nullptr;
    void* b = nullptr;
    vekQModel_SetMeshColor(0xFF336699u);
    ASSERT_EQ(vekQModel_LoadModel(S("models/car/car"), &a, 0, 0), 0);
    ASSERT_EQ(vekQModel_LoadModel(S("models/boat/boat"), &b, 0, 1), 0);

    GetParam().run(a);
    const vekq::vekQSurface& s = ModelOf(a)->surfaces[0];
    zyshShaderInfo shader;
    ASSERT_TRUE(zysh_GetShaderInfo(s.skinShaders[0], &shader));
    EXPECT_EQ(shader.name, "models\\car\\paint.tga");
    EXPECT_EQ(shader.type, 3);
    std::vector<vertex_t> built;
    ASSERT_TRUE(zysh_GetGeometry(s.geometry, &built, nullptr));
    EXPECT_EQ(built[0].color, 0xFF336699u);
    // And B keeps its own.
    ASSERT_TRUE(zysh_GetShaderInfo(ModelOf(b)->surfaces[0].skinShaders[0], &shader));
    EXPECT_EQ(shader.name, "models\\boat\\hull.tga");
    EXPECT_EQ(shader.type, 5);
}

INSTANTIATE_TEST_SUITE_P(Loader, RenderInputsTest, ::testing::ValuesIn(kRebuilds),
                         [](const ::testing::TestParamInfo<Rebuild>& p) {
                             std::string name = p.param.what;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST_F(LoaderTest, RebuildReplacesSkinShaders) {
    void* h = LoadBytes("rebuild.md3", md3build::Build(SmallModel()));
    ASSERT_NE(h, nullptr);
    const zyshLiveCounts before = zysh_GetLiveCounts();
    vekq::vekQMD3Model* m = ModelOf(h);
    m->AddSkin("body", "textures/extra");
    m->RebuildRenderData();
    m->RebuildRenderData();
    const zyshLiveCounts after = zysh_GetLiveCounts();
    EXPECT_EQ(after.shaders, before.shaders);
    EXPECT_EQ(after.geometries, before.geometries);
    EXPECT_EQ(after.surfaces, before.surfaces);
    ASSERT_EQ(vekQModel_DestroyModel(&h), 0);
    // One skin on each of the two surfaces went with the model.
    EXPECT_EQ(zysh_GetLiveCounts().shaders, before.shaders - 2);
}

TEST_F(LoaderTest, RefusedSurfaceObjectFailsTheLoad) {
    dir_->Write("refused.md3", md3build::Build(SmallModel()));
    const zyshLiveCounts before = zysh_GetLiveCounts();
    zysh_FailNextCreateSurface();
    void* h = nullptr;
    EXPECT_EQ(vekQModel_LoadModel(S("refused"), &h, 0, 0), E_FAIL);
    EXPECT_EQ(h, nullptr);
    const zyshLiveCounts after = zysh_GetLiveCounts();
    EXPECT_EQ(after.shaders, before.shaders);
    EXPECT_EQ(after.geometries, before.geometries);
    EXPECT_EQ(after.surfaces, before.surfaces);
}

// Every allocation of a load may fail: the load then fails cleanly, and the
// next one goes through.
TEST_F(LoaderTest, EveryAllocationFailureIsClean) {
    md3build::Model model = SmallModel();
    model.extraBlock = md3build::ExtraBlock{"IDP5", std::nullopt, 0, {9, 9}};
    dir_->Write("allocs.md3", md3build::Build(model));
    const unsigned long baseline = LiveBlocksOutsideMissingList();
    int failures = 0;
    bool whole = false;
    for (long k = 0; k < 400 && !whole; ++k) {
        const unsigned long failedBefore = vekMemLeak_GetFailedCount();
        vekMemLeak_FailAfter(k);
        void* h = nullptr;
        const long result = vekQModel_LoadModel(S("allocs"), &h, 0, 0);
        vekMemLeak_FailAfter(-1);
        // The injected failure was not reached: the load needs at most k
        // allocations and must have succeeded.
        whole = vekMemLeak_GetFailedCount() == failedBefore;
        if (whole) {
            ASSERT_EQ(result, 0);
            ASSERT_EQ(vekQModel_DestroyModel(&h), 0);
        } else {
            ++failures;
            EXPECT_EQ(result, E_FAIL) << k;
            EXPECT_EQ(h, nullptr);
        }
        ASSERT_EQ(LiveBlocksOutsideMissingList(), baseline) << "after failing allocation " << k << "\n"
                                                            << DescribeLiveBlocks();
    }
    EXPECT_TRUE(whole);
    EXPECT_GT(failures, 5);
}

// ---- Files that do not hold together ------------------------------------------

struct Corruption {
    const char* what;
    void (*apply)(md3build::Model&);
};

const Corruption kCorruptions[] = {
    {"ident", [](md3build::Model& m) { m.ident = "IDP2"; }},
    {"version", [](md3build::Model& m) { m.version = 16; }},
    {"negative frame count", [](md3build::Model& m) { m.frameCount = -1; }},
    {"negative tag count", [](md3build::Model& m) { m.tagCount = -3; }},
    {"negative surface count", [](md3build::Model& m) { m.surfaceCount = -1; }},
    {"frames past the end", [](md3build::Model& m) { m.frameCount = 1000000; }},
    {"huge tag count", [](md3build::Model& m) { m.tagCount = 0x7FFFFFFF; }},
    {"tag count beyond the file without frames",
     [](md3build::Model& m) {
         m.frames.clear();
         m.tags.clear();
         for (auto& s : m.surfaces) s.frames.resize(1);
         m.tagCount = 1 << 24;
         m.tagsOffset = 4;  // unlike the surfaces offset, or the count would be dropped
     }},
    {"surfaces past the end", [](md3build::Model& m) { m.surfaceCount = 50; }},
    {"frames offset past the end", [](md3build::Model& m) { m.framesOffset = 1 << 30; }},
    {"negative frames offset", [](md3build::Model& m) { m.framesOffset = -4; }},
    {"negative vertex count", [](md3build::Model& m) { m.surfaces[0].vertexCount = -24; }},
    {"negative triangle count", [](md3build::Model& m) { m.surfaces[1].triangleCount = -1; }},
    {"negative shader count", [](md3build::Model& m) { m.surfaces[0].shaderCount = -1; }},
    {"huge shader count", [](md3build::Model& m) { m.surfaces[0].shaderCount = 0x3FFFFFFF; }},
    {"vertices past the end", [](md3build::Model& m) { m.surfaces[1].frameCount = 4000; }},
    {"triangles offset past the end", [](md3build::Model& m) { m.surfaces[0].trianglesOffset = 1 << 28; }},
    {"negative triangles offset", [](md3build::Model& m) { m.surfaces[0].trianglesOffset = -200; }},
    {"negative surface length", [](md3build::Model& m) { m.surfaces[0].endOffset = -108; }},
    {"surface length past the end", [](md3build::Model& m) { m.surfaces[1].endOffset = 1 << 20; }},
    {"triangle index past the vertices", [](md3build::Model& m) { m.surfaces[0].triangles[3].b = 24; }},
    {"negative triangle index", [](md3build::Model& m) { m.surfaces[1].triangles[0].c = -1; }},
    {"scale zero",
     [](md3build::Model& m) {
         m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 0.0f};
     }},
    {"scale negative",
     [](md3build::Model& m) {
         m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, -2.0f};
     }},
    {"scale not a number",
     [](md3build::Model& m) {
         m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, NAN};
     }},
    {"scale infinite",
     [](md3build::Model& m) {
         m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, INFINITY};
     }},
    {"extra block past the end",
     [](md3build::Model& m) {
         m.extraBlock = md3build::ExtraBlock{"IDP5", 1000, 0, {1, 2}};
     }},
    {"short trailing bytes",
     [](md3build::Model& m) {
         m.trailing = {1, 2, 3, 4, 5};
     }},
};

class CorruptFileTest : public LibraryTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptFileTest, IsRefusedCleanly) {
    md3build::Model model = SmallModel();
    GetParam().apply(model);
    dir_->Write("corrupt.md3", md3build::Build(model));
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(vekQModel_LoadModel(S("corrupt"), &h, 0, 0), E_FAIL) << GetParam().what;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u) << DescribeLiveBlocks();
}

INSTANTIATE_TEST_SUITE_P(Reader, CorruptFileTest, ::testing::ValuesIn(kCorruptions));

struct Trailer {
    size_t bytes;
    bool loads;
};

class TrailingBytesTest : public LibraryTest, public ::testing::WithParamInterface<Trailer> {};

TEST_P(TrailingBytesTest, ProbeNeedsTwelveBytes) {
    md3build::Model model = SmallModel();
    model.trailing.assign(GetParam().bytes, 0x41);
    void* h = LoadBytes("trailing.md3", md3build::Build(model));
    EXPECT_EQ(h != nullptr, GetParam().loads) << GetParam().bytes << " trailing bytes";
}

INSTANTIATE_TEST_SUITE_P(Reader, TrailingBytesTest,
                         ::testing::Values(Trailer{0, true}, Trailer{1, true}, Trailer{2, false}, Trailer{11, false},
                                           Trailer{12, true}, Trailer{40, true}));

TEST_F(LoaderTest, PaddingInsideTheLastSurfaceIsNotATrailer) {
    md3build::Model model = SmallModel();
    model.surfaces[1].padAfter = 5;
    EXPECT_NE(LoadBytes("padded.md3", md3build::Build(model)), nullptr);
}

TEST_F(LoaderTest, ShortFilesFail) {
    std::vector<uint8_t> bytes = md3build::Build(md3build::Model{});
    ASSERT_GE(bytes.size(), 108u);
    for (size_t size : {size_t{0}, size_t{50}, size_t{108}, size_t{119}}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
        cut.resize(size, 0);
        EXPECT_EQ(LoadBytes("short" + std::to_string(size) + ".md3", cut), nullptr) << size;
    }
}

// Every prefix of a valid file: refused or loaded, never a crash or a leak.
TEST_F(LoaderTest, TruncationSweep) {
    md3build::Model model = SmallModel();
    model.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 2.0f};
    model.extraBlock = md3build::ExtraBlock{"IDP5", std::nullopt, 0, {7, 7, 7}};
    const std::vector<uint8_t> bytes = md3build::Build(model);
    int loaded = 0;
    for (size_t n = 0; n <= bytes.size(); ++n) {
        dir_->Write("sweep.md3", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        void* h = nullptr;
        if (vekQModel_LoadModel(S("sweep"), &h, 0, 0) == 0) {
            ++loaded;
            ASSERT_EQ(vekQModel_DestroyModel(&h), 0);
        }
        ASSERT_EQ(LiveBlocksOutsideMissingList(), 0u) << n;
    }
    // The whole file, and the file without its extra block, load.
    EXPECT_GE(loaded, 2);
}

}  // namespace

namespace {

TEST_F(LoaderTest, FilesOf4GiBOrMoreAreRefusedNotCutModulo32Bits) {
    // A valid model followed by a hole up to 4 GiB + its own length: taken
    // modulo 2^32 the size would be that of the model alone.
    const std::vector<uint8_t> bytes = md3build::Build(SmallModel());
    dir_->Write("huge.md3", bytes);
    std::error_code ec;
    std::filesystem::resize_file(dir_->path() / "huge.md3", (1ull << 32) + bytes.size(), ec);
    if (ec) GTEST_SKIP() << "no sparse file of 4 GiB here: " << ec.message();
    void* h = nullptr;
    EXPECT_EQ(vekQModel_LoadModel(S("huge.md3"), &h, 0, 0), E_FAIL);
    EXPECT_EQ(h, nullptr);
    // The same bytes at their own length load.
    dir_->Write("small.md3", bytes);
    EXPECT_NE(Load("small.md3"), nullptr);
}

TEST_F(LoaderTest, NonRegularFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir_->path() / "pipe.md3").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_->path() / "folder.md3");
    for (const char* name : {"pipe.md3", "folder.md3", "/dev/zero"}) {
        void* h = nullptr;
        EXPECT_EQ(vekQModel_LoadModel(S(name), &h, 1, 0), E_FAIL) << name;
    }
}

}  // namespace
