// Real files damaged on purpose: a corpus model cut at every byte, and the
// same model with counts, offsets and triangle indices changed. Each one is
// refused with E_FAIL or loads as a sound model; none crashes or leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "corpus.h"
#include "instance.h"
#include "libtest.h"
#include "md3_independent.h"
#include "model.h"

namespace fs = std::filesystem;
using namespace zytest;

namespace {

std::vector<uint8_t> ReadAll(const std::string& name) {
    return ReadGameFile(name);
}

// The smallest corpus models that have tags and several frames: real layouts
// (shader records behind the vertices) at a size that can be cut at every
// byte.
std::vector<std::string> SmallTaggedModels(size_t count) {
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string& name : CorpusModels()) {
        const std::vector<uint8_t> bytes = ReadAll(name);
        int32_t frames = 0, tags = 0;
        if (bytes.size() < 108) continue;
        std::memcpy(&frames, &bytes[76], 4);
        std::memcpy(&tags, &bytes[80], 4);
        if (frames > 1 && tags > 0) found.emplace_back(bytes.size(), name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (size_t i = 0; i < found.size() && i < count; ++i) out.push_back(found[i].second);
    return out;
}

// A loaded model must hold together: counts within their arrays and every
// triangle index inside its surface's vertices.
void ExpectSound(void* handle) {
    auto* model = static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
    ASSERT_GE(model->header.surfaceCount, 0);
    for (int i = 0; i < model->header.surfaceCount; ++i) {
        const vekq::vekQSurface& s = model->surfaces[i];
        for (int t = 0; t < s.header.triangleCount; ++t)
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(s.triangles[t].index[k], 0);
                ASSERT_LT(s.triangles[t].index[k], s.header.vertexCount);
            }
    }
    // Draw and measure it through the exported interface as a host would.
    D3DXVECTOR3 lo, hi;
    vekQModel_RewindAnimation(handle, 0.5f);
    vekQModel_GetInstBoxI(handle, &lo, &hi);
    vekQModel_Render(handle, nullptr, -100.0f, 0, -1);
}

class CorpusRobustTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ZYTEST_NEED_CORPUS();
        search_ = std::make_unique<CorpusSearchPath>();
        ASSERT_TRUE(search_->ok()) << CorpusDescription();
        models_ = SmallTaggedModels(2);
        ASSERT_FALSE(models_.empty()) << "no small tagged model in the corpus at " << CorpusDescription();
    }
    void TearDown() override {
        LibraryTest::TearDown();
        search_.reset();
    }

    // Loads the bytes; true when they loaded (and were found sound).
    bool Try(const std::vector<uint8_t>& bytes) {
        dir_->Write("damaged.md3", bytes);
        void* h = nullptr;
        const long result = vekQModel_LoadModel(S("damaged"), &h, 0, 0);
        if (result != 0) {
            EXPECT_EQ(result, E_FAIL);
            EXPECT_EQ(h, nullptr);
            return false;
        }
        ExpectSound(h);
        EXPECT_EQ(vekQModel_DestroyModel(&h), 0);
        return true;
    }

    std::unique_ptr<CorpusSearchPath> search_;
    std::vector<std::string> models_;
};

TEST_F(CorpusRobustTest, CutAtEveryByte) {
    const std::vector<uint8_t> bytes = ReadAll(models_[0]);
    int loaded = 0;
    for (size_t n = 0; n <= bytes.size(); ++n) {
        loaded += Try(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        ASSERT_EQ(LiveBlocksOutsideMissingList(), 0u) << "cut at " << n << "\n" << DescribeLiveBlocks();
    }
    EXPECT_GE(loaded, 1) << models_[0];
}

TEST_F(CorpusRobustTest, ChangedCountsOffsetsAndIndices) {
    for (const std::string& path : models_) {
        const std::vector<uint8_t> original = ReadAll(path);
        std::string error;
        const std::optional<md3indep::Model> reading = md3indep::Read(original, &error);
        ASSERT_TRUE(reading) << path << ": " << error;
        // The 32-bit fields that size or place something: header counts and
        // offsets, each surface header's counts and offsets, and the first
        // triangle indices of each surface.
        std::vector<size_t> fields;
        for (size_t at = 76; at < 108; at += 4) fields.push_back(at);
        for (const md3indep::Mesh& mesh : reading->meshes) {
            for (size_t at = 72; at < 108; at += 4) fields.push_back(mesh.start + at);
            int32_t trianglesOffset = 0;
            std::memcpy(&trianglesOffset, &original[mesh.start + 88], 4);
            for (size_t k = 0; k < 6 && mesh.start + trianglesOffset + 4 * k + 4 <= original.size(); ++k)
                fields.push_back(mesh.start + static_cast<size_t>(trianglesOffset) + 4 * k);
        }
        const int32_t values[] = {-1, 0, 1, 2, 107, 108, 0x7FFFFFFF, INT32_MIN, 1 << 20, 65535};
        std::mt19937 random(12345);
        for (size_t field : fields) {
            for (int32_t value : values) {
                std::vector<uint8_t> bytes = original;
                std::memcpy(&bytes[field], &value, 4);
                Try(bytes);
            }
            // And a few values near what the field held.
            int32_t held = 0;
            std::memcpy(&held, &original[field], 4);
            for (int k = 0; k < 3; ++k) {
                std::vector<uint8_t> bytes = original;
                const int32_t near = held + static_cast<int32_t>(random() % 400) - 200;
                std::memcpy(&bytes[field], &near, 4);
                Try(bytes);
            }
            ASSERT_EQ(LiveBlocksOutsideMissingList(), 0u) << path << " field " << field << "\n" << DescribeLiveBlocks();
        }
    }
}

}  // namespace
