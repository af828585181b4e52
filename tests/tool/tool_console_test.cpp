// The command-line tool: `zymodel console` run as a program: the console
// lines executed in order on a loaded model, what the console printed (one
// print a line), and the stop at the first line the console refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libtest.h"
#include "md3builder.h"
#include "tool_run.h"

using md3build::Vec3;
using zytest::Quote;
using zytest::ToolRun;

namespace {

constexpr const char* kModel = "models/crate/crate.md3";

class ToolConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(zytest::ToolPath())) GTEST_SKIP() << "tool not built: " << zytest::ToolPath();
        md3build::Model m;
        m.name = "crate";
        m.surfaces = {md3build::MakeBox("crate", "models/crate/crate", Vec3{-1, -1, 0}, Vec3{1, 1, 2})};
        m.frames = {md3build::BoundsOfFrame(m, 0, "crate")};
        dir_.Write(kModel, md3build::Build(m));
    }

    // `console FILE` and each line as one argument.
    ToolRun Console(const std::string& file, const std::vector<std::string>& lines) {
        std::string args = "console " + Quote(file);
        for (const std::string& line : lines) {
            args += ' ';  // appended: GCC 12 at -O2 misreads " " + string&& (-Wrestrict)
            args += Quote(line);
        }
        return zytest::RunToolIn(dir_.path(), dir_.path(), args);
    }

    zytest::TempDir dir_;
};

// Each print on a line of its own: a text without a final line feed gets one,
// a text that ends with one keeps it alone. Settings carry from line to line.
TEST_F(ToolConsoleTest, PrintsWhatTheConsolePrintedOneLineEach) {
    struct Case {
        std::vector<std::string> lines;
        std::string out;
    };
    const Case cases[] = {
        {{"LerpDelay"}, "LerpDelay = 0\n"},
        {{"LerpDelay 5", "LerpDelay"}, "LerpDelay = 5\nLerpDelay = 5\n"},
        {{"lerpdelay -12"}, "LerpDelay = -12\n"},  // names without regard to case
        {{"ReloadModels"}, "\nOK\n"},
        {{"ReloadModels", "LerpDelay 3"}, "\nOK\nLerpDelay = 3\n"},
        // A variable's name alone prints "name = text" with its own line feed.
        {{"qm_sceleton", "qm_sceleton 4", "qm_sceleton"}, "qm_sceleton = 0\nqm_sceleton = 4\n"},
        // The other commands print nothing.
        {{"ShowDummies 1", "ShowNormals 1 0.5", "BonusAnim 0"}, ""},
    };
    for (const Case& c : cases) {
        const ToolRun r = Console(kModel, c.lines);
        EXPECT_EQ(r.status, 0) << c.lines[0] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.lines[0];
        EXPECT_EQ(r.err, "") << c.lines[0];
    }
}

// The first line the console refuses stops the run: the lines before it have
// printed, the ones after it are not executed, one line on standard error
// names it, and the exit status is 1.
TEST_F(ToolConsoleTest, StopsAtTheFirstFailedLine) {
    struct Case {
        std::string failing;
        const char* why;
    };
    const Case cases[] = {
        {"NoSuchCommand 1", "unknown command"},
        {"ShowDummies", "too few arguments"},
        {"", "empty line"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Console(kModel, {"LerpDelay 2", c.failing, "LerpDelay 9"});
        EXPECT_EQ(r.status, 1) << c.why;
        EXPECT_EQ(r.out, "LerpDelay = 2\n") << c.why;
        EXPECT_EQ(r.err.rfind("zymodel: console line 2 failed: \"" + c.failing + "\"", 0), 0u) << c.why << "\n"
                                                                                               << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.why << "\n" << r.err;
    }
}

TEST_F(ToolConsoleTest, AModelThatDoesNotLoadRunsNoLine) {
    const ToolRun r = Console("models/nothing/here.md3", {"LerpDelay 4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zymodel: cannot load models/nothing/here.md3: no such file\n");

    // A file and no line, or nothing at all: usage errors.
    for (const char* args : {"console", "console models/crate/crate.md3"}) {
        const ToolRun usage = zytest::RunToolIn(dir_.path(), dir_.path(), args);
        EXPECT_NE(usage.status, 0) << args;
        EXPECT_EQ(usage.out, "") << args;
    }
}

}  // namespace
