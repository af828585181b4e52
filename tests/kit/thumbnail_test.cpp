// Thumbnails through the view library: the cut to the subject, what a file
// is taken for, images found by the content root rule (beside the model, in
// the game folder's packs) or drawn grey, and what a pack shows - built from
// small fixtures, no game data.
#include "zyview/thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_scratch.h"
#include "md3builder.h"
#include "pack_fixture.h"
#include "player_parts.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zymd3/md3.h"

namespace fs = std::filesystem;

namespace {

// Colours are packed as 0xRRGGBBAA and unpacked here to bytes in the order R, G, B, A, the order
// Count reads them in. So 0x00FF0000 gives 0, 255, 0, 0: green, with alpha 0.
std::vector<uint8_t> Filled(int width, int height, uint32_t rgba) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<uint8_t>(rgba >> 24);
        pixels[i + 1] = static_cast<uint8_t>(rgba >> 16);
        pixels[i + 2] = static_cast<uint8_t>(rgba >> 8);
        pixels[i + 3] = static_cast<uint8_t>(rgba);
    }
    return pixels;
}

// Fills x0 up to but not including x1, and the same for y, so a rectangle of 0, 0, 0, 0 paints
// nothing; the case with nothing but ground relies on that. The shift runs 24, 16, 8, 0 as c goes
// from red to alpha. The rectangle is not clipped, so it has to lie inside the picture.
void Paint(std::vector<uint8_t>* pixels, int width, int x0, int y0, int x1, int y1, uint32_t rgba) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 4; ++c)
                (*pixels)[(static_cast<size_t>(y) * width + x) * 4 + c] = static_cast<uint8_t>(rgba >> (24 - 8 * c));
}

// An uncompressed 32-bit TGA of one colour (0xRRGGBBAA), bottom row first.
std::string Tga(int width, int height, uint32_t rgba) {
    // The 18 bytes are the fixed TGA header. Fields left at zero mean no image ID, no colour map
    // and an origin of 0, 0.
    std::string bytes(18, '\0');
    // Type 2 is uncompressed true colour, so the pixels follow the header as they are, with no run
    // lengths.
    bytes[2] = 2;
    // Width and height are 16-bit values with the low byte first: 300 would be stored as 44, 1.
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 32;
    // The low four bits give 8 bits of alpha. The bit for a top-left origin stays clear, which is
    // what makes the bottom row come first.
    bytes[17] = 8;
    for (int i = 0; i < width * height; ++i) {
        bytes += static_cast<char>(rgba >> 8);   // blue
        bytes += static_cast<char>(rgba >> 16);  // green
        bytes += static_cast<char>(rgba >> 24);  // red
        bytes += static_cast<char>(rgba);
    }
    return bytes;
}

// The parent folders are made first because a stream does not create them. The stream is a
// temporary, so the file is flushed and closed by the time the function returns and the library
// can read it at once.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The built-in model, its shaders named "models/FOLDER/gem" and ".../ring"
// when a folder is given.
std::string GemBytes(const std::string& folder = {}) {
    zymd3::Model model = zyview::BuiltinModel();
    // A shader's name decides where its image is looked for, so a test picks the image paths
    // through the folder: "below" makes the gem's shader "models/below/gem". Only the first shader
    // of a surface is renamed, and at(0) throws if a surface has none.
    if (!folder.empty())
        for (zymd3::Surface& s : model.surfaces) s.shaders.at(0).name = "models/" + folder + "/" + s.name;
    const std::vector<uint8_t> bytes = zymd3::Write(model);
    return std::string(bytes.begin(), bytes.end());
}

// What the opaque pixels of a thumbnail hold.
struct Tally {
    // Pixels with an alpha between 1 and 254 go into neither count, so the two need not add up to
    // the whole picture.
    int transparent = 0, opaque = 0;
    // These groups may overlap: 255, 0, 100 is both reddish and magenta. Greyish excludes the
    // rest, since it needs channels less than 12 apart and the others need a gap of more than 40.
    int reddish = 0, bluish = 0, greenish = 0, greyish = 0, magenta = 0;
    bool cornersClear = false;
};

Tally Count(const zyview::Thumbnail& t) {
    Tally tally;
    // Testing i + 3 keeps the four reads inside the buffer, and an empty thumbnail skips the loop.
    for (size_t i = 0; i + 3 < t.rgba.size(); i += 4) {
        const int r = t.rgba[i], g = t.rgba[i + 1], b = t.rgba[i + 2], a = t.rgba[i + 3];
        if (a == 0) {
            ++tally.transparent;
            continue;
        }
        // Partly transparent edge pixels are left out, so the colour counts can be compared
        // directly with the opaque count.
        if (a < 255) continue;
        ++tally.opaque;
        tally.reddish += r > g + 40 && r > b + 40;
        tally.greenish += g > r + 40 && g > b + 40;
        tally.bluish += b > r + 40 && b > g + 40;
        // Light changes how bright a grey is but not its balance, so the spread of the channels is
        // tested and not their level: 120, 125, 130 has a spread of 10 and counts as grey.
        tally.greyish += std::max({r, g, b}) - std::min({r, g, b}) < 12;
        // The checker's magenta, however it is lit.
        tally.magenta += r > g + 40 && b > g + 40;
    }
    // A tight frame touches each edge, but a gem leaves its corners free.
    auto alpha = [&](int x, int y) { return t.rgba[(static_cast<size_t>(y) * t.width + x) * 4 + 3]; };
    // The width is tested first so that an empty thumbnail is never indexed. Two opposite corners
    // stand for all four.
    tally.cornersClear = t.width > 0 && alpha(0, 0) == 0 && alpha(t.width - 1, t.height - 1) == 0;
    return tally;
}

TEST(ThumbnailFrameTest, CutsToTheSubjectAndScalesTheLongerEdge) {
    struct Case {
        const char* what;
        int width, height, x0, y0, x1, y1, size;
        bool made;
        int outWidth, outHeight;
    };
    // The longer edge of the cut becomes the size and the shorter one follows in proportion. The
    // first box is 20 by 10, so at 64 it comes out 64 by 10 * 64 / 20 = 32. The second is 20 by
    // 160, so at 32 its width is 20 * 32 / 160 = 4.
    const Case cases[] = {
        {"a wide box in a corner, scaled up", 40, 40, 2, 30, 22, 40, 64, true, 64, 32},
        {"a tall box in the middle, scaled down", 200, 200, 90, 20, 110, 180, 32, true, 4, 32},
        {"the whole picture", 8, 4, 0, 0, 8, 4, 16, true, 16, 8},
        {"one pixel", 10, 10, 5, 5, 6, 6, 3, true, 3, 3},
        {"nothing but ground", 10, 10, 0, 0, 0, 0, 16, false, 0, 0},
        {"a size of 0", 10, 10, 0, 0, 5, 5, 0, false, 0, 0},
        {"a size too large", 10, 10, 0, 0, 5, 5, zyview::kMaxThumbnailSize + 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pixels = Filled(c.width, c.height, 0x00FF0000u);  // transparent green ground
        Paint(&pixels, c.width, c.x0, c.y0, c.x1, c.y1, 0xFF0000FFu);
        zyview::Thumbnail out;
        // No real frame has a negative width, so finding -7 afterwards shows that a refused call
        // wrote nothing here.
        out.width = -7;
        ASSERT_EQ(zyview::FrameTight(pixels, c.width, c.height, c.size, &out), c.made);
        if (!c.made) {
            EXPECT_EQ(out.width, -7) << "a refusal leaves the output alone";
            continue;
        }
        EXPECT_EQ(out.width, c.outWidth);
        EXPECT_EQ(out.height, c.outHeight);
        // Opaque red to every edge: the cut left no ground, and the ground's
        // green did not bleed into the subject's edge.
        const Tally tally = Count(out);
        EXPECT_EQ(tally.transparent, 0);
        // Count adds to reddish only at full alpha, so equality with the area also rules out
        // half-transparent pixels, which the check for transparent ones would miss.
        EXPECT_EQ(tally.reddish, out.width * out.height);
    }
    zyview::Thumbnail out;
    // A 4 by 4 picture needs 64 bytes and gets 10, so the call has to refuse before it reads any
    // pixels.
    EXPECT_FALSE(zyview::FrameTight(std::vector<uint8_t>(10), 4, 4, 8, &out)) << "pixels that do not match the size";
}

TEST(ThumbnailFileKindTest, TellsModelsAndPacksByTheirFirstBytes) {
    hosttest::ScratchFolder scratch;
    struct Case {
        const char* name;
        std::string bytes;
        zyview::FileKind kind;
    };
    // The names mislead on purpose, as only content may decide. PK\3\4 starts a zip's first entry;
    // PK\5\6 with 18 zero bytes is the 22-byte end record that makes up a whole empty zip.
    // Starting with IDP4 is not enough: those 13 bytes count as Other.
    const Case cases[] = {
        {"a.md3", GemBytes(), zyview::FileKind::Md3},
        {"no_extension", GemBytes(), zyview::FileKind::Md3},
        {"a.pk3", std::string("PK\3\4") + std::string(40, '\0'), zyview::FileKind::Pack},
        {"empty.pk3", std::string("PK\5\6") + std::string(18, '\0'), zyview::FileKind::Pack},
        {"text.md3", "hello, world\n", zyview::FileKind::Other},
        {"short.md3", "ID", zyview::FileKind::Other},
        {"IDP4.md3", "IDP4 and more", zyview::FileKind::Other},
    };
    for (const Case& c : cases) {
        WriteFile(scratch.path() / c.name, c.bytes);
        EXPECT_EQ(zyview::SniffFile((scratch.path() / c.name).string()), c.kind) << c.name;
    }
    // A file that cannot be found gives Other, the same answer as unknown content, so callers
    // cannot tell the two apart by the kind.
    EXPECT_EQ(zyview::SniffFile((scratch.path() / "missing.md3").string()), zyview::FileKind::Other);
}

TEST(ThumbnailBuiltinTest, IsAModelTheLibraryReads) {
    const std::vector<uint8_t> bytes = zymd3::Write(zyview::BuiltinModel());
    zymd3::Findings findings;
    // Reading back what Write produced tests both directions at once. The built-in model must pass
    // the same reader as a model from disk.
    const std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    ASSERT_TRUE(model) << (findings.empty() ? "" : findings.front().message);
    ASSERT_EQ(model->surfaces.size(), 2u);
    for (const zymd3::Surface& s : model->surfaces) {
        EXPECT_FALSE(s.triangles.empty()) << s.name;
        EXPECT_EQ(s.frames.size(), 1u);
    }
}

// Drawing needs the model library and a render target of the process's own.
class ThumbnailDrawTest : public ::testing::Test {
protected:
    void SetUp() override { vekQModel_Initialize(); }
    // The search path is global to the process, so it is cleared here to keep one test's game
    // folder out of the next. This runs before scratch_ is destroyed, and while the model library
    // is still up.
    void TearDown() override {
        vekFileIO_ClearSearchPath();
        vekQModel_Finalize();
    }
    hosttest::ScratchFolder scratch_;
};

TEST_F(ThumbnailDrawTest, BuiltinIsASquareIconOfGreyOnAClearGround) {
    zyview::Thumbnail icon;
    zymd3::Findings findings;
    ASSERT_TRUE(zyview::BuiltinThumbnail(64, &icon, findings)) << findings.front().message;
    EXPECT_EQ(icon.width, 64);
    EXPECT_EQ(icon.height, 64);
    const Tally tally = Count(icon);
    EXPECT_TRUE(tally.cornersClear);
    // An eighth of the 4096 pixels is 512. Asking for more than that of both kinds catches an
    // empty picture as well as one filled to the edges.
    EXPECT_GT(tally.opaque, 64 * 64 / 8);
    EXPECT_GT(tally.transparent, 64 * 64 / 8);
    // No image is at hand: grey, never the checker.
    EXPECT_EQ(tally.magenta, 0);
    EXPECT_EQ(tally.greyish, tally.opaque);
    zyview::Thumbnail untouched;
    EXPECT_FALSE(zyview::BuiltinThumbnail(0, &untouched, findings));
    // The same findings list serves both calls, so the newest entry is the one to look at.
    EXPECT_EQ(findings.back().code, "SIZE");
    EXPECT_TRUE(untouched.rgba.empty());
}

TEST_F(ThumbnailDrawTest, ModelImagesComeFromItsContentRootOrAreGrey) {
    // Each case names images of its own: the shader library keeps a shader
    // by its name, with the images it found, for the life of the process.
    const std::string red = Tga(4, 4, 0xE02020FFu), green = Tga(4, 4, 0x20E020FFu);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // below the scratch folder
        std::vector<packtest::PackEntry> pack;                   // game/pak0.pk3 when not empty
        const char* model;
        bool red, green;
    };
    // The argument of GemBytes has to match the folder the images lie in, as it sets the shader
    // names. In the override case the loose folder has only a gem image, so the gem turns red
    // while the ring still takes its green from the pack; that is why both flags are true.
    const Case cases[] = {
        {"images below the root above models",
         {{"game/models/below/gem.md3", GemBytes("below")},
          {"game/models/below/gem.tga", red},
          {"game/models/below/ring.tga", red}},
         {},
         "game/models/below/gem.md3",
         true,
         false},
        {"images in the game folder's pack",
         {{"game/models/inpack/gem.md3", GemBytes("inpack")}},
         {{"models/inpack/gem.tga", green}, {"models/inpack/ring.tga", green}},
         "game/models/inpack/gem.md3",
         false,
         true},
        {"a loose image overrides the pack's",
         {{"game/models/override/gem.md3", GemBytes("override")}, {"game/models/override/gem.tga", red}},
         {{"models/override/gem.tga", green}, {"models/override/ring.tga", green}},
         "game/models/override/gem.md3",
         true,
         true},
        {"no models folder: the model's own folder is the root",
         {{"loose/gem.md3", GemBytes("ownfolder")},
          {"loose/models/ownfolder/gem.tga", red},
          {"loose/models/ownfolder/ring.tga", red}},
         {},
         "loose/gem.md3",
         true,
         false},
        {"alone, as in a file manager's sandbox",
         {{"alone/gem.md3", GemBytes("alone")}},
         {},
         "alone/gem.md3",
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The address difference is the index of the case, so each case gets a folder of its own
        // and cannot find the files of another.
        const fs::path base = scratch_.path() / ("case" + std::to_string(&c - cases));
        for (const auto& [name, bytes] : c.files) WriteFile(base / name, bytes);
        if (!c.pack.empty()) {
            ASSERT_TRUE(packtest::WritePack(base / "game/pak0.pk3", c.pack));
        }
        zyview::Thumbnail t;
        zymd3::Findings findings;
        ASSERT_TRUE(zyview::ThumbnailOfFile((base / c.model).string(), 96, &t, findings)) << findings.front().message;
        // Sets the working directory to a known place after each call, so the next case does not
        // depend on where the last one left it.
        fs::current_path(scratch_.path());
        EXPECT_EQ(t.kind, zyview::ThumbnailKind::Model);
        EXPECT_EQ(std::max(t.width, t.height), 96);
        const Tally tally = Count(t);
        EXPECT_TRUE(tally.cornersClear);
        EXPECT_EQ(tally.magenta, 0);
        // Each flag is compared in both directions, so a colour that should be absent fails too.
        // With 4000 opaque pixels, red needs more than 400 but green only more than 100, since in
        // the override case just the ring is green.
        EXPECT_EQ(tally.reddish > tally.opaque / 10, c.red) << tally.reddish << " of " << tally.opaque;
        EXPECT_EQ(tally.greenish > tally.opaque / 40, c.green) << tally.greenish << " of " << tally.opaque;
        if (!c.red && !c.green) {
            EXPECT_EQ(tally.greyish, tally.opaque);
        }
    }
}

TEST_F(ThumbnailDrawTest, APackShowsItsPlayerElseItsLevelShotElseItsLargestModel) {
    const std::string dir = "models/players/box/";
    std::string rows;
    // Each row gives an animation that starts at frame 0, is one frame long and runs at 10 frames
    // a second, which suits parts that have a single frame.
    for (int i = 0; i < 25; ++i) rows += "0 1 0 10\n";
    const std::vector<packtest::PackEntry> player = {
        {dir + "lower.md3", zytest::FileBytes(zytest::PlayerPart(1, {"tag_torso"}, "l_legs", 2.0f, 0.0f))},
        {dir + "upper.md3", zytest::FileBytes(zytest::PlayerPart(1, {"tag_head"}, "u_torso", 2.0f, 0.0f))},
        {dir + "head.md3", zytest::FileBytes(zytest::PlayerPart(1, {}, "h_head", 0.0f, 0.0f))},
        {dir + "animation.cfg", rows},
    };
    const packtest::PackEntry shot = {"levelshots/arena.tga", Tga(8, 4, 0x20C020FFu)};
    md3build::Model big;
    big.surfaces.push_back(md3build::MakeBox("big", "textures/big", {-4, -4, 0}, {4, 4, 8}));
    big.surfaces.push_back(md3build::MakeBox("top", "textures/big", {-2, -2, 8}, {2, 2, 12}));
    // The bounds are worked out from the surfaces, so these must be added first. The tag list then
    // needs one row per frame, even when that row is empty.
    big.frames.push_back(md3build::BoundsOfFrame(big, 0, "f"));
    big.tags.resize(1);
    md3build::Model small;
    small.surfaces.push_back(md3build::MakeBox("small", "textures/small", {-1, -1, 0}, {1, 1, 2}));
    small.frames.push_back(md3build::BoundsOfFrame(small, 0, "f"));
    small.tags.resize(1);
    const packtest::PackEntry bigModel = {"models/b/big.md3", zytest::FileBytes(big)};
    // The small model comes first by name, and also first in the packs where the two compete
    // without a player, so picking the first model found would fail. The big one wins both in
    // extent and in number of surfaces.
    const packtest::PackEntry smallModel = {"models/a/small.md3", zytest::FileBytes(small)};

    struct Case {
        const char* what;
        std::vector<packtest::PackEntry> entries;
        bool made;
        zyview::ThumbnailKind kind;
        const char* subject;
    };
    std::vector<packtest::PackEntry> all = player;
    all.insert(all.end(), {shot, bigModel, smallModel});
    // Indexes into the player list above: 0 is lower.md3 and 3 is animation.cfg. Reordering that
    // list changes which parts are missing here.
    std::vector<packtest::PackEntry> brokenPlayer = {player[0], player[3], shot};  // no upper or head
    const Case cases[] = {
        {"a player comes first", all, true, zyview::ThumbnailKind::Player, "models/players/box"},
        {"a level shot before a model",
         {smallModel, shot, bigModel},
         true,
         zyview::ThumbnailKind::LevelShot,
         "levelshots/arena.tga"},
        {"a player folder without all its parts is none", brokenPlayer, true, zyview::ThumbnailKind::LevelShot,
         "levelshots/arena.tga"},
        {"the largest model", {smallModel, bigModel}, true, zyview::ThumbnailKind::Model, "models/b/big.md3"},
        {"nothing to show", {{"scripts/a.shader", "a { }\n"}}, false, zyview::ThumbnailKind::Model, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes to this one path, so an answer remembered by file name from an earlier
        // case could show up as a wrong kind or subject.
        const fs::path pack = scratch_.path() / "test.pk3";
        ASSERT_TRUE(packtest::WritePack(pack, c.entries));
        zyview::Thumbnail t;
        zymd3::Findings findings;
        ASSERT_EQ(zyview::ThumbnailOfFile(pack.string(), 64, &t, findings), c.made)
            << (findings.empty() ? "" : findings.front().message);
        if (!c.made) {
            EXPECT_EQ(findings.back().code, "PACK");
            EXPECT_TRUE(t.rgba.empty());
            continue;
        }
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.subject, c.subject);
        EXPECT_EQ(std::max(t.width, t.height), 64);
        const Tally tally = Count(t);
        if (c.kind == zyview::ThumbnailKind::LevelShot) {
            // The shot whole, its shape kept, opaque.
            EXPECT_EQ(t.width, 64);
            // The shot is 8 by 4, so at 64 its height is 4 * 64 / 8 = 32. It is not cut to a
            // subject the way a model is.
            EXPECT_EQ(t.height, 32);
            EXPECT_EQ(tally.greenish, t.width * t.height);
        } else {
            EXPECT_GT(tally.transparent, 0);
            EXPECT_EQ(tally.magenta, 0);
        }
    }
}

TEST_F(ThumbnailDrawTest, RefusesWhatIsNoModelOrPackAndLeavesTheOutputAlone) {
    std::string gem = GemBytes();
    struct Case {
        const char* what;
        std::string bytes;
        const char* code;
    };
    // The code tells how far each file got. The first two start as a model does and fail on
    // loading; in the second every byte after the first four is 0xFF, so counts and offsets read
    // as -1. The third has a zip's first bytes but no archive behind them. Text is turned away by
    // its kind.
    const Case cases[] = {
        {"a model cut short", gem.substr(0, 200), "LOAD"},
        {"a model whose surfaces point past its end", gem.substr(0, 4) + std::string(gem.size() - 4, '\xFF'), "LOAD"},
        {"a pack that is no archive", std::string("PK\3\4") + std::string(100, 'x'), "PACK"},
        {"text", "not a model\n", "KIND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The extension says nothing about the content, so the outcome can only come from the
        // bytes.
        const fs::path file = scratch_.path() / "bad.file";
        WriteFile(file, c.bytes);
        zyview::Thumbnail t;
        t.width = -3;
        zymd3::Findings findings;
        EXPECT_FALSE(zyview::ThumbnailOfFile(file.string(), 64, &t, findings));
        fs::current_path(scratch_.path());
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(zymd3::FirstError(findings)->code, c.code) << zymd3::FirstError(findings)->message;
        EXPECT_EQ(t.width, -3);
    }
}

TEST_F(ThumbnailDrawTest, SubjectsAreThePlayersAndTheModelsWithTriangles) {
    std::string rows;
    for (int i = 0; i < 25; ++i) rows += "0 1 0 10\n";
    md3build::Model hand;  // a tag to hang a weapon on, nothing to draw
    hand.frames.push_back(md3build::Frame{});
    // The outer list is per frame and the inner one per tag: one frame holding one tag.
    hand.tags = {{md3build::Tag{"tag_weapon", {0, 0, 0}, {}}}};
    md3build::Model prop;
    prop.surfaces.push_back(md3build::MakeBox("prop", "textures/prop", {-1, -1, 0}, {1, 1, 2}));
    prop.frames.push_back(md3build::BoundsOfFrame(prop, 0, "f"));
    prop.tags.resize(1);
    const std::string dir = "models/players/box/";
    // A complete player is listed once by its folder, not by its parts or by lower_1.md3. The
    // folder "half" has only a lower part, so that file is listed as a plain model. The hand model
    // has no triangles and is left out.
    const std::vector<packtest::PackEntry> entries = {
        {dir + "lower.md3", zytest::FileBytes(zytest::PlayerPart(1, {"tag_torso"}, "l_legs", 2.0f, 0.0f))},
        {dir + "lower_1.md3", zytest::FileBytes(zytest::PlayerPart(1, {"tag_torso"}, "l_legs", 2.0f, 0.0f))},
        {dir + "upper.md3", zytest::FileBytes(zytest::PlayerPart(1, {"tag_head"}, "u_torso", 2.0f, 0.0f))},
        {dir + "head.md3", zytest::FileBytes(zytest::PlayerPart(1, {}, "h_head", 0.0f, 0.0f))},
        {dir + "animation.cfg", rows},
        {"models/players/half/lower.md3", zytest::FileBytes(prop)},
        {"models/weapons/gun/gun_hand.md3", zytest::FileBytes(hand)},
        {"models/weapons/gun/gun.md3", zytest::FileBytes(prop)},
    };
    EXPECT_TRUE(zyview::ThumbnailSubjects().empty()) << "no search path, no subjects";
    ASSERT_TRUE(packtest::WritePack(scratch_.path() / "game/pak0.pk3", entries));
    // The pack is written before its folder joins the search path, so it is already there to be
    // found. A result of 0 means success.
    ASSERT_EQ(vekFileIO_AddGameFolder((scratch_.path() / "game").c_str()), 0);
    // The vectors are compared element by element, so the order of the subjects is checked as well
    // as their names.
    const std::vector<std::string> expected = {"models/players/box", "models/players/half/lower.md3",
                                               "models/weapons/gun/gun.md3"};
    EXPECT_EQ(zyview::ThumbnailSubjects(), expected);
    for (const std::string& subject : expected) {
        zyview::Thumbnail t;
        zymd3::Findings findings;
        EXPECT_TRUE(zyview::ThumbnailOfGameName(subject, 32, &t, findings)) << subject;
        // A subject is either a model's file name or a player's folder, and the ".md3" in the name
        // tells which kind to expect.
        EXPECT_EQ(t.kind, subject.find(".md3") == std::string::npos ? zyview::ThumbnailKind::Player
                                                                    : zyview::ThumbnailKind::Model);
    }
    zyview::Thumbnail t;
    zymd3::Findings findings;
    EXPECT_FALSE(zyview::ThumbnailOfGameName("models/weapons/gun/gun_hand.md3", 32, &t, findings));
    // The two refusals differ: the hand model is found but has nothing to draw, which gives DRAW,
    // while a player folder that does not exist gives LOAD.
    EXPECT_EQ(findings.back().code, "DRAW");
    EXPECT_FALSE(zyview::ThumbnailOfGameName("models/players/nobody", 32, &t, findings));
    EXPECT_EQ(findings.back().code, "LOAD");
}

}  // namespace
