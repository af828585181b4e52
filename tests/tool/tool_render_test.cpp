// The command-line tool's pictures: `zymodel render` run as a program on the
// built-in sample (a figure with a prop to hang on its weapon tag), with an
// attachment, a sheet of frames and a level-of-detail set under a folder whose
// path holds a '.'.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "drawtest.h"
#include "gl_required.h"
#include "libtest.h"
#include "md3builder.h"
#include "sample.h"
#include "zyFileIO.h"
#include "zysh.h"

namespace fs = std::filesystem;

namespace {

// The tests run the built program, taken from the build directory's bin folder, so it must be
// built before any test here can pass.
const std::string kTool = std::string(ZYMODEL_BINARY_DIR) + "/bin/zymodel";

// What one run leaves behind: the exit code, or -1 if there was none, and the text of standard
// error. Standard output is thrown away by RunTool.
struct ToolRun {
    int status = -1;
    std::string err;
};

// Makes one shell word of any text. Inside single quotes the shell expands nothing, and a quote
// within the text closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the tool through the shell and waits for it. The arguments go in as they stand, so that a
// caller can pass several; each path among them must go through Quote first.
ToolRun RunTool(const fs::path& cwd, const std::string& args) {
    const fs::path err = cwd / "stderr_txt";
    // The redirections belong to the tool and take effect after the cd, so cwd has to be absolute:
    // a relative one would be looked up a second time from within itself. Each run overwrites the
    // error text of the one before.
    const std::string command =
        "cd " + Quote(cwd.string()) + " && " + Quote(kTool) + " " + args + " >/dev/null 2>" + Quote(err.string());
    const int raw = std::system(command.c_str());
    ToolRun r;
    // system() gives a wait status, not an exit code, so the code has to be unpacked. -1 lies
    // outside the range 0 to 255 and cannot be mistaken for one.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err);
    std::ostringstream text;
    text << in.rdbuf();
    r.err = text.str();
    return r;
}

// A decoded image, four bytes to a pixel, rows from the top down: pixel (x, y) starts at byte (y *
// width + x) * 4.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // Pixels unlike the top-left one (the background).
    int Covered(int x0 = 0, int x1 = -1) const {
        // The columns run from x0 up to but not including x1, and a negative x1 stands for the
        // full width. The reference is pixel (0, 0) of the whole picture even when x0 is not 0, so
        // a sheet's right cell is measured against the left cell's corner.
        if (x1 < 0) x1 = width;
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x) n += std::memcmp(&rgba[(y * width + x) * 4], &rgba[0], 3) != 0;
        return n;
    }
    // Counts distinct colours by packing red, green and blue into one number, so 10 20 30 (hex)
    // becomes 0x302010. Alpha is left out: two pixels that differ in alpha alone count as one
    // colour.
    int Colours() const {
        std::set<uint32_t> seen;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            seen.insert(rgba[i] | rgba[i + 1] << 8 | static_cast<uint32_t>(rgba[i + 2]) << 16);
        return static_cast<int>(seen.size());
    }
};

// Asks for four channels whatever the file holds; a PNG without alpha comes back with 255 in each
// fourth byte. The pixels are copied, so the decoder's buffer can be freed before returning.
bool ReadPNG(const fs::path& path, Picture* out) {
    int channels = 0;
    unsigned char* data = stbi_load(path.string().c_str(), &out->width, &out->height, &channels, 4);
    if (!data) return false;
    out->rgba.assign(data, data + static_cast<size_t>(out->width) * out->height * 4);
    stbi_image_free(data);
    return true;
}

// Each test gets a fresh fixture, and with it a temporary folder and a newly written sample of its
// own, so files added below root_ by one test are not seen by another.
class ToolRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool draws through OpenGL; so does this probe.
        ZYTEST_NEED_GL(zysh_CreateTarget(1, 1) >= 0);
        // The target served only to find out whether drawing works here. The tool runs as a
        // separate process and shares nothing with it.
        zysh_DestroyTarget();
        // The content root sits below a folder whose name holds a '.', the
        // trap of the loader's ".md3" rule that the tool works around.
        root_ = dir_.path() / ".hidden" / "content";
        // The result is an error text, empty on success. A fatal failure in SetUp keeps the test
        // body from running on a missing sample.
        const std::string error = md3build::WriteSample(root_.string());
        ASSERT_TRUE(error.empty()) << error;
        // Both paths are given without the .md3 extension.
        sample_ = (root_ / md3build::kSampleFolder / "sample").string();
        prop_ = (root_ / md3build::kSampleFolder / "prop").string();
    }
    zytest::TempDir dir_;
    fs::path root_;
    std::string sample_, prop_;
};

TEST_F(ToolRenderTest, DrawsTheSampleWithItsAttachment) {
    const fs::path out = dir_.path() / "sample.png";
    const std::string args = "render " + Quote(sample_) + " -o " + Quote(out.string()) +
                             " --size 200x150 --frame 3 --skins --attach tag_weapon=" + Quote(prop_) + " --show-tags";
    ToolRun r = RunTool(dir_.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    Picture picture;
    ASSERT_TRUE(ReadPNG(out, &picture));
    // The picture has the size asked for, and at least a tenth of its 30000 pixels, 3000, must
    // differ from the background.
    EXPECT_EQ(picture.width, 200);
    EXPECT_EQ(picture.height, 150);
    // A figure fills a good part of the frame it was framed in, textured and
    // lit: many colours, not a blank.
    EXPECT_GT(picture.Covered(), 200 * 150 / 10);
    EXPECT_LT(picture.Covered(), 200 * 150);
    EXPECT_GT(picture.Colours(), 20);

    // The animation is frozen at the frame asked for: the same command gives
    // the same picture; the prop adds to it.
    const fs::path again = dir_.path() / "again.png";
    // The arguments match the first run except for the output file, so the two pictures can be
    // compared byte for byte, alpha included.
    ASSERT_EQ(RunTool(dir_.path(), "render " + Quote(sample_) + " -o " + Quote(again.string()) +
                                       " --size 200x150 --frame 3 --skins --attach tag_weapon=" + Quote(prop_) +
                                       " --show-tags")
                  .status,
              0);
    Picture second;
    ASSERT_TRUE(ReadPNG(again, &second));
    EXPECT_TRUE(second.rgba == picture.rgba);
}

TEST_F(ToolRenderTest, SheetsSpreadFramesOverTheAnimation) {
    const fs::path out = dir_.path() / "sheet.png";
    ToolRun r = RunTool(
        dir_.path(), "render " + Quote(sample_) + " -o " + Quote(out.string()) + " --size 120x160 --sheet 2x1 --skins");
    ASSERT_EQ(r.status, 0) << r.err;
    Picture sheet;
    ASSERT_TRUE(ReadPNG(out, &sheet));
    // --size is the size of one cell, not of the sheet: two columns of 120 by one row of 160 make
    // 240x160.
    EXPECT_EQ(sheet.width, 240);
    EXPECT_EQ(sheet.height, 160);
    // Both cells hold a figure, in different poses.
    const int left = sheet.Covered(0, 120), right = sheet.Covered(120, 240);
    // A twentieth of a cell's 19200 pixels, 960, is asked of each half.
    EXPECT_GT(left, 120 * 160 / 20);
    EXPECT_GT(right, 120 * 160 / 20);
    int differing = 0;
    // Compares each pixel of the left cell with the one at the same place in the right cell, 120
    // columns on. Rows are 240 pixels long, since both cells share them.
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 120; ++x)
            differing += std::memcmp(&sheet.rgba[(y * 240 + x) * 4], &sheet.rgba[(y * 240 + x + 120) * 4], 3) != 0;
    EXPECT_GT(differing, 50);
    // Each cell names its frame in white letters at its top left.
    for (int cell = 0; cell < 2; ++cell) {
        // Looks for pure white in the top 12 rows and the first 40 columns of the cell; the second
        // cell's area starts at column 120.
        int white = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = cell * 120; x < cell * 120 + 40; ++x)
                white += std::memcmp(&sheet.rgba[(y * 240 + x) * 4], "\xff\xff\xff", 3) == 0;
        EXPECT_GT(white, 10) << "cell " << cell;
    }
}

TEST_F(ToolRenderTest, LevelOfDetailUnderADottedPath) {
    const fs::path out = dir_.path() / "lod.png";
    // Here the file argument is the content root, and --lod with --folder picks the model below
    // it. The root's own path includes the folder .hidden, which puts the dot in front of the
    // model's name.
    ToolRun r = RunTool(dir_.path(), "render " + Quote(root_.string()) + " -o " + Quote(out.string()) +
                                         " --size 100x100 --lod sample --folder sample --level 3 --skins");
    ASSERT_EQ(r.status, 0) << r.err;
    Picture picture;
    ASSERT_TRUE(ReadPNG(out, &picture));
    EXPECT_GT(picture.Covered(), 100 * 100 / 10);
}

TEST_F(ToolRenderTest, BadRequestsFailWithAMessage) {
    const fs::path out = dir_.path() / "never.png";
    struct Case {
        std::string args;
        std::string message;
    };
    // Each request is well formed on the command line or fails on a value, and ends with status 1.
    // A size is width x height, so 0x10 asks for a picture of no width.
    const Case cases[] = {
        {"render " + Quote((root_ / "nothing").string()) + " -o " + Quote(out.string()), "nothing: no such file"},
        {"render " + Quote(sample_) + " -o " + Quote(out.string()) + " --size 0x10", "--size"},
        {"render " + Quote(sample_) + " -o " + Quote(out.string()) + " --attach tag_none=" + Quote(prop_),
         "no model has the tag tag_none"},
        {"render " + Quote(root_.string()) + " -o " + Quote(out.string()) + " --lod absent --folder sample",
         "cannot load the level-of-detail model"},
        {"render -o " + Quote(out.string()) + " --player " + Quote(root_.string()), "cannot load"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool(dir_.path(), c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // One look after the loop covers all the cases, since they share the same output path.
    EXPECT_FALSE(fs::exists(out));
}

// An option that does not apply to what is drawn is refused as a usage
// fault, naming what does apply, before anything is loaded or written: it
// was once ignored, and the picture showed another pose than asked.
TEST_F(ToolRenderTest, OptionsThatDoNotApplyAreRefused) {
    const fs::path out = dir_.path() / "never.png";
    // The pieces begin with a space because each case is appended directly to the word render.
    const std::string o = " -o " + Quote(out.string());
    const std::string player = o + " --player " + Quote(root_.string());
    const std::string lod = " " + Quote(root_.string()) + o + " --lod sample --folder sample";
    struct Case {
        std::string args;
        std::string message;
    };
    // The messages are matched as parts of the error text, so a case may give just the start of a
    // sentence. The --player folder used here fails to load in BadRequestsFailWithAMessage with
    // status 1; getting status 2 for it shows that the options are checked first.
    const Case cases[] = {
        {player + " --frame 3",
         "--frame applies to a single model or a level of detail (--lod); a player is posed by --legs, --torso and "
         "--time"},
        // Given with its default value is given all the same.
        {player + " --frame 0", "--frame applies to"},
        {player + " --attach tag_weapon=" + Quote(prop_), "--attach applies to a single model"},
        {player + " --skins", "--skins applies to"},
        {" " + Quote(sample_) + player, "FILE applies to"},
        {" " + Quote(sample_) + o + " --legs LEGS_RUN",
         "--legs applies to a player (--player); a single model is posed by --frame"},
        {" " + Quote(sample_) + o + " --torso TORSO_GESTURE", "--torso applies to a player"},
        {" " + Quote(sample_) + o + " --time 1", "--time applies to a player"},
        {" " + Quote(sample_) + o + " --level 2", "--level applies to a player (--player) or a level of detail"},
        {" " + Quote(sample_) + o + " --folder sample", "--folder applies to a level of detail"},
        {lod + " --time 0.5", "--time applies to a player (--player); a level of detail is chosen by"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool(dir_.path(), "render" + c.args);
        // Status 2 marks a usage fault, as against status 1 for a request that was understood but
        // could not be met.
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(out));
    // What does apply still draws.
    EXPECT_EQ(RunTool(dir_.path(), "render" + lod + " --level 3 --frame 1").status, 0);
}

// An uncompressed 32-bit TGA of side x side: the left half see-through
// green, the right half opaque red.
std::vector<uint8_t> HalfClearTga(int side) {
    // The TGA header is 18 bytes. Those left at zero mean no identification text, no colour map
    // and an origin at 0, so the pixels follow directly.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    // Width and height are 16-bit, low byte first. Just the low bytes are set, which limits side
    // to 255.
    bytes[12] = static_cast<uint8_t>(side);
    bytes[14] = static_cast<uint8_t>(side);
    bytes[16] = 32;
    // Eight bits of alpha per pixel, and rows stored from the top down.
    bytes[17] = 0x28;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool left = x < side / 2;
            // TGA stores blue, green, red, alpha. With a side of 16, columns 0 to 7 get 00 FF 00
            // 00 and columns 8 to 15 get 00 00 FF FF.
            const uint8_t bgra[4] = {0, static_cast<uint8_t>(left ? 0xFF : 0), static_cast<uint8_t>(left ? 0 : 0xFF),
                                     static_cast<uint8_t>(left ? 0 : 0xFF)};
            bytes.insert(bytes.end(), bgra, bgra + 4);
        }
    return bytes;
}

// A box model below root/models/t/ whose meshes use the given shaders.
std::string WriteBoxModel(const fs::path& root, const std::string& name, const std::vector<std::string>& shaders) {
    md3build::Model m;
    m.name = name;
    float x = 0;
    for (const std::string& shader : shaders) {
        // The number in the name is the count of meshes so far, so they are mesh0, mesh1 and on,
        // in the order of the shaders. The test of missing images relies on these names.
        m.surfaces.push_back(
            md3build::MakeBox("mesh" + std::to_string(m.surfaces.size()), shader, {x, -1, 0}, {x + 2, 1, 2}));
        x += 3;
    }
    // The bounds are worked out from the meshes, so the frame has to be added after them.
    m.frames.push_back(md3build::BoundsOfFrame(m, 0, "frame"));
    const fs::path path = root / "models" / "t" / (name + ".md3");
    fs::create_directories(path.parent_path());
    // A fatal ASSERT needs a function that returns nothing; here a failed write is recorded and
    // the path is returned all the same.
    EXPECT_TRUE(md3build::WriteFile(m, path.string()));
    return path.string();
}

TEST_F(ToolRenderTest, PicturesAreOpaqueUnlessAskedToBeTransparent) {
    const std::string model = WriteBoxModel(root_, "halfbox", {"models/t/half"});
    const std::vector<uint8_t> tga = HalfClearTga(16);
    // The stream is a temporary, closed at the end of this statement, so the image is fully on
    // disk before the tool reads it.
    std::ofstream(root_ / "models" / "t" / "half.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(tga.data()), static_cast<std::streamsize>(tga.size()));
    struct Case {
        std::string options;
        int cornerAlpha;
        std::array<int, 3> corner;  // -1: any
    };
    // The first case pins the background used when none is given. A background is written as hex
    // pairs in the order red, green, blue: 102030 gives 0x10, 0x20, 0x30. With --transparent the
    // corner's colour is left open and just its alpha is checked.
    const Case cases[] = {
        {"", 255, {0x39, 0x41, 0x4A}},
        {"--background 102030", 255, {0x10, 0x20, 0x30}},
        {"--transparent", 0, {-1, -1, -1}},
        {"--transparent --samples 1", 0, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        const fs::path out = dir_.path() / "half.png";
        ToolRun r = RunTool(dir_.path(),
                            "render " + Quote(model) + " -o " + Quote(out.string()) + " --size 80x60 " + c.options);
        ASSERT_EQ(r.status, 0) << c.options << "\n" << r.err;
        Picture p;
        ASSERT_TRUE(ReadPNG(out, &p));
        // Byte 3 is the alpha of the top-left pixel, which the box must leave uncovered.
        EXPECT_EQ(p.rgba[3], c.cornerAlpha) << c.options;
        for (int k = 0; k < 3; ++k)
            if (c.corner[k] >= 0) {
                EXPECT_EQ(p.rgba[k], c.corner[k]) << c.options;
            }
        // The box is drawn, and wherever it is, it is opaque: its texture's
        // mask makes no hole. Only edges may be partly covered.
        int opaque = 0, partial = 0;
        // Steps over the alpha bytes, with the pixel's colour starting three bytes earlier. Alpha
        // of 255 alone does not prove the box was drawn, as an opaque background has it too, so
        // the colour must also differ from the corner.
        for (size_t i = 3; i < p.rgba.size(); i += 4) {
            opaque += p.rgba[i] == 255 && std::memcmp(&p.rgba[i - 3], &p.rgba[0], 3) != 0;
            partial += p.rgba[i] != 255 && p.rgba[i] != 0;
        }
        // At least a tenth of the 4800 pixels, 480, must belong to the box. On a transparent
        // background, fewer than a quarter of the opaque count may be partly covered: with 480
        // opaque pixels, at most 119.
        EXPECT_GT(opaque, 80 * 60 / 10) << c.options;
        if (c.cornerAlpha == 255) {
            EXPECT_EQ(partial, 0) << c.options;
        }
        EXPECT_LT(partial, opaque / 4) << c.options;
    }
}

TEST_F(ToolRenderTest, MissingImagesAreWarnedOnceAndStrictFails) {
    // Two meshes share one missing image; a third mesh's image exists.
    const std::string model = WriteBoxModel(root_, "gone", {"models/t/absent", "models/t/absent.tga", "models/t/here"});
    const std::vector<uint8_t> tga = HalfClearTga(4);
    std::ofstream(root_ / "models" / "t" / "here.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(tga.data()), static_cast<std::streamsize>(tga.size()));
    const fs::path out = dir_.path() / "gone.png";
    ToolRun r = RunTool(dir_.path(), "render " + Quote(model) + " -o " + Quote(out.string()) + " --size 40x40");
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole error text is compared, so a second warning for mesh1, or one for the image that
    // exists, would fail here as well.
    EXPECT_EQ(r.err, "zymodel: warning: image models/t/absent not found for mesh mesh0 (shader models/t/absent)\n");
    EXPECT_TRUE(fs::exists(out));

    // With --strict the same missing image turns the run into a failure, and the error text must
    // name both the image's mesh and the option behind it.
    r = RunTool(dir_.path(), "render " + Quote(model) + " -o " + Quote(out.string()) + " --size 40x40 --strict");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not found for mesh mesh0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--strict"), std::string::npos) << r.err;
}

TEST_F(ToolRenderTest, AnEmptyPictureIsAnErrorUnlessAllowed) {
    md3build::Model tags;
    tags.name = "tagsonly";
    // One frame and one tag but no meshes: a model that can be loaded and has nothing to draw.
    tags.frames.push_back(md3build::Frame{});
    tags.tags.push_back({md3build::Tag{"tag_weapon", {0, 0, 1}, {}}});
    const fs::path model = root_ / "models" / "t" / "tagsonly.md3";
    fs::create_directories(model.parent_path());
    ASSERT_TRUE(md3build::WriteFile(tags, model.string()));
    const fs::path out = dir_.path() / "empty.png";
    ToolRun r = RunTool(dir_.path(), "render " + Quote(model.string()) + " -o " + Quote(out.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nothing was drawn"), std::string::npos) << r.err;
    // This has to be checked before the second run, which writes to the same path.
    EXPECT_FALSE(fs::exists(out));
    r = RunTool(dir_.path(), "render " + Quote(model.string()) + " -o " + Quote(out.string()) + " --allow-empty");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(ToolRenderTest, AFixedDistanceShowsAnEditsScale) {
    const std::string model = WriteBoxModel(root_, "plain", {"models/t/grey"});
    const fs::path big = root_ / "models" / "t" / "big.md3";
    // The enlarged model goes to a file of its own, leaving the original to compare with.
    ToolRun r = RunTool(dir_.path(), "edit " + Quote(model) + " -o " + Quote(big.string()) + " --scale 2");
    ASSERT_EQ(r.status, 0) << r.err;
    // Renders a file to a 64x64 picture and returns how many pixels it covers. The output file is
    // overwritten on each call, so the count is taken before the next one. The checks inside are
    // not fatal because the lambda returns a value.
    auto covered = [&](const std::string& file, const std::string& options) {
        const fs::path out = dir_.path() / "scale.png";
        ToolRun run = RunTool(dir_.path(), "render " + Quote(file) + " -o " + Quote(out.string()) +
                                               " --size 64x64 --samples 1 " + options);
        EXPECT_EQ(run.status, 0) << run.err;
        Picture p;
        EXPECT_TRUE(ReadPNG(out, &p));
        return p.Covered();
    };
    // Framed on itself, a box looks the same at any scale; at one distance
    // the scaled box covers about four times the pixels.
    EXPECT_NEAR(covered(big.string(), ""), covered(model, ""), 64 * 64 / 50);
    // Twice the size at one distance doubles both width and height on screen, hence four times the
    // area. The limits of three and five times leave room for perspective and for edges: 100
    // pixels for the small box allow 301 to 499 for the large one.
    const int small = covered(model, "--distance 30"), large = covered(big.string(), "--distance 30");
    // A floor on the small count, so that the ratio does not rest on a handful of pixels.
    EXPECT_GT(small, 20);
    EXPECT_GT(large, small * 3);
    EXPECT_LT(large, small * 5);
}

// The chunks of a PNG file: type and data, the CRC checked on the way.
struct PngChunk {
    std::string type;
    std::string data;
};
// Reads four bytes, highest first: 00 00 00 40 gives 64. The caller must make sure that four bytes
// are there.
uint32_t BigEndian(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // Without the cast, a byte of 0x80 or more could be sign-extended and fill the upper bits with
    // ones.
    for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(bytes[at + k]);
    return v;
}
// Walks the file chunk by chunk and stops at the first one that does not fit. A file cut short
// gives a shorter list, which the caller notices when the last chunk is not IEND.
std::vector<PngChunk> ReadChunks(const std::string& file) {
    std::vector<PngChunk> chunks;
    // The first 8 bytes are the PNG signature.
    size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, four each.
    while (at + 12 <= file.size()) {
        const uint32_t length = BigEndian(file, at);
        // The loop condition guarantees that this subtraction does not go below zero.
        if (length > file.size() - at - 12) break;
        uint32_t crc = 0xFFFFFFFFu;
        // The CRC covers the type and the data but not the length, so it starts four bytes into
        // the chunk.
        for (size_t i = at + 4; i < at + 8 + length; ++i) {
            crc ^= static_cast<uint8_t>(file[i]);
            // One bit per step, lowest first. 0u - (crc & 1u) is all ones if the low bit is set
            // and zero otherwise, so the polynomial is applied just when needed, without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        EXPECT_EQ(crc ^ 0xFFFFFFFFu, BigEndian(file, at + 8 + length)) << file.substr(at + 4, 4);
        chunks.push_back({file.substr(at + 4, 4), file.substr(at + 8, length)});
        // An IHDR with 13 bytes of data at offset 8 puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    return chunks;
}
// The reverse of ReadChunks: builds a chunk with its length in front and its CRC behind. Empty
// data is valid and gives a length of zero, as IEND needs.
std::string Chunk(const std::string& type, const std::string& data) {
    std::string out;
    // Each cast keeps the lowest byte of the shifted size, so 64 is written as 00 00 00 40.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(data.size() >> shift);
    std::string body = type + data;
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : body) {
        crc ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    out += body;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift);
    return out;
}

TEST_F(ToolRenderTest, AnimationsHoldTheSheetsFramesInOrder) {
    const fs::path out = dir_.path() / "sample.apng";
    // The sheet's three cells become three frames here, so the picture stays 64 pixels wide
    // instead of 192.
    ToolRun r = RunTool(dir_.path(), "render " + Quote(sample_) + " -o " + Quote(out.string()) +
                                         " --size 64x48 --sheet 3x1 --skins --samples 1");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const std::vector<PngChunk> chunks = ReadChunks(file);
    // IHDR, acTL, some image data and IEND are the least there can be; the lines below index into
    // the list on the strength of this.
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(BigEndian(chunks[0].data, 0), 64u);
    EXPECT_EQ(BigEndian(chunks[0].data, 4), 48u);
    ASSERT_EQ(chunks[1].type, "acTL");
    EXPECT_EQ(BigEndian(chunks[1].data, 0), 3u);  // frames
    EXPECT_EQ(chunks.back().type, "IEND");
    // Sequence numbers run on over fcTL and fdAT; each frame after the first
    // is a PNG of its own once its fdAT data (after the number) are IDAT.
    uint32_t sequence = 0;
    std::vector<std::string> frames;
    // Gathers the image data of each frame. With one data chunk per frame the numbers run: fcTL 0,
    // IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4. IDAT carries no number and belongs to the first frame.
    for (const PngChunk& c : chunks) {
        if (c.type == "fcTL") {
            EXPECT_EQ(BigEndian(c.data, 0), sequence++);
            EXPECT_EQ(BigEndian(c.data, 4), 64u);
            // An fcTL opens a new frame, and the data chunks after it are added to that one, so it
            // has to come before them.
            frames.emplace_back();
        } else if (c.type == "fdAT") {
            EXPECT_EQ(BigEndian(c.data, 0), sequence++);
            frames.back() += Chunk("IDAT", c.data.substr(4));
        } else if (c.type == "IDAT") {
            frames.back() += Chunk("IDAT", c.data);
        }
    }
    ASSERT_EQ(frames.size(), 3u);
    std::vector<std::vector<uint8_t>> pixels;
    for (const std::string& idat : frames) {
        // The file's own IHDR is reused for each frame, which fits because a frame is as large as
        // the whole picture.
        const std::string png = file.substr(0, 8) + Chunk("IHDR", chunks[0].data) + idat + Chunk("IEND", "");
        int w = 0, h = 0, channels = 0;
        unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                    static_cast<int>(png.size()), &w, &h, &channels, 4);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(w, 64);
        pixels.emplace_back(data, data + 64 * 48 * 4);
        stbi_image_free(data);
    }
    // One camera for the whole animation, the figure in different poses.
    EXPECT_NE(pixels[0], pixels[1]);
    EXPECT_NE(pixels[1], pixels[2]);
}

// Every corpus model (players with all three parts assembled) renders with no
// transparent pixel, and each image warned about is truly absent from the
// corpus.
TEST_F(ToolRenderTest, CorpusPicturesAreOpaqueAndWarnOnlyOfAbsentImages) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << zytest::CorpusDescription();
    std::vector<std::string> runs;
    for (const std::string& player : zytest::CorpusPlayers()) runs.push_back("--player " + Quote(player));
    // Models below a players folder are left out here, since --player already draws their parts
    // assembled. A model may hold nothing but tags, hence --allow-empty.
    for (const std::string& model : zytest::CorpusModels())
        if (model.find("/players/") == std::string::npos) runs.push_back(Quote(model) + " --skins --allow-empty");
    ASSERT_FALSE(runs.empty());
    // Sorting gives the same order on each run, whatever order the files were listed in.
    std::sort(runs.begin(), runs.end());
    // Looks an image up under each of the three extensions. Any answer other than not found counts
    // as present, so a file that exists but gives some other error does not excuse the warning.
    auto absent = [&](const std::string& image) {
        for (const char* extension : {".tga", ".jpg", ".png"})
            if (vekFileIO_FindFile((image + extension).c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND)
                return false;
        return true;
    };
    int warned = 0;
    for (const std::string& run : runs) {
        const fs::path out = dir_.path() / "corpus.png";
        ToolRun r = RunTool(dir_.path(), "render " + zytest::CorpusGameArgs() + " " + run + " -o " +
                                             Quote(out.string()) + " --size 64x64");
        ASSERT_EQ(r.status, 0) << run << "\n" << r.err;
        Picture p;
        ASSERT_TRUE(ReadPNG(out, &p)) << run;
        int transparent = 0;
        for (size_t i = 3; i < p.rgba.size(); i += 4) transparent += p.rgba[i] != 255;
        EXPECT_EQ(transparent, 0) << run;
        std::istringstream lines(r.err);
        std::string line;
        const std::string prefix = "zymodel: warning: image ";
        while (std::getline(lines, line)) {
            if (line.rfind(prefix, 0) != 0) continue;
            // Cuts the name out between the prefix and " not found". The position found counts
            // from the start of the line, so the prefix length is taken off to get the length of
            // the name.
            const std::string image = line.substr(prefix.size(), line.find(" not found") - prefix.size());
            EXPECT_TRUE(absent(image)) << run << ": " << line;
            ++warned;
        }
    }
    // Without this, a change in the warning's wording would match no line and the check on absent
    // images would pass without having looked at any.
    EXPECT_GT(warned, 0);  // the packs do lack a few images
}

}  // namespace
