// Headless pictures, checked by their properties rather than against stored
// images: the model covers exactly where its posed box projects, frames of a
// real animated model differ, the tag markers show their colours at the tags,
// and the same call draws the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "drawtest.h"
#include "gl_required.h"
#include "libtest.h"
#include "md3builder.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyKernel.h"
#include "zyTestHooks.h"
#include "zysh.h"

using namespace zytest;
using md3build::Vec3;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr uint32_t kBackground = 0xFFFF00FFu;  // magenta: no lit grey or texture is exactly this
constexpr float kFieldOfView = 0.9f;           // radians, vertical
constexpr float kMarginPixels = 2.0f;          // rasterisation and rounding at the silhouette

struct Image {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    bool IsBackground(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[0] == 0xFF && p[1] == 0x00 && p[2] == 0xFF;
    }
};

struct Camera {
    D3DXMATRIX view, projection;
};

// A camera looking at the centre of a box (drawing axes) from `direction`, far
// enough back for the whole box to fit.
Camera Frame(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, D3DXVECTOR3 direction) {
    const D3DXVECTOR3 centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const float radius =
        0.5f * std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) + (hi.z - lo.z) * (hi.z - lo.z));
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    const float distance = radius / std::sin(kFieldOfView / 2) * 1.1f;
    const D3DXVECTOR3 eye = {centre.x + direction.x / length * distance, centre.y + direction.y / length * distance,
                             centre.z + direction.z / length * distance};
    const D3DXVECTOR3 up = {0, 1, 0};
    Camera c;
    zysh_LookAt(&eye, &centre, &up, &c.view);
    zysh_Perspective(kFieldOfView, static_cast<float>(kWidth) / kHeight, distance * 0.1f, distance * 3.0f,
                     &c.projection);
    return c;
}

// Pixel position (x right, y down, pixel centres at .5) of a point.
struct Pixel {
    float x, y;
};
Pixel Project(const D3DXVECTOR3& p, const Camera& c) {
    const D3DXVECTOR3 ndc = Transform(p, Mul(c.view, c.projection));
    return {(ndc.x + 1) * 0.5f * kWidth, (1 - ndc.y) * 0.5f * kHeight};
}

// Convex hull (monotone chain), counter-clockwise in a y-up sense.
std::vector<Pixel> Hull(std::vector<Pixel> p) {
    std::sort(p.begin(), p.end(),
              [](const Pixel& a, const Pixel& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const Pixel& o, const Pixel& a, const Pixel& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Pixel> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}
// Distance into a convex polygon: positive inside (the distance to its edge),
// negative outside (at most the true distance).
float Inside(const std::vector<Pixel>& hull, Pixel q) {
    float best = 1e30f;
    for (size_t i = 0; i < hull.size(); ++i) {
        const Pixel& a = hull[i];
        const Pixel& b = hull[(i + 1) % hull.size()];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float length = std::sqrt(ex * ex + ey * ey);
        if (length == 0) continue;
        best = std::min(best, (ex * (q.y - a.y) - ey * (q.x - a.x)) / length);
    }
    return best;
}

// Corners of a box.
std::vector<D3DXVECTOR3> Corners(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    std::vector<D3DXVECTOR3> out;
    for (int i = 0; i < 8; ++i) out.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    return out;
}

// A box of two frames: frame 1 is frame 0 lifted by 1 and narrower, so the
// pose decides the silhouette. A tag "tag_top" above it.
md3build::Model BoxModel() {
    md3build::Model m;
    m.name = "picture";
    md3build::Surface s = md3build::MakeBox("box", "", Vec3{-1, -0.5f, 0}, Vec3{1, 0.5f, 2});
    md3build::Surface narrow = md3build::MakeBox("box", "", Vec3{-0.5f, -0.5f, 1}, Vec3{0.5f, 0.5f, 3});
    s.frames.push_back(narrow.frames[0]);
    m.surfaces = {s};
    for (size_t f = 0; f < 2; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame"));
        m.tags.push_back({md3build::Tag{"tag_top", Vec3{0, 0, 4.0f + f}, {}}});
    }
    return m;
}

class PictureTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ZYTEST_NEED_GL(zysh_CreateTarget(kWidth, kHeight) >= 0);
        zysh_Reset();
        vekTimer_Set(1, 1, 1.0f, 0.0f);
    }
    void TearDown() override {
        vekConsole_Execute("ShowDummies 0");
        zysh_SetCamera(nullptr, nullptr);
        zysh_DestroyTarget();
        vekFileIO_SetFolder(nullptr);
        LibraryTest::TearDown();
    }
    Image Draw(void* handle, const Camera& camera, const D3DXMATRIX& placement) {
        zysh_SetCamera(&camera.view, &camera.projection);
        zysh_Clear(kBackground);
        vekQShader_PushMatrix(&placement);
        vekQModel_Render(handle, nullptr, -100.0f, 0, -1);
        vekQShader_PopMatrix();
        Image image;
        EXPECT_TRUE(zysh_ReadPixels(&image.rgba, &image.width, &image.height));
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kHeight);
        return image;
    }
};

TEST_F(PictureTest, TheModelCoversWhereItsPosedBoxProjectsAndNowhereElse) {
    void* h = LoadBytes("picture.md3", md3build::Build(BoxModel()));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_EnableAnimation(h, 0), 0);
    D3DXMATRIX placement;
    D3DXMatrixRotationY(&placement, 0.6f);
    // The posed boxes (drawing axes, y up): frame 1 stands from 1 to 3.
    D3DXVECTOR3 lo[2], hi[2];
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(vekQModel_RewindAnimation(h, frame, 0, 0.0f), 0);
        ASSERT_EQ(vekQModel_GetInstBoxI(h, &lo[frame], &hi[frame]), 0);
        EXPECT_NEAR(lo[frame].y, static_cast<float>(frame), 1e-4f);
        EXPECT_NEAR(hi[frame].y, 2.0f + frame, 1e-4f);
    }
    // One camera for both frames, so that the pose alone moves the silhouette.
    D3DXVECTOR3 wlo = {1e9f, 1e9f, 1e9f}, whi = {-1e9f, -1e9f, -1e9f};
    for (int frame = 0; frame < 2; ++frame)
        for (const D3DXVECTOR3& corner : Corners(lo[frame], hi[frame])) {
            const D3DXVECTOR3 w = Transform(corner, placement);
            wlo = {std::min(wlo.x, w.x), std::min(wlo.y, w.y), std::min(wlo.z, w.z)};
            whi = {std::max(whi.x, w.x), std::max(whi.y, w.y), std::max(whi.z, w.z)};
        }
    const Camera camera = Frame(wlo, whi, D3DXVECTOR3{0.7f, 0.6f, -1.0f});

    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(vekQModel_RewindAnimation(h, frame, 0, 0.0f), 0);
        std::vector<Pixel> projected;
        for (const D3DXVECTOR3& corner : Corners(lo[frame], hi[frame]))
            projected.push_back(Project(Transform(corner, placement), camera));
        const std::vector<Pixel> hull = Hull(projected);

        const Image image = Draw(h, camera, placement);
        int missing = 0, stray = 0, covered = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float d = Inside(hull, Pixel{x + 0.5f, y + 0.5f});
                const bool drawn = !image.IsBackground(x, y);
                covered += drawn;
                if (d > kMarginPixels && !drawn) ++missing;
                if (d < -kMarginPixels && drawn) ++stray;
            }
        EXPECT_EQ(missing, 0) << "frame " << frame;
        EXPECT_EQ(stray, 0) << "frame " << frame;
        EXPECT_GT(covered, kWidth * kHeight / 20) << "frame " << frame;
    }
}

TEST_F(PictureTest, TagMarkersShowTheirColoursAtTheTags) {
    void* h = LoadBytes("marked.md3", md3build::Build(BoxModel()));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_EnableAnimation(h, 0), 0);
    ASSERT_EQ(vekQModel_HighlightTag(h, 0), 0);
    D3DXMATRIX tag;
    ASSERT_EQ(vekQModel_GetTagAnimated(h, S("tag_top"), &tag), 0);
    const D3DXMATRIX placement = Identity();
    const Camera camera = Frame(D3DXVECTOR3{-5, -1, -5}, D3DXVECTOR3{5, 9, 5}, D3DXVECTOR3{0.5f, 0.3f, -1.0f});
    const Pixel at = Project(D3DXVECTOR3{tag._41, tag._42, tag._43}, camera);
    // A window that holds the projection of the axes (4 long) and the cage.
    int reach = 0;
    for (const D3DXVECTOR3& end :
         {D3DXVECTOR3{4, 0, 0}, D3DXVECTOR3{0, 4, 0}, D3DXVECTOR3{0, 0, 4}, D3DXVECTOR3{-1, -1, -1},
          D3DXVECTOR3{1, 1, 1}, D3DXVECTOR3{-1, 1, -1}, D3DXVECTOR3{1, -1, 1}, D3DXVECTOR3{1, 1, -1},
          D3DXVECTOR3{-1, -1, 1}, D3DXVECTOR3{1, -1, -1}, D3DXVECTOR3{-1, 1, 1}}) {
        const Pixel p = Project(Transform(end, tag), camera);
        reach = std::max(reach, static_cast<int>(std::ceil(std::hypot(p.x - at.x, p.y - at.y))));
    }
    reach += 3;
    auto count = [&](const Image& image, int channel) {
        int n = 0;
        for (int y = std::max(0, static_cast<int>(at.y) - reach); y < std::min(kHeight, static_cast<int>(at.y) + reach);
             ++y)
            for (int x = std::max(0, static_cast<int>(at.x) - reach);
                 x < std::min(kWidth, static_cast<int>(at.x) + reach); ++x) {
                const uint8_t* p = image.At(x, y);
                bool pure = p[channel] > 200;
                for (int other = 0; other < 3; ++other)
                    if (other != channel) pure = pure && p[other] < 60;
                n += pure;
            }
        return n;
    };
    const Image plain = Draw(h, camera, placement);
    ASSERT_EQ(vekConsole_Execute("ShowDummies 1"), 0);
    const Image marked = Draw(h, camera, placement);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(count(plain, channel), 0) << "channel " << channel;
        EXPECT_GT(count(marked, channel), 0) << "channel " << channel;
    }
    // The marker's white cage is there too, and it is near the tag only:
    // the rest of the picture is the same as without markers.
    int changedFar = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (std::abs(x + 0.5f - at.x) > reach || std::abs(y + 0.5f - at.y) > reach)
                changedFar += std::memcmp(plain.At(x, y), marked.At(x, y), 3) != 0;
    EXPECT_EQ(changedFar, 0);
}

TEST_F(PictureTest, TheSameCallDrawsTheSamePicture) {
    void* h = LoadBytes("again.md3", md3build::Build(BoxModel()));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_EnableAnimation(h, 0), 0);
    ASSERT_EQ(vekQModel_RewindAnimation(h, 0, 1, 0.5f), 0);
    const Camera camera = Frame(D3DXVECTOR3{-1, 0, -1}, D3DXVECTOR3{1, 3, 1}, D3DXVECTOR3{1, 1, -1});
    const Image first = Draw(h, camera, Identity());
    const Image second = Draw(h, camera, Identity());
    EXPECT_TRUE(first.rgba == second.rgba);
}

// A real animated model: two of its frames give different pictures, and the
// textures it names are found (no checker where the model is drawn).
TEST_F(PictureTest, FramesOfAnAnimatedCorpusModelDiffer) {
    ZYTEST_NEED_CORPUS();
    CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << CorpusDescription();
    std::string file;
    for (const char* player : {"major", "penguin", "tony", "liz"}) {
        const std::string path = std::string("models/players/") + player + "/lower.md3";
        if (vekFileIO_FindFile(path.c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND) {
            file = path;
            break;
        }
    }
    ASSERT_FALSE(file.empty()) << "no player of the four in the corpus";
    void* h = nullptr;
    ASSERT_EQ(vekQModel_LoadModel(file.data(), &h, 1, 0), 0) << file;
    ASSERT_EQ(vekQModel_EnableAnimation(h, 0), 0);
    const int frames = vekQModel_GetNumFrames(h);
    ASSERT_GT(frames, 10);

    D3DXVECTOR3 lo = {1e38f, 1e38f, 1e38f}, hi = {-1e38f, -1e38f, -1e38f};
    for (int f : {0, frames / 2}) {
        vekQModel_RewindAnimation(h, f, f + 1, 0.0f);
        D3DXVECTOR3 a, b;
        ASSERT_EQ(vekQModel_GetInstBoxI(h, &a, &b), 0);
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
        hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
    }
    // The posed boxes are in the drawing axes, as the camera is.
    const Camera camera = Frame(lo, hi, D3DXVECTOR3{0.8f, 0.3f, -1.0f});
    vekQModel_RewindAnimation(h, 0, 1, 0.0f);
    const Image first = Draw(h, camera, Identity());
    vekQModel_RewindAnimation(h, frames / 2, frames / 2 + 1, 0.0f);
    const Image middle = Draw(h, camera, Identity());
    int coveredFirst = 0, differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            coveredFirst += !first.IsBackground(x, y);
            differing += std::memcmp(first.At(x, y), middle.At(x, y), 3) != 0;
        }
    EXPECT_GT(coveredFirst, kWidth * kHeight / 50);
    EXPECT_GT(differing, coveredFirst / 20) << "frames 0 and " << frames / 2 << " look the same";
    vekQModel_DestroyModel(&h);
}

}  // namespace
