// The command-line tool's pictures: `zymodel render` run as a program on the
// built-in sample (a figure with a prop to hang on its weapon tag), with an
// attachment, a sheet of frames and a level-of-detail set under a folder whose
// path holds a '.'.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "libtest.h"
#include "md3builder.h"
#include "sample.h"
#include "zysh.h"

namespace fs = std::filesystem;

namespace {

// The program under test comes from the build tree that ZYMODEL_BINARY_DIR names, so the tests
// exercise the binary of the same build, as a separate process.
const std::string kTool = std::string(ZYMODEL_BINARY_DIR) + "/bin/zymodel";

struct ToolRun {
    // -1 means the command did not exit normally. Exit codes lie in 0..255, so it cannot be
    // mistaken for one.
    int status = -1;
    std::string err;
};

// Wraps text in single quotes for the POSIX shell, where nothing inside them is special except the
// quote itself. That one closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the tool through the shell in cwd, waits for it and returns its exit code with what it
// wrote to stderr. args is pasted in as it stands so that it can carry several options, which
// means callers must put each path in it through Quote. stderr_txt is overwritten by the next run
// in the same folder.
ToolRun RunTool(const fs::path& cwd, const std::string& args) {
    const fs::path err = cwd / "stderr_txt";
    const std::string command =
        "cd " + Quote(cwd.string()) + " && " + Quote(kTool) + " " + args + " >/dev/null 2>" + Quote(err.string());
    const int raw = std::system(command.c_str());
    ToolRun r;
    // std::system returns a wait status, not the exit code, so it has to be decoded. A tool killed
    // by a signal shows up as -1 or as the shell's own code above 128, never as the plain 1 that
    // the tests expect of a refused request.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err);
    std::ostringstream text;
    // If the tool wrote nothing, this insertion sets the failbit of text, but str() still returns
    // an empty string.
    text << in.rdbuf();
    r.err = text.str();
    return r;
}

struct Picture {
    int width = 0, height = 0;
    // Four bytes a pixel, rows from the top without padding: pixel (x, y) starts at (y * width +
    // x) * 4.
    std::vector<uint8_t> rgba;
    // Pixels unlike the top-left one (the background).
    int Covered(int x0 = 0, int x1 = -1) const {
        // x1 is exclusive and a negative value means the right edge, so Covered(0, 120) counts
        // columns 0 to 119. The background is still taken from the whole picture's first pixel
        // when x0 is greater than 0, and only red, green and blue are compared, not alpha.
        if (x1 < 0) x1 = width;
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x) n += std::memcmp(&rgba[(y * width + x) * 4], &rgba[0], 3) != 0;
        return n;
    }
    // Counts distinct colours by packing each pixel's red, green and blue into one number, 0x12,
    // 0x34, 0x56 giving 0x563412. Alpha is left out, so pixels that differ only in it count as one
    // colour.
    int Colours() const {
        std::set<uint32_t> seen;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            seen.insert(rgba[i] | rgba[i + 1] << 8 | static_cast<uint32_t>(rgba[i + 2]) << 16);
        return static_cast<int>(seen.size());
    }
};

// Decodes a PNG into out and returns false if it cannot be read, leaving out->rgba as it was. The
// final argument 4 asks for RGBA whatever the file stores; a file without alpha then reads as 255
// throughout, which the opacity tests rely on.
bool ReadPNG(const fs::path& path, Picture* out) {
    int channels = 0;
    unsigned char* data = stbi_load(path.string().c_str(), &out->width, &out->height, &channels, 4);
    if (!data) return false;
    // The cast comes first so that the whole product is computed in size_t. The pixels are copied
    // because the stb buffer is released on the next line.
    out->rgba.assign(data, data + static_cast<size_t>(out->width) * out->height * 4);
    stbi_image_free(data);
    return true;
}

// googletest builds a new fixture object for each test, so each one writes its own sample, and
// models or images a test adds below root_ are not seen by the others. Outputs go directly into
// dir_, outside the content root.
class ToolRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool draws through OpenGL; so does this probe.
        if (zysh_CreateTarget(1, 1) < 0) GTEST_SKIP() << "no OpenGL render target can be made here: no pictures";
        // The target was only a probe. The tool runs in its own process and has to make its own.
        zysh_DestroyTarget();
        // The content root sits below a folder whose name holds a '.', the
        // trap of the loader's ".md3" rule that the tool works around.
        root_ = dir_.path() / ".hidden" / "content";
        // WriteSample reports failure as a non-empty text. The fatal assertion after it keeps the
        // test body from running without a sample.
        const std::string error = md3build::WriteSample(root_.string());
        ASSERT_TRUE(error.empty()) << error;
        // Both paths carry no ".md3", so the tool has to find the files from bare names, below a
        // folder with a '.' in its name.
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
    // The second run writes to another file, so the comparison below cannot simply read the first
    // picture again.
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
    EXPECT_EQ(sheet.width, 240);
    EXPECT_EQ(sheet.height, 160);
    // Both cells hold a figure, in different poses.
    const int left = sheet.Covered(0, 120), right = sheet.Covered(120, 240);
    EXPECT_GT(left, 120 * 160 / 20);
    EXPECT_GT(right, 120 * 160 / 20);
    int differing = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 120; ++x)
            differing += std::memcmp(&sheet.rgba[(y * 240 + x) * 4], &sheet.rgba[(y * 240 + x + 120) * 4], 3) != 0;
    EXPECT_GT(differing, 50);
}

TEST_F(ToolRenderTest, LevelOfDetailUnderADottedPath) {
    const fs::path out = dir_.path() / "lod.png";
    // Here the path given to render is the content root itself, and --lod with --folder selects
    // the model below it; the other drawing tests name a model file.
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
    // Each request has one thing wrong with it. In the second, 0x10 is a width of 0 and a height
    // of 10, not a hexadecimal number.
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
        // The status must be exactly 1, so a crash or a shell that cannot find the program does
        // not pass for an orderly refusal.
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // All the cases name the same output, so one check after the loop shows that none of them left
    // a file behind.
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
