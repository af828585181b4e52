// zymodel check: one small fixture per finding code, each giving exactly its
// finding; the library's refusals named by the checker; the content checks
// (images, skin files, players) in a folder tree; the command line; the whole
// corpus; and --recompute-bounds clearing FRAME_BOUNDS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "check_content.h"
#include "check_rules.h"
#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using md3build::Vec3;
using zymodel::check::Report;
using zymodel::check::Severity;

// A box whose triangles wind as the game's content does (clockwise seen from
// outside), so that its stored outward normals agree with its faces.
md3build::Surface GameBox(const std::string& name, const std::string& shader, Vec3 lo, Vec3 hi) {
    md3build::Surface s = md3build::MakeBox(name, shader, lo, hi);
    for (md3build::Triangle& t : s.triangles) std::swap(t.b, t.c);
    return s;
}

md3build::Tag MakeTag(const std::string& name, Vec3 origin = {}) {
    md3build::Tag t;
    t.name = name;
    t.origin = origin;
    return t;
}

// Frame records that enclose the vertices, one per frame of the model, and
// the tags of frame 0 in every frame.
void FitFrames(md3build::Model& m) {
    std::size_t frames = 0;
    for (const md3build::Surface& s : m.surfaces) frames = std::max(frames, s.frames.size());
    if (!m.tags.empty()) m.tags.resize(frames, m.tags[0]);
    m.frames.clear();
    for (std::size_t f = 0; f < frames; ++f) m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame"));
}

// The clean fixture: two boxes, one frame, two tags.
md3build::Model Clean() {
    md3build::Model m;
    m.name = "clean";
    m.surfaces.push_back(GameBox("body", "models/x/body", {-1, -1, 0}, {1, 1, 2}));
    m.surfaces.push_back(GameBox("head", "models/x/head", {-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3}));
    m.tags = {{MakeTag("tag_a", {0, 0, 1}), MakeTag("tag_b", {0, 0, 2})}};
    FitFrames(m);
    return m;
}

// A flat grid of cols x rows vertices in the plane z = 0, facing +z.
md3build::Surface Grid(int cols, int rows) {
    md3build::Surface s;
    s.name = "grid";
    s.shaders.push_back({"models/x/grid", 0});
    s.frames.emplace_back();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            s.frames[0].push_back(md3build::MakeVertex(Vec3{c * 1.0f, r * 1.0f, 0}, Vec3{0, 0, 1}));
            s.texCoords.push_back({0, 0});
        }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            const int a = r * cols + c, b = a + 1, d = a + cols, e = d + 1;
            s.triangles.push_back({a, d, b});
            s.triangles.push_back({b, d, e});
        }
    return s;
}

std::vector<std::string> Codes(const Report& report) {
    std::vector<std::string> codes;
    for (const auto& f : report.findings) codes.push_back(f.code);
    return codes;
}

std::string Describe(const Report& report) {
    std::string text;
    for (const auto& f : report.findings)
        text += std::string(SeverityName(f.severity)) + " " + f.code + ": " + f.message + "\n";
    return text.empty() ? "no findings" : text;
}

Report CheckModelBytes(const std::vector<uint8_t>& bytes) {
    return zymodel::check::CheckBytes(bytes.data(), bytes.size());
}

struct Case {
    const char* code;
    std::function<std::vector<uint8_t>()> bytes;
};

std::vector<uint8_t> Built(const std::function<void(md3build::Model&)>& change) {
    md3build::Model m = Clean();
    change(m);
    return md3build::Build(m);
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"IDENT", [] { return Built([](md3build::Model& m) { m.ident = "IDP2"; }); }},
        {"TRUNCATED",
         [] {
             std::vector<uint8_t> b = md3build::Build(Clean());
             b.resize(b.size() - 20);
             return b;
         }},
        {"OVERLAP", [] { return Built([](md3build::Model& m) { m.surfaces[0].texCoordsOffset = 108 + 68; }); }},
        {"LIMIT",
         [] {
             return Built([](md3build::Model& m) {
                 m.tags[0].clear();
                 for (int t = 0; t < 17; ++t) m.tags[0].push_back(MakeTag("tag_" + std::to_string(t)));
             });
         }},
        {"ENGINE_LIMIT",
         [] {
             return Built([](md3build::Model& m) {
                 m.surfaces = {Grid(7, 143)};  // 1001 vertices
                 FitFrames(m);
             });
         }},
        {"NAME", [] { return Built([](md3build::Model& m) { m.name = "bad\x01name"; }); }},
        {"INDEX", [] { return Built([](md3build::Model& m) { m.surfaces[1].triangles[3].c = 99; }); }},
        {"DEGENERATE", [] { return Built([](md3build::Model& m) {
                                m.surfaces[0].triangles.push_back({0, 0, 1});
                            }); }},
        {"UNUSED_VERTEX",
         [] {
             return Built([](md3build::Model& m) {
                 m.surfaces[0].frames[0].push_back(md3build::MakeVertex({0, 0, 1}, {0, 0, 1}));
                 m.surfaces[0].texCoords.push_back({0, 0});
             });
         }},
        {"FRAMECOUNT",
         [] { return Built([](md3build::Model& m) { md3build::AppendShiftedFrame(m.surfaces[1], {}); }); }},
        {"NO_SHADER", [] { return Built([](md3build::Model& m) { m.surfaces[1].shaders.clear(); }); }},
        {"NONFINITE", [] { return Built([](md3build::Model& m) { m.surfaces[0].texCoords[2].s = NAN; }); }},
        {"FRAME_BOUNDS", [] { return Built([](md3build::Model& m) { m.frames[0].radius = 0.5f; }); }},
        {"NORMALS",
         [] {
             return Built([](md3build::Model& m) {
                 for (md3build::Triangle& t : m.surfaces[1].triangles) std::swap(t.b, t.c);
             });
         }},
        {"ZERO_NORMAL",
         [] {
             return Built([](md3build::Model& m) {
                 // Two faces of opposite windings over the same corners.
                 md3build::Surface& s = m.surfaces[0];
                 const int n = static_cast<int>(s.frames[0].size());
                 for (Vec3 p : {Vec3{0, 0, 0.5f}, Vec3{0.5f, 0, 0.5f}, Vec3{0, 0.5f, 0.5f}}) {
                     s.frames[0].push_back(md3build::MakeVertex(p, {0, 0, 1}));
                     s.texCoords.push_back({0, 0});
                 }
                 s.triangles.push_back({n, n + 1, n + 2});
                 s.triangles.push_back({n, n + 2, n + 1});
             });
         }},
        {"TAG_AXES", [] { return Built([](md3build::Model& m) {
                              m.tags[0][1].axis[0] = Vec3{2, 0, 0};
                          }); }},
        {"TAG_DUPLICATE", [] { return Built([](md3build::Model& m) { m.tags[0][1].name = "TAG_A"; }); }},
        {"SHADER_PATH",
         [] { return Built([](md3build::Model& m) { m.surfaces[0].shaders[0].name = "c:\\q3\\body"; }); }},
        {"SCALE",
         [] { return Built([](md3build::Model& m) {
                  m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, -1.0f};
              }); }},
        {"OFFSET", [] { return Built([](md3build::Model& m) { m.tagsOffset = 1000; }); }},
        {"EMPTY_SURFACE",
         [] {
             return Built([](md3build::Model& m) {
                 md3build::Surface empty;
                 empty.name = "empty";
                 empty.shaders.push_back({"models/x/empty", 0});
                 empty.frameCount = 1;
                 m.surfaces.push_back(empty);
             });
         }},
    };
    return cases;
}

TEST(CheckRules, CleanFixtureHasNoFinding) {
    const Report report = CheckModelBytes(md3build::Build(Clean()));
    EXPECT_TRUE(report.findings.empty()) << Describe(report);
    EXPECT_TRUE(report.facts.walked);
    EXPECT_EQ(report.facts.tags, (std::vector<std::string>{"tag_a", "tag_b"}));
}

TEST(CheckRules, EachFixtureGivesExactlyItsFinding) {
    for (const Case& c : Cases()) {
        const Report report = CheckModelBytes(c.bytes());
        EXPECT_EQ(Codes(report), std::vector<std::string>{c.code}) << c.code << ":\n" << Describe(report);
    }
}

// The format's 32 surfaces read from the same bytes: the end offset of the one
// written is 0, so each starts where the one before it did.
std::vector<uint8_t> Aliased() {
    md3build::Model m;
    m.surfaces = {Grid(7, 142)};
    FitFrames(m);
    m.surfaces[0].endOffset = 0;
    m.surfaceCount = 32;
    return md3build::Build(m);
}

TEST(CheckRules, SurfacesSharingTheirBytesAreMeasuredWithinBounds) {
    const Report report = CheckModelBytes(Aliased());
    EXPECT_TRUE(report.facts.walked);
    EXPECT_EQ(report.facts.surfaces.size(), 32u);
    std::vector<std::string> codes = Codes(report);
    // Named pairs, the count of the rest, and the surfaces left unmeasured.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "OVERLAP"), 7) << Describe(report);
    EXPECT_EQ(report.Count(Severity::Error), 0) << Describe(report);
}

// The checker's refusals are exactly the library's: a fixture the library
// refuses has a refusing finding, and one it loads has none.
class CheckAgreesWithLibrary : public zytest::LibraryTest {};

TEST_F(CheckAgreesWithLibrary, RefusalsAreTheLibrarysOwn) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    for (const Case& c : Cases()) inputs.emplace_back(c.code, c.bytes());
    const std::vector<uint8_t> clean = md3build::Build(Clean());
    // Every cut of the clean file at a part boundary and inside each part.
    for (std::size_t cut : {0, 50, 108, 115, 120, 400, 700, 1000, 1500, 2000})
        if (cut < clean.size())
            inputs.emplace_back("cut at " + std::to_string(cut),
                                std::vector<uint8_t>(clean.begin(), clean.begin() + static_cast<long>(cut)));
    for (std::size_t extra : {1, 2, 11, 12}) {
        std::vector<uint8_t> b = clean;
        b.resize(b.size() + extra, 0);
        inputs.emplace_back(std::to_string(extra) + " bytes after", b);
    }
    inputs.emplace_back("aliased surfaces", Aliased());
    inputs.emplace_back("negative count", Built([](md3build::Model& m) { m.surfaces[0].vertexCount = -1; }));
    inputs.emplace_back("IDP5 too long", Built([](md3build::Model& m) {
                            m.extraBlock = md3build::ExtraBlock{"IDP5", 4000, 0, {}};
                        }));
    int refused = 0;
    for (const auto& [what, bytes] : inputs) {
        const Report report = CheckModelBytes(bytes);
        void* h = LoadBytes("fixture.md3", bytes);
        const bool loaded = h != nullptr;
        if (h) vekQModel_DestroyModel(&h);
        EXPECT_EQ(loaded, report.Refusal() == nullptr) << what << ":\n" << Describe(report);
        EXPECT_EQ(report.facts.walked, loaded) << what;
        refused += !loaded;
    }
    EXPECT_GT(refused, 10);
}

TEST(CheckRules, TruncationNamesThePartAndTheBytes) {
    std::vector<uint8_t> b = md3build::Build(Clean());
    const md3build::Layout layout = md3build::ComputeLayout(Clean());
    b.resize(layout.surfaces[1].start + 200);
    const Report report = CheckModelBytes(b);
    ASSERT_NE(report.Refusal(), nullptr);
    EXPECT_EQ(report.Refusal()->code, "TRUNCATED");
    EXPECT_NE(report.Refusal()->message.find("surface 1"), std::string::npos) << report.Refusal()->message;
    EXPECT_NE(report.Refusal()->message.find("the file has " + std::to_string(b.size())), std::string::npos)
        << report.Refusal()->message;
}

TEST(CheckRules, FrameBoundsGivesTheWorstFrameAndHonoursTheScale) {
    md3build::Model m = Clean();
    for (auto& s : m.surfaces) {
        md3build::AppendShiftedFrame(s, {0, 0, 1});
        md3build::AppendShiftedFrame(s, {0, 0, 4});
    }
    FitFrames(m);
    m.frames[2] = m.frames[0];  // short by 4 units on top
    m.frames[1] = m.frames[0];  // short by 1
    Report report = CheckModelBytes(md3build::Build(m));
    ASSERT_EQ(Codes(report), std::vector<std::string>{"FRAME_BOUNDS"}) << Describe(report);
    EXPECT_EQ(std::get<long long>(report.findings[0].where[0].value), 2);
    EXPECT_NE(report.findings[0].message.find("2 of 3 frames"), std::string::npos) << report.findings[0].message;

    // Under a scale of 2 the stored bounds of the unscaled vertices are short.
    md3build::Model scaled = Clean();
    scaled.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 2.0f};
    EXPECT_EQ(Codes(CheckModelBytes(md3build::Build(scaled))), std::vector<std::string>{"FRAME_BOUNDS"});
}

// ---- Content: images, scripts, skins, players -------------------------------------

struct Tree {
    zytest::TempDir dir;
    fs::path Root() const { return dir.path(); }
    void Model(const std::string& relative, const md3build::Model& m) const { dir.Write(relative, md3build::Build(m)); }
    void Text(const std::string& relative, const std::string& text) const { dir.WriteText(relative, text); }
};

// Content for Clean(): one image found directly, one through a script.
void AddImages(const Tree& t) {
    t.Text("models/x/BODY.TGA", "not decoded");
    t.Text("models/x/head_skin.jpg", "not decoded");
    t.Text("scripts/x.shader", "// comment\nmodels/x/head\n{\n  {\n    map models/x/head_skin.tga\n  }\n}\n");
}

Report CheckIn(const Tree& t, const std::string& relative, std::optional<fs::path> game = std::nullopt) {
    zymodel::check::ContentChecker checker({game});
    return checker.CheckModel(t.Root() / relative);
}

TEST(CheckContent, ImagesAreFoundAsTheShaderLibraryFindsThem) {
    Tree t;
    AddImages(t);
    t.Model("models/x/box.md3", Clean());
    EXPECT_TRUE(CheckIn(t, "models/x/box.md3").findings.empty()) << Describe(CheckIn(t, "models/x/box.md3"));
    // Elsewhere, with the content given as the game folder.
    t.Model("elsewhere/box.md3", Clean());
    EXPECT_TRUE(CheckIn(t, "elsewhere/box.md3", t.Root()).findings.empty());
    // Without the script, the head's image is not found.
    fs::remove(t.Root() / "scripts/x.shader");
    const Report report = CheckIn(t, "models/x/box.md3");
    ASSERT_EQ(Codes(report), std::vector<std::string>{"IMAGE_MISSING"}) << Describe(report);
    EXPECT_NE(report.findings[0].message.find("models/x/head"), std::string::npos);
}

TEST(CheckContent, SkinFilesOfTheModel) {
    Tree t;
    AddImages(t);
    t.Model("models/x/box.md3", Clean());
    t.Text("models/x/box_default.skin", "body,models/x/body.tga\r\ntag_a,\nhead,models/x/head\n");
    t.Text("models/x/box_red.skin", "nomesh,models/x/body.tga\nhead,models/x/red.tga\n");
    t.Text("models/x/other_default.skin", "nomesh,models/x/none.tga\n");  // another model's
    const Report report = CheckIn(t, "models/x/box.md3");
    ASSERT_EQ(Codes(report), (std::vector<std::string>{"SKIN_MESH", "SKIN_IMAGE"})) << Describe(report);
    EXPECT_EQ(std::get<std::string>(report.findings[0].where[0].value), "box_red.skin");
    EXPECT_EQ(std::get<long long>(report.findings[0].where[1].value), 1);
    EXPECT_EQ(std::get<long long>(report.findings[1].where[1].value), 2);
}

// A player of one-frame parts whose rows all play frame 0, and one change.
struct PlayerCase {
    const char* code;
    std::function<void(const Tree&)> change;
};

void WritePlayer(const Tree& t) {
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
    for (int r = 0; r < 25; ++r) cfg += "0 1 0 15\n";
    t.Text("models/players/p/animation.cfg", cfg);
}

TEST(CheckContent, PlayerFolders) {
    const std::vector<PlayerCase> cases = {
        {"", [](const Tree&) {}},
        {"PLAYER_PART", [](const Tree& t) { fs::remove(t.Root() / "models/players/p/head.md3"); }},
        {"PLAYER_TAG",
         [](const Tree& t) {
             md3build::Model lower = Clean();
             t.Model("models/players/p/lower.md3", lower);
             t.Model("models/players/p/lower_1.md3", lower);
         }},
        {"ANIM_FILE", [](const Tree& t) { t.Text("models/players/p/animation.cfg", "0 1 0 15\n"); }},
        {"ANIM_FILE", [](const Tree& t) { fs::remove(t.Root() / "models/players/p/animation.cfg"); }},
        {"ANIM_RANGE",
         [](const Tree& t) {
             // LEGS_WALK runs past lower's one frame once the legs rule moves
             // it back by LEGS_WALKCR - TORSO_GESTURE = 5.
             std::string cfg;
             for (int r = 0; r < 25; ++r) cfg += r == 14 ? "5 2 0 15\n" : r >= 13 ? "5 1 0 15\n" : "0 1 0 15\n";
             t.Text("models/players/p/animation.cfg", cfg);
         }},
        {"LOD_MISMATCH",
         [](const Tree& t) {
             md3build::Model lod = Clean();
             lod.tags = {{MakeTag("tag_other")}};
             t.Model("models/players/p/lower_1.md3", lod);
         }},
    };
    for (const PlayerCase& c : cases) {
        Tree t;
        WritePlayer(t);
        c.change(t);
        zymodel::check::ContentChecker checker({});
        const auto reports = checker.CheckPlayer(t.Root() / "models/players/p");
        std::vector<std::string> codes;
        std::string text;
        for (const auto& r : reports) {
            for (const std::string& code : Codes(r.report)) codes.push_back(code);
            text += r.path + ":\n" + Describe(r.report);
        }
        EXPECT_EQ(codes, c.code[0] ? std::vector<std::string>{c.code} : std::vector<std::string>{}) << c.code << "\n"
                                                                                                    << text;
    }
}

// ---- The command line ---------------------------------------------------------------

TEST(CheckTool, ExitStatusTextAndJson) {
    Tree t;
    AddImages(t);
    t.Model("models/x/clean.md3", Clean());
    md3build::Model warned = Clean();
    warned.surfaces[1].shaders.clear();
    t.Model("models/x/warned.md3", warned);
    std::vector<uint8_t> cut = md3build::Build(Clean());
    cut.resize(300);
    t.dir.Write("models/x/cut.md3", cut);
    const fs::path x = t.Root() / "models/x";

    zytest::ToolRun r = zytest::RunToolIn(x, t.Root(), "check clean.md3 warned.md3");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("clean.md3: 0 errors, 0 warnings, 0 infos\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("warned.md3: warning NO_SHADER [surface=1]: "), std::string::npos) << r.out;
    EXPECT_EQ(zytest::RunToolIn(x, t.Root(), "check --strict warned.md3").status, 1);
    EXPECT_EQ(zytest::RunToolIn(x, t.Root(), "check --strict clean.md3").status, 0);

    r = zytest::RunToolIn(x, t.Root(), "check --json cut.md3 warned.md3");
    EXPECT_EQ(r.status, 1);
    const auto doc = nlohmann::json::parse(r.out);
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
    fs::remove(t.Root() / "models/players/p/head.md3");
    zytest::ToolRun r = zytest::RunToolIn(t.Root(), t.Root(), "check --player models/players/p");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("models/players/p: error PLAYER_PART [file=head.md3]: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lower_1.md3: 0 errors, 0 warnings, 0 infos\n"), std::string::npos) << r.out;

    // A model outside the content, its images found through --game.
    t.Model("loose/box.md3", Clean());
    r = zytest::RunToolIn(t.Root(), t.Root(), "check loose/box");
    EXPECT_NE(r.out.find("IMAGE_MISSING"), std::string::npos) << r.out;
    r = zytest::RunToolIn(t.Root(), t.Root(), "check --strict --game . loose/box");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "loose/box.md3: 0 errors, 0 warnings, 0 infos\n");
    EXPECT_NE(zytest::RunToolIn(t.Root(), t.Root(), "check --game nowhere loose/box").status, 0);
}

TEST(CheckTool, RecomputeBoundsLeavesNoFrameBounds) {
    Tree t;
    AddImages(t);
    for (float scale : {1.0f, 2.0f, 0.5f}) {
        md3build::Model m = Clean();
        if (scale != 1.0f) m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, scale};
        for (auto& s : m.surfaces) md3build::AppendShiftedFrame(s, {3, -2, 5});
        FitFrames(m);
        m.frames = {md3build::Frame{}, md3build::Frame{}};  // all zero: nothing enclosed
        t.Model("models/x/b.md3", m);
        const fs::path x = t.Root() / "models/x";
        EXPECT_EQ(zytest::RunToolIn(x, t.Root(), "check --strict b.md3").status, 1);
        zytest::ToolRun r = zytest::RunToolIn(x, t.Root(), "edit b.md3 -o fixed.md3 --recompute-bounds");
        ASSERT_EQ(r.status, 0) << r.err;
        r = zytest::RunToolIn(x, t.Root(), "check fixed.md3");
        EXPECT_EQ(r.out.find("FRAME_BOUNDS"), std::string::npos) << scale << ": " << r.out;
        // Tight: the fixed bounds are those of the vertices.
        const Report fixed = zymodel::check::CheckFile(x / "fixed.md3");
        const std::vector<uint8_t> bytes = zytest::ReadBytes(x / "fixed.md3");
        ASSERT_GT(bytes.size(), 200u);
        int32_t framesAt = 0;
        float maxZ = 0;
        std::memcpy(&framesAt, bytes.data() + 92, 4);
        std::memcpy(&maxZ, bytes.data() + framesAt + md3build::kFrameSize + 20, 4);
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

TEST(CheckCorpus, NoErrorOnWhatTheLibraryLoadsAndTheKnownFaultsFound) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << zytest::CorpusDescription();
    const std::vector<std::string> models = zytest::CorpusModels();
    ASSERT_FALSE(models.empty()) << zytest::CorpusDescription();
    zymodel::check::ContentChecker checker({});
    std::map<std::string, std::set<std::string>> found;
    for (const std::string& path : models) {
        const Report report = checker.CheckModel(path);
        EXPECT_EQ(report.Count(Severity::Error), 0) << path << ":\n" << Describe(report);
        for (const std::string& code : Codes(report)) {
            found[path].insert(code);
            EXPECT_TRUE(kCorpusCodes.count(code)) << path << ": unexpected " << code << "\n" << Describe(report);
        }
    }
    for (const Known& k : kKnown) EXPECT_TRUE(found[k.file].count(k.code)) << k.file << " " << k.code;
}

// The library's recomputed normals face as the checker expects them to: a
// clean corpus model stays clean after its normals are rebuilt.
TEST(CheckCorpus, RecomputedNormalsAgreeWithTheFaces) {
    ZYTEST_NEED_CORPUS();
    std::vector<uint8_t> bytes;
    {
        zytest::CorpusSearchPath search;
        bytes = zytest::ReadGameFile("models/players/smarine/head.md3");
    }
    ASSERT_FALSE(bytes.empty());
    Tree t;
    t.dir.Write("head.md3", bytes);
    ASSERT_TRUE(Codes(zymodel::check::CheckFile(t.Root() / "head.md3")).empty());
    const zytest::ToolRun r = zytest::RunToolIn(t.Root(), t.Root(), "edit head.md3 --recompute-normals");
    ASSERT_EQ(r.status, 0) << r.err;
    const Report report = zymodel::check::CheckFile(t.Root() / "head.md3");
    EXPECT_TRUE(report.findings.empty()) << Describe(report);
}

}  // namespace
