// zymodel check: the command line over a folder tree (the rules themselves:
// tests/kit/check_test, the content checks: tests/kit/content_test); the
// whole corpus; and --recompute-bounds clearing FRAME_BOUNDS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "check_fixtures.h"
#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"
#include "tool_run.h"
#include "zymd3/check.h"
#include "zymd3/content_check.h"

namespace {

using checkfix::Clean;
using checkfix::Codes;
using checkfix::Describe;
using checkfix::FitFrames;
using checkfix::GameBox;
using checkfix::MakeTag;

namespace fs = std::filesystem;
using md3build::Vec3;
using zymd3::Report;
using zymd3::Severity;

// Checks the bytes in-process and on their own: no folder is passed, so images and skins play no
// part, unlike in a run of the tool.
Report CheckModelBytes(const std::vector<uint8_t>& bytes) {
    return zymd3::Check(bytes);
}

// A temporary folder used as a content root; relative paths such as models/x/clean.md3 are taken
// from it.
struct Tree {
    zytest::TempDir dir;
    fs::path Root() const { return dir.path(); }
    void Model(const std::string& relative, const md3build::Model& m) const { dir.Write(relative, md3build::Build(m)); }
    void Text(const std::string& relative, const std::string& text) const { dir.WriteText(relative, text); }
};

// Content for Clean(): one image found directly, one through a script.
void AddImages(const Tree& t) {
    // The files hold plain text, so clean results below rest on the images being found, not on
    // their pixels. The script names head_skin.tga while the folder has head_skin.jpg, so the
    // lookup must also accept the other extension.
    t.Text("models/x/BODY.TGA", "not decoded");
    t.Text("models/x/head_skin.jpg", "not decoded");
    t.Text("scripts/x.shader", "// comment\nmodels/x/head\n{\n  {\n    map models/x/head_skin.tga\n  }\n}\n");
}

// A player of one-frame parts whose rows all play frame 0 (the content
// checks themselves are tested in tests/kit/content_test.cpp).

void WritePlayer(const Tree& t) {
    // Images come first because the parts are made from Clean(), whose shaders need them.
    // Assigning tags replaces the fixture's own with a single row, which fits one-frame parts.
    AddImages(t);
    md3build::Model lower = Clean(), upper = Clean(), head = Clean();
    lower.tags = {{MakeTag("tag_torso")}};
    upper.tags = {{MakeTag("tag_head"), MakeTag("tag_weapon")}};
    head.tags = {{MakeTag("tag_head")}};
    t.Model("models/players/p/lower.md3", lower);
    t.Model("models/players/p/lower_1.md3", lower);
    t.Model("models/players/p/Upper.md3", upper);
    t.Model("models/players/p/head.md3", head);
    std::string cfg = "sex m\n";
    // Each row reads: first frame 0, one frame, no looping, 15 frames a second. A higher first
    // frame would point past the one-frame parts.
    for (int r = 0; r < 25; ++r) cfg += "0 1 0 15\n";
    t.Text("models/players/p/animation.cfg", cfg);
}

// ---- The command line ---------------------------------------------------------------

TEST(CheckTool, ExitStatusTextAndJson) {
    // Pins the exit status: 0 when there are only warnings, 1 when there is an error, and 1 for a
    // warning too under --strict. One model is clean, one gives a warning and one an error, so
    // each case can be told apart.
    Tree t;
    AddImages(t);
    t.Model("models/x/clean.md3", Clean());
    md3build::Model warned = Clean();
    // Only the second surface loses its shader, so the finding must name surface=1, both in the
    // text and in the JSON.
    warned.surfaces[1].shaders.clear();
    t.Model("models/x/warned.md3", warned);
    std::vector<uint8_t> cut = md3build::Build(Clean());
    // 300 bytes keep the whole 108-byte header, so its counts and offsets still promise data that
    // is no longer there.
    cut.resize(300);
    t.dir.Write("models/x/cut.md3", cut);
    const fs::path x = t.Root() / "models/x";

    // Runs inside the model folder, so reports show bare file names. No --game is given, so a
    // clean result means that the tool found the images from the model's own place in the tree.
    zytest::ToolRun r = zytest::RunToolIn(x, t.Root(), "check clean.md3 warned.md3");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("clean.md3: 0 errors, 0 warnings, 0 infos\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("warned.md3: warning NO_SHADER [surface=1]: "), std::string::npos) << r.out;
    EXPECT_EQ(zytest::RunToolIn(x, t.Root(), "check --strict warned.md3").status, 1);
    EXPECT_EQ(zytest::RunToolIn(x, t.Root(), "check --strict clean.md3").status, 0);

    // The array follows the order of the arguments, with one object per file. The error in cut.md3
    // decides the status for the whole run, though warned.md3 alone would pass.
    r = zytest::RunToolIn(x, t.Root(), "check --json cut.md3 warned.md3");
    EXPECT_EQ(r.status, 1);
    const auto doc = nlohmann::json::parse(r.out);
    // Stops the test here if a report is missing, since the lines below index both elements.
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["path"], "cut.md3");
    EXPECT_EQ(doc[0]["errors"], 1);
    EXPECT_EQ(doc[0]["issues"][0]["code"], "TRUNCATED");
    EXPECT_EQ(doc[0]["issues"][0]["severity"], "error");
    EXPECT_EQ(doc[1]["warnings"], 1);
    EXPECT_EQ(doc[1]["issues"][0]["where"]["surface"], 1);

    // Every subcommand's load failure says why.
    for (const char* command : {"info cut.md3", "analyze cut.md3", "edit cut.md3 --recompute-normals"}) {
        r = zytest::RunToolIn(x, t.Root(), command);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("cannot load cut.md3: TRUNCATED: "), std::string::npos) << command << ": " << r.err;
    }
    EXPECT_NE(zytest::RunToolIn(x, t.Root(), "check").status, 0) << "a check without files is refused";
}

TEST(CheckTool, PlayerAndGameFolders) {
    Tree t;
    WritePlayer(t);
    // The player is complete until this line, so the missing head is its one planned fault. The
    // error is reported on the folder, while lower_1.md3 must still count as clean.
    fs::remove(t.Root() / "models/players/p/head.md3");
    zytest::ToolRun r = zytest::RunToolIn(t.Root(), t.Root(), "check --player models/players/p");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("models/players/p: error PLAYER_PART [file=head.md3]: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lower_1.md3: 0 errors, 0 warnings, 0 infos\n"), std::string::npos) << r.out;

    // A model outside the content, its images found through --game.
    t.Model("loose/box.md3", Clean());
    // loose/ lies outside models/, so without --game the images are not found. The name is given
    // without its extension, yet the report prints loose/box.md3.
    r = zytest::RunToolIn(t.Root(), t.Root(), "check loose/box");
    EXPECT_NE(r.out.find("IMAGE_MISSING"), std::string::npos) << r.out;
    r = zytest::RunToolIn(t.Root(), t.Root(), "check --strict --game . loose/box");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Compares the whole output, so any extra line, even an info, fails the test.
    EXPECT_EQ(r.out, "loose/box.md3: 0 errors, 0 warnings, 0 infos\n");
    EXPECT_NE(zytest::RunToolIn(t.Root(), t.Root(), "check --game nowhere loose/box").status, 0);
}

// Gives a model zeroed frame records, lets the tool rebuild them, and checks that the finding is
// gone and that the new bounds fit the vertices exactly. It is repeated without a scale block and
// with factors above and below 1, because the factor changes the expected bounds.
TEST(CheckTool, RecomputeBoundsLeavesNoFrameBounds) {
    Tree t;
    AddImages(t);
    for (float scale : {1.0f, 2.0f, 0.5f}) {
        md3build::Model m = Clean();
        if (scale != 1.0f) m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, scale};
        // Gives every surface a second pose, moved by (3, -2, 5), so the test can tell a frame's
        // own bounds from those of frame 0.
        for (auto& s : m.surfaces) md3build::AppendShiftedFrame(s, {3, -2, 5});
        FitFrames(m);
        m.frames = {md3build::Frame{}, md3build::Frame{}};  // all zero: nothing enclosed
        t.Model("models/x/b.md3", m);
        const fs::path x = t.Root() / "models/x";
        // Shows that the zeroed records are noticed at all; without this the later absence of
        // FRAME_BOUNDS would prove nothing.
        EXPECT_EQ(zytest::RunToolIn(x, t.Root(), "check --strict b.md3").status, 1);
        zytest::ToolRun r = zytest::RunToolIn(x, t.Root(), "edit b.md3 -o fixed.md3 --recompute-bounds");
        ASSERT_EQ(r.status, 0) << r.err;
        r = zytest::RunToolIn(x, t.Root(), "check fixed.md3");
        EXPECT_EQ(r.out.find("FRAME_BOUNDS"), std::string::npos) << scale << ": " << r.out;
        // Tight: the fixed bounds are those of the vertices.
        const std::vector<uint8_t> bytes = zytest::ReadBytes(x / "fixed.md3");
        const Report fixed = CheckModelBytes(bytes);
        // With the frames right after the 108-byte header and a 12-byte scale block, the last read
        // below ends at byte 200.
        ASSERT_GT(bytes.size(), 200u);
        int32_t framesAt = 0;
        float maxZ = 0;
        // Byte 92 of the header holds the offset of the frames. Adding kFrameSize steps to the
        // second frame, and 20 more passes the minimum (12 bytes) and the maximum's x and y, to
        // reach its z.
        std::memcpy(&framesAt, bytes.data() + 92, 4);
        std::memcpy(&maxZ, bytes.data() + framesAt + md3build::kFrameSize + 20, 4);
        // The top is 3 before the shift and 8 after it. Factor 2 gives 16, while factor 0.5 is
        // expected to leave 8: factors below 1 do not shrink the bounds.
        EXPECT_FLOAT_EQ(maxZ, (scale < 1.0f ? 1.0f : scale) * (3.0f + 5.0f)) << scale;
        EXPECT_TRUE(fixed.facts.walked);
    }
}

// ---- The corpus ----------------------------------------------------------------------

// The real faults of the corpus, each expected as found.
struct Known {
    const char* file;
    const char* code;
};
// Each pair must be found, but a listed model may give other codes as well. A model with two
// faults has two entries, as kyonshi's head.md3 does.
constexpr Known kKnown[] = {
    {"models/players/tony/lower.md3", "EMPTY_SURFACE"},  // l_belt: no vertices
    {"models/players/tony/upper.md3", "EMPTY_SURFACE"},  // u_vest
    {"models/players/liz/head.md3", "SHADER_PATH"},      // /home/... absolute
    {"models/players/kyonshi/head.md3", "SHADER_PATH"},  // D:\...
    {"models/players/major/head.md3", "SHADER_PATH"},
    {"models/players/kyonshi/head.md3", "IMAGE_MISSING"},  // textures not packaged
    {"models/players/major/lower.md3", "SKIN_IMAGE"},      // lower_leth.skin's buh.tga
    {"models/map/forklift.md3", "ENGINE_LIMIT"},           // 1210 vertices
    {"models/players/beret/lower.md3", "TAG_AXES"},
};

// The codes the corpus gives at all; anything else would be a false alarm.
const std::set<std::string> kCorpusCodes = {"IMAGE_MISSING", "SKIN_MESH",   "TAG_AXES",    "NORMALS",
                                            "SHADER_PATH",   "SKIN_IMAGE",  "ZERO_NORMAL", "EMPTY_SURFACE",
                                            "DEGENERATE",    "ENGINE_LIMIT"};

// Works in both directions: a code outside kCorpusCodes or any error fails as a false alarm, and a
// pair of kKnown that is not found fails as a miss. A new rule that fires on the corpus therefore
// needs its code added to the set.
TEST(CheckCorpus, NoErrorOnWhatTheLibraryLoadsAndTheKnownFaultsFound) {
    ZYTEST_NEED_CORPUS();
    // Made before the models are listed and kept in scope to the end, since SearchPathSource is
    // given no path of its own.
    zytest::CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << zytest::CorpusDescription();
    const std::vector<std::string> models = zytest::CorpusModels();
    ASSERT_FALSE(models.empty()) << zytest::CorpusDescription();
    const auto source = zymd3::SearchPathSource();
    // The checker is handed the source by dereference, so source is declared first and outlives
    // it.
    zymd3::ContentChecker checker(*source, "the search path");
    std::map<std::string, std::set<std::string>> found;
    for (const std::string& path : models) {
        const zymd3::Report report = checker.CheckModel(path);
        std::string text;
        for (const zymd3::Finding& f : report.findings) text += zymd3::Describe(f) + "\n";
        EXPECT_EQ(report.Count(zymd3::Severity::Error), 0) << path << ":\n" << text;
        for (const zymd3::Finding& f : report.findings) {
            found[path].insert(f.code);
            EXPECT_TRUE(kCorpusCodes.count(f.code)) << path << ": unexpected " << f.code << "\n" << text;
        }
    }
    // Indexing the map gives an empty set for a model that had no finding or is not in the corpus,
    // so the entry fails with its name shown.
    for (const Known& k : kKnown) EXPECT_TRUE(found[k.file].count(k.code)) << k.file << " " << k.code;
}

// The library's recomputed normals face as the checker expects them to: a
// clean corpus model stays clean after its normals are rebuilt.
TEST(CheckCorpus, RecomputedNormalsAgreeWithTheFaces) {
    ZYTEST_NEED_CORPUS();
    std::vector<uint8_t> bytes;
    {
        // The search path is needed only to fetch the bytes; the tool then works on a copy in the
        // temporary folder.
        zytest::CorpusSearchPath search;
        bytes = zytest::ReadGameFile("models/players/smarine/head.md3");
    }
    ASSERT_FALSE(bytes.empty());
    Tree t;
    t.dir.Write("head.md3", bytes);
    // The model must be clean beforehand, so that any finding at the end can only come from the
    // rebuilt normals.
    ASSERT_TRUE(Codes(CheckModelBytes(bytes)).empty());
    // No -o is given, so the result is read back from head.md3 itself.
    const zytest::ToolRun r = zytest::RunToolIn(t.Root(), t.Root(), "edit head.md3 --recompute-normals");
    ASSERT_EQ(r.status, 0) << r.err;
    const Report report = CheckModelBytes(zytest::ReadBytes(t.Root() / "head.md3"));
    EXPECT_TRUE(report.findings.empty()) << Describe(report);
}

}  // namespace
