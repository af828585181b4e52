// Frame bounds recomputed from the vertices: every surface and its scale
// counted, the local origin at the centre, a radius never short of the
// farthest vertex, and what the operation leaves alone.
#include "bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"

using namespace zytest;

namespace {

using md3build::Vec3;

// Two boxes, the second with a second frame moved up; the frame records are
// deliberately wrong and named.
md3build::Model TwoBoxes() {
    md3build::Model m;
    m.name = "bounds";
    // In frame 0 the two boxes together span (-1, -2, 0) to (5, 2, 3): the upper x comes from "b",
    // the rest from "a", so bounds taken from one surface alone would not match.
    m.surfaces.push_back(md3build::MakeBox("a", "a", Vec3{-1, -2, 0}, Vec3{1, 2, 3}));
    m.surfaces.push_back(md3build::MakeBox("b", "b", Vec3{4, 0, 0}, Vec3{5, 1, 1}));
    md3build::AppendShiftedFrame(m.surfaces[0], Vec3{0, 0, 10});
    md3build::AppendShiftedFrame(m.surfaces[1], Vec3{0, 0, 10});
    m.frames = {md3build::Frame{{}, {}, {7, 7, 7}, 0.25f, "first"}, md3build::Frame{{}, {}, {}, 0, "second"}};
    return m;
}

// Measures in double from the stored local origin, so call it only after the bounds have been
// recomputed. The result is 0 if no surface has vertices in the frame.
double Farthest(const vekq::vekQMD3Model& model, int frame) {
    const vekq::vekQMD3Frame& f = model.frames[frame];
    double farthest = 0;
    for (int s = 0; s < model.header.surfaceCount; ++s) {
        const vekq::vekQSurface& surface = model.surfaces[s];
        // A surface may have fewer frames than the model; indexing its vertices by this frame
        // would read past their end.
        if (frame >= surface.header.frameCount) continue;
        for (int i = 0; i < surface.header.vertexCount; ++i) {
            const vekq::vekQMD3Vertex& v = surface.vertices[frame * surface.header.vertexCount + i];
            // Coordinates are stored in 1/64 units before the surface's scale: a stored 320 is 5
            // at scale 1 and 10 at scale 2.
            const double d[3] = {v.x / 64.0 * surface.scale - f.localOrigin[0],
                                 v.y / 64.0 * surface.scale - f.localOrigin[1],
                                 v.z / 64.0 * surface.scale - f.localOrigin[2]};
            farthest = std::max(farthest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
    }
    return farthest;
}

class BoundsTest : public LibraryTest {};

TEST_F(BoundsTest, EveryFrameEnclosesTheVerticesOfAllSurfacesWithTheScale) {
    for (float scale : {1.0f, 2.0f}) {
        md3build::Model m = TwoBoxes();
        // At scale 1 the block is left out, so that pass also covers a file without one.
        if (scale != 1.0f) m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, scale};
        void* h = LoadBytes("bounds" + std::to_string(static_cast<int>(scale)) + ".md3", md3build::Build(m));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(vekQModel_RecomputeBounds(h), 0);
        const vekq::vekQMD3Model& model = *MD3Of(h);
        const vekq::vekQMD3Frame& f0 = model.frames[0];
        const vekq::vekQMD3Frame& f1 = model.frames[1];
        const float lo0[3] = {-1, -2, 0}, hi0[3] = {5, 2, 3};
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(f0.boundsMin[k], lo0[k] * scale) << scale;
            EXPECT_FLOAT_EQ(f0.boundsMax[k], hi0[k] * scale) << scale;
            EXPECT_FLOAT_EQ(f0.localOrigin[k], (lo0[k] + hi0[k]) / 2 * scale) << scale;
            // Only z moves between the frames, so frame 1 starts at z 10 at scale 1 and at z 20 at
            // scale 2.
            EXPECT_FLOAT_EQ(f1.boundsMin[k], (lo0[k] + (k == 2 ? 10 : 0)) * scale) << scale;
        }
        for (int f = 0; f < 2; ++f) {
            // No tolerance here: a radius rounded down to the nearest float could leave the
            // farthest vertex outside. The next check keeps it from being too generous. At scale 1
            // the centre is (2, 0, 1.5) and the farthest corner is sqrt(9 + 4 + 2.25), about
            // 3.905, away.
            EXPECT_GE(static_cast<double>(model.frames[f].radius), Farthest(model, f));
            EXPECT_NEAR(model.frames[f].radius, Farthest(model, f), 1e-5);
        }
        EXPECT_STREQ(f0.name, "first");
        EXPECT_STREQ(f1.name, "second");
        vekQModel_DestroyModel(&h);
    }
}

TEST_F(BoundsTest, AFrameWithoutVerticesKeepsItsRecordAndTheVerticesStay) {
    md3build::Model m = TwoBoxes();
    // Frame 1 only in surface b.
    m.surfaces[0].frames.resize(1);
    m.surfaces[0].frameCount = 1;
    // With both surfaces cut to one frame while the model keeps two frame records, record 1 has no
    // vertices to be computed from.
    m.surfaces[1].frames.resize(1);
    m.surfaces[1].frameCount = 1;
    void* h = LoadBytes("partial.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    vekq::vekQMD3Model& model = *MD3Of(h);
    // A copy, since the model reference shows the live data that the call edits.
    const vekq::vekQMD3Frame before = model.frames[1];
    std::vector<vekq::vekQMD3Vertex> vertices(model.surfaces[0].vertices,
                                              model.surfaces[0].vertices + model.surfaces[0].header.vertexCount);
    ASSERT_EQ(vekQModel_RecomputeBounds(h), 0);
    EXPECT_EQ(std::memcmp(&before, &model.frames[1], sizeof before), 0);
    EXPECT_EQ(std::memcmp(vertices.data(), model.surfaces[0].vertices, vertices.size() * sizeof vertices[0]), 0);
    // Frame 0 is still recomputed, reaching the far side of "b".
    EXPECT_FLOAT_EQ(model.frames[0].boundsMax[0], 5.0f);
    EXPECT_EQ(vekQModel_RecomputeBounds(nullptr), E_FAIL);
    vekQModel_DestroyModel(&h);
}

}  // namespace
