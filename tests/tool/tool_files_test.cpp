// The tool under hostile files and arguments: FIFOs and devices where models,
// skin files and outputs are expected, reasons for files that do not load,
// names that are not UTF-8 or carry control bytes, numbers that are no
// numbers, a full disk, and the one-line usage errors with their status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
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

// Every run is bounded: a tool that blocks on a FIFO fails the test instead
// of hanging it. `prefix` runs in the shell before the tool (limits, traps).
ToolRun Bounded(const zytest::TempDir& dir, const std::string& args, const std::string& prefix = "") {
    const fs::path out = dir.path() / "stdout_txt";
    const fs::path err = dir.path() / "stderr_txt";
    const std::string command = "cd " + Quote(dir.str()) + " && " + prefix + " timeout 60 " +
                                Quote(zytest::ToolPath()) + " " + args + " >" + Quote(out.string()) + " 2>" +
                                Quote(err.string());
    const int raw = std::system(("sh -c " + Quote(command)).c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = zytest::Slurp(out);
    r.err = zytest::Slurp(err);
    return r;
}

int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class ToolFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        model_ = md3build::Build(zytest::AnimatedBoxes());
        dir_.Write("models/box/box.md3", model_);
        ASSERT_EQ(::mkfifo((dir_.path() / "pipe.md3").c_str(), 0600), 0);
    }
    zytest::TempDir dir_;
    std::vector<uint8_t> model_;
};

TEST_F(ToolFilesTest, FilesThatDoNotLoadSayWhy) {
    // A cut copy of a whole model, a header of another version, a foreign
    // ident with a control byte in it, an empty file, a folder, a FIFO, a
    // sparse file past 4 GiB.
    dir_.Write("cut.md3", std::vector<uint8_t>(model_.begin(), model_.begin() + 700));
    std::vector<uint8_t> v16 = model_;
    v16[4] = 16;
    dir_.Write("v16.md3", v16);
    dir_.WriteText("foreign.md3", std::string("PK\x1b\x04 and the rest of an archive", 30));
    dir_.WriteText("empty.md3", "");
    fs::create_directories(dir_.path() / "folder.md3");
    dir_.Write("huge.md3", model_);
    std::error_code ec;
    fs::resize_file(dir_.path() / "huge.md3", (1ull << 32) + model_.size(), ec);
    struct Case {
        std::string file;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"nothing.md3", "no such file"},
        {"cut.md3", "TRUNCATED: the tags (2 in each of 3 frames) end at byte "},
        {"v16.md3", "IDENT: version 16, not 15"},
        {"foreign.md3", "IDENT: not an MD3 file (ident \"PK\\x1b\\x04\")"},
        {"empty.md3", "TRUNCATED: the header needs 108 bytes, the file has 0"},
        {"folder.md3", "FILE: cannot read: it is a folder"},
        {"pipe.md3", "FILE: cannot read: it is not a regular file"},
    };
    if (!ec) cases.push_back({"huge.md3", "FILE: cannot read: it is larger than"});
    for (const Case& c : cases) {
        for (const std::string command : {"info", "analyze", "console", "edit", "render"}) {
            std::string args = command + " " + c.file;
            if (command == "console") args += " LerpDelay";
            if (command == "edit") args += " --recompute-normals";
            if (command == "render") args += " -o never.png";
            const ToolRun r = Bounded(dir_, args);
            EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
            EXPECT_EQ(Lines(r.err), 1) << args << "\n" << r.err;
            EXPECT_NE(r.err.find(": " + c.reason), std::string::npos) << args << "\n" << r.err;
        }
    }
    EXPECT_EQ(fs::status(dir_.path() / "pipe.md3").type(), fs::file_type::fifo);
    EXPECT_FALSE(fs::exists(dir_.path() / "never.png"));
    // backup takes the model below its base folder.
    const ToolRun backup = Bounded(dir_, "backup pipe.md3");
    EXPECT_EQ(backup.status, 1) << backup.err;
}

TEST_F(ToolFilesTest, AFifoAmongTheSkinFilesIsPassedOver) {
    ASSERT_EQ(::mkfifo((dir_.path() / "models/box/a.skin").c_str(), 0600), 0);
    dir_.WriteText("models/box/b.skin", "head,textures/from_b\n");
    const ToolRun r = Bounded(dir_, "info --skins models/box/box.md3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("skin 2: textures/from_b"), std::string::npos) << r.out;
    // A skin file over the limit is named on standard error, not in the
    // output.
    std::string large(1u << 20 | 1, ';');
    dir_.WriteText("models/box/c.skin", large);
    const ToolRun json = Bounded(dir_, "info --json --skins models/box/box.md3");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;
    EXPECT_NE(json.err.find("c.skin skipped: larger than 1048576 bytes"), std::string::npos) << json.err;
}

TEST_F(ToolFilesTest, NamesOfAnyBytesGiveValidJsonAndEscapedText) {
    md3build::Model m = zytest::AnimatedBoxes();
    m.surfaces[0].name = "caf\xe9";
    m.surfaces[1].name = "\xc3\xa9t\xc3\xa9";  // valid UTF-8 stays as it is
    m.surfaces[1].shaders[0].name = "skin\x1b]0;title\x07";
    for (auto& frame : m.tags) frame[1].name = "tag\x1b[2J\x9b";
    dir_.Write("models/odd/odd.md3", md3build::Build(m));
    // One file that does not load beside it leaves the others' reports.
    const ToolRun r = Bounded(dir_, "info --json models/odd/odd.md3 nothing.md3 models/box/box.md3");
    EXPECT_EQ(r.status, 1);
    nlohmann::json all;
    ASSERT_NO_THROW(all = nlohmann::json::parse(r.out)) << r.out;
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["meshes"][0]["name"], "caf\xc3\xa9");  // \u00e9 read back
    EXPECT_NE(r.out.find("\"caf\\u00e9\""), std::string::npos);
    EXPECT_EQ(all[0]["meshes"][1]["name"], "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(all[0]["meshes"][1]["skins"][0], "skin\x1b]0;title\x07");
    EXPECT_EQ(all[0]["error"], nullptr);
    EXPECT_EQ(all[1]["error"], "cannot load nothing.md3: no such file");
    EXPECT_EQ(all[2]["error"], nullptr);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    // The text form carries no control byte at all.
    const ToolRun text = Bounded(dir_, "info models/odd/odd.md3");
    ASSERT_EQ(text.status, 0) << text.err;
    for (char c : text.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    EXPECT_NE(text.out.find("mesh 0: caf\\xe9 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("mesh 1: \xc3\xa9t\xc3\xa9 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("skin 0: skin\\x1b]0;title\\x07"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("tag 1: tag\\x1b[2J\\x9b"), std::string::npos) << text.out;
}

TEST_F(ToolFilesTest, OutputsThatAreNoRegularFilesAreRefusedAndKept) {
    const std::string model = "models/box/box.md3";
    const ToolRun edit = Bounded(dir_, "edit " + model + " -o pipe.md3 --recompute-normals");
    EXPECT_EQ(edit.status, 1);
    EXPECT_NE(edit.err.find("cannot write pipe.md3: a FIFO"), std::string::npos) << edit.err;
    fs::create_directories(dir_.path() / "dir.md3");
    const ToolRun onFolder = Bounded(dir_, "edit " + model + " -o dir.md3 --recompute-normals");
    EXPECT_NE(onFolder.err.find("cannot write dir.md3: a directory"), std::string::npos) << onFolder.err;
    EXPECT_EQ(fs::status(dir_.path() / "pipe.md3").type(), fs::file_type::fifo);
    EXPECT_EQ(zytest::ReadBytes(dir_.path() / model), model_);
    // In place through a link: the file it points to is written, the link
    // stays.
    fs::create_symlink("models/box/box.md3", dir_.path() / "link.md3");
    const ToolRun linked = Bounded(dir_, "edit link.md3 --translate 1,0,0");
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "link.md3"));
    EXPECT_NE(zytest::ReadBytes(dir_.path() / model), model_);
}

TEST_F(ToolFilesTest, AFullDiskLeavesEarlierOutputsWhole) {
    // A file size limit stands in for a full disk: writes past it fail (with
    // SIGXFSZ ignored, as the shell passes it on).
    const std::string full = "trap '' XFSZ; ulimit -f 4;";
    std::vector<uint8_t> big = md3build::Build(zytest::AnimatedBoxes(400));
    ASSERT_GT(big.size(), 4u * 1024u);
    dir_.Write("models/big/big.md3", big);
    const ToolRun edit = Bounded(dir_, "edit models/big/big.md3 --no-backup --translate 1,0,0", full);
    EXPECT_EQ(edit.status, 1) << edit.err;
    EXPECT_NE(edit.err.find("cannot write models/big/big.md3"), std::string::npos) << edit.err;
    EXPECT_EQ(zytest::ReadBytes(dir_.path() / "models/big/big.md3"), big);
    // With its backup the edit stops already at the backup, which no more
    // fits the disk than the file.
    const ToolRun backedUp = Bounded(dir_, "edit models/big/big.md3 --translate 1,0,0", full);
    EXPECT_EQ(backedUp.status, 1) << backedUp.err;
    EXPECT_NE(backedUp.err.find("cannot back up models/big/big.md3"), std::string::npos) << backedUp.err;
    EXPECT_EQ(zytest::ReadBytes(dir_.path() / "models/big/big.md3"), big);
    // The day's backup folder stays (empty: the copy that failed is gone).
    for (const auto& e : fs::directory_iterator(dir_.path() / "models/big")) {
        if (e.path().filename() == "big.md3") continue;
        EXPECT_TRUE(fs::is_empty(e.path())) << e.path();
        fs::remove_all(e.path());
    }
    EXPECT_EQ(fs::directory_iterator(dir_.path() / "models/big")->path().filename(), "big.md3");

    ZYTEST_NEED_GL(zysh_CreateTarget(1, 1) >= 0);
    zysh_DestroyTarget();
    const ToolRun first = Bounded(dir_, "render models/box/box.md3 -o pic.png --size 64x64");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<uint8_t> picture = zytest::ReadBytes(dir_.path() / "pic.png");
    const ToolRun second =
        Bounded(dir_, "render models/box/box.md3 -o pic.png --size 1024x1024", "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find("cannot write"), std::string::npos) << second.err;
    EXPECT_EQ(zytest::ReadBytes(dir_.path() / "pic.png"), picture);
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
}

TEST_F(ToolFilesTest, RenderRefusesNumbersThatAreNoPose) {
    for (const std::string option : {"--frame nan", "--frame inf", "--frame -1", "--yaw nan", "--yaw -inf",
                                     "--pitch inf", "--level 6", "--level -1"}) {
        const ToolRun r = Bounded(dir_, "render models/box/box.md3 -o never.png " + option);
        EXPECT_EQ(r.status, 1) << option << "\n" << r.err;
        EXPECT_EQ(Lines(r.err), 1) << option << "\n" << r.err;
        EXPECT_NE(r.err.find(option.substr(0, option.find(' '))), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "never.png"));
}

TEST_F(ToolFilesTest, UsageErrorsAreOneLineWithStatus2) {
    for (const std::string args :
         {"", "info", "info --bogus models/box/box.md3", "info --frame abc x.md3", "render models/box/box.md3",
          "frobnicate", "edit", "edit models/box/box.md3 --scale", "edit models/box/box.md3 --no-such"}) {
        const ToolRun r = Bounded(dir_, args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
        EXPECT_EQ(Lines(r.err), 1) << args << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("zymodel: ", 0), 0u) << args << "\n" << r.err;
    }
    const ToolRun version = Bounded(dir_, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zymodel ", 0), 0u) << version.out;
    const ToolRun help = Bounded(dir_, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos) << help.out;
}

}  // namespace
