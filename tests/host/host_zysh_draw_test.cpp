// Pictures drawn through a headless render target, checked by what they must
// show: covered where the geometry projects, background elsewhere, file z up,
// textures, and the same pixels for the same draw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "gl_required.h"
#include "zyFileIO.h"
#include "zyKernel.h"
#include "zyTestHooks.h"
#include "zysh.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 64;
constexpr uint32_t kBackground = 0xFF000000u;
constexpr float kEdgeMargin = 1.5f;  // pixels left out next to an edge, where rasterising may go either way

struct Pixel {
    int r, g, b;
    bool Background() const { return r == 0 && g == 0 && b == 0; }
};

vertex_t FileVertex(float x, float y, float z, float s, float t) {
    vertex_t v{};
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
    v.normal[1] = -1.0f;  // file -y is drawing -z: towards the camera
    v.tex[0] = s, v.tex[1] = t;
    v.color = 0xFFFFFFFFu;
    return v;
}

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        zysh_Reset();
        ZYTEST_NEED_GL(zysh_CreateTarget(kSide, kSide) >= 0);
        const D3DXVECTOR3 eye = {0, 0, -4}, at = {0, 0, 0}, up = {0, 1, 0};
        zysh_LookAt(&eye, &at, &up, &view_);
        zysh_Perspective(std::numbers::pi_v<float> / 3, 1.0f, 0.5f, 50.0f, &projection_);
        zysh_SetCamera(&view_, &projection_);
        zysh_Clear(kBackground);
    }
    void TearDown() override {
        for (void*& s : surfaces_) vekQShader_DestroySurface(&s);
        for (void* g : geometries_) vekQShader_DestroyGeometry(g);
        for (void*& s : shaders_) vekQShader_DestroyShader(&s);
        zysh_DestroyTarget();
        zysh_SetCamera(nullptr, nullptr);
        zysh_Reset();
    }

    void* Shader(const char* name) {
        void* shader = nullptr;
        EXPECT_EQ(vekQShader_CreateShader(name, 0, 3, &shader, 0), 0);
        shaders_.push_back(shader);
        return shader;
    }
    // A square of half-size h in the file's x-z plane around (cx, cz), with
    // texture coordinates 0 .. 1 across it, wound clockwise as seen from the
    // camera as the front faces of model files are.
    void* Square(float cx, float cz, float h, int surfType = 5) {
        std::vector<vertex_t> v = {FileVertex(cx - h, 0, cz - h, 0, 1), FileVertex(cx + h, 0, cz - h, 1, 1),
                                   FileVertex(cx + h, 0, cz + h, 1, 0), FileVertex(cx - h, 0, cz + h, 0, 0)};
        return Surface(v, {0, 3, 2, 0, 2, 1}, surfType);
    }
    void* Surface(std::vector<vertex_t> v, std::vector<int> indices, int surfType) {
        void* geometry = vekQShader_CreateGeometry(v.data(), v.size(), indices.data(), indices.size());
        geometries_.push_back(geometry);
        void* surface =
            vekQShader_CreateSurface(nullptr, geometry, 0, 0, v.size(), indices.size(), -1, surfType, nullptr, 0, 0, 0);
        EXPECT_NE(surface, nullptr);
        surfaces_.push_back(surface);
        return surface;
    }
    void Read() {
        int w = 0, h = 0;
        ASSERT_TRUE(zysh_ReadPixels(&rgba_, &w, &h));
        ASSERT_EQ(w, kSide);
        ASSERT_EQ(h, kSide);
    }
    Pixel At(int column, int row) const {
        const uint8_t* p = &rgba_[(static_cast<size_t>(row) * kSide + column) * 4];
        return {p[0], p[1], p[2]};
    }
    // Where a point of the drawing axes lands: column and row (top row 0).
    void Project(float x, float y, float z, float* column, float* row) const {
        const float v[4] = {x, y, z, 1};
        float e[4], c[4];
        for (int k = 0; k < 4; ++k)
            e[k] = v[0] * view_.m[0][k] + v[1] * view_.m[1][k] + v[2] * view_.m[2][k] + view_.m[3][k];
        for (int k = 0; k < 4; ++k)
            c[k] = e[0] * projection_.m[0][k] + e[1] * projection_.m[1][k] + e[2] * projection_.m[2][k] +
                   e[3] * projection_.m[3][k];
        *column = (c[0] / c[3] + 1.0f) * 0.5f * kSide;
        *row = (1.0f - c[1] / c[3]) * 0.5f * kSide;
    }
    // Every pixel well inside the projection of the drawing-axes rectangle
    // [x0, x1] x [y0, y1] (at z 0) is covered and every pixel well outside it
    // is background.
    void ExpectRectangle(float x0, float y0, float x1, float y1) const {
        float left, right, top, bottom;
        Project(x0, y1, 0, &left, &top);
        Project(x1, y0, 0, &right, &bottom);
        int inside = 0;
        for (int row = 0; row < kSide; ++row) {
            for (int column = 0; column < kSide; ++column) {
                const float cx = column + 0.5f, cy = row + 0.5f;
                const bool in = cx > left + kEdgeMargin && cx < right - kEdgeMargin && cy > top + kEdgeMargin &&
                                cy < bottom - kEdgeMargin;
                const bool out = cx < left - kEdgeMargin || cx > right + kEdgeMargin || cy < top - kEdgeMargin ||
                                 cy > bottom + kEdgeMargin;
                if (in) {
                    ++inside;
                    EXPECT_FALSE(At(column, row).Background()) << "uncovered at " << column << "," << row;
                }
                if (out) {
                    EXPECT_TRUE(At(column, row).Background()) << "covered at " << column << "," << row;
                }
            }
        }
        EXPECT_GT(inside, 0);
    }

    D3DXMATRIX view_{}, projection_{};
    std::vector<uint8_t> rgba_;
    std::vector<void*> shaders_, geometries_, surfaces_;
};

TEST_F(DrawTest, SquareCoversItsProjectionLitAndNothingElse) {
    void* white = Shader("white");
    void* square = Square(0, 0, 1);
    ASSERT_EQ(vekQShader_DrawSurface(white, nullptr, square, ~0ul, ~0ul, ~0ul, ~0ul, 0), 0);
    Read();
    ExpectRectangle(-1, -1, 1, 1);
    // Plain white, lit from the camera's side: grey, neither black nor saturated.
    const Pixel centre = At(kSide / 2, kSide / 2);
    EXPECT_EQ(centre.r, centre.g);
    EXPECT_EQ(centre.g, centre.b);
    EXPECT_GT(centre.r, 150);
    EXPECT_LT(centre.r, 255);
}

TEST_F(DrawTest, MatrixStackPlacesTheModelAndFileUpIsPictureUp) {
    // A triangle with its apex at file +z, placed 1 right and 0.5 up.
    void* triangle =
        Surface({FileVertex(-1, 0, 0, 0, 0), FileVertex(1, 0, 0, 0, 0), FileVertex(0, 0, 1, 0, 0)}, {0, 2, 1}, 5);
    D3DXMATRIX place{};
    place._11 = place._22 = place._33 = place._44 = 1.0f;
    place._41 = 1.0f;
    place._42 = 0.5f;
    ASSERT_EQ(vekQShader_PushMatrix(&place), 0);
    ASSERT_EQ(vekQShader_DrawSurface(Shader("white"), nullptr, triangle, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(vekQShader_PopMatrix(), 0);
    Read();
    struct Probe {
        float x, y;
        bool covered;
    };
    const Probe probes[] = {
        {1.0f, 0.7f, true},   // inside, just above the base
        {1.0f, 1.3f, true},   // below the apex
        {1.0f, 0.3f, false},  // under the base
        {0.1f, 1.3f, false},  // beside the apex
        {0.0f, 0.2f, false},  // where it would be without the placement
    };
    for (const Probe& p : probes) {
        float column, row;
        Project(p.x, p.y, 0, &column, &row);
        EXPECT_EQ(!At(static_cast<int>(column), static_cast<int>(row)).Background(), p.covered)
            << "at drawing (" << p.x << ", " << p.y << ")";
    }
}

class LerpDrawTest : public DrawTest, public ::testing::WithParamInterface<float> {};

TEST_P(LerpDrawTest, DrawsTheBlendedFrame) {
    const float f = GetParam();
    void* surface = Square(0, 0, 0.5f, 6);
    // Frame a 1.5 to the left, frame b 1.5 to the right, in 1/64 units.
    auto frame = [](float cx, std::vector<vekQPackedVertex>* out) {
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (const auto& c : corners) {
            out->push_back({static_cast<int16_t>((cx + c[0]) * 64), 0, static_cast<int16_t>(c[1] * 64), 0x0040});
        }
    };
    std::vector<vekQPackedVertex> a, b;
    frame(-1.5f, &a);
    frame(1.5f, &b);
    // Both frames as handed over (blended on the GPU) and the same records
    // from elsewhere (blended by the shader library itself): the same
    // picture within rounding, and the same streams.
    std::vector<vekQPackedVertex> both = a;
    both.insert(both.end(), b.begin(), b.end());
    void* white = Shader("white");
    std::vector<uint8_t> own;
    std::vector<float> ownPositions;
    for (bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "handed over" : "from elsewhere");
        zysh_Clear(kBackground);
        ASSERT_EQ(vekQShader_SetSurfaceFrames(surface, handedOver ? both.data() : nullptr, 2), 0);
        const vekQPackedVertex* fa = handedOver ? both.data() : a.data();
        const vekQPackedVertex* fb = handedOver ? both.data() + a.size() : b.data();
        ASSERT_EQ(vekQShader_DrawSurfaceLerp(white, nullptr, surface, fa, fb, f, 0), 0);
        Read();
        const float centre = -1.5f + 3.0f * f;
        ExpectRectangle(centre - 0.5f, -0.5f, centre + 0.5f, 0.5f);
        vekStreams streams{};
        vekQShader_GetSurfaceStreams(surface, &streams, nullptr);
        ASSERT_EQ(streams.vertexCount, 4u);
        if (!handedOver) {
            own = rgba_;
            ownPositions.assign(streams.positions, streams.positions + 12);
            continue;
        }
        EXPECT_EQ(std::vector<float>(streams.positions, streams.positions + 12), ownPositions);
        ASSERT_EQ(rgba_.size(), own.size());
        int far = 0;
        for (size_t k = 0; k < own.size(); ++k)
            if (std::abs(int(rgba_[k]) - int(own[k])) > 2) ++far;
        // Edge pixels may go either way with the last bit of a position.
        EXPECT_LE(far, 4 * kSide) << "channels differing by more than rounding";
    }
}

// Frames from the array handed over, drawn after the array was handed over
// again with other contents: the new contents are drawn (uploaded again).
TEST_F(DrawTest, FramesHandedOverAgainAreDrawnAnew) {
    void* surface = Square(0, 0, 0.5f, 6);
    auto frame = [](float cx, std::vector<vekQPackedVertex>* out) {
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (const auto& c : corners)
            out->push_back({static_cast<int16_t>((cx + c[0]) * 64), 0, static_cast<int16_t>(c[1] * 64), 0x0040});
    };
    std::vector<vekQPackedVertex> frames;
    frame(-1.5f, &frames);
    frame(-1.5f, &frames);
    void* white = Shader("white");
    ASSERT_EQ(vekQShader_SetSurfaceFrames(surface, frames.data(), 2), 0);
    ASSERT_EQ(vekQShader_DrawSurfaceLerp(white, nullptr, surface, frames.data(), frames.data() + 4, 0.5f, 0), 0);
    Read();
    ExpectRectangle(-2.0f, -0.5f, -1.0f, 0.5f);
    // The same array, now holding the square on the right.
    frames.clear();
    frame(1.5f, &frames);
    frame(1.5f, &frames);
    ASSERT_EQ(vekQShader_SetSurfaceFrames(surface, frames.data(), 2), 0);
    zysh_Clear(kBackground);
    ASSERT_EQ(vekQShader_DrawSurfaceLerp(white, nullptr, surface, frames.data(), frames.data() + 4, 0.5f, 0), 0);
    Read();
    ExpectRectangle(1.0f, -0.5f, 2.0f, 0.5f);
    EXPECT_EQ(vekQShader_SetSurfaceFrames(nullptr, frames.data(), 2), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Weights, LerpDrawTest, ::testing::Values(0.0f, 0.5f, 1.0f));

class TextureDrawTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        if (IsSkipped()) return;
        char pattern[] = "/tmp/zysh_draw_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        vekFileIO_SetFolder((base_.string() + "/").c_str());
    }
    void TearDown() override {
        DrawTest::TearDown();
        if (base_.empty()) return;
        vekFileIO_SetFolder(nullptr);
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    // An uncompressed 24-bit TGA of one colour, top row first; with
    // `other`, a checker of single texels of the two colours.
    void WriteTGA(const std::string& relative, int side, uint8_t r, uint8_t g, uint8_t b,
                  const uint8_t* other = nullptr) {
        fs::create_directories((base_ / relative).parent_path());
        std::ofstream out(base_ / relative, std::ios::binary);
        const uint8_t header[18] = {
            0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(side), 0, static_cast<uint8_t>(side), 0, 24, 0x20};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        for (int i = 0; i < side * side; ++i) {
            const bool odd = other && (i % side + i / side) % 2 == 1;
            const uint8_t* rgb = odd ? other : nullptr;
            const char bgr[3] = {static_cast<char>(rgb ? rgb[2] : b), static_cast<char>(rgb ? rgb[1] : g),
                                 static_cast<char>(rgb ? rgb[0] : r)};
            out.write(bgr, 3);
        }
    }
    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories((base_ / relative).parent_path());
        std::ofstream(base_ / relative, std::ios::binary) << text;
    }
    fs::path base_;
};

TEST_F(TextureDrawTest, ImageColoursTheSurfaceAndAMissingOneIsChecked) {
    WriteTGA("models/red.tga", 4, 255, 0, 0);
    Write("models/broken.tga", "not an image");
    void* red = Shader("models/red.jpg");  // found as .tga
    void* missing = Shader("models/none");
    void* broken = Shader("models/broken");
    void* left = Square(-1.1f, 0, 0.9f);
    void* right = Square(1.1f, 0, 0.9f);
    ASSERT_EQ(vekQShader_DrawSurface(red, nullptr, left, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(vekQShader_DrawSurface(missing, nullptr, right, 0, 0, 0, 0, 0), 0);
    Read();
    float column, row;
    Project(-1.1f, 0, 0, &column, &row);
    const Pixel p = At(static_cast<int>(column), static_cast<int>(row));
    EXPECT_GT(p.r, 100);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
    // The checker: magenta squares and grey squares over the right square.
    int magenta = 0, grey = 0;
    float x0, x1, y;
    Project(0.3f, 0, 0, &x0, &y);
    Project(1.9f, 0, 0, &x1, &y);
    for (int c = static_cast<int>(x0); c < static_cast<int>(x1); ++c) {
        for (int r = kSide / 2 - 8; r < kSide / 2 + 8; ++r) {
            const Pixel q = At(c, r);
            if (q.r > q.g + 60 && q.b > q.g + 60) ++magenta;
            if (q.r > 60 && std::abs(q.r - q.g) < 8 && std::abs(q.g - q.b) < 8) ++grey;
        }
    }
    EXPECT_GT(magenta, 20);
    EXPECT_GT(grey, 20);

    // An image that does not decode draws the checker too.
    zysh_Clear(kBackground);
    ASSERT_EQ(vekQShader_DrawSurface(broken, nullptr, right, 0, 0, 0, 0, 0), 0);
    std::vector<uint8_t> checkerOnly;
    Read();
    checkerOnly = rgba_;
    zysh_Clear(kBackground);
    ASSERT_EQ(vekQShader_DrawSurface(missing, nullptr, right, 0, 0, 0, 0, 0), 0);
    Read();
    EXPECT_EQ(rgba_, checkerOnly);
}

TEST_F(TextureDrawTest, AFarTextureShowsTheMeanOfItsTexels) {
    // A checker of single red and blue texels, many to a pixel: the smaller
    // images of its mipmaps are an even purple, which every pixel shows;
    // sampled without them, the pixels swing between red and blue.
    const uint8_t blue[3] = {0, 0, 255};
    WriteTGA("models/checker.tga", 128, 255, 0, 0, blue);
    void* far = Square(-1.1f, 0, 0.9f);
    ASSERT_EQ(vekQShader_DrawSurface(Shader("models/checker"), nullptr, far, 0, 0, 0, 0, 0), 0);
    Read();
    float x0, y0, x1, y1;
    Project(-1.1f - 0.9f, 0.9f, 0, &x0, &y0);  // drawing axes: the file's z is up
    Project(-1.1f + 0.9f, -0.9f, 0, &x1, &y1);
    const float left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    ASSERT_GT(right - left, 12.0f) << left << " " << right << " " << top << " " << bottom;
    ASSERT_LT(right - left, 64.0f);  // several texels to a pixel
    int seen = 0;
    for (int row = static_cast<int>(top) + 3; row < static_cast<int>(bottom) - 3; ++row) {
        for (int column = static_cast<int>(left) + 3; column < static_cast<int>(right) - 3; ++column) {
            const Pixel p = At(column, row);
            EXPECT_GT(p.r, 40) << column << "," << row;
            EXPECT_LE(std::abs(p.r - p.b), 6) << column << "," << row;
            EXPECT_LE(p.g, 4) << column << "," << row;
            ++seen;
        }
    }
    EXPECT_GT(seen, 30);
}

// Blended shaders draw when the picture is read: each such draw keeps the
// vertices it was drawn with, whether the surface is drawn again with other
// frames, handed other frames, or destroyed before then.
TEST_F(TextureDrawTest, WaitingDrawsKeepTheirOwnVertices) {
    Write("scripts/glow.shader", "glow\n{\n { map $whiteimage\n blendFunc add\n rgbGen identity }\n}\n");
    void* glow = Shader("glow");
    void* surface = Square(0, 0, 0.5f, 6);
    auto frame = [](float cx, std::vector<vekQPackedVertex>* out) {
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (const auto& c : corners)
            out->push_back({static_cast<int16_t>((cx + c[0]) * 64), 0, static_cast<int16_t>(c[1] * 64), 0x0040});
    };
    const auto covered = [this](float x) {
        float column, row;
        Project(x, 0, 0, &column, &row);
        return !At(static_cast<int>(column), static_cast<int>(row)).Background();
    };
    for (bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "handed over" : "from elsewhere");
        std::vector<vekQPackedVertex> frames;
        frame(-1.5f, &frames);
        frame(1.5f, &frames);
        ASSERT_EQ(vekQShader_SetSurfaceFrames(surface, handedOver ? frames.data() : nullptr, 2), 0);
        zysh_Clear(kBackground);
        const vekQPackedVertex *left = frames.data(), *right = frames.data() + 4;
        ASSERT_EQ(vekQShader_DrawSurfaceLerp(glow, nullptr, surface, left, left, 0.0f, 0), 0);
        ASSERT_EQ(vekQShader_DrawSurfaceLerp(glow, nullptr, surface, right, right, 0.0f, 0), 0);
        // Other contents before the picture is read.
        frames.clear();
        frame(0.0f, &frames);
        frame(0.0f, &frames);
        ASSERT_EQ(vekQShader_SetSurfaceFrames(surface, handedOver ? frames.data() : nullptr, 2), 0);
        Read();
        EXPECT_TRUE(covered(-1.5f));
        EXPECT_TRUE(covered(1.5f));
        EXPECT_FALSE(covered(0.0f));
        ASSERT_EQ(vekQShader_SetSurfaceFrames(surface, nullptr, 0), 0);  // `frames` goes
    }
    zysh_Clear(kBackground);
    ASSERT_EQ(vekQShader_DrawSurface(glow, nullptr, surface, 0, 0, 0, 0, 0), 0);
    vekQShader_DestroySurface(&surfaces_.back());
    Read();
    EXPECT_TRUE(covered(0.0f));
}

TEST_F(DrawTest, SameDrawTwiceGivesTheSamePixels) {
    void* shader = Shader("models/none");
    void* square = Square(0.2f, 0.1f, 1.2f);
    std::vector<uint8_t> first;
    for (int pass = 0; pass < 2; ++pass) {
        zysh_Clear(kBackground);
        D3DXMATRIX turn{};
        turn._11 = turn._33 = std::cos(0.4f);
        turn._13 = -std::sin(0.4f);
        turn._31 = std::sin(0.4f);
        turn._22 = turn._44 = 1.0f;
        ASSERT_EQ(vekQShader_PushMatrix(&turn), 0);
        ASSERT_EQ(vekQShader_DrawSurface(shader, nullptr, square, 0, 0, 0, 0, 0), 0);
        ASSERT_EQ(vekQShader_PopMatrix(), 0);
        Read();
        if (pass == 0) first = rgba_;
    }
    EXPECT_EQ(rgba_, first);
    int covered = 0;
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) covered += !At(c, r).Background();
    EXPECT_GT(covered, kSide * kSide / 8);
}

TEST_F(DrawTest, KernelLinesDrawInTheCameraUnlit) {
    // A white square, then a green line half a unit up, just in front of it.
    ASSERT_EQ(vekQShader_DrawSurface(Shader("white"), nullptr, Square(0, 0, 1), 0, 0, 0, 0, 0), 0);
    D3DXMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    world._42 = 0.5f;
    vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &world);
    GLPort_SetVertexFormat(0x142);
    GLPort_BeginPrimitive(2);
    GLPort_Diffuse(0xFF00FF00ul);
    GLPort_Vertex(-1.5f, 0.0f, -0.1f, 0.5f);
    GLPort_Diffuse(0xFF00FF00ul);
    GLPort_Vertex(1.5f, 0.0f, -0.1f, 0.5f);
    GLPort_EndPrimitive();
    world._42 = 0.0f;
    vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &world);
    Read();
    // Pure green, unlit, over the square and beyond it, on the line's row.
    for (float x : {0.0f, 1.3f}) {
        float column, row;
        Project(x, 0.5f, -0.1f, &column, &row);
        int green = 0;
        for (int r = static_cast<int>(row) - 1; r <= static_cast<int>(row) + 1; ++r) {
            const Pixel p = At(static_cast<int>(column), r);
            green += p.g == 255 && p.r == 0 && p.b == 0;
        }
        EXPECT_GE(green, 1) << "no green line at drawing x " << x << " near row " << row;
    }
    float column, row;
    Project(0, -0.5f, 0, &column, &row);
    const Pixel square = At(static_cast<int>(column), static_cast<int>(row));
    EXPECT_FALSE(square.Background());
    EXPECT_EQ(square.r, square.g);
}

TEST_F(DrawTest, PictureSavesAsPNG) {
    const fs::path path = fs::temp_directory_path() / "zysh_draw_test.png";
    ASSERT_TRUE(zysh_SavePNG(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    char signature[8] = {};
    in.read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    fs::remove(path);
    EXPECT_FALSE(zysh_SavePNG("/nonexistent-folder/picture.png"));
}

}  // namespace

namespace {

// The smallest target, on its own: where OpenGL is here, it is made.
TEST(ZyshTargetTest, TargetIsMadeWhereOpenGLIsRequired) {
    ZYTEST_NEED_GL(zysh_CreateTarget(8, 8) >= 0);
    zysh_DestroyTarget();
}

}  // namespace
