// The installed game's packs read in place: every MD3 file the search path
// lists equals, byte for byte as read, the same entry inflated by libzip
// from the pack that holds it last in the game's order, and loads through
// the library to the same counts as a loose copy of those bytes.
#include <gtest/gtest.h>
#include <strings.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "libtest.h"
#include "vekQModel.h"
#include "zyFileIO.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCorpusModelCount = 123;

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

// The packs of one game folder as libzip sees them, in the game's order:
// names compared without regard to case.
struct Packs {
    std::vector<std::pair<std::string, zip_t*>> open;
    explicit Packs(const std::string& folder) {
        std::vector<std::string> paths;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".pk3") == 0)
                paths.push_back(entry.path().string());
        }
        std::sort(paths.begin(), paths.end(),
                  [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        for (const std::string& p : paths) {
            int error = 0;
            zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &error);
            EXPECT_NE(z, nullptr) << p;
            if (z) open.emplace_back(p, z);
        }
    }
    ~Packs() {
        for (auto& [path, z] : open) zip_discard(z);
    }
    // The bytes of `name` from the last pack that holds it, and that pack.
    bool Read(const std::string& name, std::string* bytes, std::string* pack) const {
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            const zip_int64_t index = zip_name_locate(it->second, name.c_str(), ZIP_FL_NOCASE);
            if (index < 0) continue;
            zip_stat_t st;
            if (zip_stat_index(it->second, static_cast<zip_uint64_t>(index), 0, &st) != 0) return false;
            zip_file_t* f = zip_fopen_index(it->second, static_cast<zip_uint64_t>(index), 0);
            if (!f) return false;
            bytes->assign(static_cast<size_t>(st.size), '\0');
            const zip_int64_t got = zip_fread(f, bytes->data(), st.size);
            zip_fclose(f);
            *pack = it->first;
            return got == static_cast<zip_int64_t>(st.size);
        }
        return false;
    }
};

TEST(CorpusPacksTest, EveryModelInThePacksEqualsItsEntryAndLoadsAsItsLooseCopy) {
    ZYTEST_NEED_CORPUS();
    const std::vector<std::string> folders = zytest::CorpusFolders();
    if (folders.size() != 1) GTEST_SKIP() << "compares one game folder's packs, ZYMODEL_CORPUS names several";
    zytest::TempDir loose;
    vekFileIO_SetFolder(loose.str().c_str());
    ASSERT_EQ(vekQModel_Initialize(), 0);
    {
        zytest::CorpusSearchPath search;
        ASSERT_TRUE(search.ok());
        const std::vector<std::string> names = zytest::CorpusModels();
        EXPECT_EQ(names.size(), kCorpusModelCount);
        const Packs packs(folders[0]);
        ASSERT_FALSE(packs.open.empty());
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            std::string expected, pack;
            ASSERT_TRUE(packs.Read(name, &expected, &pack));
            char source[4096] = {};
            ASSERT_EQ(vekFileIO_FindFile(name.c_str(), source, sizeof(source), nullptr, 0, nullptr), VEKFILEIO_IN_PACK);
            EXPECT_EQ(fs::path(source).filename(), fs::path(pack).filename());
            const std::vector<uint8_t> packed = zytest::ReadGameFile(name);
            ASSERT_EQ(std::string(packed.begin(), packed.end()), expected);
            // The same bytes as a loose file outside the search path.
            const std::string copy = loose.Write("copy/" + name, packed);
            const Counts fromPack = CountsOf(name), fromDisk = CountsOf(copy);
            EXPECT_GE(fromPack.frames, 1);
            EXPECT_TRUE(fromPack == fromDisk) << fromPack.frames << " " << fromDisk.frames;
        }
    }
    vekQModel_Finalize();
    vekFileIO_SetFolder(nullptr);
}

}  // namespace
