// Vertex analysis (the three console lines, distinct positions of frame 0
// per surface, the hashed count equal to the plain search on the corpus) and
// frame compression (keep-lists, entries beyond the frames, refusals and
// failed allocations).
#include <gtest/gtest.h>

#include <cstring>

#include "edit_reference.h"
#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"
#include "vekQModel.h"
#include "zyTestHooks.h"
#include "zysh.h"

using namespace zytest;

namespace {

// Coordinates are whole record units, cut to 16 bits. The compression test below divides them by
// 64 to get geometry positions, so 5 here is 5/64 of a drawing unit.
md3build::Vertex At(int x, int y, int z, uint16_t normal = 0) {
    return md3build::Vertex{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), normal};
}

// A surface whose frame 0 holds `positions`, with one triangle.
md3build::Surface Points(const std::string& name, std::vector<md3build::Vertex> positions) {
    // Needs at least three positions, because the one triangle names vertices 0, 1 and 2.
    md3build::Surface s;
    s.name = name;
    s.shaders.push_back({"textures/" + name, 0});
    s.triangles.push_back({0, 1, 2});
    // Sized before the move below empties `positions`, so that each vertex has a texture
    // coordinate.
    s.texCoords.resize(positions.size());
    s.frames.push_back(std::move(positions));
    return s;
}

// Each call has a capture of its own, so a test that analyses two models compares each with its
// own three lines. A failing result is reported without stopping, and the lines are still
// compared.
std::vector<std::string> AnalyzeLines(void* h) {
    ConsoleCapture capture;
    EXPECT_EQ(vekQModel_Analyze(h), 0);
    return capture.lines;
}

class AnalyzeTest : public LibraryTest {};

TEST_F(AnalyzeTest, PrintsTotalUniqueAndPercentage) {
    // Eight vertices at three positions; normals differ and do not count.
    md3build::Model m;
    m.frames.resize(1);
    // Equal positions are deliberately not all neighbours: (0,0,0) returns after (5,0,0), and
    // (5,0,0) returns at the end. Comparing each vertex only with the one before it would count 5
    // instead of 3. The percentage is cut, not rounded: 300 / 8 = 37.5 gives 37.
    m.surfaces.push_back(Points("eight", {At(0, 0, 0, 1), At(0, 0, 0, 2), At(5, 0, 0), At(5, 0, 0, 9), At(0, 0, 0),
                                          At(0, 7, 0), At(0, 7, 0, 4), At(5, 0, 0, 5)}));
    void* h = LoadBytes("models/eight.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AnalyzeLines(h),
              (std::vector<std::string>{"Total  vertices = 8", "Unique vertices = 3", "Percentage      = 37%"}));

    // Positions are not compared across surfaces.
    m.surfaces.push_back(Points("same", {At(0, 0, 0), At(5, 0, 0), At(0, 7, 0)}));
    void* two = LoadBytes("models/two.md3", md3build::Build(m));
    ASSERT_NE(two, nullptr);
    // The second surface repeats the three positions of the first and they count again: 3 + 3 = 6
    // of 11, and 600 / 11 = 54.5 gives 54. Counting across surfaces would give 3 and 27%.
    EXPECT_EQ(AnalyzeLines(two),
              (std::vector<std::string>{"Total  vertices = 11", "Unique vertices = 6", "Percentage      = 54%"}));
}

TEST_F(AnalyzeTest, ModelWithoutVerticesPrintsZeroPercent) {
    md3build::Model m;
    m.frames.resize(1);
    void* h = LoadBytes("models/empty.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    // With a total of 0 the percentage has to be 0 without a division taking place.
    EXPECT_EQ(AnalyzeLines(h),
              (std::vector<std::string>{"Total  vertices = 0", "Unique vertices = 0", "Percentage      = 0%"}));
    EXPECT_EQ(vekQModel_Analyze(nullptr), E_FAIL);
}

TEST(AnalyzeCorpusTest, HashedCountEqualsThePlainSearch) {
    ForEachCorpusModel([](void* h, const std::string& path) {
        vekq::vekQMD3Model* model = MD3Of(h);
        long long total = 0, unique = 0;
        for (int i = 0; i < model->header.surfaceCount; ++i) {
            const vekq::vekQSurface& s = model->surfaces[i];
            // The search runs once per surface and adds to the same two sums, which keeps
            // positions of different surfaces apart. Frame 0 lies first in `vertices`, so its
            // records are the first vertexCount ones; a surface without frames passes null
            // instead.
            zyref::AnalyzePlain(s.header.frameCount > 0 ? s.vertices : nullptr, s.header.vertexCount, &total, &unique);
        }
        // Multiplies before dividing, since unique / total in integers would be 0 for nearly every
        // model.
        const long long percentage = total ? unique * 100 / total : 0;
        EXPECT_EQ(AnalyzeLines(h), (std::vector<std::string>{"Total  vertices = " + std::to_string(total),
                                                             "Unique vertices = " + std::to_string(unique),
                                                             "Percentage      = " + std::to_string(percentage) + "%"}))
            << path;
    });
}

// ---- Compression ------------------------------------------------------------

// Frame f of the fixture: every tag origin's z is 2 + f (head) or 1 + f
// (weapon), every frame record named "fr", vertex 0 of the body x + f.
class CompressTest : public LibraryTest {
protected:
    void* LoadFrames(int frames) {
        return LoadBytes("models/c" + std::to_string(frames) + ".md3", md3build::Build(AnimatedBoxes(frames)));
    }
    // The source frame of each frame now in the model, read off the tags.
    static std::vector<int> SourceFrames(void* h) {
        vekq::vekQMD3Model* m = MD3Of(h);
        std::vector<int> out;
        // Tags lie frame by frame, two to a frame, so f * 2 is the head tag of frame f. Its z is 2
        // plus the source frame: after keeping {1, 0, 1} the values 2 and 4 read back as frames 0
        // and 2.
        for (int f = 0; f < m->header.frameCount; ++f) out.push_back(static_cast<int>(m->tags[f * 2].origin[2]) - 2);
        return out;
    }
};

// `keep` has one entry per source frame, where any value but 0 keeps it; `expected` lists the
// source frames that remain, in order.
struct KeepCase {
    const char* label;
    std::vector<int> keep;
    std::vector<int> expected;
};

// GoogleTest finds this overload by argument lookup and prints the label instead of the raw bytes
// of the case.
void PrintTo(const KeepCase& c, std::ostream* out) {
    *out << c.label;
}

class KeepListTest : public CompressTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepListTest, KeepsTheListedFramesInOrder) {
    void* h = LoadFrames(3);
    ASSERT_NE(h, nullptr);
    // Taken before the compression and read after it, so the test also relies on the model being
    // changed in place.
    vekq::vekQMD3Model* m = MD3Of(h);
    // A second build of the same fixture serves as the reference, because the loaded model loses
    // its dropped frames.
    const md3build::Model source = AnimatedBoxes(3);
    std::vector<int> keep = GetParam().keep;
    ASSERT_EQ(vekQModel_Compress(h, keep.data(), static_cast<int>(keep.size())), 0);
    const std::vector<int>& expected = GetParam().expected;
    EXPECT_EQ(SourceFrames(h), expected);
    // Stops here on a wrong count, as the loops below index the vertex records by the expected
    // number of frames.
    ASSERT_EQ(m->header.frameCount, static_cast<int>(expected.size()));
    for (int s = 0; s < m->header.surfaceCount; ++s) {
        const vekq::vekQSurface& surface = m->surfaces[s];
        EXPECT_EQ(surface.header.frameCount, static_cast<int>(expected.size()));
        for (size_t f = 0; f < expected.size(); ++f)
            for (int v = 0; v < surface.header.vertexCount; ++v) {
                const md3build::Vertex& want = source.surfaces[s].frames[expected[f]][v];
                // New frame f must equal source frame expected[f]: with {0, 2}, the records from
                // vertexCount on are compared with source frame 2.
                const vekq::vekQMD3Vertex& got = surface.vertices[f * surface.header.vertexCount + v];
                ASSERT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.normal == want.normal);
            }
        if (expected.empty()) {
            EXPECT_EQ(surface.vertices, nullptr);
        }
    }
    if (expected.empty()) {
        EXPECT_EQ(m->frames, nullptr);
        EXPECT_EQ(m->tags, nullptr);
    }
}

// A list shorter than the model drops the frames it does not reach: {1, 1} on three frames loses
// frame 2. The labels become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lists, KeepListTest,
                         ::testing::Values(KeepCase{"firstAndLast", {1, 0, 1}, {0, 2}},
                                           KeepCase{"shortList", {1, 1}, {0, 1}}, KeepCase{"allZero", {0, 0, 0}, {}},
                                           KeepCase{"anyNonZero", {0, 7, -1}, {1, 2}},
                                           // Entries beyond the frames are absent, not read.
                                           KeepCase{"beyondTheFrames", {1, 0, 1, 1, 1, 1}, {0, 2}}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(CompressTest, DroppingFrameZeroRebuildsTheGeometryFromTheNewFirstFrame) {
    void* h = LoadFrames(3);
    ASSERT_NE(h, nullptr);
    // Only source frame 2 stays and becomes frame 0, so geometry or a box still built from the old
    // first frame would show.
    std::vector<int> keep = {0, 0, 1};
    ASSERT_EQ(vekQModel_Compress(h, keep.data(), 3), 0);
    const vekq::vekQSurface& body = MD3Of(h)->surfaces[0];
    std::vector<vertex_t> built;
    std::vector<int> indices;
    ASSERT_TRUE(zysh_GetGeometry(body.geometry, &built, &indices));
    ASSERT_EQ(built.size(), static_cast<size_t>(body.header.vertexCount));
    EXPECT_FLOAT_EQ(built[0].pos[0], body.vertices[0].x / 64.0f);
    EXPECT_FLOAT_EQ(built[0].pos[2], body.vertices[0].z / 64.0f);
    D3DXVECTOR3 min{}, max{};
    ASSERT_EQ(vekQModel_GetModelBox(h, &min, &max), 0);
    EXPECT_FLOAT_EQ(max.z, 5.0f);  // the head's top, two units up
}

TEST_F(CompressTest, RefusalsChangeNothing) {
    void* h = LoadFrames(3);
    ASSERT_NE(h, nullptr);
    // Comparing the saved bytes covers whatever the file holds, not just the frame count.
    const std::vector<uint8_t> before = SavedBytes(h, dir_->path());
    std::vector<int> keep = {1, 0, 1};
    EXPECT_EQ(vekQModel_Compress(h, keep.data(), -1), E_FAIL);
    EXPECT_EQ(vekQModel_Compress(h, nullptr, 2), E_FAIL);
    EXPECT_EQ(vekQModel_Compress(nullptr, keep.data(), 3), E_FAIL);
    EXPECT_EQ(SavedBytes(h, dir_->path()), before);

    // A surface with other frames than the model cannot follow a keep-list.
    md3build::Model odd = AnimatedBoxes(3);
    // Surface 1 now has two frames while the model and surface 0 have three. The list itself is
    // valid, so the refusal can only come from this mismatch, and it must leave surface 0 uncut
    // too.
    odd.surfaces[1].frames.pop_back();
    void* o = LoadBytes("models/odd.md3", md3build::Build(odd));
    ASSERT_NE(o, nullptr);
    const std::vector<uint8_t> oddBefore = SavedBytes(o, dir_->path());
    EXPECT_EQ(vekQModel_Compress(o, keep.data(), 3), E_FAIL);
    EXPECT_EQ(SavedBytes(o, dir_->path()), oddBefore);
}

TEST_F(CompressTest, FailedAllocationsLeaveTheModelAsItWas) {
    dir_->Write("models/sweep.md3", md3build::Build(AnimatedBoxes(4)));
    const int injected = SweepAllocationFailures(
        dir_->path(), [&] { return Load("models/sweep.md3"); },
        [](void* h) {
            // Drops frame 0 as well, so the first frame changes and failures can also strike while
            // the geometry is being renewed.
            std::vector<int> keep = {0, 1, 0, 1};
            return vekQModel_Compress(h, keep.data(), 4);
        });
    // Guards against a sweep that passes because hardly any allocation was made to fail.
    EXPECT_GE(injected, 4);
}

}  // namespace
