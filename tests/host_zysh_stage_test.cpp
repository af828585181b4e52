// Shader scripts as drawn: a square facing the camera, textured with small
// images written by the test, under scripts of one or two stages, checked by
// the colour and alpha of the pixels it covers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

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
        if (zysh_CreateTarget(kSide, kSide) < 0) GTEST_SKIP() << "no headless OpenGL context on this machine";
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

}  // namespace

namespace {

// Smooth edges: a slanted white triangle on black shows in-between shades
// along its edges with several samples per pixel, by multisampling or, where
// that is missing, by supersampling; with one sample, only two colours.
TEST(SamplingTest, SeveralSamplesSmoothTheEdges) {
    struct Case {
        int samples, limit;
        bool smooth;
        int scale;  // expected supersampling factor
    };
    const Case cases[] = {{1, 0, false, 1}, {4, 0, true, 1}, {4, 1, true, 2}, {9, 1, true, 3}};
    for (const Case& c : cases) {
        zysh_Reset();
        zysh_SetSampleLimit(c.limit);
        const long made = zysh_CreateTarget(kSide, kSide, c.samples);
        zysh_SetSampleLimit(0);
        if (made < 0) GTEST_SKIP() << "no headless OpenGL context on this machine";
        int scale = 0;
        const int samples = zysh_GetTargetSampling(&scale);
        EXPECT_EQ(scale, c.scale) << c.samples << "/" << c.limit;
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
