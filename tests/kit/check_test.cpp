// zymd3::Check over the bytes of one file: one small fixture per finding
// code, each giving exactly its finding; surfaces that share their bytes
// measured within bounds; the library's refusals named by the checker;
// truncations and frame bounds in words.
#include "zymd3/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "check_fixtures.h"
#include "libtest.h"
#include "md3builder.h"
#include "vekQModel.h"

namespace {

using checkfix::Clean;
using checkfix::Codes;
using checkfix::Describe;
using checkfix::FitFrames;
using checkfix::GameBox;
using checkfix::MakeTag;

using md3build::Vec3;
using zymd3::Report;
using zymd3::Severity;

// A flat grid of cols x rows vertices in the plane z = 0, facing +z.
md3build::Surface Grid(int cols, int rows) {
    md3build::Surface s;
    s.name = "grid";
    s.shaders.push_back({"models/x/grid", 0});
    s.frames.emplace_back();
    // Positions and texture coordinates are pushed in step, row by row, so vertex (r, c) has index
    // r * cols + c in both arrays.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            s.frames[0].push_back(md3build::MakeVertex(Vec3{c * 1.0f, r * 1.0f, 0}, Vec3{0, 0, 1}));
            s.texCoords.push_back({0, 0});
        }
    // Cells lie between neighbouring rows and columns, so a grid of a single row or column has
    // vertices but no triangles.
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            // Corners of one cell: a, b beside it, d in the next row, e diagonal. With 7 columns,
            // r = 1 and c = 2 give a = 9, b = 10, d = 16, e = 17. The order a, d, b is clockwise
            // seen from +z, so its cross product points to -z while the stored normal is +z; this
            // is the winding the checker accepts.
            const int a = r * cols + c, b = a + 1, d = a + cols, e = d + 1;
            s.triangles.push_back({a, d, b});
            s.triangles.push_back({b, d, e});
        }
    return s;
}

Report CheckModelBytes(const std::vector<uint8_t>& bytes) {
    return zymd3::Check(bytes);
}

// One row of the fixture table: the code expected as the only finding, which also labels failures,
// and a function that builds the file's bytes anew on each call.
struct Case {
    const char* code;
    std::function<std::vector<uint8_t>()> bytes;
};

// Applies one change to the clean model before it is laid out. The change must disturb nothing
// else the checker looks at, since a second finding fails the exact comparison.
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
             // The cut comes after the build, so counts and offsets still describe the whole file,
             // 20 bytes more than remain.
             std::vector<uint8_t> b = md3build::Build(Clean());
             b.resize(b.size() - 20);
             return b;
         }},
        {"OVERLAP", [] { return Built([](md3build::Model& m) { m.surfaces[0].texCoordsOffset = 108 + 68; }); }},
        {"LIMIT",
         [] {
             return Built([](md3build::Model& m) {
                 // The loop makes tag_0 to tag_16, 17 tags where the format allows 16. The names
                 // differ so that no TAG_DUPLICATE joins the finding.
                 m.tags[0].clear();
                 for (int t = 0; t < 17; ++t) m.tags[0].push_back(MakeTag("tag_" + std::to_string(t)));
             });
         }},
        {"ENGINE_LIMIT",
         [] {
             return Built([](md3build::Model& m) {
                 m.surfaces = {Grid(7, 143)};  // 1001 vertices
                 // The frame records still describe the replaced boxes; without refitting them to
                 // the grid, FRAME_BOUNDS could be reported as well.
                 FitFrames(m);
             });
         }},
        {"NAME", [] { return Built([](md3build::Model& m) { m.name = "bad\x01name"; }); }},
        {"INDEX", [] { return Built([](md3build::Model& m) { m.surfaces[1].triangles[3].c = 99; }); }},
        {"DEGENERATE", [] { return Built([](md3build::Model& m) {
                                // A repeated corner gives a triangle without area. It uses
                                // existing vertices, so the index range stays valid and no vertex
                                // is left over.
                                m.surfaces[0].triangles.push_back({0, 0, 1});
                            }); }},
        {"UNUSED_VERTEX",
         [] {
             return Built([](md3build::Model& m) {
                 // No triangle refers to the new vertex. It gets a texture coordinate too, keeping
                 // both arrays the same length, and the frame bounds are not refitted, so it has
                 // to lie within them.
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
                 // Swapping two corners reverses each face of this surface while the stored
                 // normals stay, so the two now disagree.
                 for (md3build::Triangle& t : m.surfaces[1].triangles) std::swap(t.b, t.c);
             });
         }},
        {"ZERO_NORMAL",
         [] {
             return Built([](md3build::Model& m) {
                 // Two faces of opposite windings over the same corners.
                 md3build::Surface& s = m.surfaces[0];
                 // Index of the first corner added below, so it must be read before the pushes.
                 // The corners are new vertices so that no other face contributes to them.
                 const int n = static_cast<int>(s.frames[0].size());
                 for (Vec3 p : {Vec3{0, 0, 0.5f}, Vec3{0.5f, 0, 0.5f}, Vec3{0, 0.5f, 0.5f}}) {
                     s.frames[0].push_back(md3build::MakeVertex(p, {0, 0, 1}));
                     s.texCoords.push_back({0, 0});
                 }
                 // The edges (0.5, 0, 0) and (0, 0.5, 0) give the cross product (0, 0, 0.25) for
                 // one order and (0, 0, -0.25) for the other, so the face normals at these corners
                 // sum to zero.
                 s.triangles.push_back({n, n + 1, n + 2});
                 s.triangles.push_back({n, n + 2, n + 1});
             });
         }},
        {"TAG_AXES", [] { return Built([](md3build::Model& m) {
                              // Only the length of the axis changes, to 2; its direction stays
                              // along x.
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
                 // The shader and the explicit frame count of 1 keep NO_SHADER and FRAMECOUNT
                 // away, leaving the lack of geometry as the only finding.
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
        // The whole list is compared, so an extra finding fails the test even if it repeats the
        // expected code.
        EXPECT_EQ(Codes(report), std::vector<std::string>{c.code}) << c.code << ":\n" << Describe(report);
    }
}

// The format's 32 surfaces read from the same bytes: the end offset of the one
// written is 0, so each starts where the one before it did.
std::vector<uint8_t> Aliased() {
    md3build::Model m;
    // 7 x 142 is 994 vertices, one row fewer than the 1001 of the ENGINE_LIMIT fixture, so that
    // limit stays out of this report.
    m.surfaces = {Grid(7, 142)};
    FitFrames(m);
    m.surfaces[0].endOffset = 0;
    // Overrides the count in the header only; a single surface is written.
    m.surfaceCount = 32;
    return md3build::Build(m);
}

TEST(CheckRules, SurfacesSharingTheirBytesAreMeasuredWithinBounds) {
    const Report report = CheckModelBytes(Aliased());
    EXPECT_TRUE(report.facts.walked);
    EXPECT_EQ(report.facts.surfaces.size(), 32u);
    // 32 surfaces over the same bytes form 32 * 31 / 2 = 496 overlapping pairs, so the report has
    // to stay short instead of naming each one.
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
    // Nothing here says whether trailing zeros are accepted, only that checker and library must
    // give the same answer.
    for (std::size_t extra : {1, 2, 11, 12}) {
        std::vector<uint8_t> b = clean;
        b.resize(b.size() + extra, 0);
        inputs.emplace_back(std::to_string(extra) + " bytes after", b);
    }
    inputs.emplace_back("aliased surfaces", Aliased());
    inputs.emplace_back("negative count", Built([](md3build::Model& m) { m.surfaces[0].vertexCount = -1; }));
    // The block declares a size of 4000 but carries no data.
    inputs.emplace_back("IDP5 too long", Built([](md3build::Model& m) {
                            m.extraBlock = md3build::ExtraBlock{"IDP5", 4000, 0, {}};
                        }));
    // Counts the refused inputs so that the test cannot pass merely because everything loaded on
    // both sides.
    int refused = 0;
    for (const auto& [what, bytes] : inputs) {
        const Report report = CheckModelBytes(bytes);
        void* h = LoadBytes("fixture.md3", bytes);
        // Taken before the destroy call, which receives the address of h. Each model is released
        // before the next input is loaded under the same name.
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
    // The cut falls 200 bytes into the second surface, past its 108-byte header, so surface 0 is
    // whole and the message must name index 1.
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
    // Has to run before the two assignments below: it fits all three records, and frames 1 and 2
    // are then given the bounds of frame 0.
    FitFrames(m);
    m.frames[2] = m.frames[0];  // short by 4 units on top
    m.frames[1] = m.frames[0];  // short by 1
    Report report = CheckModelBytes(md3build::Build(m));
    ASSERT_EQ(Codes(report), std::vector<std::string>{"FRAME_BOUNDS"}) << Describe(report);
    // Both short frames share one finding, whose location is the worst frame, index 2, and not the
    // first short one, index 1.
    EXPECT_EQ(std::get<long long>(report.findings[0].where[0].value), 2);
    EXPECT_NE(report.findings[0].message.find("2 of 3 frames"), std::string::npos) << report.findings[0].message;

    // Under a scale of 2 the stored bounds of the unscaled vertices are short.
    md3build::Model scaled = Clean();
    // The frames are deliberately not refitted: a vertex stored at 1 now counts as 2, outside
    // bounds that were right without the block.
    scaled.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 2.0f};
    EXPECT_EQ(Codes(CheckModelBytes(md3build::Build(scaled))), std::vector<std::string>{"FRAME_BOUNDS"});
}

// ---- Content: images, scripts, skins, players -------------------------------------

}  // namespace
