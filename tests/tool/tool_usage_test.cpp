// The tool as a new user meets it: help that shows each subcommand's usage
// and teaches its operations, commands and boxes, and pictures written in the
// format their name asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "edit_support.h"
#include "gl_required.h"
#include "libtest.h"
#include "md3builder.h"
#include "tool_run.h"
#include "zysh.h"

using zytest::Quote;
using zytest::ToolRun;
namespace fs = std::filesystem;

namespace {

// Drives the tool as a separate process and judges it by exit status, its two output streams and
// the files it leaves behind. Each test has its own temporary folder holding one animated box
// model, and relative paths in a command line name files in that folder, which the test then looks
// up through dir_. The help and error tests match text, the picture tests look at the bytes
// written, and the info test turns a model with one command and reads the angles back with
// another. The picture tests probe for GL before they run the tool.
class ToolUsageTest : public ::testing::Test {
protected:
    void SetUp() override { dir_.Write("models/box/box.md3", md3build::Build(zytest::AnimatedBoxes())); }
    ToolRun Run(const std::string& args) { return zytest::RunToolIn(dir_.path(), dir_.path(), args); }
    zytest::TempDir dir_;
};

// Whether `text` has a line that starts (after blanks) with `start`.
bool HasLine(const std::string& text, const std::string& start) {
    // A last line without a newline ends at the text's size; at = end + 1 then lies past the end
    // and stops the loop.
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // Only spaces count as indentation, not tabs. A blank line gives npos and is passed over,
        // since compare would throw for a position past the end.
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, start.size(), start) == 0) return true;
        at = end + 1;
    }
    return false;
}

TEST_F(ToolUsageTest, AnUnknownSubcommandIsNamedWithTheSubcommandsAndExitsTwo) {
    // The word stands alone, before --help and before a real file, so neither of those may hide
    // the error. "Info" shows that names are matched by case.
    for (const char* args : {"frobnicate", "frobnicate --help", "frobnicate models/box/box.md3", "Info"}) {
        SCOPED_TRACE(args);
        const ToolRun r = Run(args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        // Without a blank, find gives npos and substr keeps the whole string, so "frobnicate" and
        // "frobnicate --help" both yield "frobnicate".
        const std::string word = std::string(args).substr(0, std::string(args).find(' '));
        EXPECT_NE(r.err.find("unknown subcommand \"" + word + "\""), std::string::npos) << r.err;
        for (const char* name : {"info", "render", "check", "export", "import"})
            EXPECT_NE(r.err.find(name), std::string::npos) << name << "\n" << r.err;
        // One newline in all: the error and the list of subcommands share a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A control byte in the word cannot reach the terminal.
    const ToolRun escaped = Run("\"$(printf 'fro\\033[2Jb')\"");
    // The shell runs printf first, so the tool gets one word with a real escape byte in its
    // middle.
    EXPECT_EQ(escaped.status, 2);
    EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos) << escaped.err;
    // Known subcommands and the general help are as before.
    EXPECT_EQ(Run("--help").status, 0);
    EXPECT_EQ(Run("info --help").status, 0);
}

TEST_F(ToolUsageTest, NoLibraryIsTakenFromTheCurrentFolder) {
    // A file manager runs the thumbnailer in the folder it shows; whatever
    // lies there named like a library the tool needs must not be loaded.
    std::vector<std::string> needed;
    FILE* ldd = popen(("ldd " + Quote(zytest::ToolPath())).c_str(), "r");
    ASSERT_NE(ldd, nullptr);
    char line[512];
    // A useful line of ldd reads like "libm.so.6 => /lib/libm.so.6 (0x...)". Lines without the
    // arrow, such as the dynamic loader's, name nothing that is searched for and are passed over.
    while (std::fgets(line, sizeof line, ldd)) {
        std::istringstream words(line);
        std::string name, arrow;
        if (words >> name >> arrow && arrow == "=>") needed.push_back(name);
    }
    pclose(ldd);
    // If ldd fails or prints another form, the list stays empty, no decoys are written and the
    // runs below would pass without testing anything.
    ASSERT_GT(needed.size(), 5u);
    for (const std::string& name : needed) dir_.WriteText(name, "not a library\n");
    for (const char* args : {"--version", "info models/box/box.md3"}) {
        const ToolRun r = Run(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    }
}

TEST_F(ToolUsageTest, HelpShowsUsageAndOneLinePerOperationCommandAndBox) {
    const ToolRun edit = Run("edit --help");
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_TRUE(HasLine(edit.out, "Usage: zymodel edit FILE [-o OUT.md3]")) << edit.out;
    // The operands are part of each entry, so an operation listed without the form of its
    // arguments fails as well.
    for (const char* operation : {"--recompute-normals", "--transform \"16 NUMBERS\"", "--translate X,Y,Z",
                                  "--scale S | SX,SY,SZ", "--rotate YAW,PITCH,ROLL", "--keep-frames LIST",
                                  "--resample FIRST:COUNT:NEW", "--optimize", "--force", "--no-backup"})
        EXPECT_TRUE(HasLine(edit.out, operation)) << operation << "\n" << edit.out;
    EXPECT_NE(edit.out.find("degrees"), std::string::npos);
    EXPECT_NE(edit.out.find("row by row"), std::string::npos);

    const ToolRun console = Run("console --help");
    ASSERT_EQ(console.status, 0) << console.err;
    // The command list is asked for in two ways, as an option without a model and as a command
    // typed to a console on a model. Both texts must hold each name below.
    const ToolRun inline_help = Run("console models/box/box.md3 help");
    ASSERT_EQ(inline_help.status, 0) << inline_help.err;
    for (const char* name : {"ShowDummies N", "ShowNormals N [LEN]", "LerpDelay [N]", "BonusAnim N", "ReloadModels",
                             "qm_sceleton", "qm_cleanhier"}) {
        EXPECT_TRUE(HasLine(console.out, name)) << name << "\n" << console.out;
        EXPECT_TRUE(HasLine(inline_help.out, name)) << name << "\n" << inline_help.out;
    }

    const ToolRun info = Run("info --help");
    ASSERT_EQ(info.status, 0) << info.err;
    // HasLine matches from the start of a line, so the "instance box" line cannot stand in for
    // "box ". The blank after "box" keeps out longer words that begin the same way.
    for (const char* box : {"box ", "instance box", "posed box"}) EXPECT_TRUE(HasLine(info.out, box)) << info.out;
    EXPECT_NE(info.out.find("z up"), std::string::npos) << info.out;
}

TEST_F(ToolUsageTest, PicturesTakeTheFormatOfTheirName) {
    // The target of one pixel is made in the test's own process only to find out whether GL works
    // here. It is released at once, since the tool draws in a process of its own.
    ZYTEST_NEED_GL(zysh_CreateTarget(1, 1) >= 0);
    zysh_DestroyTarget();
    const std::string model = "render models/box/box.md3 --size 32x32 -o ";
    struct Case {
        const char* name;
        std::vector<uint8_t> magic;
    };
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    // A JPEG opens with the start-of-image marker FF D8, and the next marker begins with FF again.
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF};
    // "b.JPG" shows that the ending is matched whatever its case.
    for (const Case& c : {Case{"a.png", png}, Case{"b.JPG", jpeg}, Case{"c.jpeg", jpeg}}) {
        const ToolRun r = Run(model + c.name);
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const std::vector<uint8_t> bytes = zytest::ReadBytes(dir_.path() / c.name);
        // std::equal gets no end for the file's bytes, so a file shorter than the magic would be
        // read past its end without this check.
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
        // A refused file name gives status 1, unlike an unknown subcommand, which gives 2. In
        // "e.png.txt" the .png is not the last ending, so it does not count.
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find(".png, .jpg, .jpeg or .apng"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_.path() / name));
    }
}

TEST_F(ToolUsageTest, RenderLeavesADisabledMeshUndrawn) {
    ZYTEST_NEED_GL(zysh_CreateTarget(1, 1) >= 0);
    zysh_DestroyTarget();
    const std::string model = "render models/box/box.md3 --size 48x48 ";
    ASSERT_EQ(Run(model + "-o all.png").status, 0);
    ASSERT_EQ(Run(model + "-o nohead.png --disable-mesh head").status, 0);
    // The two commands differ only in --disable-mesh and the output name, so unequal files mean
    // that leaving out the head changed the picture.
    EXPECT_NE(zytest::ReadBytes(dir_.path() / "all.png"), zytest::ReadBytes(dir_.path() / "nohead.png"));
    const ToolRun none = Run(model + "-o never.png --disable-mesh nosuch");
    EXPECT_EQ(none.status, 1);
    // The whole error text is compared, so any further message would fail too. A mesh name that
    // matches nothing is an error, not a picture with everything drawn.
    EXPECT_EQ(none.err, "zymodel: no model has the mesh nosuch\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "never.png"));
}

}  // namespace

namespace {

// Numbers of one "key: a b c" line of the text output, after `after`.
std::vector<double> NumbersAfter(const std::string& text, const std::string& after) {
    const size_t at = text.find(after);
    // An absent key gives an empty list, which the callers' size assertions turn into a test
    // failure.
    if (at == std::string::npos) return {};
    // The count is what remains of the line after the key. For "origin: 1 2 3" at position 0 the
    // newline is at 13 and the key has 8 characters, so 13 - 0 - 8 = 5 characters are read.
    std::istringstream line(text.substr(at + after.size(), text.find('\n', at) - at - after.size()));
    std::vector<double> out;
    std::string word;
    while (line >> word) {
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        // A word counts only if strtod used all of it and end rests on the closing zero: "30" is
        // kept, "30," and "deg" are dropped.
        if (*end == 0) out.push_back(value);
    }
    return out;
}

TEST_F(ToolUsageTest, InfoShowsFormatTagAnglesAndFrameRecords) {
    // A tag turned by edit --rotate comes back with those angles: info and
    // edit share the yaw, pitch, roll of D3DXMatrixRotationYawPitchRoll.
    md3build::Model m = zytest::AnimatedBoxes();
    m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 2.0f};
    m.extraBlock = md3build::ExtraBlock{"IDP5", std::nullopt, 0, {1, 2, 3, 4}};
    dir_.Write("models/blocks/blocks.md3", md3build::Build(m));
    ASSERT_EQ(Run("edit models/box/box.md3 -o turned.md3 --rotate 30,20,10").status, 0);
    const ToolRun text = Run("info turned.md3 --frames");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("format: IDP3 version 15\n"), std::string::npos) << text.out;
    const size_t at = text.out.find("tag 0: tag_head");
    // The text is cut at tag 0 first, so the search cannot hit an "angles: " that stands earlier
    // in the output.
    const std::vector<double> turn = NumbersAfter(text.out.substr(at), "angles: ");
    ASSERT_EQ(turn.size(), 3u) << text.out;
    // A swap of two angles would be off by at least 10 degrees, far more than the 0.05 left for
    // rounding.
    EXPECT_NEAR(turn[0], 30, 0.05);
    EXPECT_NEAR(turn[1], 20, 0.05);
    EXPECT_NEAR(turn[2], 10, 0.05);
    const std::vector<double> origin = NumbersAfter(text.out.substr(at), "origin: ");
    ASSERT_EQ(origin.size(), 3u);
    EXPECT_NE(text.out.find("frame records: 3\n  frame 0: fr min "), std::string::npos) << text.out;

    const ToolRun blocks = Run("info models/blocks/blocks.md3");
    EXPECT_NE(blocks.out.find("format: IDP3 version 15, IDP4 scale 2, IDP5 block of 16 bytes\n"), std::string::npos)
        << blocks.out;

    const ToolRun json = Run("info --json --frames turned.md3");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json all = nlohmann::json::parse(json.out);
    const nlohmann::json& tag = all[0]["tags"][0];
    ASSERT_TRUE(tag["angles"].is_array());
    EXPECT_NEAR(tag["angles"][0].get<double>(), 30, 0.05);
    // The matrix is a flat list of 16 numbers with the translation in its fourth row, so the x of
    // the origin is at 3 * 4 + 0 = 12.
    EXPECT_EQ(tag["origin"][0].get<double>(), tag["matrix"][12].get<double>());
    ASSERT_EQ(all[0]["frameRecords"].size(), 3u);
    EXPECT_EQ(all[0]["frameRecords"][1]["name"], "fr");
    EXPECT_TRUE(all[0]["frameRecords"][1]["radius"].is_number());
    // Without --frames the keys stay as they were.
    const ToolRun plain = Run("info --json turned.md3");
    // The key must be absent altogether; null or an empty list would fail here.
    EXPECT_FALSE(nlohmann::json::parse(plain.out)[0].contains("frameRecords"));
}

}  // namespace
