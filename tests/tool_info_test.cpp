// The command-line tool: `zymodel info` run as a program on files made by the
// builder, its text and JSON output, its exit status and its errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "libtest.h"
#include "md3builder.h"
#include "vekQModel.h"

using md3build::Vec3;

namespace {

// Runs the built program through the shell on small models written to a temporary folder, then
// checks its exit status, its errors and its text or JSON. Figure supplies meshes, skins, frames,
// tags and a scaled box, and TagsOnly a model with no surfaces. The expected box is not written
// out by hand: BoxOf loads the same file with the library inside the test process, and the printed
// digits must match its floats. The program is looked for under the build folder that
// ZYMODEL_BINARY_DIR names.
const std::string kTool = std::string(ZYMODEL_BINARY_DIR) + "/bin/zymodel";
// Nine significant digits are enough for any 32-bit float to survive being printed and read back.
constexpr int kSignificantDigits = 9;

struct ToolRun {
    // -1 stands for a run that did not exit by itself, for example one ended by a signal. Real
    // exit statuses lie between 0 and 255, so the two cannot be confused.
    int status = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as the tool wrote them. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    // The shell allows no single quote inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the tool with `args` in the folder `cwd`.
ToolRun RunTool(const zytest::TempDir& cwd, const std::string& args) {
    // The two capture files have fixed names and are overwritten by the next run in the same
    // folder, which is why their text is copied into the result before returning.
    const std::filesystem::path out = cwd.path() / "stdout_txt";
    const std::filesystem::path err = cwd.path() / "stderr_txt";
    // args goes in unquoted so that the shell splits it into words; a caller with a path that may
    // hold blanks must pass it through Quote itself.
    const std::string command =
        "cd " + Quote(cwd.str()) + " && " + Quote(kTool) + " " + args + " >" + Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(command.c_str());
    ToolRun r;
    // system returns a wait status, not the exit status: on Linux an exit with 1 arrives as 256
    // and has to be unpacked.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// Two surfaces (one with two shader records), three frames, two tags, and
// coordinates whose box needs all nine digits.
md3build::Model Figure() {
    md3build::Model m;
    m.name = "figure";
    md3build::Surface body =
        md3build::MakeBox("body", "models/figure/body", Vec3{-1.1f, -2.3f, 0.0f}, Vec3{1.7f, 2.9f, 3.3f});
    body.shaders.push_back({"models/figure/body_alt", 0});
    // The box's first frame and the two appended here make the three frames that info must report.
    // The head gets the same number, as the surfaces of one model share its frame count.
    md3build::AppendShiftedFrame(body, Vec3{0, 0, 0.5f});
    md3build::AppendShiftedFrame(body, Vec3{0, 0, 1.0f});
    md3build::Surface head =
        md3build::MakeBox("head", "models/figure/head", Vec3{-0.5f, -0.5f, 3.3f}, Vec3{0.5f, 0.5f, 4.1f});
    md3build::AppendShiftedFrame(head, Vec3{0, 0, 0.5f});
    md3build::AppendShiftedFrame(head, Vec3{0, 0, 1.0f});
    m.surfaces = {body, head};
    for (std::size_t f = 0; f < 3; ++f) {
        // The bounds are taken from the model built so far, so m.surfaces must be filled before
        // this loop runs.
        m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame"));
        md3build::Tag headTag;
        headTag.name = "tag_head";
        headTag.origin = Vec3{0, 0, 3.3f};
        md3build::Tag weaponTag;
        weaponTag.name = "tag_weapon";
        weaponTag.origin = Vec3{0, -2.5f, 2.0f};
        // One list of tags per frame, with the names in the same order each time.
        m.tags.push_back({headTag, weaponTag});
    }
    // A scale that leaves the box with digits to spare.
    m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 1.1f};
    return m;
}

// Tags only: no surfaces, so no box.
md3build::Model TagsOnly() {
    md3build::Model m;
    m.name = "hand";
    m.frames.resize(2);
    md3build::Tag tag;
    tag.name = "tag_weapon";
    // The outer list is by frame and the inner one by tag: two frames with one tag each, to agree
    // with the two frames made above.
    m.tags = {{tag}, {tag}};
    return m;
}

// The box the library itself holds for a file, to compare the tool's digits
// with bit for bit.
struct LibraryBox {
    // Stays false when the file does not load, has no meshes or yields no box, so callers must
    // check it before they use min and max.
    bool has = false;
    D3DXVECTOR3 min{}, max{};
};

LibraryBox BoxOf(const std::string& path) {
    LibraryBox box;
    EXPECT_EQ(vekQModel_Initialize(), 0);
    // The load call takes a pointer to writable characters, so it is handed a copy and not the
    // caller's const string.
    std::string name = path;
    void* h = nullptr;
    if (vekQModel_LoadModel(name.data(), &h, 0, 0) == 0) {
        int meshes = 0;
        vekQModel_GetNumMeshes(h, &meshes);
        // A box is asked for only if there is at least one mesh. The library's calls return 0 for
        // success.
        box.has = meshes > 0 && vekQModel_GetModelBox(h, &box.min, &box.max) == 0;
        // The handle has to be released before the library is shut down below.
        vekQModel_DestroyModel(&h);
    }
    vekQModel_Finalize();
    return box;
}

class ToolInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and GoogleTest then leaves out the test body, so a build
        // without the tool reports skips and not failures.
        if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "tool not built: " << kTool;
        dir_.Write("models/figure/figure.md3", md3build::Build(Figure()));
        dir_.Write("models/hand/hand.md3", md3build::Build(TagsOnly()));
    }

    zytest::TempDir dir_;
};

std::vector<float> Floats(const nlohmann::json& array) {
    std::vector<float> values;
    // Narrowing to float matters for the exact comparison. The float nearest 0.1 prints as
    // 0.100000001; read as a double that differs from the float, but narrowed it is the same value
    // again.
    for (const auto& v : array) values.push_back(v.get<float>());
    return values;
}

TEST_F(ToolInfoTest, JsonListsEveryFileAndReportsTheMissingOne) {
    const ToolRun r = RunTool(dir_, "info models/figure/figure.md3 models/nothing/here.md3 models/hand/hand --json");
    // One file that fails makes the status 1, even though the other two are loaded and reported.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zymodel: cannot load models/nothing/here.md3\n"), std::string::npos) << r.err;

    const nlohmann::json all = nlohmann::json::parse(r.out);
    ASSERT_TRUE(all.is_array());
    // The missing file keeps its place in the array, so entries match the arguments by position.
    ASSERT_EQ(all.size(), 3u);

    const nlohmann::json& figure = all[0];
    EXPECT_EQ(figure["path"], "models/figure/figure.md3");
    EXPECT_TRUE(figure["error"].is_null());
    EXPECT_EQ(figure["frames"], 3);
    EXPECT_EQ(figure["tags"], nlohmann::json({"tag_head", "tag_weapon"}));
    ASSERT_EQ(figure["meshes"].size(), 2u);
    const nlohmann::json& body = figure["meshes"][0];
    EXPECT_EQ(body["name"], "body");
    EXPECT_EQ(body["frames"], 3);
    // 24 vertices are four for each of the box's six faces, and 12 triangles are two for each
    // face.
    EXPECT_EQ(body["vertices"], 24);
    EXPECT_EQ(body["triangles"], 12);
    EXPECT_EQ(body["skins"], nlohmann::json({"models/figure/body", "models/figure/body_alt"}));
    EXPECT_EQ(figure["meshes"][1]["name"], "head");
    EXPECT_EQ(figure["meshes"][1]["skins"], nlohmann::json({"models/figure/head"}));
    // Totals over the two meshes, 24 + 24 and 12 + 12. The three frames do not multiply them.
    EXPECT_EQ(figure["vertices"], 48);
    EXPECT_EQ(figure["triangles"], 24);

    // The digits read back to the library's own floats, bit for bit.
    const LibraryBox box = BoxOf((dir_.path() / "models/figure/figure.md3").string());
    ASSERT_TRUE(box.has);
    ASSERT_TRUE(figure["box"].is_object());
    EXPECT_EQ(Floats(figure["box"]["min"]), (std::vector<float>{box.min.x, box.min.y, box.min.z}));
    EXPECT_EQ(Floats(figure["box"]["max"]), (std::vector<float>{box.max.x, box.max.y, box.max.z}));
    // The scale block stretched the box: 2.9 * 1.1 on the y axis.
    EXPECT_NEAR(box.max.y, 2.9f * 1.1f, 0.02f);

    const nlohmann::json& missing = all[1];
    EXPECT_EQ(missing["path"], "models/nothing/here.md3");
    EXPECT_EQ(missing["error"], "cannot load models/nothing/here.md3");
    EXPECT_TRUE(missing["meshes"].is_null());

    // Found without its extension; a model without surfaces has no box.
    const nlohmann::json& hand = all[2];
    EXPECT_TRUE(hand["error"].is_null());
    EXPECT_EQ(hand["frames"], 2);
    EXPECT_EQ(hand["tags"], nlohmann::json({"tag_weapon"}));
    // A loaded model without surfaces has an empty list here, while a file that failed has null,
    // so a reader of the JSON can tell them apart.
    EXPECT_EQ(hand["meshes"], nlohmann::json::array());
    EXPECT_EQ(hand["vertices"], 0);
    EXPECT_TRUE(hand["box"].is_null());

    // No number carries more than nine significant digits.
    const std::regex number(R"((-?)([0-9]+)\.([0-9]+))");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), number); it != std::sregex_iterator(); ++it) {
        std::string digits = (*it)[2].str() + (*it)[3].str();
        // Leading zeros are not significant: 0.0123 is joined to "00123" and cut to "123", three
        // digits. For 0.0 nothing but zeros is found, and the whole string goes.
        digits.erase(0, digits.find_first_not_of('0'));
        EXPECT_LE(digits.size(), static_cast<std::size_t>(kSignificantDigits)) << it->str();
    }
}

TEST_F(ToolInfoTest, TextShowsTheModelAndItsSkinFiles) {
    // The skin file is not named on the command line; lying beside the model is enough. It
    // mentions only body, so body goes from two skins to three and head keeps one.
    dir_.WriteText("models/figure/figure_red.skin", "body,models/figure/body_red\n");
    const ToolRun r = RunTool(dir_, "info models/figure/figure.md3 models/hand/hand.md3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const LibraryBox box = BoxOf((dir_.path() / "models/figure/figure.md3").string());
    char minText[128], maxText[128];
    std::snprintf(minText, sizeof minText, "%.9g %.9g %.9g", box.min.x, box.min.y, box.min.z);
    std::snprintf(maxText, sizeof maxText, "%.9g %.9g %.9g", box.max.x, box.max.y, box.max.z);
    // The empty string comes first because two character pointers cannot be added.
    const std::string expected = std::string() +
                                 "file: models/figure/figure.md3\n"
                                 "frames: 3\n"
                                 "tags: 2\n"
                                 "  tag 0: tag_head\n"
                                 "  tag 1: tag_weapon\n"
                                 "meshes: 2\n"
                                 "  mesh 0: body (frames 3, vertices 24, triangles 12, skins 3)\n"
                                 "    skin 0: models/figure/body\n"
                                 "    skin 1: models/figure/body_alt\n"
                                 "    skin 2: models/figure/body_red\n"
                                 "  mesh 1: head (frames 3, vertices 24, triangles 12, skins 1)\n"
                                 "    skin 0: models/figure/head\n"
                                 "vertices: 48\n"
                                 "triangles: 24\n"
                                 "box: min " +
                                 minText + " max " + maxText +
                                 "\n"
                                 "\n"
                                 "file: models/hand/hand.md3\n"
                                 "frames: 2\n"
                                 "tags: 1\n"
                                 "  tag 0: tag_weapon\n"
                                 "meshes: 0\n"
                                 "vertices: 0\n"
                                 "triangles: 0\n"
                                 "box: none\n";
    // The whole output is compared, so the order of lines, the indentation and the blank line
    // between two files are all fixed by this test.
    EXPECT_EQ(r.out, expected);

    // Without the skin files only the file's own shader records remain.
    const ToolRun bare = RunTool(dir_, "info --no-skins --json models/figure/figure.md3");
    EXPECT_EQ(bare.status, 0) << bare.err;
    // body_red, which came from the skin file, is gone.
    EXPECT_EQ(nlohmann::json::parse(bare.out)[0]["meshes"][0]["skins"],
              nlohmann::json({"models/figure/body", "models/figure/body_alt"}));
}

TEST_F(ToolInfoTest, AbsolutePathsLoadAndAFailedFileStillLeavesTheOthers) {
    const std::string figure = (dir_.path() / "models/figure/figure.md3").string();
    // The file begins with the right four letters, so a check of those alone would accept it; the
    // load has to fail on what is lacking after them.
    dir_.WriteText("models/broken.md3", "IDP3 but nothing else");
    const ToolRun r = RunTool(dir_, "info " + Quote(figure) + " models/broken.md3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zymodel: cannot load models/broken.md3\n");
    // rfind limited to position 0 asks whether the output starts with this text. The path is
    // printed as it was given, here an absolute one.
    EXPECT_EQ(r.out.rfind("file: " + figure + "\n", 0), 0u) << r.out;
    // A file that fails is mentioned only on the error stream and leaves no trace in the text
    // output.
    EXPECT_EQ(r.out.find("broken"), std::string::npos) << r.out;
}

TEST_F(ToolInfoTest, UsageAndBadCommandLines) {
    const ToolRun help = RunTool(dir_, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("info"), std::string::npos) << help.out;
    const ToolRun infoHelp = RunTool(dir_, "info --help");
    EXPECT_EQ(infoHelp.status, 0);
    EXPECT_NE(infoHelp.out.find("--json"), std::string::npos) << infoHelp.out;

    // No subcommand, or no file: usage errors, nothing loaded.
    EXPECT_NE(RunTool(dir_, "").status, 0);
    // Any non-zero status will do here; the exact number is not fixed by this test.
    EXPECT_NE(RunTool(dir_, "info").status, 0);
}

}  // namespace
