// Shader scripts as drawn: a square facing the camera, textured with small
// images written by the test, under scripts of one or two stages, checked by
// the colour and alpha of the pixels it covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "gl_required.h"
#include "support/host_scratch.h"
#include "zyFileIO.h"
#include "zyTestHooks.h"
#include "zysh.h"

namespace {

constexpr int kSide = 32;
constexpr uint32_t kGrey = 0xFF808080u;  // the background of most cases

using Rgba = std::array<uint8_t, 4>;

// An uncompressed 32-bit TGA, top row first, of `side` x `side` pixels: the
// left half `left`, the right half `right`.
std::string Tga(int side, Rgba left, Rgba right) {
    std::string bytes(18, '\0');
    bytes[2] = 2;  // true colour
    bytes[12] = static_cast<char>(side);
    bytes[14] = static_cast<char>(side);
    bytes[16] = 32;
    bytes[17] = 0x28;  // 8 alpha bits, rows from the top
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const Rgba& c = x < side / 2 ? left : right;
            bytes += static_cast<char>(c[2]);
            bytes += static_cast<char>(c[1]);
            bytes += static_cast<char>(c[0]);
            bytes += static_cast<char>(c[3]);
        }
    }
    return bytes;
}

vertex_t FileVertex(float x, float z, float s, float t) {
    vertex_t v{};
    v.pos[0] = x, v.pos[2] = z;
    v.normal[1] = -1.0f;  // file -y is drawing -z: towards the camera
    v.tex[0] = s, v.tex[1] = t;
    v.color = 0xFFFFFFFFu;
    return v;
}

class StageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zysh_Reset();
        vekFileIO_SetFolder(nullptr);
        ZYTEST_NEED_GL(zysh_CreateTarget(kSide, kSide) >= 0);
        hosttest::WriteFile("textures/grey.tga", Tga(8, {0x60, 0x60, 0x60, 0xFF}, {0x60, 0x60, 0x60, 0xFF}));
        // Left half see-through, right half opaque red.
        hosttest::WriteFile("textures/half.tga", Tga(8, {0x00, 0xFF, 0x00, 0x00}, {0xFF, 0x00, 0x00, 0xFF}));
        Look(-4.0f);
        // Half-size 0.9 at distance 4 with a 60 degree view covers the middle
        // of the picture, well away from its edges.
        std::vector<vertex_t> v = {FileVertex(-0.9f, -0.9f, 0, 1), FileVertex(0.9f, -0.9f, 1, 1),
                                   FileVertex(0.9f, 0.9f, 1, 0), FileVertex(-0.9f, 0.9f, 0, 0)};
        // Wound so that the face towards -z (the camera) is the front.
        std::vector<int> indices = {0, 3, 2, 0, 2, 1};
        geometry_ = vekQShader_CreateGeometry(v.data(), v.size(), indices.data(), indices.size());
        surface_ =
            vekQShader_CreateSurface(nullptr, geometry_, 0, 0, v.size(), indices.size(), -1, 5, nullptr, 0, 0, 0);
        ASSERT_NE(surface_, nullptr);
    }
    void TearDown() override {
        vekQShader_DestroySurface(&surface_);
        vekQShader_DestroyGeometry(geometry_);
        zysh_DestroyTarget();
        zysh_SetCamera(nullptr, nullptr);
        zysh_Reset();
    }
    // The camera on the z axis at `z`, looking at the origin.
    void Look(float z) {
        const D3DXVECTOR3 eye = {0, 0, z}, at = {0, 0, 0}, up = {0, 1, 0};
        D3DXMATRIX view, projection;
        zysh_LookAt(&eye, &at, &up, &view);
        zysh_Perspective(std::numbers::pi_v<float> / 3, 1.0f, 0.5f, 50.0f, &projection);
        zysh_SetCamera(&view, &projection);
    }
    // Draws the square with the shader `name` of the script `script` over a
    // clear of `background` and reads the picture.
    std::vector<uint8_t> Draw(const std::string& script, const char* name, uint32_t background = kGrey) {
        hosttest::WriteFile("scripts/test.shader", script);
        zysh_Reset();  // scripts are read again
        zysh_Clear(background);
        void* shader = nullptr;
        vekQShader_CreateShader(name, 0, 3, &shader, 0);
        EXPECT_EQ(vekQShader_DrawSurface(shader, nullptr, surface_, 0, 0, 0, 0, 0), 0);
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(zysh_ReadPixels(&rgba, &w, &h));
        vekQShader_DestroyShader(&shader);
        return rgba;
    }
    static Rgba At(const std::vector<uint8_t>& rgba, int x, int y) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixels in the left and the right half of the square, and the corner.
    static Rgba Left(const std::vector<uint8_t>& rgba) { return At(rgba, kSide / 2 - 4, kSide / 2); }
    static Rgba Right(const std::vector<uint8_t>& rgba) { return At(rgba, kSide / 2 + 4, kSide / 2); }
    static Rgba Corner(const std::vector<uint8_t>& rgba) { return At(rgba, 0, 0); }

    hosttest::ScratchFolder scratch_;
    void* geometry_ = nullptr;
    void* surface_ = nullptr;
};

// The variants of the program are made at their first need, not with the
// target: the fullest of them (environment, an affine map, every turb and
// every deform at once) still builds and draws.
TEST_F(StageTest, TheFullestStageStillDraws) {
    const std::vector<uint8_t> rgba = Draw(
        "textures/full\n{\n deformVertexes wave 64 sin 0 0.01 0 1\n deformVertexes normal 0.1 1\n"
        " deformVertexes move 0 0 0.01 sin 0 1 0 1\n { map textures/grey.tga\n tcGen environment\n"
        " tcMod scale 2 2\n tcMod turb 0 0.01 0 1\n tcMod turb 0 0.01 0.1 1\n tcMod turb 0 0.01 0.2 1\n"
        " tcMod turb 0 0.01 0.3 1\n rgbGen identity }\n}\n",
        "textures/full");
    const Rgba middle = At(rgba, kSide / 2, kSide / 2);
    EXPECT_EQ(middle[0], 0x60);
    EXPECT_EQ(middle[3], 255);
}

TEST_F(StageTest, TextureAlphaNeverMakesTheSurfaceSeeThrough) {
    for (uint32_t background : {kGrey, 0x00000000u}) {
        // No script: the name's own image, one opaque stage.
        const std::vector<uint8_t> rgba = Draw("", "textures/half", background);
        // The texture's (lit) colour shows where its mask is clear, not the
        // background, and the surface is opaque on both halves.
        const Rgba left = Left(rgba), right = Right(rgba);
        EXPECT_EQ(left[3], 255) << std::hex << background;
        EXPECT_EQ(right[3], 255) << std::hex << background;
        EXPECT_GT(left[1], 0x90) << std::hex << background;
        EXPECT_EQ(left[0], 0) << std::hex << background;
        EXPECT_GT(right[0], 0x90) << std::hex << background;
        EXPECT_EQ(right[1], 0) << std::hex << background;
        EXPECT_EQ(Corner(rgba)[3], background >> 24) << std::hex << background;
    }
}

TEST_F(StageTest, StagesBlendAsTheirScriptsSay) {
    const std::string first = "textures/s\n{\n { map textures/grey.tga\n rgbGen identity }\n";
    const Rgba plain = Right(Draw(first + "}\n", "textures/s"));
    EXPECT_EQ(plain[0], 0x60);
    struct Case {
        const char* what;
        std::string script;
        int brighter;  // +1 brighter than the plain texture, -1 darker
    };
    const Case cases[] = {
        {"add", first + " { map textures/grey.tga\n blendFunc add }\n}\n", 1},
        {"GL factors of add", first + " { map textures/grey.tga\n blendFunc GL_ONE GL_ONE }\n}\n", 1},
        {"filter", first + " { map textures/grey.tga\n blendFunc filter }\n}\n", -1},
        {"rgbGen const", "textures/s\n{\n { map textures/grey.tga\n rgbGen const ( 0.5 0.5 0.5 ) }\n}\n", -1},
        {"blend at alphaGen const 0.5 over white",
         first + " { map $whiteimage\n blendFunc blend\n alphaGen const 0.5 }\n}\n", 1},
    };
    for (const Case& c : cases) {
        const Rgba p = Right(Draw(c.script, "textures/s"));
        const int difference = static_cast<int>(p[0]) - static_cast<int>(plain[0]);
        EXPECT_GT(difference * c.brighter, 20) << c.what << ": " << difference;
        EXPECT_EQ(p[3], 255) << c.what;
    }
}

TEST_F(StageTest, AlphaFuncCutsAndNodrawDrawsNothing) {
    const std::vector<uint8_t> cut =
        Draw("textures/h\n{\n { map textures/half.tga\n alphaFunc GE128 }\n}\n", "textures/h");
    EXPECT_EQ(Left(cut), Corner(cut));  // the see-through half shows the background
    EXPECT_GT(Right(cut)[0], 0x90);     // red, lit
    EXPECT_EQ(zysh_DrawnTriangles(), 2u);

    const std::vector<uint8_t> none =
        Draw("textures/n\n{\n surfaceparm nodraw\n { map textures/grey.tga }\n}\n", "textures/n");
    EXPECT_EQ(Left(none), Corner(none));
    EXPECT_EQ(Right(none), Corner(none));
    EXPECT_EQ(zysh_DrawnTriangles(), 0u);
}

TEST_F(StageTest, BackFacesShowOnlyWithoutCulling) {
    Look(4.0f);  // from behind
    struct Case {
        const char* cull;
        bool shown;
    };
    const Case cases[] = {
        {"", false},        {"cull front", false}, {"cull none", true}, {"cull disable", true}, {"cull twosided", true},
        {"cull back", true}};
    for (const Case& c : cases) {
        const std::string script = "textures/c\n{\n " + std::string(c.cull) + "\n { map textures/grey.tga }\n}\n";
        const std::vector<uint8_t> rgba = Draw(script, "textures/c");
        EXPECT_EQ(Right(rgba) != Corner(rgba), c.shown) << c.cull;
    }
}

TEST_F(StageTest, BlendedShadersDrawAfterOpaqueOnes) {
    // A blended shader drawn first, then an opaque one at the same depth: the
    // blended one waits and lands on top, so it brightens the opaque grey.
    hosttest::WriteFile("scripts/test.shader",
                        "textures/glow\n{\n { map textures/grey.tga\n blendFunc add }\n}\n"
                        "textures/solid\n{\n { map textures/grey.tga\n rgbGen identity }\n}\n");
    zysh_Reset();
    zysh_Clear(0xFF000000u);
    void *glow = nullptr, *solid = nullptr;
    vekQShader_CreateShader("textures/glow", 0, 3, &glow, 0);
    vekQShader_CreateShader("textures/solid", 0, 3, &solid, 0);
    vekQShader_DrawSurface(glow, nullptr, surface_, 0, 0, 0, 0, 0);
    vekQShader_DrawSurface(solid, nullptr, surface_, 0, 0, 0, 0, 0);
    vekQShader_DestroyShader(&glow);  // gone before the picture is read
    vekQShader_DestroyShader(&solid);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(zysh_ReadPixels(&rgba, &w, &h));
    EXPECT_NEAR(Right(rgba)[0], 2 * 0x60, 2);
}

TEST_F(StageTest, BrokenScriptsKeepWhatCameBeforeTheFaultAndWarn) {
    hosttest::WriteFile("scripts/a.shader",
                        "textures/kept\n{\n { map textures/half.tga }\n}\n}\ntextures/lost\n{\n}\n");
    hosttest::WriteFile("scripts/b.shader", "textures/other\n{\n { map textures/nowhere.tga }\n");
    zysh_Reset();
    void* shader = nullptr;
    vekQShader_CreateShader("textures/kept", 0, 3, &shader, 0);
    zyshShaderInfo info{};
    ASSERT_TRUE(zysh_GetShaderInfo(shader, &info));
    EXPECT_NE(info.imagePath.find("half.tga"), std::string::npos);
    vekQShader_DestroyShader(&shader);
    const std::vector<std::string> warnings = zysh_TakeWarnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("a.shader, line 5"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("b.shader"), std::string::npos) << warnings[1];
    EXPECT_TRUE(zysh_TakeWarnings().empty());

    // A script's missing images are listed once each, without extension.
    hosttest::WriteFile("scripts/b.shader",
                        "textures/other\n{\n { map textures/nowhere.tga }\n { map textures/nowhere.jpg }\n"
                        " { map $lightmap }\n}\n");
    zysh_Reset();
    vekQShader_CreateShader("textures/other", 0, 3, &shader, 0);
    ASSERT_TRUE(zysh_GetShaderInfo(shader, &info));
    EXPECT_EQ(info.missingImages, std::vector<std::string>{"textures/nowhere"});
    vekQShader_DestroyShader(&shader);
}

// Texture coordinates made in the vertex shader (tcGen environment, tcMods)
// against the same maths done per vertex here, as the shader library once did
// on the CPU: a grid drawn with the stage, and the same grid carrying the
// coordinates computed here drawn with a plain stage, give the same picture
// within rounding.
class TexCoordStageTest : public StageTest {
protected:
    static constexpr int kCells = 6;
    static constexpr float kHalf = 57.6f;  // model units; the world shrinks it 64 times
    static constexpr float kTime = 1.7f;
    static constexpr float kTwoPi = 6.28318531f;

    struct Mod {
        enum Kind { Scroll, Scale, Rotate, Turb, Stretch, Transform } kind;
        float v[6];  // scroll s t, scale s t, rotate deg/s, turb/stretch (sin) base amp phase freq, transform
    };

    // The grid in the file's x-z plane facing the camera, with its own
    // coordinates, or with `st` (two per vertex) instead.
    void* Grid(const std::vector<float>* st, void** geometry) {
        std::vector<vertex_t> v;
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i) {
                const float u = static_cast<float>(i) / kCells, w = static_cast<float>(j) / kCells;
                v.push_back(FileVertex(-kHalf + 2 * kHalf * u, -kHalf + 2 * kHalf * w, u, 1 - w));
            }
        if (st)
            for (size_t k = 0; k < v.size(); ++k) v[k].tex[0] = (*st)[2 * k], v[k].tex[1] = (*st)[2 * k + 1];
        std::vector<int> indices;
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const int a = j * (kCells + 1) + i, b = a + 1, c = a + kCells + 1, d = c + 1;
                indices.insert(indices.end(), {a, c, d, a, d, b});
            }
        *geometry = vekQShader_CreateGeometry(v.data(), v.size(), indices.data(), indices.size());
        return vekQShader_CreateSurface(nullptr, *geometry, 0, 0, v.size(), indices.size(), -1, 5, nullptr, 0, 0, 0);
    }

    // The coordinates of every grid vertex: the environment's under `world`
    // seen from `eye` (drawing axes) or the vertex's own, then `mods` in turn.
    std::vector<float> Expected(bool environment, const std::vector<Mod>& mods, const D3DXMATRIX& world,
                                const float eye[3]) {
        void* geometry = nullptr;
        void* grid = Grid(nullptr, &geometry);
        std::vector<vertex_t> v;
        zysh_GetGeometry(geometry, &v, nullptr);
        vekQShader_DestroySurface(&grid);
        vekQShader_DestroyGeometry(geometry);
        std::vector<float> out;
        for (const vertex_t& vertex : v) {
            const float p[3] = {vertex.pos[0], vertex.pos[2], vertex.pos[1]};  // drawing axes
            const float n[3] = {vertex.normal[0], vertex.normal[2], vertex.normal[1]};
            float s = vertex.tex[0], t = vertex.tex[1];
            if (environment) {
                float wp[3], wn[3], view[3];
                for (int j = 0; j < 3; ++j) {
                    wp[j] = p[0] * world.m[0][j] + p[1] * world.m[1][j] + p[2] * world.m[2][j] + world.m[3][j];
                    wn[j] = n[0] * world.m[0][j] + n[1] * world.m[1][j] + n[2] * world.m[2][j];
                    view[j] = eye[j] - wp[j];
                }
                const float nl = std::sqrt(wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2]);
                const float vl = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
                float d = 0.0f, r[3];
                for (int j = 0; j < 3; ++j) d += wn[j] / nl * (view[j] / vl);
                for (int j = 0; j < 3; ++j) r[j] = 2.0f * d * wn[j] / nl - view[j] / vl;
                s = 0.5f + r[2] * 0.5f;
                t = 0.5f - r[1] * 0.5f;
            }
            const float file[3] = {p[0], p[2], p[1]};
            for (const Mod& m : mods) {
                const float s0 = s, t0 = t;
                switch (m.kind) {
                    case Mod::Scroll:
                        s = s0 + (m.v[0] * kTime - std::floor(m.v[0] * kTime));
                        t = t0 + (m.v[1] * kTime - std::floor(m.v[1] * kTime));
                        break;
                    case Mod::Scale:
                        s = s0 * m.v[0], t = t0 * m.v[1];
                        break;
                    case Mod::Rotate: {
                        const float a = -m.v[0] * kTime * 3.14159265f / 180.0f;
                        s = (s0 - 0.5f) * std::cos(a) - (t0 - 0.5f) * std::sin(a) + 0.5f;
                        t = (s0 - 0.5f) * std::sin(a) + (t0 - 0.5f) * std::cos(a) + 0.5f;
                        break;
                    }
                    case Mod::Turb: {
                        const float phase = m.v[2] + kTime * m.v[3];
                        s = s0 + std::sin(((file[0] + file[2]) / 128.0f + phase) * kTwoPi) * m.v[1];
                        t = t0 + std::sin((file[1] / 128.0f + phase) * kTwoPi) * m.v[1];
                        break;
                    }
                    case Mod::Stretch: {
                        float x = m.v[2] + kTime * m.v[3];
                        x -= std::floor(x);
                        const float q = 1.0f / (m.v[0] + m.v[1] * std::sin(x * kTwoPi));
                        s = (s0 - 0.5f) * q + 0.5f, t = (t0 - 0.5f) * q + 0.5f;
                        break;
                    }
                    case Mod::Transform:
                        s = s0 * m.v[0] + t0 * m.v[2] + m.v[4];
                        t = s0 * m.v[1] + t0 * m.v[3] + m.v[5];
                        break;
                }
            }
            out.push_back(s);
            out.push_back(t);
        }
        return out;
    }

    std::vector<uint8_t> DrawGrid(void* grid, const char* name) {
        zysh_Clear(kGrey);
        void* shader = nullptr;
        vekQShader_CreateShader(name, 0, 3, &shader, 0);
        D3DXMATRIX shrink{};
        shrink._11 = shrink._22 = shrink._33 = 1.0f / 64.0f;
        shrink._44 = 1.0f;
        EXPECT_EQ(vekQShader_PushMatrix(&shrink), 0);
        EXPECT_EQ(vekQShader_DrawSurface(shader, nullptr, grid, 0, 0, 0, 0, 0), 0);
        vekQShader_PopMatrix();
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(zysh_ReadPixels(&rgba, &w, &h));
        vekQShader_DestroyShader(&shader);
        return rgba;
    }
};

// A 16 x 16 image whose every texel differs: red across, green down.
std::string Gradient() {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = bytes[14] = 16;
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            bytes += {char(0x80), static_cast<char>(y * 16), static_cast<char>(x * 16), char(0xFF)};
    return bytes;
}

TEST_F(TexCoordStageTest, ShaderMadeCoordinatesMatchThePerVertexMaths) {
    hosttest::WriteFile("textures/gradient.tga", Gradient());
    const std::string plainStage = " { map textures/gradient.tga\n rgbGen identity }\n";
    struct Case {
        const char* what;
        std::string directives;
        bool environment;
        std::vector<Mod> mods;
    };
    const Case cases[] = {
        {"environment", "tcGen environment\n", true, {}},
        {"scroll, scale, rotate",
         "tcMod scroll 0.3 -0.45\n tcMod scale 2 1.5\n tcMod rotate 30\n",
         false,
         {{Mod::Scroll, {0.3f, -0.45f}}, {Mod::Scale, {2, 1.5f}}, {Mod::Rotate, {30}}}},
        {"turb, stretch, transform",
         "tcMod turb 0 0.06 0.2 0.5\n tcMod stretch sin 1 0.2 0 0.3\n tcMod transform 1 0.2 -0.1 0.9 0.05 0.1\n",
         false,
         {{Mod::Turb, {0, 0.06f, 0.2f, 0.5f}},
          {Mod::Stretch, {1, 0.2f, 0, 0.3f}},
          {Mod::Transform, {1, 0.2f, -0.1f, 0.9f, 0.05f, 0.1f}}}},
        {"environment, then rotate and turb",
         "tcGen environment\n tcMod rotate -45\n tcMod turb 0.1 0.04 0.7 1.3\n",
         true,
         {{Mod::Rotate, {-45}}, {Mod::Turb, {0.1f, 0.04f, 0.7f, 1.3f}}}},
    };
    D3DXMATRIX shrink{};
    shrink._11 = shrink._22 = shrink._33 = 1.0f / 64.0f;
    shrink._44 = 1.0f;
    const float eye[3] = {0.0f, 0.0f, -4.0f};
    std::string script = "textures/plain\n{\n nomipmaps\n" + plainStage + "}\n";
    for (size_t k = 0; k < std::size(cases); ++k)
        script += "textures/c" + std::to_string(k) +
                  "\n{\n nomipmaps\n { map textures/gradient.tga\n rgbGen identity\n " + cases[k].directives +
                  " }\n}\n";
    hosttest::WriteFile("scripts/test.shader", script);
    zysh_Reset();
    vekQShader_SetTime(kTime);
    void* geometry = nullptr;
    void* grid = Grid(nullptr, &geometry);
    const std::vector<uint8_t> plain = DrawGrid(grid, "textures/plain");
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const std::vector<uint8_t> drawn = DrawGrid(grid, ("textures/c" + std::to_string(k)).c_str());
        const std::vector<float> st = Expected(c.environment, c.mods, shrink, eye);
        void* expectedGeometry = nullptr;
        void* expectedGrid = Grid(&st, &expectedGeometry);
        const std::vector<uint8_t> expected = DrawGrid(expectedGrid, "textures/plain");
        vekQShader_DestroySurface(&expectedGrid);
        vekQShader_DestroyGeometry(expectedGeometry);
        ASSERT_EQ(drawn.size(), expected.size());
        int far = 0, changed = 0;
        for (size_t i = 0; i < drawn.size(); i += 4) {
            int most = 0, moved = 0;
            for (int ch = 0; ch < 3; ++ch) {
                most = std::max(most, std::abs(drawn[i + ch] - expected[i + ch]));
                moved = std::max(moved, std::abs(drawn[i + ch] - plain[i + ch]));
            }
            far += most > 3;
            changed += moved > 8;
        }
        EXPECT_EQ(far, 0) << c.what << ": pixels further than rounding from the per-vertex maths";
        EXPECT_GT(changed, kSide * kSide / 8) << c.what << ": the stage barely changes the picture";
    }
    vekQShader_DestroySurface(&grid);
    vekQShader_DestroyGeometry(geometry);
}

// deformVertexes made in the vertex shader against the game's formulas worked
// out here per vertex: a grid drawn with the deform, and the same grid with
// the positions (or normals) computed here drawn without one, give the same
// picture. The grid's normals lie in its plane, so that moving along them
// shows; a spread or a phase taken otherwise gives another picture.
class DeformStageTest : public TexCoordStageTest {
protected:
    struct Deform {
        enum Kind { Wave, Bulge, Move, Normal } kind;
        float v[8];  // wave: div base amp phase freq (sin); bulge: w h speed; move: x y z base amp phase freq
                     // (sawtooth); normal: amp freq
    };
    static constexpr float kNormal[3] = {0.8f, 0.0f, 0.6f};  // file axes, in the grid's plane

    // The grid's vertices in the file's axes: positions, normals, coordinates.
    static std::vector<vertex_t> GridVertices() {
        std::vector<vertex_t> v;
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i) {
                const float u = static_cast<float>(i) / kCells, w = static_cast<float>(j) / kCells;
                vertex_t vertex = FileVertex(-kHalf + 2 * kHalf * u, -kHalf + 2 * kHalf * w, u, 1 - w);
                for (int k = 0; k < 3; ++k) vertex.normal[k] = kNormal[k];
                v.push_back(vertex);
            }
        return v;
    }
    static void* Surface(const std::vector<vertex_t>& v, void** geometry) {
        std::vector<int> indices;
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const int a = j * (kCells + 1) + i, b = a + 1, c = a + kCells + 1, d = c + 1;
                indices.insert(indices.end(), {a, c, d, a, d, b});
            }
        std::vector<vertex_t> copy = v;
        *geometry = vekQShader_CreateGeometry(copy.data(), copy.size(), indices.data(), indices.size());
        return vekQShader_CreateSurface(nullptr, *geometry, 0, 0, v.size(), indices.size(), -1, 5, nullptr, 0, 0, 0);
    }
    static float Sine(float periods) { return std::sin((periods - std::floor(periods)) * kTwoPi); }
    static float Sawtooth(float periods) { return periods - std::floor(periods); }

    // The grid moved (or its normals turned) as the game's formulas say.
    static std::vector<vertex_t> Deformed(const Deform& d) {
        std::vector<vertex_t> v = GridVertices();
        for (vertex_t& vertex : v) {
            float* p = vertex.pos;
            float* n = vertex.normal;
            float offset = 0.0f;
            const float* along = n;
            switch (d.kind) {
                case Deform::Wave:
                    offset = d.v[1] + d.v[2] * Sine(d.v[3] + kTime * d.v[4] + (p[0] + p[1] + p[2]) / d.v[0]);
                    break;
                case Deform::Bulge:
                    offset = d.v[1] * std::sin(vertex.tex[0] * d.v[0] + kTime * d.v[2]);
                    break;
                case Deform::Move:
                    offset = d.v[3] + d.v[4] * Sawtooth(d.v[5] + kTime * d.v[6]);
                    along = d.v;
                    break;
                case Deform::Normal: {
                    for (int k = 0; k < 3; ++k) n[k] += d.v[0] * Sine(kTime * d.v[1] + p[k] / 128.0f);
                    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (int k = 0; k < 3; ++k) n[k] /= length;
                    break;
                }
            }
            for (int k = 0; k < 3; ++k) p[k] += along[k] * offset;
        }
        return v;
    }

    // Pixels further apart than rounding, and pixels that differ at all
    // from `plain`.
    static std::pair<int, int> Compare(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& expected,
                                       const std::vector<uint8_t>& plain) {
        int far = 0, changed = 0;
        for (size_t i = 0; i < drawn.size() && i < expected.size(); i += 4) {
            int most = 0, moved = 0;
            for (int ch = 0; ch < 3; ++ch) {
                most = std::max(most, std::abs(drawn[i + ch] - expected[i + ch]));
                moved = std::max(moved, std::abs(drawn[i + ch] - plain[i + ch]));
            }
            far += most > 3;
            changed += moved > 8;
        }
        return {far, changed};
    }
};

TEST_F(DeformStageTest, DeformedVerticesMatchTheGameFormulas) {
    hosttest::WriteFile("textures/gradient.tga", Gradient());
    struct Case {
        const char* what;
        const char* directive;
        bool lit;
        Deform deform;
        std::vector<Deform> others;  // the same taken otherwise: not this picture
    };
    const Case cases[] = {
        {"wave",
         "deformVertexes wave 48 sin 2 16 0.3 0.7",
         false,
         {Deform::Wave, {48, 2, 16, 0.3f, 0.7f}},
         {{Deform::Wave, {72, 2, 16, 0.3f, 0.7f}}, {Deform::Wave, {48, 2, 16, 0.55f, 0.7f}}}},
        {"bulge",
         "deformVertexes bulge 5 14 1.3",
         false,
         {Deform::Bulge, {5, 14, 1.3f}},
         {{Deform::Bulge, {5, 14, 0}}}},
        {"move",
         "deformVertexes move 6 0 -4 sawtooth 0.5 1 0.2 0.4",
         false,
         {Deform::Move, {6, 0, -4, 0.5f, 1, 0.2f, 0.4f}},
         {{Deform::Move, {6, 0, -4, 0.5f, 1, 0.6f, 0.4f}}}},
        {"normal", "deformVertexes normal 1.4 0.6", true, {Deform::Normal, {1.4f, 0.6f}}, {}},
    };
    auto stage = [](bool lit) {
        return std::string(" { map textures/gradient.tga\n rgbGen ") + (lit ? "lightingDiffuse" : "identity") + " }\n";
    };
    std::string script = "textures/plain\n{\n nomipmaps\n" + stage(false) + "}\ntextures/plainlit\n{\n nomipmaps\n" +
                         stage(true) + "}\n";
    for (size_t k = 0; k < std::size(cases); ++k)
        script += "textures/d" + std::to_string(k) + "\n{\n nomipmaps\n " + cases[k].directive + "\n" +
                  stage(cases[k].lit) + "}\n";
    hosttest::WriteFile("scripts/test.shader", script);
    zysh_Reset();
    vekQShader_SetTime(kTime);
    void* geometry = nullptr;
    void* grid = Surface(GridVertices(), &geometry);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const char* plainName = c.lit ? "textures/plainlit" : "textures/plain";
        const std::vector<uint8_t> plain = DrawGrid(grid, plainName);
        const std::vector<uint8_t> drawn = DrawGrid(grid, ("textures/d" + std::to_string(k)).c_str());
        auto drawExpected = [&](const Deform& d) {
            void* expectedGeometry = nullptr;
            void* expectedGrid = Surface(Deformed(d), &expectedGeometry);
            std::vector<uint8_t> rgba = DrawGrid(expectedGrid, plainName);
            vekQShader_DestroySurface(&expectedGrid);
            vekQShader_DestroyGeometry(expectedGeometry);
            return rgba;
        };
        const auto [far, changed] = Compare(drawn, drawExpected(c.deform), plain);
        EXPECT_LE(far, 2) << c.what << ": pixels further than rounding from the game's formula";
        EXPECT_GT(changed, kSide * kSide / 16) << c.what << ": the deform barely changes the picture";
        for (const Deform& other : c.others)
            EXPECT_GT(Compare(drawn, drawExpected(other), plain).first, kSide * kSide / 16)
                << c.what << ": a deform taken with another spread or phase draws alike";
    }
    vekQShader_DestroySurface(&grid);
    vekQShader_DestroyGeometry(geometry);
}

}  // namespace

namespace {

// Smooth edges: a slanted white triangle on black shows in-between shades
// along its edges with several samples per pixel, by multisampling or, where
// that is missing or slow (a software rasteriser), by supersampling; with one
// sample, only two colours.
TEST(SamplingTest, SeveralSamplesSmoothTheEdges) {
    struct Case {
        int samples, limit;
        bool smooth;
        int scale;  // expected supersampling factor; 0: 1 with multisampling, else 2
    };
    const Case cases[] = {{1, 0, false, 1}, {4, 0, true, 0}, {4, 1, true, 2}, {9, 1, true, 3}};
    for (const Case& c : cases) {
        zysh_Reset();
        zysh_SetSampleLimit(c.limit);
        const long made = zysh_CreateTarget(kSide, kSide, c.samples);
        zysh_SetSampleLimit(0);
        ZYTEST_NEED_GL(made >= 0);
        int scale = 0;
        const int samples = zysh_GetTargetSampling(&scale);
        EXPECT_EQ(scale, c.scale ? c.scale : (samples > 1 ? 1 : 2)) << c.samples << "/" << c.limit;
        if (c.limit == 1) {
            EXPECT_EQ(samples, 1);
        }
        if (c.samples > 1 && samples < 2 && scale < 2) {
            zysh_DestroyTarget();
            GTEST_SKIP() << "this driver offers no multisampling";
        }
        const D3DXVECTOR3 eye = {0, 0, -4}, at = {0, 0, 0}, up = {0, 1, 0};
        D3DXMATRIX view, projection;
        zysh_LookAt(&eye, &at, &up, &view);
        zysh_Perspective(std::numbers::pi_v<float> / 3, 1.0f, 0.5f, 50.0f, &projection);
        zysh_SetCamera(&view, &projection);
        zysh_Clear(0xFF000000u);
        std::vector<vertex_t> v = {FileVertex(-1.5f, -1.2f, 0, 0), FileVertex(0.2f, 1.4f, 0, 0),
                                   FileVertex(1.3f, -0.7f, 0, 0)};
        std::vector<int> indices = {0, 1, 2};
        void* geometry = vekQShader_CreateGeometry(v.data(), v.size(), indices.data(), indices.size());
        void* surface =
            vekQShader_CreateSurface(nullptr, geometry, 0, 0, v.size(), indices.size(), -1, 5, nullptr, 0, 0, 0);
        void* shader = nullptr;
        hosttest::ScratchFolder scratch;
        hosttest::WriteFile("scripts/w.shader", "white\n{\n cull none\n { map $whiteimage\n rgbGen identity }\n}\n");
        vekQShader_CreateShader("white", 0, 3, &shader, 0);
        EXPECT_EQ(vekQShader_DrawSurface(shader, nullptr, surface, 0, 0, 0, 0, 0), 0);
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(zysh_ReadPixels(&rgba, &w, &h));
        EXPECT_EQ(w, kSide);
        int white = 0, between = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            white += rgba[i] == 255;
            between += rgba[i] != 0 && rgba[i] != 255;
            EXPECT_EQ(rgba[i + 3], 255);
        }
        EXPECT_GT(white, 100) << c.samples << "/" << c.limit;
        EXPECT_EQ(between > 10, c.smooth) << c.samples << "/" << c.limit << ": " << between;
        vekQShader_DestroyShader(&shader);
        vekQShader_DestroySurface(&surface);
        vekQShader_DestroyGeometry(geometry);
        zysh_DestroyTarget();
        zysh_SetCamera(nullptr, nullptr);
    }
    zysh_Reset();
}

}  // namespace
