// `zymodel lod` run as a program: the level files it writes beside a model
// (triangles against the target, vertices of level 0's, no new open edge,
// tags and blocks bit for bit, checked clean) and drawn through the
// level-of-detail class; its refusals, which write nothing; a corpus player
// whose levels draw like level 0 over a run; and `edit --optimize-cache`,
// whose model draws the same pixels with a lower ACMR, as `analyze` says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "corpus.h"
#include "gl_required.h"
#include "libtest.h"
#include "sample.h"
#include "tool_run.h"
#include "zymd3/check.h"
#include "zymd3/md3.h"
#include "zymd3/save.h"
#include "zymesh/acmr.h"
#include "zymesh/edges.h"
#include "zysh.h"

using namespace zytest;
namespace fs = std::filesystem;

namespace {

constexpr int kSegments = 32;  // around
constexpr int kRings = 16;     // pole to pole
constexpr int kBallFrames = 4;
constexpr float kRadius = 10.0f;

// A ball of kSegments x kRings quads with a texture seam (the first column
// doubled), squashed further in each frame; a tag on top that rides it;
// the "IDP4" factor and an "IDP5" block, for the levels to keep.
zymd3::Model Ball() {
    zymd3::Model m;
    m.name = "ball";
    m.scale = 1.0f;
    m.extra = zymd3::Extra{7u, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2}};
    zymd3::Surface s;
    s.name = "ball";
    s.shaders = {{"models/ball/ball.tga", 0}};
    const int columns = kSegments + 1;
    s.frames.resize(kBallFrames);
    for (int r = 0; r <= kRings; ++r)
        for (int c = 0; c < columns; ++c) {
            const double theta = M_PI * r / kRings, phi = 2 * M_PI * c / kSegments;
            const double x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi), z = std::cos(theta);
            s.texCoords.push_back({static_cast<float>(c) / kSegments, static_cast<float>(r) / kRings});
            for (int f = 0; f < kBallFrames; ++f) {
                const double squash = 1.0 - 0.1 * f;
                s.frames[static_cast<size_t>(f)].push_back(
                    {zymd3::EncodeCoord(static_cast<float>(kRadius * x)),
                     zymd3::EncodeCoord(static_cast<float>(kRadius * y)),
                     zymd3::EncodeCoord(static_cast<float>(kRadius * squash * z)),
                     zymd3::EncodeNormal({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)})});
            }
        }
    auto id = [&](int r, int c) { return r * columns + c; };
    for (int r = 0; r < kRings; ++r)
        for (int c = 0; c < kSegments; ++c) {
            // Clockwise seen from outside, as the game winds its faces; the
            // poles' rows hold one triangle a quad.
            if (r > 0) s.triangles.push_back({id(r, c), id(r, c + 1), id(r + 1, c)});
            if (r + 1 < kRings) s.triangles.push_back({id(r, c + 1), id(r + 1, c + 1), id(r + 1, c)});
        }
    m.surfaces.push_back(s);
    for (int f = 0; f < kBallFrames; ++f) {
        zymd3::Frame frame;
        frame.name = "squash" + std::to_string(f);
        frame.mins = {-kRadius, -kRadius, -kRadius};
        frame.maxs = {kRadius, kRadius, kRadius};
        frame.radius = kRadius + 0.1f;
        m.frames.push_back(frame);
        zymd3::Tag tag;
        tag.name = "tag_top";
        tag.origin = {0.0f, 0.0f, static_cast<float>(kRadius * (1.0 - 0.1 * f))};
        tag.axis = {zymd3::Vec3{0.6f, 0.8f, 0}, zymd3::Vec3{-0.8f, 0.6f, 0}, zymd3::Vec3{0, 0, 1}};
        m.tags.push_back({tag});
    }
    return m;
}

std::optional<zymd3::Model> ReadModel(const fs::path& path) {
    const std::string text = Slurp(path);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    zymd3::Findings findings;
    return zymd3::Read(bytes, findings);
}

int Triangles(const zymd3::Model& m) {
    int n = 0;
    for (const zymd3::Surface& s : m.surfaces) n += static_cast<int>(s.triangles.size());
    return n;
}

// The codes of the checker's errors and warnings of a file.
std::set<std::string> Complaints(const fs::path& path, int* errors) {
    const std::string text = Slurp(path);
    const zymd3::Report report = zymd3::Check(std::vector<uint8_t>(text.begin(), text.end()));
    *errors = report.Count(zymd3::Severity::Error);
    std::set<std::string> codes;
    for (const zymd3::Finding& f : report.findings)
        if (f.severity != zymd3::Severity::Info) codes.insert(f.code);
    return codes;
}

// What every level keeps of level 0: the tags and blocks bit for bit, the
// surfaces' names and shaders, every frame; its vertices are level 0's in
// every frame; no open edge level 0 lacks; the checker finds no error and
// no warning level 0 does not have.
void ExpectLevelOf(const fs::path& basePath, const zymd3::Model& base, const fs::path& levelPath) {
    SCOPED_TRACE(levelPath.string());
    const std::optional<zymd3::Model> level = ReadModel(levelPath);
    ASSERT_TRUE(level);
    ASSERT_EQ(level->tags.size(), base.tags.size());
    for (size_t f = 0; f < base.tags.size(); ++f) {
        ASSERT_EQ(level->tags[f].size(), base.tags[f].size());
        for (size_t t = 0; t < base.tags[f].size(); ++t) {
            const zymd3::Tag& a = base.tags[f][t];
            const zymd3::Tag& b = level->tags[f][t];
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(std::memcmp(&a.origin, &b.origin, sizeof a.origin), 0);
            EXPECT_EQ(std::memcmp(a.axis.data(), b.axis.data(), sizeof a.axis), 0);
        }
    }
    EXPECT_EQ(level->scale.has_value(), base.scale.has_value());
    if (base.scale && level->scale) {
        EXPECT_EQ(std::memcmp(&*base.scale, &*level->scale, sizeof(float)), 0);
    }
    ASSERT_EQ(level->extra.has_value(), base.extra.has_value());
    if (base.extra) {
        EXPECT_EQ(level->extra->word, base.extra->word);
        EXPECT_EQ(level->extra->data, base.extra->data);
    }
    ASSERT_EQ(level->frames.size(), base.frames.size());
    ASSERT_EQ(level->surfaces.size(), base.surfaces.size());
    for (size_t s = 0; s < base.surfaces.size(); ++s) {
        const zymd3::Surface& a = base.surfaces[s];
        const zymd3::Surface& b = level->surfaces[s];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.flags, b.flags);
        ASSERT_EQ(a.shaders.size(), b.shaders.size());
        for (size_t i = 0; i < a.shaders.size(); ++i) EXPECT_EQ(a.shaders[i].name, b.shaders[i].name);
        ASSERT_EQ(a.frames.size(), b.frames.size());
        for (size_t f = 0; f < a.frames.size(); ++f) {
            std::set<std::tuple<int16_t, int16_t, int16_t, uint16_t>> known;
            for (const zymd3::Vertex& v : a.frames[f]) known.insert({v.x, v.y, v.z, v.normal});
            int foreign = 0;
            for (const zymd3::Vertex& v : b.frames[f]) foreign += !known.count({v.x, v.y, v.z, v.normal});
            EXPECT_EQ(foreign, 0) << a.name << " frame " << f;
        }
        const std::vector<zymesh::Edge> was = zymesh::OpenEdges(a);
        const std::set<zymesh::Edge> before(was.begin(), was.end());
        int fresh = 0;
        for (const zymesh::Edge& e : zymesh::OpenEdges(b)) fresh += !before.count(e);
        EXPECT_EQ(fresh, 0) << a.name;
    }
    int baseErrors = 0, errors = 0;
    const std::set<std::string> codes0 = Complaints(basePath, &baseErrors);
    for (const std::string& code : Complaints(levelPath, &errors))
        EXPECT_TRUE(codes0.count(code)) << "new warning " << code;
    EXPECT_EQ(errors, 0);
    // And `zymodel check` itself finds no error.
    const ToolRun r = RunToolIn(levelPath.parent_path(), levelPath.parent_path(), "check " + Quote(levelPath.string()));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool Read(const fs::path& path) {
        int channels = 0;
        unsigned char* data = stbi_load(path.string().c_str(), &width, &height, &channels, 4);
        if (!data) return false;
        rgba.assign(data, data + static_cast<size_t>(width) * height * 4);
        stbi_image_free(data);
        return true;
    }
    // Pixels unlike the top-left one (the background).
    int Covered() const {
        int n = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) n += std::memcmp(&rgba[i], &rgba[0], 3) != 0;
        return n;
    }
};

bool CanDraw() {
    if (zysh_CreateTarget(1, 1) < 0) return false;
    zysh_DestroyTarget();
    return true;
}

class ToolLodTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.path() / "models" / "ball";
        fs::create_directories(folder_);
        model_ = folder_ / "ball.md3";
        ball_ = Ball();
        zymd3::Findings findings;
        ASSERT_TRUE(zymd3::SaveFile(model_.string(), zymd3::Write(ball_), findings));
        ASSERT_TRUE(md3build::WriteCheckerTga((folder_ / "ball.tga").string(), {200, 40, 40}, {40, 200, 40}));
    }
    ToolRun Run(const std::string& args) { return RunToolIn(dir_.path(), dir_.path(), args); }
    fs::path Level(int k) const { return folder_ / ("ball_" + std::to_string(k) + ".md3"); }

    TempDir dir_;
    fs::path folder_, model_;
    zymd3::Model ball_;
};

TEST_F(ToolLodTest, LevelsStandBesideTheModelAndKeepWhatALevelKeeps) {
    // A ball of radius 10 halved twice strays some 1.1 units from level 0.
    const ToolRun r = Run("lod models/ball/ball.md3 --max-error 0.08");
    ASSERT_EQ(r.status, 0) << r.err;
    const int base = Triangles(ball_);
    int before = base;
    for (int k = 1; k <= 2; ++k) {
        ASSERT_TRUE(fs::exists(Level(k))) << k;
        EXPECT_NE(r.out.find("wrote " + ("models/ball/ball_" + std::to_string(k) + ".md3")), std::string::npos)
            << r.out;
        ExpectLevelOf(model_, ball_, Level(k));
        const std::optional<zymd3::Model> level = ReadModel(Level(k));
        ASSERT_TRUE(level);
        // Each level meets its target, R^k of level 0.
        const int target = static_cast<int>(std::round(base * std::pow(0.5, k)));
        EXPECT_LE(Triangles(*level), target) << k;
        EXPECT_GE(Triangles(*level), target * 9 / 10) << k;
        EXPECT_LT(Triangles(*level), before);
        before = Triangles(*level);
        // Written in the cache's order: a lower ACMR than the rings give.
        zymd3::Findings findings;
        EXPECT_LT(*zymesh::ModelAcmr(*level, findings), 1.0) << k;
    }
    EXPECT_FALSE(fs::exists(Level(3)));
    EXPECT_TRUE(r.err.empty()) << r.err;

    // Into a folder of its own, with a ratio and an error of its own.
    fs::create_directories(dir_.path() / "out");
    const ToolRun o = Run("lod models/ball/ball.md3 --ratio 0.25 --levels 1 --max-error 0.08 -o out");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::optional<zymd3::Model> quarter = ReadModel(dir_.path() / "out" / "ball_1.md3");
    ASSERT_TRUE(quarter);
    EXPECT_LE(Triangles(*quarter), static_cast<int>(std::round(base * 0.25)));
}

TEST_F(ToolLodTest, ASurfaceThatCannotReachItsTargetKeepsItsBestWithinTheError) {
    // A tight error: the ball keeps more than the target, and says so.
    const ToolRun r = Run("lod models/ball/ball.md3 --levels 1 --ratio 0.1 --max-error 0.004");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("surface \"ball\" keeps"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not the " + std::to_string(static_cast<int>(std::round(Triangles(ball_) * 0.1)))),
              std::string::npos)
        << r.err;
    const std::optional<zymd3::Model> level = ReadModel(Level(1));
    ASSERT_TRUE(level);
    EXPECT_GT(Triangles(*level), static_cast<int>(std::round(Triangles(ball_) * 0.1)));
    EXPECT_LT(Triangles(*level), Triangles(ball_));
    ExpectLevelOf(model_, ball_, Level(1));
}

TEST_F(ToolLodTest, LevelsDrawThroughTheLevelOfDetailClass) {
    ZYTEST_NEED_GL(CanDraw());
    ASSERT_EQ(Run("lod models/ball/ball.md3").status, 0);
    std::vector<int> covered;
    for (int k = 0; k <= 2; ++k) {
        const std::string out = "level" + std::to_string(k) + ".png";
        const ToolRun r = Run("render . -o " + out + " --size 160x160 --lod ball --folder ball --level " +
                              std::to_string(k) + " --distance 40");
        ASSERT_EQ(r.status, 0) << r.err;
        Picture p;
        ASSERT_TRUE(p.Read(dir_.path() / out));
        covered.push_back(p.Covered());
    }
    EXPECT_GT(covered[0], 160 * 160 / 10);
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(covered[k], covered[0], covered[0] * 0.04) << k;
}

TEST_F(ToolLodTest, RefusalsSayWhyAndWriteNothing) {
    // One triangle, nothing to take from it.
    zymd3::Model lone = ball_;
    lone.surfaces[0].triangles.resize(1);
    zymd3::Findings findings;
    ASSERT_TRUE(zymd3::SaveFile((folder_ / "lone.md3").string(), zymd3::Write(lone), findings));
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"lod models/ball/ball.md3 --ratio 1", 1, "--ratio 1 asks for no fewer triangles than level 0"},
        {"lod models/ball/ball.md3 --ratio 1.5", 1, "above 0 and below 1"},
        {"lod models/ball/ball.md3 --ratio 0", 1, "above 0 and below 1"},
        {"lod models/ball/ball.md3 --levels 0", 1, "--levels is 1 to 4"},
        {"lod models/ball/ball.md3 --levels 5", 1, "--levels is 1 to 4"},
        {"lod models/ball/ball.md3 --max-error -0.1", 1, "--max-error"},
        {"lod models/ball/lone.md3", 1, "nothing to simplify"},
        {"lod models/ball/absent.md3", 1, "cannot read models/ball/absent.md3"},
        {"lod models/ball/ball.md3 --player models/ball", 1, "one of them"},
        {"lod", 1, "give a FILE or --player DIR"},
        {"lod models/ball/ball.md3 -o nowhere", 1, "-o nowhere: no such folder"},
        {"lod --player models/ball", 1, "cannot read models/ball/lower.md3"},
        {"lod models/ball/ball.md3 --ratio half", 2, "--ratio"},
        {"lod models/ball/ball.md3 --levels", 2, "--levels"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
        for (int k = 1; k <= 4; ++k) EXPECT_FALSE(fs::exists(Level(k))) << c.args;
        EXPECT_FALSE(fs::exists(folder_ / "lone_1.md3")) << c.args;
    }

    // Level files that exist stay as they are without --force.
    ASSERT_EQ(Run("lod models/ball/ball.md3 --levels 1").status, 0);
    const std::string made = Slurp(Level(1));
    { std::ofstream(Level(1), std::ios::binary) << "mine"; }
    ToolRun r = Run("lod models/ball/ball.md3 --levels 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ball_1.md3 exists (--force writes over them); nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(Level(1)), "mine");
    EXPECT_FALSE(fs::exists(Level(2)));
    r = Run("lod models/ball/ball.md3 --levels 2 --force");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(Level(1)), made);
    EXPECT_TRUE(fs::exists(Level(2)));
}

// The corpus players the report names, the first of them the corpus has.
std::string CorpusPlayer() {
    const std::vector<std::string> players = CorpusPlayers();
    for (const char* name : {"models/players/tony", "models/players/major", "models/players/sergei"})
        for (const std::string& p : players)
            if (p == name) return p;
    return players.empty() ? std::string() : players.front();
}

// A corpus player's levels, written into a game folder of their own that
// follows the corpus in the search path: every part's level keeps what a
// level keeps, and the player drawn at level 1 over a run covers what level
// 0 covers within a few percent in each frame.
TEST(ToolLodCorpusTest, APlayersLevelsDrawLikeLevelZeroThroughARun) {
    ZYTEST_NEED_CORPUS();
    std::string player;
    {
        CorpusSearchPath search;
        ASSERT_TRUE(search.ok());
        player = CorpusPlayer();
    }
    ASSERT_FALSE(player.empty());
    TempDir dir;
    const fs::path levels = dir.path() / "game" / player;
    fs::create_directories(levels);
    const std::string game = CorpusGameArgs();
    ToolRun r = RunToolIn(dir.path(), dir.path(),
                          "lod " + game + " --player " + player + " --levels 1 -o " + Quote(levels.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part : {"lower", "upper", "head"}) {
        // Level 0 as the corpus has it, on disk for the checker.
        std::vector<uint8_t> bytes;
        {
            CorpusSearchPath search;
            bytes = ReadGameFile(player + "/" + part + ".md3");
        }
        const fs::path base = dir.path() / (std::string(part) + ".md3");
        zymd3::Findings findings;
        ASSERT_TRUE(zymd3::SaveFile(base.string(), bytes, findings));
        const std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
        ASSERT_TRUE(model);
        ExpectLevelOf(base, *model, levels / (std::string(part) + "_1.md3"));
        const std::optional<zymd3::Model> level = ReadModel(levels / (std::string(part) + "_1.md3"));
        ASSERT_TRUE(level);
        EXPECT_LT(Triangles(*level), Triangles(*model)) << part;
    }
    ZYTEST_NEED_GL(CanDraw());
    const std::string search = game + " --game " + Quote((dir.path() / "game").string());
    for (const double time : {0.0, 0.15, 0.3, 0.45}) {
        int covered[2] = {0, 0};
        for (int level = 0; level <= 1; ++level) {
            const std::string out = "run" + std::to_string(level) + ".png";
            r = RunToolIn(dir.path(), dir.path(),
                          "render " + search + " --player " + player + " --level " + std::to_string(level) +
                              " --legs LEGS_RUN --torso TORSO_STAND --time " + std::to_string(time) +
                              " --size 200x200 --distance 120 -o " + out);
            ASSERT_EQ(r.status, 0) << r.err;
            // Every part has the level: nothing drawn at another one.
            EXPECT_EQ(r.err.find("has no level"), std::string::npos) << r.err;
            Picture p;
            ASSERT_TRUE(p.Read(dir.path() / out));
            covered[level] = p.Covered();
        }
        EXPECT_GT(covered[0], 200 * 200 / 20) << time;
        EXPECT_NEAR(covered[1], covered[0], covered[0] * 0.04) << "at " << time << " s into the run";
    }
}

// The ball with its triangles shuffled, as an exporter may leave them: far
// from the vertex cache's order.
zymd3::Model ShuffledBall() {
    zymd3::Model m = Ball();
    std::vector<zymd3::Triangle>& t = m.surfaces[0].triangles;
    for (size_t i = 0; i < t.size(); ++i) std::swap(t[i], t[(i * 7919 + 13) % t.size()]);
    return m;
}

// The two numbers of analyze's ACMR line: as stored, and in the vertex
// cache's order; none when the line is missing.
std::optional<std::pair<double, double>> AcmrOf(const std::string& analysis) {
    const size_t at = analysis.find("ACMR: ");
    if (at == std::string::npos) return std::nullopt;
    double stored = 0, ordered = 0;
    if (std::sscanf(analysis.c_str() + at, "ACMR: %lf as stored, %lf in vertex cache order", &stored, &ordered) != 2)
        return std::nullopt;
    return std::make_pair(stored, ordered);
}

// Each triangle as its corners' records and texture coordinates in every
// frame, corner order kept: what is drawn, whatever the numbering.
std::multiset<std::vector<float>> Drawing(const zymd3::Model& m) {
    std::multiset<std::vector<float>> out;
    for (size_t s = 0; s < m.surfaces.size(); ++s)
        for (const zymd3::Triangle& t : m.surfaces[s].triangles) {
            std::vector<float> k{static_cast<float>(s)};
            for (int32_t v : {t.a, t.b, t.c}) {
                const size_t i = static_cast<size_t>(v);
                k.insert(k.end(), {m.surfaces[s].texCoords[i].s, m.surfaces[s].texCoords[i].t});
                for (const auto& frame : m.surfaces[s].frames)
                    k.insert(k.end(), {static_cast<float>(frame[i].x), static_cast<float>(frame[i].y),
                                       static_cast<float>(frame[i].z), static_cast<float>(frame[i].normal)});
            }
            out.insert(k);
        }
    return out;
}

// Pictures of `file` at frames 0 and `frames - 1`, as RGBA; empty when the
// tool failed.
std::vector<std::vector<uint8_t>> Pictures(const fs::path& cwd, const std::string& args, int frames) {
    std::vector<std::vector<uint8_t>> out;
    for (const int frame : {0, frames / 2, frames - 1}) {
        const fs::path png = cwd / ("frame" + std::to_string(frame) + ".png");
        const ToolRun r = RunToolIn(cwd, cwd,
                                    "render " + args + " --frame " + std::to_string(frame) +
                                        " --size 160x160 --distance 60 -o " + Quote(png.string()));
        EXPECT_EQ(r.status, 0) << r.err;
        Picture p;
        if (r.status != 0 || !p.Read(png)) return {};
        out.push_back(p.rgba);
    }
    return out;
}

TEST_F(ToolLodTest, OptimizeCacheDrawsTheSamePixelsWithALowerAcmr) {
    const zymd3::Model shuffled = ShuffledBall();
    zymd3::Findings findings;
    ASSERT_TRUE(zymd3::SaveFile(model_.string(), zymd3::Write(shuffled), findings));
    ToolRun r = Run("analyze models/ball/ball.md3");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = AcmrOf(r.out);
    ASSERT_TRUE(before) << r.out;
    EXPECT_NEAR(before->first, *zymesh::ModelAcmr(shuffled, findings), 0.01);
    EXPECT_LT(before->second, before->first * 0.6) << r.out;
    const bool draw = CanDraw();
    const auto pictures =
        draw ? Pictures(dir_.path(), "models/ball/ball.md3", kBallFrames) : std::vector<std::vector<uint8_t>>{};

    // In place: the old file kept in the dated backup, as every edit in place.
    r = Run("edit models/ball/ball.md3 --optimize-cache");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the old file is in"), std::string::npos) << r.out;
    const std::optional<zymd3::Model> ordered = ReadModel(model_);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(Drawing(*ordered), Drawing(shuffled));
    EXPECT_EQ(ordered->surfaces[0].texCoords.size(), shuffled.surfaces[0].texCoords.size());
    ExpectLevelOf(model_, shuffled, model_);
    r = Run("analyze models/ball/ball.md3");
    const auto after = AcmrOf(r.out);
    ASSERT_TRUE(after) << r.out;
    EXPECT_NEAR(after->first, before->second, 0.01);
    EXPECT_NEAR(after->second, after->first, 0.01);
    if (draw) {
        EXPECT_TRUE(Pictures(dir_.path(), "models/ball/ball.md3", kBallFrames) == pictures);
    }

    // With other operations and -o: the cache order comes last, over what
    // they made; a refused operation writes nothing.
    r = Run("edit models/ball/ball.md3 --optimize-cache --keep-frames 9 -o models/ball/never.md3");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(folder_ / "never.md3"));
    r = Run("edit models/ball/ball.md3 --keep-frames 0-1 --optimize-cache -o models/ball/two.md3");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::optional<zymd3::Model> two = ReadModel(folder_ / "two.md3");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->frames.size(), 2u);
    EXPECT_EQ(two->surfaces[0].triangles.size(), shuffled.surfaces[0].triangles.size());
    r = Run("edit models/ball/ball.md3 --optimize-cache=yes");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--optimize-cache takes no value"), std::string::npos) << r.err;
}

// A corpus model drawn with its textures from the packs: the same pixels
// after the cache order, and fewer vertices transformed.
TEST(ToolLodCorpusTest, AnOptimizedPlayerPartDrawsTheSamePixels) {
    ZYTEST_NEED_CORPUS();
    std::string player;
    {
        CorpusSearchPath search;
        ASSERT_TRUE(search.ok());
        player = CorpusPlayer();
    }
    ASSERT_FALSE(player.empty());
    TempDir dir;
    const std::string game = CorpusGameArgs();
    const std::string part = player + "/upper.md3";
    const fs::path out = dir.path() / "upper.md3";
    ToolRun r = RunToolIn(dir.path(), dir.path(), "edit " + game + " " + part + " --optimize-cache -o upper.md3");
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunToolIn(dir.path(), dir.path(), "analyze " + game + " " + part);
    const auto stored = AcmrOf(r.out);
    ASSERT_TRUE(stored) << r.out;
    r = RunToolIn(dir.path(), dir.path(), "analyze " + Quote(out.string()));
    const auto ordered = AcmrOf(r.out);
    ASSERT_TRUE(ordered) << r.out;
    EXPECT_LT(ordered->first, stored->first);
    EXPECT_NEAR(ordered->first, stored->second, 0.01);
    ZYTEST_NEED_GL(CanDraw());
    const std::optional<zymd3::Model> model = ReadModel(out);
    ASSERT_TRUE(model);
    const int frames = static_cast<int>(model->frames.size());
    const auto before = Pictures(dir.path(), game + " " + part, frames);
    const auto after = Pictures(dir.path(), game + " " + Quote(out.string()), frames);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(before == after);
}

}  // namespace
