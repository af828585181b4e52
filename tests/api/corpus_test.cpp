// Real models nobody here wrote: every MD3 file of the OpenArena data
// packages, read in place from their packs, must load, and what the library
// reports of each must equal a second, independent reading of the same bytes.
#include "corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libtest.h"
#include "md3_independent.h"
#include "vekQModel.h"
#include "zyMemLeak.h"

namespace {

// MD3 files in the three packages, counted by name as the search path
// resolves them (later packs override earlier copies).
constexpr std::size_t kCorpusModelCount = 123;
constexpr std::size_t kNameBuffer = 256;
constexpr std::size_t kNameChars = 64;

std::string NameOf(const char* buffer) {
    return std::string(buffer, strnlen(buffer, kNameChars));
}

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZYTEST_NEED_CORPUS();
        search_ = std::make_unique<zytest::CorpusSearchPath>();
        ASSERT_TRUE(search_->ok()) << zytest::CorpusDescription();
        paths_ = zytest::CorpusModels();
        ASSERT_EQ(vekQModel_Initialize(), 0);
        started_ = true;
    }

    void TearDown() override {
        if (!started_) return;
        vekQModel_Finalize();
        EXPECT_EQ(zytest::LiveBlocksOutsideMissingList(), 0u) << zytest::DescribeLiveBlocks();
        search_.reset();
    }

    // Loads `path` and checks every count and name against `expected`.
    void ExpectMatches(void* h, const md3indep::Model& expected) {
        EXPECT_EQ(vekQModel_GetNumFrames(h), expected.frameCount);

        int tags = -1;
        ASSERT_EQ(vekQModel_GetNumTags(h, &tags), 0);
        const std::vector<std::string> tagNames = expected.TagNames();
        ASSERT_EQ(tags, static_cast<int>(tagNames.size()));
        for (int t = 0; t < tags; ++t) {
            char name[kNameBuffer] = {};
            ASSERT_EQ(vekQModel_GetTagName(h, t, name), 0);
            EXPECT_EQ(NameOf(name), tagNames[static_cast<std::size_t>(t)]) << "tag " << t;
        }

        int meshes = -1;
        ASSERT_EQ(vekQModel_GetNumMeshes(h, &meshes), 0);
        ASSERT_EQ(meshes, static_cast<int>(expected.meshes.size()));
        for (int m = 0; m < meshes; ++m) {
            const md3indep::Mesh& mesh = expected.meshes[static_cast<std::size_t>(m)];
            SCOPED_TRACE("mesh " + std::to_string(m) + " '" + mesh.name + "'");
            char name[kNameBuffer] = {};
            ASSERT_EQ(vekQModel_GetMeshName(h, m, name), 0);
            EXPECT_EQ(NameOf(name), mesh.name);

            unsigned long vertices = 0, triangles = 0;
            int frames = -1;
            ASSERT_EQ(vekQModel_GetMeshInfo(h, m, &vertices, &triangles, &frames), 0);
            EXPECT_EQ(frames, mesh.frameCount);
            // A mesh without geometry reports no vertices, triangles or skins.
            EXPECT_EQ(vertices, mesh.HasGeometry() ? static_cast<unsigned long>(mesh.vertexCount) : 0ul);
            EXPECT_EQ(triangles, mesh.HasGeometry() ? static_cast<unsigned long>(mesh.triangleCount) : 0ul);

            int skins = -1;
            ASSERT_EQ(vekQModel_GetNumMeshSkins(h, m, &skins), 0);
            const std::vector<std::string> none;
            const std::vector<std::string>& shaders = mesh.HasGeometry() ? mesh.shaders : none;
            ASSERT_EQ(skins, static_cast<int>(shaders.size()));
            for (int s = 0; s < skins; ++s) {
                char skin[kNameBuffer] = {};
                ASSERT_EQ(vekQModel_GetMeshSkinName(h, m, s, skin), 0);
                EXPECT_EQ(NameOf(skin), shaders[static_cast<std::size_t>(s)]) << "skin " << s;
            }
        }

        unsigned long triangles = 0, vertices = 0;
        ASSERT_EQ(vekQModel_GetModelInfo(h, &triangles, &vertices), 0);
        EXPECT_EQ(triangles, expected.TotalTriangles());
        EXPECT_EQ(vertices, expected.TotalVertices());
    }

    std::unique_ptr<zytest::CorpusSearchPath> search_;
    bool started_ = false;
    std::vector<std::string> paths_;
};

TEST_F(CorpusTest, HoldsTheKnownNumberOfModels) {
    EXPECT_EQ(paths_.size(), kCorpusModelCount);
}

TEST_F(CorpusTest, EveryModelLoadsAsTheIndependentReadingSays) {
    ASSERT_FALSE(paths_.empty());
    const unsigned long liveBefore = vekMemLeak_GetLiveCount();
    for (const std::string& path : paths_) {
        SCOPED_TRACE(path);
        std::string error;
        const std::optional<md3indep::Model> expected = md3indep::Read(zytest::ReadGameFile(path), &error);
        ASSERT_TRUE(expected.has_value()) << error;

        std::string name = path;
        void* h = nullptr;
        ASSERT_EQ(vekQModel_LoadModel(name.data(), &h, 0, 0), 0);
        ASSERT_NE(h, nullptr);
        ExpectMatches(h, *expected);
        ASSERT_EQ(vekQModel_DestroyModel(&h), 0);
        // The last instance took its model and every block of it along.
        ASSERT_EQ(vekMemLeak_GetLiveCount(), liveBefore);
    }
}

// All models at once, left for vekQModel_Finalize to free (TearDown checks
// that nothing stays).
TEST_F(CorpusTest, FinalizeFreesEveryLoadedModel) {
    ASSERT_FALSE(paths_.empty());
    const unsigned long liveBefore = vekMemLeak_GetLiveCount();
    std::vector<void*> handles;
    for (const std::string& path : paths_) {
        std::string name = path;
        void* h = nullptr;
        ASSERT_EQ(vekQModel_LoadModel(name.data(), &h, 0, 0), 0) << path;
        handles.push_back(h);
    }
    EXPECT_GT(vekMemLeak_GetLiveCount(), liveBefore);
    ASSERT_EQ(vekQModel_Finalize(), 0);
    EXPECT_EQ(vekMemLeak_GetLiveCount(), liveBefore);
    ASSERT_EQ(vekQModel_Initialize(), 0);
}

}  // namespace
