// The installed game's packs read in place: every MD3 file the search path
// lists equals, byte for byte as read, the same entry unzipped into the
// corpus, and loads through the library to the same counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edit_support.h"
#include "libtest.h"
#include "vekQModel.h"
#include "zyFileIO.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCorpusModelCount = 123;
const char* const kGame = "/usr/share/games/openarena/baseoa";

struct Counts {
    int frames = -1, tags = -1, meshes = -1;
    unsigned long triangles = 0, vertices = 0;
    bool operator==(const Counts&) const = default;
};

Counts CountsOf(const std::string& path) {
    Counts c;
    void* h = nullptr;
    std::string name = path;
    if (vekQModel_LoadModel(name.data(), &h, 0, 0) < 0 || !h) return c;
    c.frames = vekQModel_GetNumFrames(h);
    vekQModel_GetNumTags(h, &c.tags);
    vekQModel_GetNumMeshes(h, &c.meshes);
    vekQModel_GetModelInfo(h, &c.triangles, &c.vertices);
    vekQModel_DestroyModel(&h);
    return c;
}

std::string Read(const std::string& name) {
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(name.c_str(), &data, &size, 64u << 20) != 0)
        return std::string("<") + vekFileIO_LastReadError() + ">";
    std::string bytes(static_cast<const char*>(data), size);
    vekFileIO_FreeFile(data);
    return bytes;
}

TEST(CorpusPacksTest, EveryModelInThePacksEqualsItsUnzippedCopy) {
    const fs::path root = zytest::CorpusRoot();
    if (!fs::is_directory(kGame) || !fs::is_directory(root / "models"))
        GTEST_SKIP() << "needs the game packs at " << kGame << " and the unzipped corpus at " << root;
    // Neither the corpus nor the packs lie under the base folder, so the
    // unzipped copies are read from the disk, not through the search path.
    zytest::TempDir elsewhere;
    vekFileIO_SetFolder(elsewhere.str().c_str());
    ASSERT_EQ(vekQModel_Initialize(), 0);
    ASSERT_EQ(vekFileIO_AddGameFolder(kGame), 0);
    std::vector<std::string> names;
    vekFileIO_ListFiles(
        "*.md3",
        [](const char* path, const char*, unsigned long long, int, void* param) {
            static_cast<std::vector<std::string>*>(param)->push_back(path);
            return 1;
        },
        &names);
    EXPECT_EQ(names.size(), kCorpusModelCount);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string unzipped = (root / name).string();
        const std::string packed = Read(name);
        ASSERT_EQ(packed, Read(unzipped));
        const Counts fromPack = CountsOf(name), fromDisk = CountsOf(unzipped);
        EXPECT_GE(fromPack.frames, 1);
        EXPECT_TRUE(fromPack == fromDisk) << fromPack.frames << " " << fromDisk.frames;
    }
    vekFileIO_ClearSearchPath();
    vekQModel_Finalize();
    vekFileIO_SetFolder(nullptr);
}

}  // namespace
