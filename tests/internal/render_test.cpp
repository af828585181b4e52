// Drawing an instance, call by call through the shader library's and the
// kernel's call logs: the shader chosen for each surface, the two draw calls
// and their frames, the shader time, the matrix stack, attachments and
// callbacks on the tags, and the tag-marker and normals overlays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drawtest.h"
#include "instance.h"
#include "libtest.h"
#include "md3builder.h"
#include "model.h"
#include "vekQModel.h"
#include "zyKernel.h"
#include "zyTestHooks.h"
#include "zysh.h"

using namespace zytest;
using md3build::Vec3;

namespace {

constexpr unsigned long kWorld = VEK3DAPI_TRANSFORM_WORLD;
constexpr size_t kBoxVertices = 24;

// Three frames; surfaces: "body" (two skins, three frames), "short" (two
// frames: fewer than its model), "still" (one frame); tags tag_a, tag_b,
// tag_c moving with the frame.
md3build::Model RenderModel() {
    md3build::Model m;
    m.name = "render";
    md3build::Surface body = md3build::MakeBox("body", "skin_a", Vec3{-1, -1, 0}, Vec3{1, 1, 2});
    body.shaders.push_back({"skin_b", 1});
    md3build::AppendShiftedFrame(body, Vec3{0, 0, 1});
    md3build::AppendShiftedFrame(body, Vec3{0, 0, 2});
    md3build::Surface shortOne = md3build::MakeBox("short", "skin_c", Vec3{2, 0, 0}, Vec3{3, 1, 1});
    md3build::AppendShiftedFrame(shortOne, Vec3{0, 0, 1});
    md3build::Surface still = md3build::MakeBox("still", "skin_d", Vec3{-3, 0, 0}, Vec3{-2, 1, 1});
    m.surfaces = {body, shortOne, still};
    for (size_t f = 0; f < 3; ++f) {
        const float k = static_cast<float>(f);
        m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame"));
        m.tags.push_back({md3build::Tag{"tag_a", Vec3{0, 0, 2 + k}, {}},
                          md3build::Tag{"tag_b", Vec3{1 + k, 2, 3 * k}, {}},
                          md3build::Tag{"tag_c", Vec3{-1, 0, k}, {}}});
    }
    return m;
}

// One frame, one surface, one tag.
md3build::Model SingleFrameModel() {
    md3build::Model m;
    m.name = "single";
    m.surfaces = {md3build::MakeBox("only", "skin_e", Vec3{0, 0, 0}, Vec3{1, 1, 1})};
    m.frames.push_back(md3build::BoundsOfFrame(m, 0, "frame"));
    m.tags.push_back({md3build::Tag{"tag_top", Vec3{0, 0, 5}, {}}});
    return m;
}

vekq::vekQMD3Model* ModelOf(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}
vekq::vekQModelInstance* InstanceOf(void* handle) {
    return static_cast<vekq::vekQModelInstance*>(handle);
}
vekq::vekQSurface& SurfaceOf(void* handle, int i) {
    return ModelOf(handle)->surfaces[i];
}
std::string SurfaceName(void* handle, int i) {
    return zysh_HandleName(SurfaceOf(handle, i).renderSurface);
}

// The draw call (either kind) of a surface, from the log; null when none.
const zyshCall* DrawOf(const std::string& surface) {
    for (const zyshCall& c : zysh_GetCalls())
        if ((c.fn == "vekQShader_DrawSurface" || c.fn == "vekQShader_DrawSurfaceLerp") && c.args.size() > 2 &&
            c.args[2] == surface)
            return &c;
    return nullptr;
}
size_t DrawCount() {
    return ShaderCalls("vekQShader_DrawSurface").size() + ShaderCalls("vekQShader_DrawSurfaceLerp").size();
}
std::vector<std::string> SetTimes() {
    std::vector<std::string> out;
    for (const zyshCall& c : ShaderCalls("vekQShader_SetTime")) out.push_back(c.args.at(0));
    return out;
}

// What a tag callback sees: the top of the matrix stack and the log's length.
struct Seen {
    D3DXMATRIX matrix;
    size_t logIndex;
    void* param;
};
std::vector<Seen> seen;
void Record(void* param) {
    Seen s;
    s.logIndex = zysh_GetCalls().size();
    vekQShader_GetMatrix(&s.matrix);
    s.param = param;
    seen.push_back(s);
}

unsigned long Hex(const std::string& text) {
    return std::stoul(text, nullptr, 16);
}

class RenderTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        zysh_Reset();
        zysh_SetLogEnabled(1);
        vekKernel_ClearCalls();
        seen.clear();
        vekTimer_Set(1, 1, 1.0f, 0.0f);
        dir_->Write("render.md3", md3build::Build(RenderModel()));
        dir_->Write("single.md3", md3build::Build(SingleFrameModel()));
    }
    void TearDown() override {
        vekQModel_SetForcedShader(nullptr);
        vekConsole_Execute("ShowDummies 0");
        vekConsole_Execute("ShowNormals 0 1");
        for (void*& s : external_)
            if (s) vekQShader_DestroyShader(&s);
        LibraryTest::TearDown();
    }
    // A frozen instance of the render model at the given pose.
    void* Posed(int a, int b, float f) {
        void* h = Load("render");
        if (!h) return nullptr;
        vekQModel_EnableAnimation(h, 0);
        vekQModel_RewindAnimation(h, a, b, f);
        return h;
    }
    void* External(const char* name) {
        void* s = nullptr;
        vekQShader_CreateShader(name, 0, 3, &s, 0);
        external_.push_back(s);
        return s;
    }
    void Clear() {
        zysh_ClearCalls();
        vekKernel_ClearCalls();
        seen.clear();
    }
    std::vector<void*> external_;
};

TEST_F(RenderTest, ShaderChoiceFollowsOverrideArgumentSkinAndForcedShader) {
    void* h = Posed(0, 1, 0.0f);
    ASSERT_NE(h, nullptr);
    vekq::vekQSurface& body = SurfaceOf(h, 0);
    vekq::vekQSurface& still = SurfaceOf(h, 2);
    ASSERT_EQ(body.skinCount, 2);
    const std::string skinA = zysh_HandleName(body.skinShaders[0]);
    const std::string skinB = zysh_HandleName(body.skinShaders[1]);
    const std::string skinD = zysh_HandleName(still.skinShaders[0]);
    void* given = External("ext_given");
    void* override = External("ext_override");
    void* forced = External("ext_forced");
    const std::string givenName = zysh_HandleName(given), overrideName = zysh_HandleName(override);
    const std::string forcedName = zysh_HandleName(forced);

    struct Case {
        const char* what;
        int skin;
        int currentSkin;
        bool withShader, withOverride, withForced;
        const char* autosprite;  // shader name marked autosprite, or null
        std::string body;        // expected shader of "body"
        std::string still;       // expected shader of "still"
    };
    const Case cases[] = {
        {"skin 5 of 2 is clamped", 5, 0, false, false, false, nullptr, skinB, skinD},
        {"skin argument wins over the current skin", 0, 1, false, false, false, nullptr, skinA, skinD},
        {"skin -1 takes the current skin", -1, 1, false, false, false, nullptr, skinB, skinD},
        {"a current skin beyond the skins is clamped", -1, 7, false, false, false, nullptr, skinB, skinD},
        {"a negative current skin is skin 0", -1, -2, false, false, false, nullptr, skinA, skinD},
        {"the shader argument wins over skins", 1, 1, true, false, false, nullptr, givenName, givenName},
        {"an override wins over the argument", 1, 1, true, true, false, nullptr, overrideName, givenName},
        {"the forced shader replaces everything", 1, 1, true, true, true, nullptr, forcedName, forcedName},
        {"an autosprite skin is never replaced", 1, 1, false, false, true, "skin_b", skinB, forcedName},
        {"an autosprite override is never replaced", 0, 0, false, true, true, "ext_override", overrideName, forcedName},
    };
    for (const Case& c : cases) {
        zysh_Reset();
        if (c.autosprite) zysh_MarkAutosprite(c.autosprite);
        body.currentSkin = c.currentSkin;
        body.overrideShader = c.withOverride ? override : nullptr;
        vekQModel_SetForcedShader(c.withForced ? forced : nullptr);
        ASSERT_EQ(vekQModel_Render(h, c.withShader ? given : nullptr, -100.0f, 0, c.skin), 0);
        const zyshCall* drawBody = DrawOf(SurfaceName(h, 0));
        const zyshCall* drawStill = DrawOf(SurfaceName(h, 2));
        ASSERT_NE(drawBody, nullptr) << c.what;
        ASSERT_NE(drawStill, nullptr) << c.what;
        EXPECT_EQ(drawBody->args[0], c.body) << c.what;
        EXPECT_EQ(drawStill->args[0], c.still) << c.what;
        // The autosprite test is asked only while a forced shader is set.
        EXPECT_EQ(ShaderCalls("vekQShader_IsAutosprite").empty(), !c.withForced) << c.what;
    }
    body.overrideShader = nullptr;
}

TEST_F(RenderTest, OneFrameSurfacesDrawPlainAndOthersBlendWithTheFlag) {
    void* h = Posed(1, 2, 0.25f);
    ASSERT_NE(h, nullptr);
    Clear();
    ASSERT_EQ(vekQModel_Render(h, nullptr, -100.0f, 9, -1), 0);
    ASSERT_EQ(DrawCount(), 3u);

    const zyshCall* still = DrawOf(SurfaceName(h, 2));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->fn, "vekQShader_DrawSurface");
    const std::vector<std::string> plain = {zysh_HandleName(SurfaceOf(h, 2).skinShaders[0]),
                                            "null",
                                            SurfaceName(h, 2),
                                            "4294967295",
                                            "4294967295",
                                            "4294967295",
                                            "4294967295",
                                            "9"};
    EXPECT_EQ(still->args, plain);

    const vekq::vekQSurface& body = SurfaceOf(h, 0);
    const zyshCall* lerp = DrawOf(SurfaceName(h, 0));
    ASSERT_NE(lerp, nullptr);
    ASSERT_EQ(lerp->fn, "vekQShader_DrawSurfaceLerp");
    ASSERT_EQ(lerp->ptrs.size(), 5u);
    EXPECT_EQ(lerp->args[1], "null");
    EXPECT_EQ(lerp->ptrs[3], body.vertices + 1 * kBoxVertices);
    EXPECT_EQ(lerp->ptrs[4], body.vertices + 2 * kBoxVertices);
    EXPECT_EQ(lerp->args[5], "0.25");
    EXPECT_EQ(lerp->args[6], "9");

    // The surface types the surfaces were made with match the draw calls.
    zyshSurfaceInfo info;
    ASSERT_TRUE(zysh_GetSurfaceInfo(SurfaceOf(h, 2).renderSurface, &info));
    EXPECT_EQ(info.surfType, 5);
    ASSERT_TRUE(zysh_GetSurfaceInfo(body.renderSurface, &info));
    EXPECT_EQ(info.surfType, 6);
}

// The shader library is told the frames a surface draws, and told again by
// every edit that replaces or changes them, so that a draw blends the model's
// current frames: the handed-over array is the surface's own, and the streams
// of a draw are the blend of its current records.
TEST_F(RenderTest, EveryEditOfTheFramesHandsTheNewFramesOver) {
    // The render model's body alone: resampling wants every surface to have
    // the model's frames.
    md3build::Model m = RenderModel();
    m.surfaces.resize(1);
    for (size_t f = 0; f < m.frames.size(); ++f) m.frames[f] = md3build::BoundsOfFrame(m, f, "frame");
    dir_->Write("body.md3", md3build::Build(m));
    void* h = Load("body");
    ASSERT_NE(h, nullptr);
    vekQModel_EnableAnimation(h, 0);
    auto expectDrawn = [&](const char* step, int a, int b, float f) {
        SCOPED_TRACE(step);
        vekQModel_RewindAnimation(h, a, b, f);
        ASSERT_EQ(vekQModel_Render(h, nullptr, -1.0f, 0, -1), 0);
        const vekq::vekQSurface& body = SurfaceOf(h, 0);
        zyshSurfaceInfo info;
        ASSERT_TRUE(zysh_GetSurfaceInfo(body.renderSurface, &info));
        EXPECT_EQ(info.frames, reinterpret_cast<const vekQPackedVertex*>(body.vertices));
        EXPECT_EQ(info.frameCount, static_cast<unsigned long>(body.header.frameCount));
        vekStreams streams{};
        vekQShader_GetSurfaceStreams(body.renderSurface, &streams, nullptr);
        ASSERT_EQ(streams.vertexCount, kBoxVertices);
        const vekq::vekQMD3Vertex* va = body.vertices + static_cast<size_t>(a) * kBoxVertices;
        const vekq::vekQMD3Vertex* vb = body.vertices + static_cast<size_t>(b) * kBoxVertices;
        for (size_t v = 0; v < kBoxVertices; ++v) {
            const float g = 1.0f - f;
            EXPECT_EQ(streams.positions[3 * v], g * (va[v].x / 64.0f) + f * (vb[v].x / 64.0f)) << v;
            EXPECT_EQ(streams.positions[3 * v + 1], g * (va[v].z / 64.0f) + f * (vb[v].z / 64.0f)) << v;
            EXPECT_EQ(streams.positions[3 * v + 2], g * (va[v].y / 64.0f) + f * (vb[v].y / 64.0f)) << v;
        }
    };
    expectDrawn("loaded", 0, 1, 0.25f);
    // Resampling frames 0 .. 2 to two replaces the array without building
    // the render data again.
    ASSERT_EQ(vekQModel_Resample(h, 0, 3, 2), 0);
    ASSERT_EQ(SurfaceOf(h, 0).header.frameCount, 2);
    expectDrawn("resampled", 0, 1, 0.75f);
    D3DXMATRIX lift;
    D3DXMatrixTranslation(&lift, 0, 3, 0);
    ASSERT_EQ(vekQModel_Transform(h, &lift), 0);
    expectDrawn("transformed", 1, 0, 0.5f);
    ASSERT_EQ(vekQModel_RecomputeNormals(h), 0);
    expectDrawn("normals recomputed", 0, 1, 0.5f);
    vekQModel_DestroyModel(&h);
}

// A surface with fewer frames than its model never gets a frame beyond its
// own: past its end frame a shows the last frame unblended, and a frame b
// past its end blends towards frame 0 as playback does.
TEST_F(RenderTest, NeitherFrameGoesBeyondTheSurfacesFrames) {
    struct Case {
        int a, b;
        float f;
        int shortA, shortB;
        const char* shortF;
    };
    const Case cases[] = {
        {0, 1, 0.5f, 0, 1, "0.5"},
        {1, 2, 0.5f, 1, 0, "0.5"},  // b beyond: towards frame 0
        {2, 0, 0.25f, 1, 0, "0"},   // a beyond: the last frame alone
        {2, 2, 0.75f, 1, 0, "0"},
    };
    for (const Case& c : cases) {
        void* h = Posed(c.a, c.b, c.f);
        ASSERT_NE(h, nullptr);
        Clear();
        ASSERT_EQ(vekQModel_Render(h, nullptr, -100.0f, 0, -1), 0);
        const vekq::vekQSurface& s = SurfaceOf(h, 1);
        ASSERT_EQ(s.header.frameCount, 2);
        const zyshCall* draw = DrawOf(SurfaceName(h, 1));
        ASSERT_NE(draw, nullptr);
        ASSERT_EQ(draw->ptrs.size(), 5u);
        EXPECT_EQ(draw->ptrs[3], s.vertices + c.shortA * kBoxVertices) << c.a << "," << c.b;
        EXPECT_EQ(draw->ptrs[4], s.vertices + c.shortB * kBoxVertices) << c.a << "," << c.b;
        EXPECT_EQ(draw->args[5], c.shortF) << c.a << "," << c.b;

        // What was drawn: the short box's height (drawing y) is 0..1 in frame
        // 0 and 1..2 in frame 1.
        vekStreams streams{};
        vekQShader_GetSurfaceStreams(s.renderSurface, &streams, nullptr);
        ASSERT_EQ(streams.vertexCount, kBoxVertices);
        float lowest = 1e9f;
        for (size_t v = 0; v < kBoxVertices; ++v) lowest = std::min(lowest, streams.positions[3 * v + 1]);
        const float f = std::stof(c.shortF);
        EXPECT_NEAR(lowest, (1 - f) * c.shortA + f * c.shortB, 1e-4f) << c.a << "," << c.b;
        vekQModel_DestroyModel(&h);
    }
}

TEST_F(RenderTest, ShaderTimeIsTouchedOnlyWhenATimeIsGiven) {
    void* parent = Posed(0, 1, 0.0f);
    void* child = Posed(0, 1, 0.0f);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(vekQModel_AttachModel(parent, 0, child), 0);
    vekTimer_Set(10, 7000, 7.0f, 0.0f);
    vekQShader_SetTime(2.0f);

    // Neither a time nor an instance time: never set, never read.
    Clear();
    ASSERT_EQ(vekQModel_Render(parent, nullptr, -100.0f, 0, -1), 0);
    EXPECT_TRUE(SetTimes().empty());
    EXPECT_TRUE(ShaderCalls("vekQShader_GetTime").empty());

    // A time given: put back afterwards.
    Clear();
    ASSERT_EQ(vekQModel_Render(parent, nullptr, 3.0f, 0, -1), 0);
    EXPECT_EQ(SetTimes(), (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(vekQShader_GetTime(), 2.0f);

    // The instance's own time: its surfaces draw at it, the attachment at the
    // kernel's time, and the given time is put back at the end.
    ASSERT_EQ(vekQModel_SetTime(parent, 5.0f), 0);
    Clear();
    ASSERT_EQ(vekQModel_Render(parent, nullptr, 3.0f, 0, -1), 0);
    EXPECT_EQ(SetTimes(), (std::vector<std::string>{"3", "5", "7", "2"}));
    const auto times = ShaderCallIndices("vekQShader_SetTime");
    ASSERT_EQ(times.size(), 4u);
    auto drawsBetween = [](size_t from, size_t to) {
        size_t n = 0;
        for (size_t i : ShaderCallIndices("vekQShader_DrawSurfaceLerp")) n += (i > from && i < to);
        for (size_t i : ShaderCallIndices("vekQShader_DrawSurface")) n += (i > from && i < to);
        return n;
    };
    EXPECT_EQ(drawsBetween(times[1], times[2]), 3u);  // the parent, at 5
    EXPECT_EQ(drawsBetween(times[2], times[3]), 3u);  // the attachment, at 7
    EXPECT_EQ(DrawCount(), 6u);
    EXPECT_EQ(vekQShader_GetTime(), 2.0f);

    // Without a given time the shader time is left at the kernel's.
    Clear();
    ASSERT_EQ(vekQModel_Render(parent, nullptr, -100.0f, 0, -1), 0);
    EXPECT_EQ(SetTimes(), (std::vector<std::string>{"5", "7"}));
    EXPECT_EQ(vekQShader_GetTime(), 7.0f);
    vekQModel_AttachModel(parent, 0, static_cast<void*>(nullptr));
}

TEST_F(RenderTest, TagsPlaceAttachmentsBeforeCallbacksUnderOneBalancedMatrix) {
    void* a = Posed(1, 2, 0.25f);
    void* b = Posed(0, 1, 0.0f);
    void* c = Posed(2, 0, 0.5f);
    ASSERT_TRUE(a && b && c);
    // a's tag_b carries b and a callback, with a local matrix; b's tag_a
    // carries c; b's tag_c a callback of its own.
    ASSERT_EQ(vekQModel_AttachModel(a, 1, b), 0);
    ASSERT_EQ(vekQModel_AttachModel(b, 0, c), 0);
    ASSERT_EQ(vekQModel_AttachCustom(a, S("tag_b"), Record, a), 0);
    ASSERT_EQ(vekQModel_AttachCustom(b, S("tag_c"), Record, b), 0);
    D3DXMATRIX local;
    D3DXMatrixRotationY(&local, 0.5f);
    ASSERT_EQ(vekQModel_SetTagMatrix(a, 1, &local), 0);

    const D3DXMATRIX placement = Translation(100, 200, 300);
    ASSERT_EQ(vekQShader_PushMatrix(&placement), 0);
    const int depth = zysh_GetMatrixDepth();
    Clear();
    ASSERT_EQ(vekQModel_Render(a, nullptr, -100.0f, 4, -1), 0);
    EXPECT_EQ(zysh_GetMatrixDepth(), depth);
    // Three tags on each of the three instances, one push and one pop each.
    EXPECT_EQ(ShaderCalls("vekQShader_PushMatrix").size(), 9u);
    EXPECT_EQ(ShaderCalls("vekQShader_PopMatrix").size(), 9u);
    EXPECT_EQ(DrawCount(), 9u);
    for (const zyshCall& call : zysh_GetCalls())
        if (call.fn == "vekQShader_DrawSurface" || call.fn == "vekQShader_DrawSurfaceLerp") {
            EXPECT_EQ(call.args.back(), "4");  // the whole tree draws with the outer flag
        }

    // b's callback ran inside b's drawing, a's after all of b.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].param, b);
    EXPECT_EQ(seen[1].param, a);
    // a's surfaces, then on a's tag_b: b (with c on its tag_a), then the callback.
    auto drawsBefore = [](size_t index) {
        size_t n = 0;
        for (const char* fn : {"vekQShader_DrawSurfaceLerp", "vekQShader_DrawSurface"})
            for (size_t i : ShaderCallIndices(fn)) n += i < index;
        return n;
    };
    EXPECT_EQ(drawsBefore(seen[1].logIndex), 9u);
    EXPECT_EQ(drawsBefore(seen[0].logIndex), 9u);

    // The tag matrix is blended between the frames without normalising: a
    // at 1.25 puts tag_b's origin at (2.25, 2, 3.75) in the file's axes.
    D3DXMATRIX tagB;
    ASSERT_EQ(vekQModel_GetTagAnimated(a, S("tag_b"), &tagB), 0);
    EXPECT_TRUE(VectorNear(D3DXVECTOR3{tagB._41, tagB._42, tagB._43}, D3DXVECTOR3{2.25f, 3.75f, 2.0f}));
    const D3DXMATRIX m = Mul(Mul(local, tagB), placement);
    EXPECT_TRUE(MatrixNear(seen[1].matrix, m));
    // b drew under the same matrix: its tag_c composes on top of it.
    D3DXMATRIX tagC;
    ASSERT_EQ(vekQModel_GetTagAnimated(b, S("tag_c"), &tagC), 0);
    EXPECT_TRUE(MatrixNear(seen[0].matrix, Mul(tagC, m)));

    vekQShader_PopMatrix();
    vekQModel_AttachModel(a, 1, static_cast<void*>(nullptr));
    vekQModel_AttachModel(b, 0, static_cast<void*>(nullptr));
}

TEST_F(RenderTest, OneFrameModelsUseTheFirstTagRecordsAndNoTagsPushNothing) {
    void* h = Load("single");
    ASSERT_NE(h, nullptr);
    vekQModel_EnableAnimation(h, 0);
    InstanceOf(h)->frameA = 3;  // whatever the pose says
    InstanceOf(h)->frameB = 7;
    ASSERT_EQ(vekQModel_AttachCustom(h, S("tag_top"), Record, nullptr), 0);
    Clear();
    ASSERT_EQ(vekQModel_Render(h, nullptr, -100.0f, 0, -1), 0);
    ASSERT_EQ(seen.size(), 1u);
    D3DXMATRIX first;
    ASSERT_EQ(vekQModel_GetTagLocal(h, S("tag_top"), &first), 0);
    EXPECT_TRUE(MatrixNear(seen[0].matrix, first));
    EXPECT_EQ(ShaderCalls("vekQShader_DrawSurface").size(), 1u);

    // A model without tags: the surface pass only.
    md3build::Model plain = SingleFrameModel();
    plain.tags = {{}};
    void* p = LoadBytes("plain.md3", md3build::Build(plain));
    ASSERT_NE(p, nullptr);
    Clear();
    ASSERT_EQ(vekQModel_Render(p, nullptr, -100.0f, 0, -1), 0);
    EXPECT_EQ(DrawCount(), 1u);
    EXPECT_TRUE(ShaderCalls("vekQShader_PushMatrix").empty());
    EXPECT_EQ(vekQModel_Render(nullptr, nullptr, 3.0f, 0, -1), E_FAIL);
}

TEST_F(RenderTest, TagMarkersShowTheHighlightedTagOpaqueAndRestoreTheState) {
    void* h = Posed(0, 1, 0.0f);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekConsole_Execute("ShowDummies 1"), 0);
    ASSERT_EQ(vekQModel_HighlightTag(h, 2), 0);
    const D3DXMATRIX world = Translation(5, 6, 7);
    vek3DAPI_SetTransform(kWorld, &world);
    vek3DAPI_SetLightingEnabled(1);
    Clear();
    ASSERT_EQ(vekQModel_Render(h, nullptr, -100.0f, 0, -1), 0);

    const std::vector<std::string> marker = {
        "vek3DAPI_GetTransform", "vek3DAPI_SetTransform", "vek3DAPI_GetLightingEnabled", "vek3DAPI_SetLightingEnabled",
        "vek3DAPI_PushShading",  "vek3DAPI_PushShading",  "vek3DAPI_SetTexture",         "vek3DAPI_SetTexture",
        "vek3DAPI_SetupShading", "vek3DAPI_SetupShading", "vek3DAPI_SetupBlending",      "GLPort_RenderCoordsAxises",
        "GLPort_RenderCage",     "vek3DAPI_SetTransform", "vek3DAPI_SetLightingEnabled", "vek3DAPI_PopShading",
        "vek3DAPI_PopShading"};
    std::vector<std::string> expected;
    for (int t = 0; t < 3; ++t) expected.insert(expected.end(), marker.begin(), marker.end());
    EXPECT_EQ(KernelFunctionNames(), expected);

    const auto axes = KernelCalls("GLPort_RenderCoordsAxises");
    const auto cages = KernelCalls("GLPort_RenderCage");
    ASSERT_EQ(axes.size(), 3u);
    ASSERT_EQ(cages.size(), 3u);
    for (int t = 0; t < 3; ++t) {
        const unsigned long alpha = t == 2 ? 0xFF000000ul : 0x80000000ul;
        const std::vector<float> lengths = NumbersFrom({axes[t].args.at(0)}, 0);
        EXPECT_EQ(lengths, (std::vector<float>{4, 4, 4}));
        EXPECT_EQ(Hex(axes[t].args.at(1)), alpha | 0x00FF0000ul) << t;
        EXPECT_EQ(Hex(axes[t].args.at(2)), alpha | 0x0000FF00ul) << t;
        EXPECT_EQ(Hex(axes[t].args.at(3)), alpha | 0x000000FFul) << t;
        EXPECT_EQ(axes[t].args.at(4), "null");
        EXPECT_EQ(NumbersFrom({cages[t].args.at(0)}, 0), (std::vector<float>{-1, -1, -1}));
        EXPECT_EQ(NumbersFrom({cages[t].args.at(1)}, 0), (std::vector<float>{1, 1, 1}));
        EXPECT_EQ(Hex(cages[t].args.at(2)), alpha | 0x00FFFFFFul) << t;
    }
    // Shading stages and blend mode as the marker sets them.
    const auto shading = KernelCalls("vek3DAPI_SetupShading");
    EXPECT_EQ(NumbersFrom(shading.at(0).args, 0), (std::vector<float>{0, 2, 0, 4, 2, 0, 4}));
    EXPECT_EQ(NumbersFrom(shading.at(1).args, 0), (std::vector<float>{1, 2, 1, 1, 2, 1, 1}));
    EXPECT_EQ(NumbersFrom(KernelCalls("vek3DAPI_SetupBlending").at(0).args, 0), (std::vector<float>{3}));

    // The marker is drawn in the tag's place; the world transform and the
    // lighting are back as they were.
    D3DXMATRIX tag;
    ASSERT_EQ(vekQModel_GetTagAnimated(h, S("tag_c"), &tag), 0);
    const auto sets = KernelCalls("vek3DAPI_SetTransform");
    ASSERT_EQ(sets.size(), 6u);
    const std::vector<float> set = NumbersFrom(sets[4].args, 1);
    ASSERT_EQ(set.size(), 16u);
    D3DXMATRIX drawnAt;
    std::copy(set.begin(), set.end(), &drawnAt.m[0][0]);
    EXPECT_TRUE(MatrixNear(drawnAt, tag));
    D3DXMATRIX now;
    vek3DAPI_GetTransform(kWorld, &now);
    EXPECT_TRUE(MatrixNear(now, world));
    int lighting = 0;
    vek3DAPI_GetLightingEnabled(&lighting);
    EXPECT_EQ(lighting, 1);
}

TEST_F(RenderTest, NormalsAreLinesFromEachDrawnVertexAndDisabledSurfacesDrawNothing) {
    void* h = Posed(1, 2, 0.5f);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekConsole_Execute("ShowNormals 1 0.5"), 0);
    ASSERT_EQ(vekQModel_EnableMesh(h, S("short"), 0), 0);
    const D3DXMATRIX world = Translation(1, 1, 1);
    vek3DAPI_SetTransform(kWorld, &world);
    Clear();
    ASSERT_EQ(vekQModel_Render(h, nullptr, -100.0f, 0, -1), 0);
    EXPECT_EQ(DrawCount(), 2u);
    EXPECT_EQ(DrawOf(SurfaceName(h, 1)), nullptr);

    // Two surfaces drawn, one line per vertex each, white at the vertex and
    // blue at the tip, half a unit along the normal.
    const auto& lines = vekKernel_GetLineVertices();
    ASSERT_EQ(lines.size(), 2 * 2 * kBoxVertices);
    vekStreams streams{};
    vekQShader_GetSurfaceStreams(SurfaceOf(h, 0).renderSurface, &streams, nullptr);
    for (size_t v = 0; v < kBoxVertices; ++v) {
        const auto& base = lines[2 * v];
        const auto& tip = lines[2 * v + 1];
        EXPECT_EQ(base.argb, 0xFFFFFFFFul);
        EXPECT_EQ(tip.argb, 0xFF0000FFul);
        const float* p = streams.positions + 3 * v;
        const float* n = streams.normals + 3 * v;
        EXPECT_TRUE(VectorNear(D3DXVECTOR3{base.x, base.y, base.z}, D3DXVECTOR3{p[0], p[1], p[2]}));
        EXPECT_TRUE(VectorNear(D3DXVECTOR3{tip.x, tip.y, tip.z},
                               D3DXVECTOR3{p[0] + n[0] * 0.5f, p[1] + n[1] * 0.5f, p[2] + n[2] * 0.5f}));
    }
    // Per surface: the lines bracketed by the world transform of the stack,
    // put back afterwards.
    const std::vector<std::string> perSurface = {
        "vek3DAPI_GetTransform",  "vek3DAPI_SetTransform",  "vek3DAPI_SetTexture",
        "vek3DAPI_SetTexture",    "vek3DAPI_SetupShading",  "vek3DAPI_SetupShading",
        "vek3DAPI_SetupBlending", "GLPort_SetVertexFormat", "GLPort_BeginPrimitive"};
    const std::vector<std::string> names = KernelFunctionNames();
    ASSERT_GE(names.size(), perSurface.size());
    EXPECT_TRUE(std::equal(perSurface.begin(), perSurface.end(), names.begin()));
    EXPECT_EQ(NumbersFrom(KernelCalls("vek3DAPI_SetupBlending").at(0).args, 0), (std::vector<float>{5, 6}));
    EXPECT_EQ(Hex(KernelCalls("GLPort_SetVertexFormat").at(0).args.at(0)), 0x142ul);
    EXPECT_EQ(KernelCalls("GLPort_BeginPrimitive").at(0).args.at(0), "2");
    EXPECT_EQ(KernelCalls("GLPort_EndPrimitive").size(), 2u);
    EXPECT_TRUE(KernelCalls("vek3DAPI_SetLightingEnabled").empty());
    D3DXMATRIX now;
    vek3DAPI_GetTransform(kWorld, &now);
    EXPECT_TRUE(MatrixNear(now, world));
}

// A draw the shader library refuses costs that surface only (and its
// normals); the tags are still visited and the call still succeeds.
TEST_F(RenderTest, AFailedDrawSkipsOnlyThatSurface) {
    void* h = Posed(0, 1, 0.0f);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekConsole_Execute("ShowNormals 1"), 0);
    ASSERT_EQ(vekQModel_AttachCustom(h, S("tag_a"), Record, nullptr), 0);
    int notAShader = 0;
    SurfaceOf(h, 0).overrideShader = &notAShader;
    Clear();
    ASSERT_EQ(vekQModel_Render(h, nullptr, -100.0f, 0, -1), 0);
    EXPECT_EQ(DrawCount(), 3u);
    EXPECT_EQ(vekKernel_GetLineVertices().size(), 2 * 2 * kBoxVertices);
    EXPECT_EQ(seen.size(), 1u);
    SurfaceOf(h, 0).overrideShader = nullptr;
}

TEST_F(RenderTest, MeshColourAppliesToTheNextLoadOnly) {
    vekQModel_SetMeshColor(0xFF00FF00ul);
    void* green = Load("render");
    ASSERT_NE(green, nullptr);
    void* white = LoadBytes("other.md3", md3build::Build(SingleFrameModel()));
    ASSERT_NE(white, nullptr);
    std::vector<vertex_t> vertices;
    ASSERT_TRUE(zysh_GetGeometry(SurfaceOf(green, 0).geometry, &vertices, nullptr));
    for (const vertex_t& v : vertices) EXPECT_EQ(v.color, 0xFF00FF00u);
    ASSERT_TRUE(zysh_GetGeometry(SurfaceOf(white, 0).geometry, &vertices, nullptr));
    for (const vertex_t& v : vertices) EXPECT_EQ(v.color, 0xFFFFFFFFu);
}

}  // namespace
