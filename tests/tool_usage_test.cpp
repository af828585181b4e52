// The tool as a new user meets it: help that shows each subcommand's usage
// and teaches its operations, commands and boxes, and pictures written in the
// format their name asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"
#include "tool_run.h"
#include "zysh.h"

using zytest::Quote;
using zytest::ToolRun;
namespace fs = std::filesystem;

namespace {

// Runs the command-line tool on a small generated model and checks what a user gets back: help
// text, picture files, exit statuses and error messages. The fixture writes the model into a
// temporary folder before each test, and the tests run the tool there through Run, then look at
// its captured output or at the files left in that folder. Tests that draw first probe for an
// OpenGL render target and skip themselves when none can be made.
class ToolUsageTest : public ::testing::Test {
protected:
    void SetUp() override { dir_.Write("models/box/box.md3", md3build::Build(zytest::AnimatedBoxes())); }
    // The tests rely on relative names resolving in the temporary folder: "-o a.png" is read back
    // as dir_.path() / "a.png".
    ToolRun Run(const std::string& args) { return zytest::RunToolIn(dir_.path(), dir_.path(), args); }
    zytest::TempDir dir_;
};

// Whether `text` has a line that starts (after blanks) with `start`.
bool HasLine(const std::string& text, const std::string& start) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, start.size(), start) == 0) return true;
        // When the last line has no newline, end is text.size(), so this steps past it and ends
        // the loop.
        at = end + 1;
    }
    return false;
}

TEST_F(ToolUsageTest, HelpShowsUsageAndOneLinePerOperationCommandAndBox) {
    const ToolRun edit = Run("edit --help");
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_TRUE(HasLine(edit.out, "Usage: zymodel edit FILE [-o OUT.md3]")) << edit.out;
    for (const char* operation : {"--recompute-normals", "--transform \"16 NUMBERS\"", "--translate X,Y,Z",
                                  "--scale S | SX,SY,SZ", "--rotate YAW,PITCH,ROLL", "--keep-frames LIST",
                                  "--resample FIRST:COUNT:NEW", "--optimize", "--force", "--no-backup"})
        EXPECT_TRUE(HasLine(edit.out, operation)) << operation << "\n" << edit.out;
    // Searched for anywhere in the text, since these phrases need not begin a line.
    EXPECT_NE(edit.out.find("degrees"), std::string::npos);
    EXPECT_NE(edit.out.find("row by row"), std::string::npos);

    const ToolRun console = Run("console --help");
    ASSERT_EQ(console.status, 0) << console.err;
    // The same help asked for as a console command on a loaded model; both outputs must list each
    // name below.
    const ToolRun inline_help = Run("console models/box/box.md3 help");
    ASSERT_EQ(inline_help.status, 0) << inline_help.err;
    for (const char* name : {"ShowDummies N", "ShowNormals N [LEN]", "LerpDelay [N]", "BonusAnim N", "ReloadModels",
                             "qm_sceleton", "qm_cleanhier"}) {
        EXPECT_TRUE(HasLine(console.out, name)) << name << "\n" << console.out;
        EXPECT_TRUE(HasLine(inline_help.out, name)) << name << "\n" << inline_help.out;
    }

    const ToolRun info = Run("info --help");
    ASSERT_EQ(info.status, 0) << info.err;
    // The space after "box" demands the bare word, and a line that starts with "instance box"
    // cannot stand in for it.
    for (const char* box : {"box ", "instance box", "posed box"}) EXPECT_TRUE(HasLine(info.out, box)) << info.out;
    EXPECT_NE(info.out.find("z up"), std::string::npos) << info.out;
}

TEST_F(ToolUsageTest, PicturesTakeTheFormatOfTheirName) {
    if (zysh_CreateTarget(1, 1) < 0) GTEST_SKIP() << "no OpenGL render target here";
    zysh_DestroyTarget();
    const std::string model = "render models/box/box.md3 --size 32x32 -o ";
    struct Case {
        const char* name;
        std::vector<uint8_t> magic;
    };
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF};
    // The upper-case "b.JPG" checks that the case of the extension does not matter.
    for (const Case& c : {Case{"a.png", png}, Case{"b.JPG", jpeg}, Case{"c.jpeg", jpeg}}) {
        const ToolRun r = Run(model + c.name);
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const std::vector<uint8_t> bytes = zytest::ReadBytes(dir_.path() / c.name);
        // Must stop the test on a short file: std::equal below reads magic.size() bytes from
        // `bytes` without checking its end.
        ASSERT_GE(bytes.size(), c.magic.size()) << c.name;
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin())) << c.name;
    }
    // '-' is PNG on standard output, and no file named "-".
    const ToolRun out = Run(model + "-");
    ASSERT_EQ(out.status, 0) << out.err;
    ASSERT_GE(out.out.size(), 4u);
    EXPECT_EQ(out.out.substr(0, 4), "\x89PNG");
    EXPECT_FALSE(fs::exists(dir_.path() / "-"));
    // Any other name is refused with the list, before anything is drawn.
    for (const char* name : {"d.gif", "e.png.txt", "noextension"}) {
        const ToolRun r = Run(model + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find(".png, .jpg or .jpeg"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_.path() / name));
    }
}

TEST_F(ToolUsageTest, RenderLeavesADisabledMeshUndrawn) {
    if (zysh_CreateTarget(1, 1) < 0) GTEST_SKIP() << "no OpenGL render target here";
    zysh_DestroyTarget();
    const std::string model = "render models/box/box.md3 --size 48x48 ";
    ASSERT_EQ(Run(model + "-o all.png").status, 0);
    ASSERT_EQ(Run(model + "-o nohead.png --disable-mesh head").status, 0);
    // Model and size are the same in both runs, so the disabled mesh has to account for the
    // difference.
    EXPECT_NE(zytest::ReadBytes(dir_.path() / "all.png"), zytest::ReadBytes(dir_.path() / "nohead.png"));
    const ToolRun none = Run(model + "-o never.png --disable-mesh nosuch");
    EXPECT_EQ(none.status, 1);
    // Compared whole, so any further output on standard error fails the test.
    EXPECT_EQ(none.err, "zymodel: no model has the mesh nosuch\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "never.png"));
}

}  // namespace
