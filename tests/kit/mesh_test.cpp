// zymesh over zymd3 models: levels of detail (triangle counts against their
// targets, vertices that are level 0's in every frame, seams and borders
// that stay closed, tags and blocks kept, clean under the checker, an
// animated fold that frame 0 alone would miss), the sampled distance itself,
// the vertex cache order and its measure, and the refusals; then the same
// properties over a corpus player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "corpus.h"
#include "zymd3/check.h"
#include "zymd3/md3.h"
#include "zymesh/acmr.h"
#include "zymesh/cache.h"
#include "zymesh/edges.h"
#include "zymesh/error.h"
#include "zymesh/simplify.h"

namespace {

using zymd3::Model;
using zymd3::Surface;
using zymd3::Triangle;
using zymd3::Vertex;

constexpr int kGrid = 16;  // quads a side
constexpr int kSeam = kGrid / 2;
constexpr int kCrease = kGrid / 4;

int16_t Units(double value) {
    return zymd3::EncodeCoord(static_cast<float>(value));
}

struct Point {
    double x, y, z;
};
// Where the sheet's point (x, y) is in frame f.
using Pose = std::function<Point(double x, double y, int f)>;

Point Flat(double x, double y, int) {
    return {x, y, 0};
}

// Turned up by `degrees` about the line x = at (along y), beyond it.
Point FoldX(double x, double y, double at, double degrees) {
    if (x <= at) return {x, y, 0};
    const double a = degrees * M_PI / 180.0;
    return {at + (x - at) * std::cos(a), y, (x - at) * std::sin(a)};
}

// Flat in frame 0; from frame 1 on, the part beyond x = kCrease turns up
// by `fold` degrees a frame, as a joint bends in a run: a crease frame 0
// cannot see.
Pose Folding(double fold) {
    return [fold](double x, double y, int f) { return FoldX(x, y, kCrease, fold * f); };
}

// Flat in frame 0, then each frame folds about a line of its own (x = 4,
// x = 12, y = 4, y = 12): a crease each frame alone shows.
Point Creases(double x, double y, int f) {
    switch (f) {
        case 1:
            return FoldX(x, y, kGrid / 4, 90);
        case 2:
            return FoldX(x, y, 3 * kGrid / 4, -90);
        case 3: {
            const Point p = FoldX(y, x, kGrid / 4, 90);
            return {p.y, p.x, p.z};
        }
        case 4: {
            const Point p = FoldX(y, x, 3 * kGrid / 4, -90);
            return {p.y, p.x, p.z};
        }
        default:
            return {x, y, 0};
    }
}

// Flat in frame 0; in frame 1 every point moves up or down on its own.
Point Rippled(double x, double y, int f) {
    if (f == 0) return {x, y, 0};
    const unsigned h = static_cast<unsigned>(x * 73856093) ^ static_cast<unsigned>(y * 19349663);
    return {x, y, static_cast<double>(h % 17) / 16.0 - 0.5};
}

// A kGrid x kGrid sheet of quads, 1 unit each, with a texture seam down the
// column x = kSeam (its vertices doubled, u 0.5 on the left copy, 0.5001 on
// the right), posed in each frame by `pose` and then raised into a shallow
// bowl (so that no three vertices of its outline stand in a line, which
// would leave the simplifier only triangles without area there).
Surface Sheet(const std::string& name, int frames, const Pose& pose, double y0 = 0) {
    Surface s;
    s.name = name;
    s.flags = 0;
    s.shaders = {{"models/test/" + name + ".tga", 0}};
    std::vector<std::pair<int, bool>> columns;  // x, right copy of the seam
    for (int x = 0; x <= kGrid; ++x) {
        columns.push_back({x, false});
        if (x == kSeam) columns.push_back({x, true});
    }
    const int width = static_cast<int>(columns.size());
    auto id = [&](int column, int y) { return y * width + column; };
    s.frames.resize(static_cast<size_t>(frames));
    for (int y = 0; y <= kGrid; ++y)
        for (const auto& [x, right] : columns) {
            s.texCoords.push_back({right ? 0.5001f : static_cast<float>(x) / kGrid, static_cast<float>(y) / kGrid});
            for (int f = 0; f < frames; ++f) {
                const double bowl = ((x - kSeam) * (x - kSeam) + (y - kSeam) * (y - kSeam)) / 32.0;
                const Point p = pose(x, y, f);
                s.frames[static_cast<size_t>(f)].push_back(
                    {Units(p.x), Units(y0 + p.y), Units(p.z + bowl), zymd3::EncodeNormal({0, 0, 1})});
            }
        }
    for (int y = 0; y < kGrid; ++y)
        for (int c = 0; c + 1 < width; ++c) {
            if (columns[static_cast<size_t>(c)].first == columns[static_cast<size_t>(c + 1)].first) continue;
            // The left copy of the seam ends the quads to its left, the
            // right copy starts those to its right.
            s.triangles.push_back({id(c, y), id(c + 1, y), id(c + 1, y + 1)});
            s.triangles.push_back({id(c, y), id(c + 1, y + 1), id(c, y + 1)});
        }
    return s;
}

// Frame records enclosing the vertices, tags that move, a scale and a
// carried block: everything a level must keep.
Model SheetModel(int frames, const Pose& pose = Flat, int surfaces = 1) {
    Model m;
    m.name = "sheet";
    m.flags = 0;
    m.scale = 1.0f;
    m.extra = zymd3::Extra{0x1234u, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (int i = 0; i < surfaces; ++i)
        m.surfaces.push_back(Sheet("sheet" + std::to_string(i), frames, pose, i * kGrid));
    for (int f = 0; f < frames; ++f) {
        zymd3::Frame fr;
        fr.name = "frame" + std::to_string(f);
        fr.mins = {-kGrid, -kGrid, -kGrid};
        fr.maxs = {kGrid + 1.0f, kGrid * surfaces + 1.0f, 2.0f * kGrid};
        fr.radius = 2.0f * kGrid * surfaces;
        m.frames.push_back(fr);
        zymd3::Tag tag;
        tag.name = "tag_end";
        tag.origin = {static_cast<float>(kGrid), 0.5f * f, 0.25f};
        m.tags.push_back({tag});
    }
    return m;
}

bool SameVertex(const Vertex& a, const Vertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.normal == b.normal;
}

// Every vertex of `level` is one vertex of `base`, the same record in every
// frame and the same texture coordinate; the number of those that are not.
int ForeignVertices(const Surface& base, const Surface& level) {
    using Key = std::vector<std::tuple<int16_t, int16_t, int16_t, uint16_t>>;
    auto key = [](const Surface& s, size_t v) {
        Key k;
        for (const auto& frame : s.frames) k.emplace_back(frame[v].x, frame[v].y, frame[v].z, frame[v].normal);
        return std::make_pair(k, std::make_pair(s.texCoords[v].s, s.texCoords[v].t));
    };
    std::set<std::pair<Key, std::pair<float, float>>> known;
    for (size_t v = 0; v < base.texCoords.size(); ++v) known.insert(key(base, v));
    int foreign = 0;
    for (size_t v = 0; v < level.texCoords.size(); ++v) foreign += !known.count(key(level, v));
    return foreign;
}

// Open edges of `level` that `base` does not have, in any frame.
int NewOpenEdges(const Surface& base, const Surface& level) {
    int fresh = 0;
    for (int f = 0; f < static_cast<int>(base.frames.size()); ++f) {
        const std::vector<zymesh::Edge> was = zymesh::OpenEdges(base, f);
        const std::set<zymesh::Edge> before(was.begin(), was.end());
        for (const zymesh::Edge& e : zymesh::OpenEdges(level, f)) fresh += !before.count(e);
    }
    return fresh;
}

int Unused(const Surface& s) {
    std::vector<bool> used(s.texCoords.size());
    for (const Triangle& t : s.triangles)
        used[static_cast<size_t>(t.a)] = used[static_cast<size_t>(t.b)] = used[static_cast<size_t>(t.c)] = true;
    return static_cast<int>(std::count(used.begin(), used.end(), false));
}

// The codes of the checker's errors and warnings.
std::set<std::string> Complaints(const Model& m, int* errors) {
    const zymd3::Report report = zymd3::Check(zymd3::Write(m));
    std::set<std::string> codes;
    *errors = report.Count(zymd3::Severity::Error);
    for (const zymd3::Finding& f : report.findings)
        if (f.severity != zymd3::Severity::Info) codes.insert(f.code);
    return codes;
}

// Everything a level keeps of its base, and the properties every level has:
// vertices of the base's, no new open edge, no unused vertex, checked clean.
void ExpectLevelOf(const Model& base, const zymesh::Level& level) {
    const Model& m = level.model;
    EXPECT_EQ(m.name, base.name);
    EXPECT_EQ(m.flags, base.flags);
    EXPECT_EQ(m.scale, base.scale);
    ASSERT_EQ(m.extra.has_value(), base.extra.has_value());
    if (base.extra) {
        EXPECT_EQ(m.extra->word, base.extra->word);
        EXPECT_EQ(m.extra->data, base.extra->data);
    }
    ASSERT_EQ(m.frames.size(), base.frames.size());
    for (size_t f = 0; f < m.frames.size(); ++f) {
        EXPECT_EQ(m.frames[f].name, base.frames[f].name);
        EXPECT_EQ(std::memcmp(&m.frames[f].origin, &base.frames[f].origin, sizeof(zymd3::Vec3)), 0);
    }
    ASSERT_EQ(m.tags.size(), base.tags.size());
    for (size_t f = 0; f < m.tags.size(); ++f) {
        ASSERT_EQ(m.tags[f].size(), base.tags[f].size());
        for (size_t t = 0; t < m.tags[f].size(); ++t) {
            EXPECT_EQ(m.tags[f][t].name, base.tags[f][t].name);
            EXPECT_EQ(std::memcmp(&m.tags[f][t].origin, &base.tags[f][t].origin, sizeof(zymd3::Vec3)), 0);
            EXPECT_EQ(std::memcmp(m.tags[f][t].axis.data(), base.tags[f][t].axis.data(), sizeof(zymd3::Vec3) * 3), 0);
        }
    }
    ASSERT_EQ(m.surfaces.size(), base.surfaces.size());
    for (size_t s = 0; s < m.surfaces.size(); ++s) {
        const Surface& a = base.surfaces[s];
        const Surface& b = m.surfaces[s];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.flags, a.flags);
        ASSERT_EQ(b.shaders.size(), a.shaders.size());
        for (size_t i = 0; i < a.shaders.size(); ++i) EXPECT_EQ(b.shaders[i].name, a.shaders[i].name);
        EXPECT_EQ(b.frames.size(), a.frames.size());
        EXPECT_EQ(ForeignVertices(a, b), 0);
        EXPECT_EQ(NewOpenEdges(a, b), 0);
        if (!a.triangles.empty()) {
            EXPECT_EQ(Unused(b), 0);
        }
        EXPECT_EQ(level.surfaces[s].triangles, static_cast<int>(b.triangles.size()));
    }
    int baseErrors = 0, errors = 0;
    const std::set<std::string> before = Complaints(base, &baseErrors);
    const std::set<std::string> after = Complaints(m, &errors);
    EXPECT_EQ(errors, 0);
    for (const std::string& code : after) EXPECT_TRUE(before.count(code)) << "new warning " << code;
}

TEST(MeshLevels, MeetTheirTargetsAndKeepWhatALevelKeeps) {
    // Still and smooth: every target is met within the error.
    const Model base = SheetModel(3, Flat, 2);
    zymesh::LevelOptions options;
    options.levels = 3;
    // Level 3 at 0.6^3 of the triangles: above the fewest the locked
    // outline allows.
    options.ratio = 0.6;
    zymd3::Findings findings;
    const auto levels = zymesh::MakeLevels(base, options, findings);
    ASSERT_TRUE(levels) << zymd3::Describe(findings.at(0));
    ASSERT_EQ(levels->size(), 3u);
    int before = std::numeric_limits<int>::max();
    for (const zymesh::Level& level : *levels) {
        SCOPED_TRACE(level.level);
        ExpectLevelOf(base, level);
        for (const zymesh::SurfaceLevel& s : level.surfaces) {
            EXPECT_EQ(s.baseTriangles, 2 * kGrid * kGrid);
            EXPECT_EQ(s.target, static_cast<int>(std::round(s.baseTriangles * std::pow(0.6, level.level))));
            EXPECT_TRUE(s.reached);
            EXPECT_LE(s.triangles, s.target);
            EXPECT_GE(s.triangles, s.target * 9 / 10);
            EXPECT_LE(s.worstError, options.maxError * zymesh::ModelExtent(base));
            EXPECT_GT(s.worstError, 0.0);
        }
        EXPECT_LT(level.Triangles(), before);
        before = level.Triangles();
    }
}

TEST(MeshLevels, BordersAndSeamsStayWhereTheyAre) {
    const Model base = SheetModel(2, Flat, 2);
    // The seam is no opening; the outline of each sheet is.
    EXPECT_EQ(zymesh::OpenEdges(base.surfaces[0]).size(), 4u * kGrid);
    zymesh::LevelOptions options;
    options.levels = 4;
    options.ratio = 0.3;
    zymd3::Findings findings;
    const auto levels = zymesh::MakeLevels(base, options, findings);
    ASSERT_TRUE(levels);
    for (const zymesh::Level& level : *levels)
        for (size_t s = 0; s < base.surfaces.size(); ++s) {
            // The border between the two sheets: every vertex of it kept,
            // so the outline is level 0's edge for edge.
            EXPECT_EQ(zymesh::OpenEdges(level.model.surfaces[s]), zymesh::OpenEdges(base.surfaces[s]));
            EXPECT_EQ(NewOpenEdges(base.surfaces[s], level.model.surfaces[s]), 0);
        }
}

// Levels of a sheet posed by `pose` in 5 frames, ratio 0.35, 3% error:
// judged in frame 0 alone (blind) and in every frame.
struct Judged {
    Model base;
    double limit = 0;
    std::vector<zymesh::Level> blind, seeing;
};
Judged Judge(const Pose& pose) {
    Judged j;
    j.base = SheetModel(5, pose);
    zymesh::LevelOptions options;
    options.levels = 1;
    options.ratio = 0.35;
    options.maxError = 0.03;
    j.limit = options.maxError * zymesh::ModelExtent(j.base);
    zymd3::Findings findings;
    options.everyFrame = false;
    j.blind = zymesh::MakeLevels(j.base, options, findings).value_or(std::vector<zymesh::Level>{});
    options.everyFrame = true;
    j.seeing = zymesh::MakeLevels(j.base, options, findings).value_or(std::vector<zymesh::Level>{});
    EXPECT_TRUE(findings.empty());
    return j;
}

TEST(MeshLevels, AFoldOnlyTheAnimationMakesIsMeasuredInEveryFrame) {
    // One crease, shown by the frames after 0: simplified in the pose where
    // an answer strayed most, the crease is kept and the target (about) met.
    {
        const Judged j = Judge(Folding(30));
        ASSERT_EQ(j.seeing.size(), 1u);
        const zymesh::SurfaceLevel& s = j.seeing[0].surfaces[0];
        EXPECT_LE(s.triangles, s.target * 21 / 20);
        EXPECT_LE(s.worstError, j.limit);
        ExpectLevelOf(j.base, j.seeing[0]);
    }
    // A crease of its own in each frame: no pose shows them all, so the
    // target is given up for the fewest triangles within the error.
    const Judged j = Judge(Creases);
    ASSERT_EQ(j.seeing.size(), 1u);
    ASSERT_EQ(j.blind.size(), 1u);
    // Judged on frame 0 alone, the target is met (and the creases torn:
    // FrameZeroAloneMissesTheFoldEveryFrameCatches measures that).
    EXPECT_TRUE(j.blind[0].surfaces[0].reached);
    const zymesh::SurfaceLevel& s = j.seeing[0].surfaces[0];
    EXPECT_FALSE(s.reached);
    EXPECT_GT(s.triangles, s.target * 6 / 5);
    EXPECT_LT(s.triangles, s.baseTriangles);
    EXPECT_LE(s.worstError, j.limit);
    EXPECT_LE(s.frameZeroError, s.worstError);
    ExpectLevelOf(j.base, j.seeing[0]);
}

// The simplifier's blind answer, measured: meshoptimizer on frame 0 alone
// and MeasureFrames over every frame of the same surface.
TEST(MeshError, MeasuresTheDistanceInEachFrame) {
    // A square of four triangles around a centre vertex, the centre lifted
    // by 2 units in frame 1 only; the reduced set is the square's two
    // halves without the centre.
    Surface s;
    s.name = "square";
    s.texCoords.resize(5);
    auto v = [](double x, double y, double z) { return Vertex{Units(x), Units(y), Units(z), 0}; };
    s.frames = {{v(0, 0, 0), v(4, 0, 0), v(4, 4, 0), v(0, 4, 0), v(2, 2, 0)},
                {v(0, 0, 0), v(4, 0, 0), v(4, 4, 0), v(0, 4, 0), v(2, 2, 2)}};
    const std::vector<Triangle> full = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    const std::vector<Triangle> reduced = {{0, 1, 2}, {0, 2, 3}};
    zymd3::Findings findings;
    const auto e = zymesh::MeasureFrames(s, 1.0f, full, reduced, findings);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->frameZero, 0.0, 1e-9);
    EXPECT_NEAR(e->worst, 2.0, 1e-6);
    EXPECT_EQ(e->worstFrame, 1);
    EXPECT_TRUE(e->complete);
    // The same set is at distance 0; the IDP4 factor scales the distance.
    EXPECT_NEAR(zymesh::MeasureFrames(s, 1.0f, full, full, findings)->worst, 0.0, 1e-12);
    EXPECT_NEAR(zymesh::MeasureFrames(s, 0.5f, full, reduced, findings)->worst, 1.0, 1e-6);
    // Stopping above a limit leaves the measure incomplete at that frame.
    const auto stopped = zymesh::MeasureFrames(s, 1.0f, full, reduced, findings, 1.0);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->worstFrame, 1);
    EXPECT_GT(stopped->worst, 1.0);
    EXPECT_TRUE(findings.empty());
    // A vertex the surface does not have.
    const auto bad = zymesh::MeasureFrames(s, 1.0f, full, {{0, 1, 9}}, findings);
    EXPECT_FALSE(bad);
    ASSERT_NE(zymd3::FirstError(findings), nullptr);
    EXPECT_EQ(zymd3::FirstError(findings)->code, "INDEX");
}

TEST(MeshLevels, FrameZeroAloneMissesTheFoldEveryFrameCatches) {
    const Model base = SheetModel(5, Creases);
    zymesh::LevelOptions options;
    options.levels = 1;
    options.ratio = 0.05;
    options.maxError = 0.01;
    options.everyFrame = false;
    zymd3::Findings findings;
    const auto blind = zymesh::MakeLevels(base, options, findings);
    ASSERT_TRUE(blind);
    // Map the blind level's triangles back onto level 0's vertices (each
    // vertex is one of level 0's, found by its records) and measure them in
    // every frame: the fold is torn far past the limit.
    const Surface& level0 = base.surfaces[0];
    const Surface& torn = (*blind)[0].model.surfaces[0];
    std::map<std::vector<int16_t>, int> index;
    auto key = [](const Surface& s, size_t v) {
        std::vector<int16_t> k;
        for (const auto& frame : s.frames) k.insert(k.end(), {frame[v].x, frame[v].y, frame[v].z});
        k.push_back(static_cast<int16_t>(s.texCoords[v].s * 10000));
        return k;
    };
    for (size_t v = 0; v < level0.texCoords.size(); ++v) index[key(level0, v)] = static_cast<int>(v);
    std::vector<Triangle> back;
    for (const Triangle& t : torn.triangles)
        back.push_back({index.at(key(torn, static_cast<size_t>(t.a))), index.at(key(torn, static_cast<size_t>(t.b))),
                        index.at(key(torn, static_cast<size_t>(t.c)))});
    const auto e = zymesh::MeasureFrames(level0, 1.0f, level0.triangles, back, findings);
    ASSERT_TRUE(e);
    const double limit = options.maxError * zymesh::ModelExtent(base);
    EXPECT_LE(e->frameZero, limit);
    EXPECT_GT(e->worst, 4 * limit);
    EXPECT_GT(e->worstFrame, 0);
}

TEST(MeshLevels, RefuseWithAReason) {
    struct Case {
        const char* what;
        int levels;
        double ratio, maxError;
        std::function<void(Model&)> change;
        const char* code;
    };
    const Case cases[] = {
        {"no levels", 0, 0.5, 0.03, nullptr, "OPTION"},
        {"more levels than slots", zymesh::kMaxLevels + 1, 0.5, 0.03, nullptr, "OPTION"},
        {"a negative error", 2, 0.5, -0.1, nullptr, "OPTION"},
        {"an error that is no number", 2, 0.5, std::nan(""), nullptr, "OPTION"},
        {"a ratio of 1", 2, 1.0, 0.03, nullptr, "TARGET"},
        {"a ratio above 1", 2, 1.5, 0.03, nullptr, "TARGET"},
        {"a ratio of 0", 2, 0.0, 0.03, nullptr, "TARGET"},
        {"a vertex out of range", 2, 0.5, 0.03, [](Model& m) { m.surfaces[0].triangles[5].b = 100000; }, "INDEX"},
        {"a negative vertex", 2, 0.5, 0.03, [](Model& m) { m.surfaces[0].triangles[0].a = -1; }, "INDEX"},
        {"frames of different sizes", 2, 0.5, 0.03, [](Model& m) { m.surfaces[0].frames[1].pop_back(); }, "FRAME"},
        {"a surface short of frames", 2, 0.5, 0.03, [](Model& m) { m.surfaces[0].frames.pop_back(); }, "FRAME"},
        {"no triangles at all", 2, 0.5, 0.03, [](Model& m) { m.surfaces[0].triangles.clear(); }, "NOTHING"},
        {"every point moving on its own", 2, 0.5, 0.0, [](Model& m) { m = SheetModel(2, Rippled); }, "NOTHING"},
    };
    for (const Case& c : cases) {
        Model m = SheetModel(3);
        if (c.change) c.change(m);
        const Model before = m;
        zymesh::LevelOptions options;
        options.levels = c.levels;
        options.ratio = c.ratio;
        options.maxError = c.maxError;
        zymd3::Findings findings;
        EXPECT_FALSE(zymesh::MakeLevels(m, options, findings)) << c.what;
        const zymd3::Finding* error = zymd3::FirstError(findings);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->code, c.code) << c.what;
        EXPECT_FALSE(error->message.empty());
    }
}

// A sheet whose triangles are shuffled and whose vertices are numbered
// backwards, as an exporter may leave them.
Model Shuffled() {
    Model m = SheetModel(3, Folding(20));
    Surface& s = m.surfaces[0];
    const int n = static_cast<int>(s.texCoords.size());
    for (Triangle& t : s.triangles) t = {n - 1 - t.a, n - 1 - t.b, n - 1 - t.c};
    std::reverse(s.texCoords.begin(), s.texCoords.end());
    for (auto& frame : s.frames) std::reverse(frame.begin(), frame.end());
    for (size_t i = 0; i < s.triangles.size(); ++i)
        std::swap(s.triangles[i], s.triangles[(i * 7919) % s.triangles.size()]);
    // One vertex no triangle uses.
    s.texCoords.push_back({0.25f, 0.75f});
    for (auto& frame : s.frames) frame.push_back({1, 2, 3, 4});
    return m;
}

// Each triangle as its corners' records and texture coordinates in every
// frame, corner order kept: the drawing, whatever the numbering.
std::multiset<std::vector<float>> Drawing(const Surface& s) {
    std::multiset<std::vector<float>> out;
    for (const Triangle& t : s.triangles) {
        std::vector<float> k;
        for (int32_t v : {t.a, t.b, t.c}) {
            const size_t i = static_cast<size_t>(v);
            k.insert(k.end(), {s.texCoords[i].s, s.texCoords[i].t});
            for (const auto& frame : s.frames)
                k.insert(k.end(), {static_cast<float>(frame[i].x), static_cast<float>(frame[i].y),
                                   static_cast<float>(frame[i].z), static_cast<float>(frame[i].normal)});
        }
        out.insert(k);
    }
    return out;
}

TEST(MeshCache, ReordersForTheCacheAndDrawsTheSame) {
    const Model base = Shuffled();
    zymd3::Findings findings;
    const double before = *zymesh::ModelAcmr(base, findings);
    for (const zymesh::Unused unused : {zymesh::Unused::Keep, zymesh::Unused::Drop}) {
        Model m = base;
        ASSERT_TRUE(zymesh::OptimizeCache(m, unused, findings));
        const Surface& s = m.surfaces[0];
        EXPECT_EQ(Drawing(s), Drawing(base.surfaces[0]));
        EXPECT_EQ(s.triangles.size(), base.surfaces[0].triangles.size());
        const size_t vertices = base.surfaces[0].texCoords.size() - (unused == zymesh::Unused::Drop ? 1 : 0);
        EXPECT_EQ(s.texCoords.size(), vertices);
        for (const auto& frame : s.frames) EXPECT_EQ(frame.size(), vertices);
        if (unused == zymesh::Unused::Keep) {
            // The unused vertex follows the used ones.
            EXPECT_TRUE(SameVertex(s.frames[1].back(), Vertex{1, 2, 3, 4}));
            EXPECT_EQ(s.texCoords.back().s, 0.25f);
        }
        // Vertices in the order the triangles first use them.
        int32_t next = 0;
        for (const Triangle& t : s.triangles)
            for (int32_t v : {t.a, t.b, t.c}) {
                EXPECT_LE(v, next);
                next = std::max(next, v + 1);
            }
        const double after = *zymesh::ModelAcmr(m, findings);
        EXPECT_LT(after, before * 0.8) << before << " -> " << after;
        EXPECT_EQ(m.tags.size(), base.tags.size());
    }
    EXPECT_TRUE(findings.empty());
}

TEST(MeshCache, MeasuresAndRefusesBadIndices) {
    Surface one;
    one.name = "one";
    one.texCoords.resize(3);
    one.frames = {{{0, 0, 0, 0}, {64, 0, 0, 0}, {0, 64, 0, 0}}};
    one.triangles = {{0, 1, 2}};
    zymd3::Findings findings;
    EXPECT_DOUBLE_EQ(*zymesh::SurfaceAcmr(one, findings), 3.0);
    // Twice the same triangle: the second is drawn from the cache.
    one.triangles.push_back({0, 1, 2});
    EXPECT_DOUBLE_EQ(*zymesh::SurfaceAcmr(one, findings), 1.5);
    Model empty;
    EXPECT_DOUBLE_EQ(*zymesh::ModelAcmr(empty, findings), 0.0);
    EXPECT_TRUE(findings.empty());

    Model bad = Shuffled();
    bad.surfaces[0].triangles[3].c = static_cast<int32_t>(bad.surfaces[0].texCoords.size());
    const Model before = bad;
    EXPECT_FALSE(zymesh::ModelAcmr(bad, findings));
    EXPECT_FALSE(zymesh::OptimizeCache(bad, zymesh::Unused::Keep, findings));
    ASSERT_GE(findings.size(), 2u);
    EXPECT_EQ(findings.back().code, "INDEX");
    EXPECT_EQ(findings.back().where.at(0).key, "surface");
    // Untouched: the same numbering, triangle for triangle.
    ASSERT_EQ(bad.surfaces[0].triangles.size(), before.surfaces[0].triangles.size());
    for (size_t t = 0; t < bad.surfaces[0].triangles.size(); ++t) {
        const Triangle& x = bad.surfaces[0].triangles[t];
        const Triangle& y = before.surfaces[0].triangles[t];
        EXPECT_TRUE(x.a == y.a && x.b == y.b && x.c == y.c) << t;
    }
    EXPECT_EQ(bad.surfaces[0].texCoords.back().s, before.surfaces[0].texCoords.back().s);

    Model uneven = Shuffled();
    uneven.surfaces[0].texCoords.pop_back();
    findings.clear();
    EXPECT_FALSE(zymesh::OptimizeCache(uneven, zymesh::Unused::Keep, findings));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].code, "FRAME");
}

// A corpus player's head: the smallest part with several surfaces. Every
// level holds level 0's vertices, opens nothing and checks clean.
TEST(MeshCorpus, APlayersLevelsKeepWhatALevelKeeps) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    ASSERT_TRUE(search.ok());
    const std::vector<std::string> players = zytest::CorpusPlayers();
    ASSERT_FALSE(players.empty());
    const std::string name = players.front() + "/head.md3";
    const std::vector<uint8_t> bytes = zytest::ReadGameFile(name);
    zymd3::Findings findings;
    const std::optional<Model> base = zymd3::Read(bytes, findings);
    ASSERT_TRUE(base) << name;
    zymesh::LevelOptions options;
    options.maxError = 0.05;
    const auto levels = zymesh::MakeLevels(*base, options, findings);
    ASSERT_TRUE(levels) << name << ": " << zymd3::Describe(*zymd3::FirstError(findings));
    int base0 = 0;
    for (const Surface& s : base->surfaces) base0 += static_cast<int>(s.triangles.size());
    for (const zymesh::Level& level : *levels) {
        SCOPED_TRACE(name + " level " + std::to_string(level.level));
        ExpectLevelOf(*base, level);
        EXPECT_LT(level.Triangles(), base0);
        for (const zymesh::SurfaceLevel& s : level.surfaces)
            EXPECT_LE(s.worstError, options.maxError * zymesh::ModelExtent(*base) + 1e-9);
    }
}

}  // namespace
