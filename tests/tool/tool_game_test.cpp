// The tool on game folders: --game and ZYMODEL_GAME, ls with the source of
// each file, FILE and --player inside packs, no save or backup over a pack;
// a standing player drawn from the installed game's packs, and exports from
// those packs that equal the exports of the same content unpacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "corpus.h"
#include "gl_required.h"
#include "libtest.h"
#include "md3builder.h"
#include "support/pack_fixture.h"
#include "support/player_parts.h"
#include "support/tool_run.h"
#include "zysh.h"

namespace fs = std::filesystem;
using zytest::Quote;
using zytest::RunToolIn;
using zytest::Slurp;
using zytest::ToolRun;

namespace {

md3build::Model Part(int frames, const std::vector<std::string>& tags, const char* mesh) {
    return zytest::PlayerPart(frames, tags, mesh, 2.0f, 0.0f);
}

std::string Bytes(const md3build::Model& m) {
    return zytest::FileBytes(m);
}

std::string Rows() {
    std::string text = "sex f\nfootsteps mech\nheadoffset 0 0 1\n";
    for (int i = 0; i < 25; ++i) text += i < 13 ? "0 1 0 10\n" : "1 1 0 10\n";
    return text;
}

class ToolGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string p = "models/players/bot/";
        ASSERT_TRUE(packtest::WritePack(dir_.path() / "base/pak0.pk3",
                                        {{"models/box/box.md3", Bytes(Part(3, {"tag_a"}, "box"))},
                                         {"models/box/crate.md3", Bytes(Part(2, {}, "crate"))},
                                         {p + "lower.md3", Bytes(Part(2, {"tag_torso"}, "l"))},
                                         {p + "upper.md3", Bytes(Part(2, {"tag_head"}, "u"))},
                                         {p + "head.md3", Bytes(Part(1, {}, "h"))},
                                         {p + "animation.cfg", Rows()},
                                         {p + "lower_default.skin", "l,textures/plain\n"}}));
        // The mod replaces the crate with a loose one of four frames.
        fs::create_directories(dir_.path() / "mod/models/box");
        ASSERT_TRUE(md3build::WriteFile(Part(4, {}, "crate"), (dir_.path() / "mod/models/box/crate.md3").string()));
        packBytes_ = Slurp(dir_.path() / "base/pak0.pk3");
    }
    ToolRun Run(const std::string& args) { return RunToolIn(dir_.path(), dir_.path(), args); }
    zytest::TempDir dir_;
    std::string packBytes_;
};

TEST_F(ToolGameTest, ListsTheSearchPathWithTheSourceOfEachFile) {
    ToolRun r = Run("ls --game base --json --game mod");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json rows = nlohmann::json::parse(r.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]["path"], "models/box/box.md3");
    EXPECT_EQ(fs::path(rows[0]["source"].get<std::string>()).filename(), "pak0.pk3");
    EXPECT_EQ(rows[1]["path"], "models/box/crate.md3");
    EXPECT_EQ(fs::path(rows[1]["source"].get<std::string>()).filename(), "mod");
    EXPECT_EQ(rows[1]["size"], fs::file_size(dir_.path() / "mod/models/box/crate.md3"));

    // ZYMODEL_GAME when no --game is given; patterns in any case. Without
    // either there is nothing to list.
    r = Run("ls 'MODELS/players/*' '*.SKIN'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("--game"), std::string::npos) << r.err;
    setenv("ZYMODEL_GAME", "base:mod", 1);
    r = Run("ls 'MODELS/players/*' '*.SKIN'");
    unsetenv("ZYMODEL_GAME");
    // Five files, the skin once though both patterns match it.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    EXPECT_NE(r.out.find("models/players/bot/lower_default.skin\t"), std::string::npos) << r.out;

    r = Run("ls --game no-such-folder");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zymodel: no such game folder: no-such-folder\n");
}

TEST_F(ToolGameTest, FilesInPacksLoadAndAreNeverWrittenOver) {
    ToolRun r = Run("info --game base --game mod models/box/crate --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)[0]["frames"], 4);  // the mod's loose crate
    r = Run("info models/box/box.md3 --game base --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)[0]["frames"], 3);

    r = Run("edit --game base models/box/box.md3 --recompute-normals");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zymodel: models/box/box.md3 lives in " + (dir_.path() / "base/pak0.pk3").string() +
                         ": give -o OUT.md3\n");
    r = Run("backup --game base models/box/box.md3");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lives in"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_.path() / "models"));

    r = Run("edit --game base models/box/box.md3 -o out.md3 --keep-frames 0");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run("info out.md3 --json");
    EXPECT_EQ(nlohmann::json::parse(r.out)[0]["frames"], 1);
    // A loose file of the search path is saved where it lies.
    r = Run("edit --game base --game mod models/box/crate.md3 --keep-frames 0-1");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run("info mod/models/box/crate.md3 --json");
    EXPECT_EQ(nlohmann::json::parse(r.out)[0]["frames"], 2);
    EXPECT_EQ(Slurp(dir_.path() / "base/pak0.pk3"), packBytes_);
}

// A model inside a pack has its format line and frame records as a loose
// file has: both are read through the file module, as the library reads.
TEST_F(ToolGameTest, InfoOfAPackEntryShowsItsFormatAndFrameRecords) {
    ToolRun r = Run("info --game base models/box/box.md3 --frames");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nformat: IDP3 version 15\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nframe records: 3\n  frame 0: f min "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  frame 2: f min -1 -1 2 max 1 1 4 "), std::string::npos) << r.out;
    r = Run("info --game base models/box/box.md3 --frames --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out)[0];
    ASSERT_EQ(j["frameRecords"].size(), 3u);
    EXPECT_EQ(j["frameRecords"][1]["max"], nlohmann::json::parse("[1, 1, 3]"));
}

TEST_F(ToolGameTest, InfoPlayerListsItsAnimations) {
    ToolRun r = Run("info --game base --player models/players/bot --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["player"], "models/players/bot");
    EXPECT_EQ(j["parts"]["upper"]["path"], "models/players/bot/upper.md3");
    EXPECT_EQ(j["sex"], "f");
    EXPECT_EQ(j["footsteps"], "mech");
    EXPECT_EQ(j["headoffset"], nlohmann::json::parse("[0, 0, 1]"));
    EXPECT_EQ(j["skinSets"], nlohmann::json::parse(R"(["default"])"));
    ASSERT_EQ(j["animations"].size(), 31u);
    // LEGS_WALKCR: 1 in the file, 1 - (1 - 0) in lower's own frames.
    EXPECT_EQ(j["animations"][13]["name"], "LEGS_WALKCR");
    EXPECT_EQ(j["animations"][13]["first"], 0);
    EXPECT_EQ(j["animations"][13]["fits"], true);
    EXPECT_TRUE(j["warnings"].empty());

    r = Run("info --game base --player models/players/nobody");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
    r = Run("render --game base --player models/players/bot --legs LEGS_FLY -o x.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zymodel: --legs names no animation: LEGS_FLY\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "x.png"));
}

// A player folder in a pack is checked as one on the disk: its parts,
// animation.cfg and skin files come out of the pack, images out of the
// search path.
TEST_F(ToolGameTest, CheckPlayerInAPack) {
    auto codes = [](const ToolRun& r) {
        std::multiset<std::string> out;
        for (const nlohmann::json& file : nlohmann::json::parse(r.out))
            for (const nlohmann::json& issue : file["issues"]) out.insert(issue["code"].get<std::string>());
        return out;
    };
    ToolRun r = Run("check --game base --player models/players/bot --json");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::multiset<std::string> found = codes(r);
    EXPECT_EQ(found.count("PLAYER_PART") + found.count("ANIM_FILE") + found.count("PLAYER_TAG"), 0u) << r.out;
    // lower_default.skin, read from the pack, names an image nobody has.
    EXPECT_EQ(found.count("SKIN_IMAGE"), 1u) << r.out;
    const nlohmann::json files = nlohmann::json::parse(r.out);
    EXPECT_EQ(files[0]["path"], "models/players/bot/lower.md3");

    // --game is repeatable for check too: the image in a later folder is found.
    ASSERT_TRUE(dir_.WriteText("mod/textures/plain.tga", "not decoded").size());
    r = Run("check --game base --game mod --player models/players/bot --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(codes(r).count("SKIN_IMAGE"), 0u) << r.out;

    // The image as a loose file of the game folder is found.
    ASSERT_TRUE(dir_.WriteText("base/textures/plain.tga", "not decoded").size());
    r = Run("check --game base --player models/players/bot --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(codes(r).count("SKIN_IMAGE"), 0u) << r.out;

    // A folder neither on the disk nor in the search path.
    r = Run("check --game base --player models/players/nobody");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("PLAYER_PART"), std::string::npos) << r.out;
}

// The bounding box of the pixels unlike the top-left one.
bool Extent(const fs::path& png, int* width, int* height) {
    int w = 0, h = 0, channels = 0;
    unsigned char* data = stbi_load(png.c_str(), &w, &h, &channels, 4);
    if (!data) return false;
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (std::memcmp(data + (y * w + x) * 4, data, 3) == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    stbi_image_free(data);
    *width = x1 - x0 + 1;
    *height = y1 - y0 + 1;
    return x1 >= 0;
}

TEST(ToolGamePacksTest, DefaultPlayerPictureStandsFromTheInstalledPacks) {
    const fs::path game = "/usr/share/games/openarena/baseoa";
    if (!fs::is_directory(game)) GTEST_SKIP() << "no game packs at " << game;
    ZYTEST_NEED_GL(zysh_CreateTarget(1, 1) >= 0);
    zysh_DestroyTarget();
    zytest::TempDir dir;
    // Standing (LEGS_IDLE, TORSO_STAND) against the first frame of the file,
    // the start of a death, which the tool drew before.
    ToolRun r = RunToolIn(dir.path(), dir.path(),
                          "render --game " + Quote(game.string()) + " --player models/players/sergei -o stand.png");
    ASSERT_EQ(r.status, 0) << r.err;
    int w = 0, h = 0;
    ASSERT_TRUE(Extent(dir.path() / "stand.png", &w, &h));
    EXPECT_GT(h, w * 3 / 2) << w << "x" << h;
    r = RunToolIn(dir.path(), dir.path(),
                  "render --game " + Quote(game.string()) +
                      " --player models/players/sergei --legs BOTH_DEAD1 --torso BOTH_DEAD1 -o dead.png");
    ASSERT_EQ(r.status, 0) << r.err;
    int dw = 0, dh = 0;
    ASSERT_TRUE(Extent(dir.path() / "dead.png", &dw, &dh));
    EXPECT_LT(dh, dw) << dw << "x" << dh;
}

// The JSON chunk of a .glb; null when the bytes are no .glb.
nlohmann::json GlbJson(const std::string& glb) {
    if (glb.size() < 20 || glb.compare(0, 4, "glTF") != 0) return nullptr;
    uint32_t length = 0;
    std::memcpy(&length, glb.data() + 12, sizeof length);
    if (length > glb.size() - 20) return nullptr;
    return nlohmann::json::parse(glb.substr(20, length), nullptr, false);
}

std::size_t CountOf(const nlohmann::json& doc, const char* key) {
    return doc.is_object() && doc.contains(key) ? doc[key].size() : 0;
}

// The shader scripts and images of an export come out of the packs as the
// model does: the script's first stage names the image, its blend and cull
// make the material, and the unzipped files give the same bytes.
TEST(ToolGameExportTest, ShaderScriptsAndImagesComeOutOfThePacks) {
    std::string tga(18, '\0');
    tga[2] = 2;                      // uncompressed true colour
    tga[12] = tga[14] = 2;           // 2 x 2
    tga[16] = 24;                    // bits a pixel
    tga += std::string(12, '\x7f');  // the pixels
    const std::vector<std::pair<std::string, std::string>> files = {
        {"models/box/box.md3", Bytes(Part(3, {"tag_a"}, "box"))},
        {"scripts/box.shader",
         "textures/plain\n{\n\tcull none\n\t{\n\t\tmap textures/plain_image.tga\n"
         "\t\tblendFunc add\n\t}\n}\n"},
        {"textures/plain_image.tga", tga}};
    zytest::TempDir dir;
    std::vector<packtest::PackEntry> entries;
    for (const auto& [name, bytes] : files) {
        entries.push_back({name, bytes});
        dir.WriteText("loose/" + name, bytes);
    }
    ASSERT_TRUE(packtest::WritePack(dir.path() / "base/pak0.pk3", entries));
    fs::create_directories(dir.path() / "empty");
    unsetenv("ZYMODEL_GAME");
    ToolRun r = RunToolIn(dir.path() / "empty", dir.path(), "export --game ../base models/box/box.md3 -o ../packs.glb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string packs = Slurp(dir.path() / "packs.glb");
    const nlohmann::json doc = GlbJson(packs);
    ASSERT_TRUE(doc.is_object());
    ASSERT_EQ(CountOf(doc, "materials"), 1u);
    EXPECT_EQ(doc["materials"][0]["alphaMode"], "BLEND");
    EXPECT_EQ(doc["materials"][0]["doubleSided"], true);
    EXPECT_EQ(CountOf(doc, "images"), 1u);
    r = RunToolIn(dir.path() / "loose", dir.path(), "export models/box/box.md3 -o ../loose.glb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(packs == Slurp(dir.path() / "loose.glb"));
}

// An export from the packs through --game is the export of the same entries
// written out as loose files, byte for byte: models, skins, shader scripts,
// images and animation.cfg all come out of the packs.
TEST(ToolGamePacksTest, ExportsFromTheInstalledPacksAsFromTheSameFilesLoose) {
    ZYTEST_NEED_CORPUS();
    zytest::TempDir looseRoot;
    {
        zytest::CorpusSearchPath search;
        ASSERT_TRUE(search.ok()) << zytest::CorpusDescription();
        std::size_t written = 0;
        for (const char* pattern : {"models/players/sergei/*", "models/map/*", "scripts/*.shader"})
            for (const std::string& name : zytest::CorpusFiles(pattern)) {
                looseRoot.Write(name, zytest::ReadGameFile(name));
                ++written;
            }
        ASSERT_GT(written, 0u);
    }
    const fs::path corpus = looseRoot.path();
    unsetenv("ZYMODEL_GAME");
    zytest::TempDir dir;
    struct Case {
        std::string args;
        std::size_t images, animations;  // at least
    };
    // A player (skin images, 25 rows of animation.cfg) and a map object with
    // its image found through the shader name.
    for (const Case& c :
         {Case{"--player models/players/sergei", 9, 25}, Case{"models/map/forklift.md3 --skins", 1, 0}}) {
        SCOPED_TRACE(c.args);
        const fs::path packs = dir.path() / "packs.glb";
        const fs::path loose = dir.path() / "loose.glb";
        // From an empty folder, so that nothing can come from the disk.
        const ToolRun p =
            RunToolIn(dir.path(), dir.path(),
                      "export " + zytest::CorpusGameArgs() + " " + c.args + " -o " + Quote(packs.string()));
        ASSERT_EQ(p.status, 0) << p.err;
        const ToolRun l = RunToolIn(corpus, dir.path(), "export " + c.args + " -o " + Quote(loose.string()));
        ASSERT_EQ(l.status, 0) << l.err;
        EXPECT_EQ(p.err, l.err);
        const std::string a = Slurp(packs), b = Slurp(loose);
        const nlohmann::json doc = GlbJson(a);
        ASSERT_TRUE(doc.is_object());
        EXPECT_GE(CountOf(doc, "images"), c.images);
        EXPECT_GE(CountOf(doc, "animations"), c.animations);
        EXPECT_GT(CountOf(doc, "meshes"), 0u);
        EXPECT_TRUE(a == b) << "the export from the packs (" << a.size() << " bytes) differs from the corpus's ("
                            << b.size() << " bytes)";
    }
    // A player the packs do not hold: refused in one line, nothing written.
    const ToolRun r = RunToolIn(dir.path(), dir.path(),
                                "export " + zytest::CorpusGameArgs() + " --player models/players/nobody -o none.glb");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "none.glb"));
}

}  // namespace
