// File module search path: override order of packs, pack folders, loose files
// and later game folders; forgiving names and refused ones; damaged archives
// and entries; listings; reads through handles; no write into a pack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_scratch.h"
#include "support/pack_fixture.h"
#include "zyFileIO.h"
#include "zyTestHooks.h"
#include "zysh.h"

namespace {

using hosttest::WriteFile;
using packtest::WritePack;

constexpr size_t kNoLimit = 1 << 20;

// The bytes of a name read through vekFileIO_ReadFile, or "<" reason ">".
std::string Read(const std::string& name, size_t limit = kNoLimit) {
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(name.c_str(), &data, &size, limit) != 0) {
        EXPECT_EQ(data, nullptr);
        return std::string("<") + vekFileIO_LastReadError() + ">";
    }
    std::string bytes(static_cast<const char*>(data), size);
    vekFileIO_FreeFile(data);
    return bytes;
}

std::string Source(const std::string& name, int* kind = nullptr) {
    char source[512];
    const int found = vekFileIO_FindFile(name.c_str(), source, sizeof source, nullptr, 0, nullptr);
    if (kind) *kind = found;
    return found ? std::filesystem::path(source).filename().string() : "<none>";
}

class PacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Within "base": pak10 < pak2 < Pak3.pk3dir by name, then the loose
        // files; "mod" comes after all of them.
        ASSERT_TRUE(WritePack("base/pak10.pk3", {{"order.txt", "pak10"},
                                                 {"loose.txt", "pak10"},
                                                 {"Models/Players/Bot/lower.md3", "lower"},
                                                 {"models/players/bot/upper_red.skin", "red"},
                                                 {"models/players/bot/sub/deep.skin", "deep"},
                                                 {"only10.txt", "only"}}));
        ASSERT_TRUE(WritePack("base/pak2.pk3", {{"order.txt", "pak2"}, {"dirpack.txt", "pak2"}}, true));
        WriteFile("base/Pak3.pk3dir/dirpack.txt", "pk3dir");
        WriteFile("base/loose.txt", "loose");
        WriteFile("base/mod.txt", "base");
        WriteFile("base/models/players/bot/lower_default.skin", "default");
        ASSERT_TRUE(WritePack("mod/pak0.pk3", {{"mod.txt", "mod"}, {"models/players/bot/upper_red.skin", "mod red"}}));
        ASSERT_EQ(vekFileIO_AddGameFolder("base"), 0);
        ASSERT_EQ(vekFileIO_AddGameFolder((scratch_.path() / "mod").c_str()), 0);
    }
    void TearDown() override {
        vekFileIO_ClearSearchPath();
        vekFileIO_SetFolder(nullptr);
    }
    hosttest::ScratchFolder scratch_;
};

TEST_F(PacksTest, LaterSourcesOverrideEarlierAndNamesForgiveCaseAndSeparators) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* source;
    };
    const Case cases[] = {
        {"order.txt", "pak2", "pak2.pk3"},         // "pak2" sorts after "pak10"
        {"dirpack.txt", "pk3dir", "Pak3.pk3dir"},  // a pack folder sorts among the packs
        {"loose.txt", "loose", "base"},            // loose files beat their folder's packs
        {"mod.txt", "mod", "pak0.pk3"},            // a later game folder beats everything
        {"only10.txt", "only", "pak10.pk3"},       // nothing overrides it
        {"MODELS\\players\\BOT\\Lower.MD3", "lower", "pak10.pk3"},
        {"/models//players/bot/lower.md3", "lower", "pak10.pk3"},
        {"\\Models\\Players\\Bot\\upper_red.skin", "mod red", "pak0.pk3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.name), c.bytes);
        EXPECT_EQ(Source(c.name), c.source);
    }
    // The base folder in front of a name is the top of the search path.
    const std::string absolute = (scratch_.path() / "only10.txt").string();
    vekFileIO_SetFolder(scratch_.path().c_str());
    EXPECT_EQ(Read(absolute), "only");
}

TEST_F(PacksTest, RefusesNamesOutOfTheTreeAndReportsDamagedArchives) {
    EXPECT_EQ(Read("../base/loose.txt"), "<refused name>");
    EXPECT_EQ(Read("models/../order.txt"), "<refused name>");
    EXPECT_EQ(Read("base::order.txt"), "<refused name>");
    EXPECT_EQ(Read("missing.txt"), "<no such file>");
    EXPECT_EQ(Read("order.txt", 3), "<larger than the limit>");
    EXPECT_EQ(vekCreateFile("../base/loose.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);

    // A pack that is no archive, and one cut short, are left out; the rest of
    // the folder still counts.
    WriteFile("third/garbage.pk3", "this is not a zip archive at all");
    ASSERT_TRUE(WritePack("third/whole.pk3", {{"third.txt", std::string(4000, 't')}}));
    ASSERT_TRUE(WritePack("cut.pk3", {{"third.txt", "cut"}}));
    std::filesystem::copy_file("cut.pk3", "third/zcut.pk3");
    std::filesystem::resize_file("third/zcut.pk3", std::filesystem::file_size("cut.pk3") - 10);
    WriteFile("third/loose3.txt", "loose3");
    EXPECT_EQ(vekFileIO_AddGameFolder("third"), 1);
    EXPECT_EQ(Read("third.txt"), std::string(4000, 't'));
    EXPECT_EQ(Read("loose3.txt"), "loose3");
    EXPECT_EQ(Read("order.txt"), "pak2");
    EXPECT_EQ(vekFileIO_AddGameFolder("no-such-folder"), E_FAIL);
    EXPECT_EQ(vekFileIO_GameFolderCount(), 3);
}

TEST_F(PacksTest, NothingIsReadThroughALinkThatLeavesTheGameFolder) {
    namespace fs = std::filesystem;
    WriteFile("outside/secret.txt", "secret");
    WriteFile("outside/animation.cfg", "secret cfg");
    WriteFile("links/real/inside-target.txt", "inside");
    const fs::path outside = fs::absolute("outside");
    fs::create_directory_symlink(outside, "links/etc.pk3dir");     // a pack folder linked out
    fs::create_symlink(outside / "secret.txt", "links/link.txt");  // a loose file linked out
    fs::create_directories("links/models/players/x");
    fs::create_symlink("../../../../outside/animation.cfg", "links/models/players/x/animation.cfg");
    fs::create_symlink("real/inside-target.txt", "links/inside.txt");  // a link that stays inside
    ASSERT_TRUE(WritePack("outside/far.pk3", {{"far.txt", "far"}}));
    fs::create_symlink(outside / "far.pk3", "links/far.pk3");  // a pack linked out
    // The two packs linked out are left out, as packs that do not read are.
    EXPECT_EQ(vekFileIO_AddGameFolder("links"), 1);
    for (const char* name : {"secret.txt", "link.txt", "models/players/x/animation.cfg", "far.txt"}) {
        SCOPED_TRACE(name);
        int kind = -1;
        Source(name, &kind);
        EXPECT_EQ(kind, VEKFILEIO_NOT_FOUND);
        EXPECT_EQ(Read(name), "<no such file>");
    }
    EXPECT_EQ(Read("inside.txt"), "inside");
    // The folder named may itself be a link: what is inside it still counts.
    vekFileIO_ClearSearchPath();
    fs::create_directory_symlink(fs::absolute("links"), "named-by-link");
    EXPECT_EQ(vekFileIO_AddGameFolder("named-by-link"), 1);
    EXPECT_EQ(Read("inside.txt"), "inside");
    EXPECT_EQ(Read("link.txt"), "<no such file>");
}

// Rewrites the little-endian 32-bit field at `offset` past every occurrence
// of the 4-byte `signature` in the file.
void PatchAfterSignature(const char* path, uint32_t signature, size_t offset, uint32_t value) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + offset + 4 <= bytes.size(); ++at) {
        uint32_t found;
        std::memcpy(&found, bytes.data() + at, 4);
        if (found != signature) continue;
        file.seekp(static_cast<std::streamoff>(at + offset));
        file.write(reinterpret_cast<const char*>(&value), 4);
    }
}

TEST_F(PacksTest, DamagedEntriesFailAloneWithAReason) {
    const std::string text(3000, 'x');
    // A size in the headers one byte more than the entry inflates to.
    ASSERT_TRUE(WritePack("lies/a.pk3", {{"long.txt", text}}));
    PatchAfterSignature("lies/a.pk3", 0x02014b50u, 24, static_cast<uint32_t>(text.size() + 1));
    PatchAfterSignature("lies/a.pk3", 0x04034b50u, 22, static_cast<uint32_t>(text.size() + 1));
    // A stored entry whose bytes no longer match its checksum.
    ASSERT_TRUE(WritePack("lies/b.pk3", {{"crc.txt", "checksummed"}, {"fine.txt", "fine"}}, true));
    {
        std::fstream file("lies/b.pk3", std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t at = bytes.find("checksummed");
        ASSERT_NE(at, std::string::npos);
        file.seekp(static_cast<std::streamoff>(at));
        file.put('C');
    }
    // An entry whose headers claim more than any entry may hold is never inflated.
    ASSERT_TRUE(WritePack("lies/c.pk3", {{"huge.txt", text}}));
    PatchAfterSignature("lies/c.pk3", 0x02014b50u, 24, 300u << 20);
    PatchAfterSignature("lies/c.pk3", 0x04034b50u, 22, 300u << 20);
    // One within that limit but beyond what its compressed bytes can inflate
    // to is not allocated for either.
    ASSERT_TRUE(WritePack("lies/d.pk3", {{"bomb.txt", text}}));
    PatchAfterSignature("lies/d.pk3", 0x02014b50u, 24, 60u << 20);
    PatchAfterSignature("lies/d.pk3", 0x04034b50u, 22, 60u << 20);
    ASSERT_EQ(vekFileIO_AddGameFolder("lies"), 0);
    EXPECT_EQ(Read("huge.txt", SIZE_MAX), "<larger than the limit>");
    EXPECT_EQ(Read("bomb.txt", SIZE_MAX), "<claims more than its compressed bytes can hold>");
    EXPECT_EQ(Read("long.txt"), "<damaged entry>");
    EXPECT_EQ(Read("crc.txt"), "<damaged entry>");
    EXPECT_EQ(Read("fine.txt"), "fine");
    EXPECT_EQ(vekCreateFile("crc.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(PacksTest, HandlesReadPackEntriesAndNothingWritesIntoAPack) {
    HANDLE file = vekCreateFile("models\\players\\bot\\lower.md3", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(vekGetFileSize(file, nullptr), 5u);
    char buffer[8] = {};
    DWORD got = 0;
    EXPECT_EQ(vekSetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
    ASSERT_TRUE(vekReadFile(file, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "wer");
    EXPECT_EQ(vekSetFilePointer(file, -4, nullptr, FILE_END), 1u);
    ASSERT_TRUE(vekReadFile(file, buffer, 2, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "ow");
    EXPECT_EQ(vekSetFilePointer(file, -9, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_FALSE(vekWriteFile(file, "x", 1, &got, nullptr));
    EXPECT_TRUE(vekCloseHandle(file));

    for (DWORD disposition : {CREATE_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING}) {
        EXPECT_EQ(vekCreateFile("order.txt", GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr), INVALID_HANDLE_VALUE);
    }
    WriteFile("spare.txt", "spare");
    EXPECT_FALSE(vekFileIO_Rename("spare.txt", "order.txt"));
    EXPECT_FALSE(vekFileIO_Delete("order.txt"));
    EXPECT_FALSE(std::filesystem::exists("order.txt"));
    EXPECT_EQ(hosttest::ReadFile("spare.txt"), "spare");
    // A loose file of the search path is still a file on disk.
    int kind = 0;
    EXPECT_EQ(Source("loose.txt", &kind), "base");
    EXPECT_EQ(kind, VEKFILEIO_LOOSE);
}

TEST_F(PacksTest, ListingsMergeEverySource) {
    std::vector<std::string> offered;
    const auto collect = [](const char* name, const char* path, int, DWORD attributes, void* param) {
        static_cast<std::vector<std::string>*>(param)->push_back(
            std::string(path) + (attributes == FILE_ATTRIBUTE_DIRECTORY ? "/" : "") + "=" + name);
        return 1;
    };
    EXPECT_EQ(vekFileIO_RecurseTree("Models\\players\\bot\\*", collect, &offered), 4);
    EXPECT_EQ(offered, (std::vector<std::string>{
                           "Models/players/bot/lower.md3=lower.md3",
                           "Models/players/bot/lower_default.skin=lower_default.skin",
                           "Models/players/bot/sub/=sub",
                           "Models/players/bot/upper_red.skin=upper_red.skin",
                       }));
    offered.clear();
    EXPECT_EQ(vekFileIO_RecurseTree("models/players/bot/*.skin", collect, &offered), 2);
    // The skin found through the walk reads as the winning source has it.
    EXPECT_EQ(Read(offered.at(1).substr(0, offered.at(1).find('='))), "mod red");

    struct Row {
        std::string path, source;
        unsigned long long size;
    };
    std::vector<Row> rows;
    const auto list = [](const char* path, const char* source, unsigned long long size, int, void* param) {
        static_cast<std::vector<Row>*>(param)->push_back(
            {path, std::filesystem::path(source).filename().string(), size});
        return 1;
    };
    EXPECT_EQ(vekFileIO_ListFiles("*.SKIN", list, &rows), 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].path, "models/players/bot/lower_default.skin");
    EXPECT_EQ(rows[0].source, "base");
    EXPECT_EQ(rows[1].path, "models/players/bot/sub/deep.skin");
    EXPECT_EQ(rows[2].path, "models/players/bot/upper_red.skin");
    EXPECT_EQ(rows[2].source, "pak0.pk3");
    EXPECT_EQ(rows[2].size, 7u);
    rows.clear();
    EXPECT_EQ(vekFileIO_ListFiles("models\\*\\lower*", list, &rows), 2);

    // Without a search path the same names are looked for in the current
    // folder again, as before.
    vekFileIO_ClearSearchPath();
    EXPECT_EQ(Read("order.txt"), "<no such file>");
    EXPECT_EQ(Read("base/loose.txt"), "loose");
    EXPECT_EQ(vekFileIO_ListFiles("*", list, &rows), 0);
}

}  // namespace

namespace {

// The shader library finds its scripts and images in packs too.
TEST_F(PacksTest, ShaderScriptsAndImagesComeFromPacks) {
    ASSERT_TRUE(WritePack("art/pak0.pk3", {{"scripts/things.shader",
                                            "models/thing/skin\n{\n\t{\n\t\tmap textures/thing/Pic.tga\n\t}\n}\n"},
                                           {"textures/thing/pic.tga", "tga"},
                                           {"textures/plain/wall.jpg", "jpg"}}));
    ASSERT_EQ(vekFileIO_AddGameFolder("art"), 0);
    zysh_Reset();
    struct Case {
        const char* shader;
        const char* image;
    } cases[] = {
        {"models/thing/skin", "textures/thing/Pic.tga"},         // through the script
        {"textures/plain/wall.tga", "textures/plain/wall.jpg"},  // another image extension
        {"textures/plain/none", ""},
    };
    char base[256];
    ASSERT_EQ(vekFileIO_GetFolder(base, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        void* shader = nullptr;
        ASSERT_EQ(vekQShader_CreateShader(c.shader, 0, 0, &shader, 0), 0);
        zyshShaderInfo info;
        ASSERT_TRUE(zysh_GetShaderInfo(shader, &info));
        EXPECT_EQ(info.imagePath, *c.image ? std::string(base) + c.image : std::string());
        if (*c.image) {
            EXPECT_EQ(Source(info.imagePath), "pak0.pk3");
        }
        vekQShader_DestroyShader(&shader);
    }
    zysh_Reset();
}

}  // namespace

namespace {

// Reads of several blocks at once give every block what a read at its offset
// gives, from disk (joined into vectored reads, including runs longer than one
// call takes) and from a pack entry (held in memory); a block beyond the length
// refuses the whole call before anything is read.
TEST(SpansTest, EveryBlockGetsItsBytesFromDiskAndFromAPack) {
    hosttest::ScratchFolder scratch;
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>('A' + i % 26);
    WriteFile("base/loose/spans.bin", bytes);
    ASSERT_TRUE(WritePack("base/pak0.pk3", {{"packed/spans.bin", bytes}}));
    ASSERT_EQ(vekFileIO_AddGameFolder("base"), 0);

    struct Block {
        unsigned long long offset;
        size_t bytes;
    };
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        bool refused;
    };
    std::vector<Block> ones;  // 150 neighbours of one byte: several calls' worth
    for (unsigned long long i = 0; i < 150; ++i) ones.push_back({i + 10, 1});
    const Case cases[] = {
        {"neighbours", {{0, 3}, {3, 4}, {7, 93}}, false},
        {"gaps and any order", {{150, 20}, {2, 5}, {60, 1}}, false},
        {"overlaps", {{5, 10}, {8, 10}, {8, 0}, {18, 2}}, false},
        {"empty blocks", {{0, 0}, {0, 4}, {4, 0}, {200, 0}}, false},
        {"a long run", ones, false},
        {"the last byte", {{199, 1}}, false},
        {"none", {}, false},
        {"one past the end", {{0, 10}, {195, 6}}, true},
        {"an offset past the end", {{201, 0}}, true},
        {"an offset that wraps", {{~0ull, 2}}, true},
    };
    for (const char* name : {"loose/spans.bin", "packed/spans.bin"}) {
        void* file = nullptr;
        unsigned long long length = 0;
        ASSERT_EQ(vekFileIO_OpenRead(name, kNoLimit, &file, &length), 0) << name;
        ASSERT_EQ(length, bytes.size());
        for (const Case& c : cases) {
            std::vector<std::string> out;
            for (const Block& b : c.blocks) out.emplace_back(b.bytes, '.');
            std::vector<vekFileIOSpan> spans;
            for (size_t i = 0; i < c.blocks.size(); ++i)
                spans.push_back({c.blocks[i].offset, out[i].data(), c.blocks[i].bytes});
            const long result = vekFileIO_ReadSpans(file, spans.data(), spans.size());
            for (size_t i = 0; i < c.blocks.size(); ++i) {
                const Block& b = c.blocks[i];
                if (c.refused)
                    EXPECT_EQ(out[i], std::string(b.bytes, '.')) << name << ": " << c.what << " read block " << i;
                else
                    EXPECT_EQ(out[i], bytes.substr(b.offset, b.bytes)) << name << ": " << c.what << " block " << i;
            }
            EXPECT_EQ(result, c.refused ? E_FAIL : 0) << name << ": " << c.what;
        }
        char one = 0;
        vekFileIOSpan nullOut{0, nullptr, 1};
        EXPECT_EQ(vekFileIO_ReadSpans(file, &nullOut, 1), E_FAIL) << name;
        EXPECT_EQ(vekFileIO_ReadSpans(file, nullptr, 1), E_FAIL) << name;
        EXPECT_EQ(vekFileIO_ReadSpans(file, nullptr, 0), 0) << name;
        vekFileIOSpan fine{0, &one, 1};
        EXPECT_EQ(vekFileIO_ReadSpans(nullptr, &fine, 1), E_FAIL);
        vekFileIO_CloseRead(file);
    }

    // A file cut short after the open fails a run that reaches into what is gone.
    void* file = nullptr;
    unsigned long long length = 0;
    ASSERT_EQ(vekFileIO_OpenRead("loose/spans.bin", kNoLimit, &file, &length), 0);
    ASSERT_EQ(::truncate("base/loose/spans.bin", 50), 0);
    char a[40], b[40];
    vekFileIOSpan inside[] = {{0, a, 40}, {40, b, 10}};
    EXPECT_EQ(vekFileIO_ReadSpans(file, inside, 2), 0);
    vekFileIOSpan across[] = {{0, a, 40}, {40, b, 20}};
    EXPECT_EQ(vekFileIO_ReadSpans(file, across, 2), E_FAIL);
    vekFileIO_CloseRead(file);
    vekFileIO_ClearSearchPath();
}

}  // namespace

namespace {

// Wherever the destination lies against the source's place in its page (the
// file module reads some placements through a buffer of its own), every
// placement, offset and length reads the same bytes, alone and inside a run.
TEST(SpansTest, EveryPlacementOfTheDestinationReadsTheSameBytes) {
    hosttest::ScratchFolder scratch;
    std::string bytes(700 * 1024, '\0');
    uint32_t state = 1;
    for (char& c : bytes) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    WriteFile("placed.bin", bytes);
    void* file = nullptr;
    unsigned long long length = 0;
    ASSERT_EQ(vekFileIO_OpenRead("placed.bin", kNoLimit, &file, &length), 0);
    constexpr size_t kPage = 4096;
    std::vector<char> room(bytes.size() + 3 * kPage);
    char* page = room.data() + (kPage - reinterpret_cast<uintptr_t>(room.data()) % kPage);
    for (size_t size : {size_t{100}, size_t{16 * 1024}, size_t{600 * 1024}}) {
        for (unsigned long long offset : {0ull, 100ull, 4095ull}) {
            for (size_t distance : {size_t{0}, size_t{1}, size_t{16}, size_t{63}, size_t{64}, size_t{2048}}) {
                char* out = page + (offset + distance) % kPage;
                std::memset(out, 0, size);
                ASSERT_EQ(vekFileIO_ReadAt(file, offset, out, size), 0) << size << " " << offset << " " << distance;
                EXPECT_EQ(std::memcmp(out, bytes.data() + offset, size), 0) << size << " " << offset << " " << distance;
                // The same block between two neighbours in one call.
                char before[8], after[8];
                std::memset(out, 0, size);
                vekFileIOSpan run[] = {{offset - (offset >= 8 ? 8 : 0), before, offset >= 8 ? size_t{8} : 0},
                                       {offset, out, size},
                                       {offset + size, after, 8}};
                ASSERT_EQ(vekFileIO_ReadSpans(file, run, 3), 0) << size << " " << offset << " " << distance;
                EXPECT_EQ(std::memcmp(out, bytes.data() + offset, size), 0) << size << " " << offset << " " << distance;
                EXPECT_EQ(std::memcmp(after, bytes.data() + offset + size, 8), 0);
                if (offset >= 8) {
                    EXPECT_EQ(std::memcmp(before, bytes.data() + offset - 8, 8), 0);
                }
            }
        }
    }
    vekFileIO_CloseRead(file);
}

}  // namespace
