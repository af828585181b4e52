// Shader library without a render target: objects, the two draw calls and
// their streams, the matrix stack, the call log and its failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "zyTestHooks.h"
#include "zysh.h"

namespace {

// Drives the vekQShader_ calls and checks their effect through return codes, surface streams and
// the zysh_ hooks for live counts, object details, matrix depth and logged calls. The library's
// state is shared between tests, so the ZyshTest fixture resets it on both sides, switches the
// call log on for the test and compares live counts at the end. Make builds a shader, a geometry
// and a surface in that order, a draw or blend follows, and Streams reads back the result.
// Expected positions and normals have y and z exchanged against the input, because the streams use
// y as the up axis. Computed values are compared within kTolerance; values that no rounding
// touches are compared exactly.
constexpr float kTolerance = 1e-5f;

// Texture coordinates copy x and y of the position, so a test that cares about them overwrites tex
// afterwards.
vertex_t Vertex(float x, float y, float z, float nx, float ny, float nz) {
    vertex_t v{};
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
    v.normal[0] = nx, v.normal[1] = ny, v.normal[2] = nz;
    v.tex[0] = x, v.tex[1] = y;
    v.color = 0xFFFFFFFFu;
    return v;
}

// MD3's normal in the file's axes, from the format's description: high byte
// the azimuth, low byte the angle from +z, each in steps of 2*pi/255.
void DecodeFile(uint16_t packed, float* n) {
    // Worked in double so that the reference adds little rounding of its own. For (40 << 8) | 50
    // the azimuth is 40 * 360 / 255 = 56.5 degrees and the angle from +z is 70.6 degrees, giving
    // about (0.52, 0.79, 0.33). Packed 0 gives (0, 0, 1), since the sine of a zero angle removes x
    // and y.
    const double step = 2.0 * std::numbers::pi / 255.0;
    const double lat = (packed >> 8) * step, lng = (packed & 0xFF) * step;
    n[0] = static_cast<float>(std::cos(lat) * std::sin(lng));
    n[1] = static_cast<float>(std::sin(lat) * std::sin(lng));
    n[2] = static_cast<float>(std::cos(lng));
}

D3DXMATRIX Identity() {
    D3DXMATRIX m{};
    // The braces above zeroed the other twelve elements, so the diagonal is enough.
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

class ZyshTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the counts are taken, so that the baseline describes the state the test
        // really starts from. It also drops matrices, time and autosprite marks left by an earlier
        // test.
        zysh_Reset();
        // Tests compare against this baseline by difference, so objects that live elsewhere in the
        // process do not upset them.
        before_ = zysh_GetLiveCounts();
        zysh_SetLogEnabled(1);
    }
    void TearDown() override {
        // Released in the reverse order of Make. The checks cover a Make that stopped halfway and
        // a test that destroyed its surface itself, as that call sets the handle to null.
        if (surface_) vekQShader_DestroySurface(&surface_);
        if (geometry_) vekQShader_DestroyGeometry(geometry_);
        if (shader_) vekQShader_DestroyShader(&shader_);
        // Read before the reset below, so that nothing the reset does can hide an object a test
        // left behind.
        const zyshLiveCounts after = zysh_GetLiveCounts();
        EXPECT_EQ(after.shaders, before_.shaders);
        EXPECT_EQ(after.geometries, before_.geometries);
        EXPECT_EQ(after.surfaces, before_.surfaces);
        zysh_Reset();
        zysh_SetLogEnabled(0);  // back to what a host gets
    }
    // A shader, a geometry of `vertices` and a surface over all of it.
    void Make(const std::vector<vertex_t>& vertices, std::vector<int> indices, int surfType) {
        // The ASSERT macros return from the function they stand in, so Make has to be void. A
        // failure here ends Make and not the test that called it; the failed handle and those
        // after it stay null.
        ASSERT_EQ(vekQShader_CreateShader("textures/test", 0, DEFAULT_TYPE_3, &shader_, 0), 0);
        // Gives the call a writable array, which the const parameter cannot. Both this copy and
        // the by-value indices end with Make, so the tests rely on the geometry keeping its own
        // data.
        std::vector<vertex_t> copy = vertices;
        geometry_ = vekQShader_CreateGeometry(copy.data(), copy.size(), indices.data(), indices.size());
        ASSERT_NE(geometry_, nullptr);
        surface_ = vekQShader_CreateSurface(shader_, geometry_, 0, 0, copy.size(), indices.size(), -1, surfType,
                                            nullptr, 0.0f, 0, 0);
        ASSERT_NE(surface_, nullptr);
    }
    static vekStreams Streams(void* surface) {
        // Zeroed first, so a handle that is not a surface reads as null pointers and a vertex
        // count of 0 even if the call writes nothing.
        vekStreams s{};
        vekQShader_GetSurfaceStreams(surface, &s, nullptr);
        return s;
    }

    zyshLiveCounts before_{};
    // Null means there is nothing for TearDown to release. A test that stores handles here leaves
    // the release to TearDown; one that keeps them in locals must destroy them itself or the
    // closing counts differ.
    void* shader_ = nullptr;
    void* geometry_ = nullptr;
    void* surface_ = nullptr;
};

// A host that never heard of the log must not pay for it: drawing a hundred
// players for a minute would otherwise keep millions of formatted calls.
TEST(ZyshLogTest, RecordsNothingUntilTurnedOn) {
    // This test has no fixture, so it empties the log itself and resets the library itself at the
    // end.
    zysh_ClearCalls();
    D3DXMATRIX m = Identity();
    // _41 is the thirteenth number when the matrix is written row by row, which is where 0.25
    // appears in the expected text.
    m._41 = 0.25f;
    void* shader = nullptr;
    ASSERT_EQ(vekQShader_CreateShader("textures/log", 0, DEFAULT_TYPE_3, &shader, 0), 0);
    ASSERT_EQ(vekQShader_PushMatrix(&m), 0);
    ASSERT_EQ(vekQShader_PopMatrix(), 0);
    EXPECT_TRUE(zysh_GetCalls().empty());

    zysh_SetLogEnabled(1);
    ASSERT_EQ(vekQShader_PushMatrix(&m), 0);
    ASSERT_EQ(vekQShader_PopMatrix(), 0);
    // Switched off before the shader is destroyed, so that the log holds the push and the pop and
    // nothing more.
    zysh_SetLogEnabled(0);
    vekQShader_DestroyShader(&shader);
    const auto& calls = zysh_GetCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].fn, "vekQShader_PushMatrix");
    EXPECT_EQ(calls[0].args, std::vector<std::string>{"1 0 0 0 0 1 0 0 0 0 1 0 0.25 0 0 1"});
    zysh_Reset();
}

// ---- Draw calls and streams -----------------------------------------------------

class LerpTest : public ZyshTest, public ::testing::WithParamInterface<float> {};

TEST_P(LerpTest, BlendsTwoFramesIntoStreamsInDrawingAxes) {
    const float f = GetParam();
    // Both vertices of the geometry lie at the origin, so positions other than zero can come only
    // from the blended frames.
    Make({Vertex(0, 0, 0, 0, 0, 1), Vertex(0, 0, 0, 0, 0, 1)}, {0, 1, 1}, 6);
    // Frame a then frame b; the packed normals are (azimuth << 8) | angle from +z.
    const vekQPackedVertex frames[4] = {{64, -128, 32, 0x0000},
                                        {-640, 320, 6400, static_cast<uint16_t>((40 << 8) | 50)},
                                        {128, 0, 96, static_cast<uint16_t>((10 << 8) | 30)},
                                        {64, 64, 64, static_cast<uint16_t>((200 << 8) | 100)}};
    // Each frame is two vertices long: stream vertex i blends frames[i] with frames[2 + i].
    ASSERT_EQ(vekQShader_DrawSurfaceLerp(shader_, nullptr, surface_, frames, frames + 2, f, 0), 0);
    const vekStreams s = Streams(surface_);
    ASSERT_EQ(s.vertexCount, 2u);
    ASSERT_NE(s.positions, nullptr);
    ASSERT_NE(s.normals, nullptr);
    for (int i = 0; i < 2; ++i) {
        const vekQPackedVertex& a = frames[i];
        const vekQPackedVertex& b = frames[2 + i];
        // Frame units are 1/64. For vertex 0 and f = 0.25, x is (48 + 32) / 64 = 1.25, y is -96 /
        // 64 = -1.5 and z is (24 + 24) / 64 = 0.75, so the stream must hold (1.25, 0.75, -1.5).
        const float file[3] = {((1 - f) * a.x + f * b.x) / 64.0f, ((1 - f) * a.y + f * b.y) / 64.0f,
                               ((1 - f) * a.z + f * b.z) / 64.0f};
        EXPECT_NEAR(s.positions[i * 3 + 0], file[0], kTolerance) << "vertex " << i;
        EXPECT_NEAR(s.positions[i * 3 + 1], file[2], kTolerance) << "vertex " << i;  // file z is up
        EXPECT_NEAR(s.positions[i * 3 + 2], file[1], kTolerance) << "vertex " << i;
        float na[3], nb[3], n[3];
        DecodeFile(a.normal, na);
        DecodeFile(b.normal, nb);
        // The normals are unpacked first and blended as vectors. Blending the packed bytes would
        // give another direction, for instance where two azimuths lie on either side of the wrap
        // at 255.
        for (int k = 0; k < 3; ++k) n[k] = (1 - f) * na[k] + f * nb[k];
        // A blend of two different unit vectors is shorter than 1, so the expected normal is
        // scaled back to unit length.
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(s.normals[i * 3 + 0], n[0] / length, kTolerance) << "vertex " << i;
        EXPECT_NEAR(s.normals[i * 3 + 1], n[2] / length, kTolerance) << "vertex " << i;
        EXPECT_NEAR(s.normals[i * 3 + 2], n[1] / length, kTolerance) << "vertex " << i;
    }
}

// 0 and 1 must give frame a and frame b alone, while the uneven 0.25 shows up two frames taken in
// the wrong order.
INSTANTIATE_TEST_SUITE_P(Weights, LerpTest, ::testing::Values(0.0f, 0.25f, 1.0f));

TEST_F(ZyshTest, DrawSurfaceKeepsItsOwnVertexRangeAsStreams) {
    std::vector<vertex_t> v = {Vertex(9, 9, 9, 1, 0, 0), Vertex(1, 2, 3, 0, 0, 1), Vertex(4, 5, 6, 0, 1, 0)};
    v[1].tex[0] = 0.25f, v[1].tex[1] = 0.75f;
    // The surface made below takes the second triple, 0 1 1, and counts it from vertex 1. Its
    // index 1 therefore means v[2], and v[0] with its 9s must not appear in the streams.
    std::vector<int> indices = {0, 0, 0, 0, 1, 1};
    ASSERT_EQ(vekQShader_CreateShader("s", 0, 3, &shader_, 0), 0);
    geometry_ = vekQShader_CreateGeometry(v.data(), v.size(), indices.data(), indices.size());
    ASSERT_NE(geometry_, nullptr);
    // The last two vertices and the last three indices, relative to vertex 1.
    surface_ = vekQShader_CreateSurface(shader_, geometry_, 1, 3, 2, 3, -1, 5, nullptr, 0.0f, 0, 0);
    ASSERT_NE(surface_, nullptr);
    // 640 / 64 is 10, a value the geometry does not have, so a blend left over in the streams
    // would be noticed.
    const vekQPackedVertex frame[2] = {{640, 640, 640, 0}, {640, 640, 640, 0}};
    // The blend comes first on purpose: the plain draw after it has to put the geometry back into
    // the streams.
    ASSERT_EQ(vekQShader_DrawSurfaceLerp(shader_, nullptr, surface_, frame, frame, 0.5f, 0), 0);
    ASSERT_EQ(vekQShader_DrawSurface(shader_, nullptr, surface_, ~0ul, ~0ul, ~0ul, ~0ul, 0), 0);
    const vekStreams s = Streams(surface_);
    ASSERT_EQ(s.vertexCount, 2u);
    // The geometry's own vertices change axes too: (1, 2, 3) becomes (1, 3, 2), and the normal (0,
    // 0, 1) becomes (0, 1, 0).
    const float positions[6] = {1, 3, 2, 4, 6, 5};
    const float normals[6] = {0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(s.positions[k], positions[k]) << k;
        EXPECT_FLOAT_EQ(s.normals[k], normals[k]) << k;
    }
    // Stream vertex 0 is v[1], the first vertex of the surface's range, so its texture coordinates
    // come first.
    EXPECT_FLOAT_EQ(s.texCoords[0], 0.25f);
    EXPECT_FLOAT_EQ(s.texCoords[1], 0.75f);
}

// Streams are made only when asked for: whatever came before, they show the
// geometry until a draw shows something else, and a blend made from frames
// of elsewhere keeps the geometry's texture coordinates beside it.
TEST_F(ZyshTest, StreamsNeverMadeShowTheGeometry) {
    std::vector<vertex_t> v = {Vertex(1, 2, 3, 0, 0, 1), Vertex(4, 5, 6, 0, 1, 0)};
    v[1].tex[0] = 0.25f, v[1].tex[1] = 0.75f;
    Make(v, {0, 1, 1}, 6);
    // A blend of these at 0.5 puts each coordinate at (1 + 2) / 2 = 1.5, which the geometry has
    // nowhere, so a blend that was not dropped would be seen.
    const vekQPackedVertex frames[4] = {{64, 64, 64, 0}, {64, 64, 64, 0}, {128, 128, 128, 0}, {128, 128, 128, 0}};
    // A blend of handed-over frames waits for the streams; the next hand-over
    // drops it, so the streams never made show the geometry.
    ASSERT_EQ(vekQShader_SetSurfaceFrames(surface_, frames, 2), 0);
    ASSERT_EQ(vekQShader_DrawSurfaceLerp(shader_, nullptr, surface_, frames, frames + 2, 0.5f, 0), 0);
    ASSERT_EQ(vekQShader_SetSurfaceFrames(surface_, frames, 2), 0);
    vekStreams s = Streams(surface_);
    ASSERT_EQ(s.vertexCount, 2u);
    ASSERT_NE(s.positions, nullptr);
    const float geometry[6] = {1, 3, 2, 4, 6, 5};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(s.positions[k], geometry[k]) << k;

    // A second surface whose first draw blends frames from elsewhere.
    void* other = vekQShader_CreateSurface(shader_, geometry_, 0, 0, 2, 3, -1, 6, nullptr, 0.0f, 0, 0);
    ASSERT_NE(other, nullptr);
    // Passed as both frames, so the weight has no influence. Vertex 1 must land at x = 640 / 64 =
    // 10, where the geometry has 4.
    const vekQPackedVertex elsewhere[2] = {{640, 0, 0, 0}, {640, 0, 0, 0}};
    ASSERT_EQ(vekQShader_DrawSurfaceLerp(shader_, nullptr, other, elsewhere, elsewhere, 0.5f, 0), 0);
    s = Streams(other);
    ASSERT_EQ(s.vertexCount, 2u);
    EXPECT_FLOAT_EQ(s.positions[3], 10.0f);
    EXPECT_FLOAT_EQ(s.texCoords[2], 0.25f);
    EXPECT_FLOAT_EQ(s.texCoords[3], 0.75f);
    // The fixture does not know this handle, so it is released here to keep the closing counts
    // equal.
    vekQShader_DestroySurface(&other);
}

TEST_F(ZyshTest, DrawCallsRefuseBadArgumentsAndKeepTheStreams) {
    Make({Vertex(1, 2, 3, 0, 0, 1)}, {0, 0, 0}, 6);
    const vekQPackedVertex frame[1] = {{64, 64, 64, 0}};
    void* gone = nullptr;
    ASSERT_EQ(vekQShader_CreateShader("gone", 0, 3, &gone, 0), 0);
    // Destroying the shader sets the caller's handle to null, so the old value is kept aside to
    // try a handle that is no longer alive.
    void* stale = gone;
    vekQShader_DestroyShader(&gone);
    // Its address is a valid pointer that the library never handed out.
    int notAHandle = 0;
    // Holds the arguments of one draw with a single thing wrong in each row; the text in what
    // names the row when a check fails.
    struct Case {
        const char* what;
        void* shader;
        void* surface;
        const vekQPackedVertex* a;
        const vekQPackedVertex* b;
        float f;
    };
    const Case cases[] = {
        {"null shader", nullptr, surface_, frame, frame, 0.5f},
        {"destroyed shader", stale, surface_, frame, frame, 0.5f},
        {"foreign pointer as shader", &notAHandle, surface_, frame, frame, 0.5f},
        {"null surface", shader_, nullptr, frame, frame, 0.5f},
        {"shader as surface", shader_, shader_, frame, frame, 0.5f},
        {"geometry as surface", shader_, geometry_, frame, frame, 0.5f},
        {"null frame a", shader_, surface_, nullptr, frame, 0.5f},
        {"null frame b", shader_, surface_, frame, nullptr, 0.5f},
        {"weight not a number", shader_, surface_, frame, frame, std::nanf("")},
    };
    for (const Case& c : cases) {
        EXPECT_LT(vekQShader_DrawSurfaceLerp(c.shader, nullptr, c.surface, c.a, c.b, c.f, 0), 0) << c.what;
        // The three rows with a missing frame or a bad weight have a good shader and surface. The
        // plain draw takes neither frames nor weight and would rightly succeed there, so it is
        // tried on the other six rows.
        if (c.a && c.b && !std::isnan(c.f)) {
            EXPECT_LT(vekQShader_DrawSurface(c.shader, nullptr, c.surface, 0, 0, 0, 0, 0), 0) << c.what;
        }
        const vekStreams s = Streams(surface_);
        // Index 1 is the up axis, so the geometry's z of 3 is expected; a blend that went through
        // in spite of the error would show 64 / 64 = 1. The streams are read from the good
        // surface, whichever handle the row used.
        EXPECT_FLOAT_EQ(s.positions[1], 3.0f) << c.what;  // still the geometry's
    }
    const vekStreams none = Streams(&notAHandle);
    EXPECT_EQ(none.positions, nullptr);
    EXPECT_EQ(none.vertexCount, 0u);
}

// ---- Objects and their failures -------------------------------------------------

TEST_F(ZyshTest, BadGeometryAndSurfacesAreRefusedWithoutLiveObjects) {
    std::vector<vertex_t> v(3, Vertex(0, 0, 0, 0, 0, 1));
    std::vector<int> good = {0, 1, 2, 2, 1, 0};
    // With three vertices the valid indices are 0 to 2, so 3 is the first one outside.
    std::vector<int> outside = {0, 1, 3};
    std::vector<int> negative = {0, -1, 2};
    EXPECT_EQ(vekQShader_CreateGeometry(nullptr, 3, good.data(), 3), nullptr);
    EXPECT_EQ(vekQShader_CreateGeometry(v.data(), 3, nullptr, 3), nullptr);
    EXPECT_EQ(vekQShader_CreateGeometry(v.data(), 3, outside.data(), 3), nullptr);
    EXPECT_EQ(vekQShader_CreateGeometry(v.data(), 3, negative.data(), 3), nullptr);
    // The count claims far more vertices than the array holds, so the call has to refuse it on the
    // number alone, before reading the vertices.
    EXPECT_EQ(vekQShader_CreateGeometry(v.data(), kZyshMaxElements + 1, good.data(), 3), nullptr);
    EXPECT_EQ(zysh_GetLiveCounts().geometries, before_.geometries);

    Make(v, good, 5);
    int notAHandle = 0;
    struct Case {
        const char* what;
        void* shader;
        void* geometry;
        int firstVertex, firstIndex;
        unsigned long vertexCount, indexCount;
        int surfType;
    };
    // Each row spoils one point of the good call 0, 0, 3, 6 with type 5. The ranges fail as 1 + 3
    // > 3 vertices and 1 + 6 > 6 indices. In the row with 2 vertices and 3 indices both ranges
    // fit, but the triangle 0 1 2 needs a third vertex.
    const Case cases[] = {
        {"null geometry", shader_, nullptr, 0, 0, 3, 6, 5},
        {"shader as geometry", shader_, shader_, 0, 0, 3, 6, 5},
        {"foreign shader", &notAHandle, geometry_, 0, 0, 3, 6, 5},
        {"vertices past the end", shader_, geometry_, 1, 0, 3, 6, 5},
        {"indices past the end", shader_, geometry_, 0, 1, 3, 6, 5},
        {"negative first vertex", shader_, geometry_, -1, 0, 3, 6, 5},
        {"negative first index", shader_, geometry_, 0, -1, 3, 6, 5},
        {"index beyond the surface's vertices", shader_, geometry_, 1, 0, 2, 3, 5},
        {"unknown surface type", shader_, geometry_, 0, 0, 3, 6, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vekQShader_CreateSurface(c.shader, c.geometry, c.firstVertex, c.firstIndex, c.vertexCount,
                                           c.indexCount, -1, c.surfType, nullptr, 0.0f, 0, 0),
                  nullptr)
            << c.what;
    }
    // The one extra surface is the fixture's own, so the refused calls above left none behind.
    EXPECT_EQ(zysh_GetLiveCounts().surfaces, before_.surfaces + 1);

    // The injected failure hits exactly the next surface.
    zysh_FailNextCreateSurface();
    EXPECT_EQ(vekQShader_CreateSurface(shader_, geometry_, 0, 0, 3, 6, -1, 5, nullptr, 0.0f, 0, 0), nullptr);
    // A null shader is accepted here, unlike the foreign pointer in the table. The same call also
    // shows that the injected failure is used up.
    void* next = vekQShader_CreateSurface(nullptr, geometry_, 0, 0, 3, 6, -1, 6, nullptr, 0.0f, 0, 0);
    ASSERT_NE(next, nullptr);
    zyshSurfaceInfo info{};
    ASSERT_TRUE(zysh_GetSurfaceInfo(next, &info));
    EXPECT_EQ(info.shader, nullptr);
    EXPECT_EQ(info.geometry, geometry_);
    EXPECT_EQ(info.vertexCount, 3u);
    EXPECT_EQ(info.indexCount, 6u);
    EXPECT_EQ(info.surfType, 6);
    vekQShader_DestroySurface(&next);
    EXPECT_EQ(next, nullptr);
}

TEST_F(ZyshTest, DestroyReleasesOnceAndSurfacesOutliveTheirGeometry) {
    std::vector<vertex_t> v = {Vertex(1, 2, 3, 0, 0, 1)};
    std::vector<int> indices = {0, 0, 0};
    // Kept in locals because the test destroys them itself and counts as it goes; the fixture's
    // handles stay null.
    void* shaders[2] = {};
    ASSERT_EQ(vekQShader_CreateShader("a", 0, 3, &shaders[0], 0), 0);
    ASSERT_EQ(vekQShader_CreateShader("a", 0, 5, &shaders[1], 0), 0);
    EXPECT_NE(shaders[0], shaders[1]);  // one handle per call
    void* geometry = vekQShader_CreateGeometry(v.data(), 1, indices.data(), 3);
    void* surface = vekQShader_CreateSurface(shaders[0], geometry, 0, 0, 1, 3, -1, 5, nullptr, 0.0f, 0, 0);
    ASSERT_NE(surface, nullptr);
    v[0].pos[0] = 100.0f;  // the caller's array is not the geometry's
    EXPECT_EQ(zysh_GetLiveCounts().shaders, before_.shaders + 2);
    EXPECT_EQ(zysh_GetLiveCounts().geometries, before_.geometries + 1);
    EXPECT_EQ(zysh_GetLiveCounts().surfaces, before_.surfaces + 1);

    // The geometry handle is passed by value, so it keeps its old address, which the second
    // release then uses.
    vekQShader_DestroyGeometry(geometry);
    vekQShader_DestroyGeometry(geometry);  // a second release is ignored
    EXPECT_EQ(zysh_GetLiveCounts().geometries, before_.geometries);
    EXPECT_FALSE(zysh_GetGeometry(geometry, nullptr, nullptr));
    // Drawn with the other shader, not the one the surface was made with, and after the geometry
    // is gone. Both are allowed, and the position is still the 1 from before v[0] was changed.
    ASSERT_EQ(vekQShader_DrawSurface(shaders[1], nullptr, surface, 0, 0, 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(Streams(surface).positions[0], 1.0f);

    // Keeps the old address for a second release, since the first one sets surface to null.
    void* copy = surface;
    vekQShader_DestroySurface(&surface);
    EXPECT_EQ(surface, nullptr);
    vekQShader_DestroySurface(&copy);  // a stale handle is left alone
    EXPECT_NE(copy, nullptr);
    // A reference to the array element, so that the destroy call clears the entry itself and not a
    // copy.
    for (void*& s : shaders) {
        vekQShader_DestroyShader(&s);
        EXPECT_EQ(s, nullptr);
    }
    vekQShader_DestroyShader(nullptr);
    vekQShader_DestroySurface(nullptr);
    EXPECT_EQ(zysh_GetLiveCounts().shaders, before_.shaders);
    EXPECT_EQ(zysh_GetLiveCounts().surfaces, before_.surfaces);
}

TEST_F(ZyshTest, ShaderKeepsNameTypeAndAutospriteMarks) {
    void* shader = nullptr;
    // The name is kept exactly as given, with its backslash and capitals; the looser comparison
    // applies when autosprite marks are looked up.
    ASSERT_EQ(vekQShader_CreateShader("Textures\\Flare.TGA", 0, DEFAULT_TYPE_5, &shader, 0), 0);
    EXPECT_LT(vekQShader_CreateShader("x", 0, 3, nullptr, 0), 0);
    zyshShaderInfo info;
    ASSERT_TRUE(zysh_GetShaderInfo(shader, &info));
    EXPECT_EQ(info.name, "Textures\\Flare.TGA");
    EXPECT_EQ(info.type, 5);
    EXPECT_EQ(vekQShader_IsAutosprite(shader), 0);
    // The mark is set after the shader was made and still has to count for it.
    zysh_MarkAutosprite("textures/flare");  // case, separators and extension do not matter
    EXPECT_EQ(vekQShader_IsAutosprite(shader), 1);
    ASSERT_TRUE(zysh_GetShaderInfo(shader, &info));
    EXPECT_EQ(info.autosprite, 1);
    int notAHandle = 0;
    EXPECT_EQ(vekQShader_IsAutosprite(&notAHandle), 0);
    EXPECT_FALSE(zysh_GetShaderInfo(&notAHandle, &info));
    // The reset forgets the marks, so the same shader stops being an autosprite.
    zysh_Reset();
    EXPECT_EQ(vekQShader_IsAutosprite(shader), 0);
    vekQShader_DestroyShader(&shader);
}

// ---- Matrix stack and time -------------------------------------------------------

TEST_F(ZyshTest, PushComposesPushedMatrixFirst) {
    D3DXMATRIX translate = Identity();
    translate._41 = 1, translate._42 = 2, translate._43 = 3;
    D3DXMATRIX scale = Identity();
    scale._11 = scale._22 = scale._33 = 2;
    D3DXMATRIX top;
    ASSERT_EQ(vekQShader_GetMatrix(&top), 0);
    // In a 4 by 4 matrix stored row by row the diagonal has the indices 0, 5, 10 and 15, the
    // multiples of 5. An empty stack therefore reads as the identity.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(top.m[k / 4][k % 4], k % 5 == 0 ? 1.0f : 0.0f);

    ASSERT_EQ(vekQShader_PushMatrix(&translate), 0);
    // The new matrix goes on the left of the current top, so the last row stays 1 2 3. Multiplied
    // the other way round the scale would reach the translation and give 2 4 6.
    ASSERT_EQ(vekQShader_PushMatrix(&scale), 0);
    EXPECT_EQ(zysh_GetMatrixDepth(), 2);
    ASSERT_EQ(vekQShader_GetMatrix(&top), 0);
    // scale * translate: a point is scaled, then moved (translation unscaled).
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(top.m[k / 4][k % 4], expected[k]) << k;

    ASSERT_EQ(vekQShader_PopMatrix(), 0);
    ASSERT_EQ(vekQShader_GetMatrix(&top), 0);
    // A byte comparison is strict enough to tell 0 from -0. It holds here because multiplying
    // these small whole numbers by the identity involves no rounding.
    EXPECT_EQ(std::memcmp(&top, &translate, sizeof top), 0);
    ASSERT_EQ(vekQShader_PopMatrix(), 0);
    // Popping an empty stack is an error and must leave the depth at 0, not below it.
    EXPECT_LT(vekQShader_PopMatrix(), 0);
    EXPECT_EQ(zysh_GetMatrixDepth(), 0);
    EXPECT_LT(vekQShader_PushMatrix(nullptr), 0);
    EXPECT_LT(vekQShader_GetMatrix(nullptr), 0);

    // The stack is empty again at this point, so exactly this many pushes fit. The next one must
    // fail without changing the depth.
    for (int i = 0; i < kZyshMaxMatrixDepth; ++i) ASSERT_EQ(vekQShader_PushMatrix(&scale), 0);
    EXPECT_LT(vekQShader_PushMatrix(&scale), 0);
    EXPECT_EQ(zysh_GetMatrixDepth(), kZyshMaxMatrixDepth);
    zysh_Reset();
    EXPECT_EQ(zysh_GetMatrixDepth(), 0);
}

TEST_F(ZyshTest, TimeIsKeptUntilReset) {
    // 12.5 has an exact float value, so the time can be compared without a tolerance.
    vekQShader_SetTime(12.5f);
    EXPECT_EQ(vekQShader_GetTime(), 12.5f);
    zysh_Reset();
    EXPECT_EQ(vekQShader_GetTime(), 0.0f);
}

// ---- Call log --------------------------------------------------------------------

TEST_F(ZyshTest, LogRecordsEveryCallWithHandleNames) {
    Make({Vertex(0, 0, 0, 0, 0, 1), Vertex(1, 1, 1, 0, 0, 1)}, {0, 1, 1}, 6);
    const std::string shader = zysh_HandleName(shader_), geometry = zysh_HandleName(geometry_),
                      surface = zysh_HandleName(surface_);
    // rfind with position 0 looks at the start of the string alone, so this tests the prefix and
    // leaves the rest of the name open.
    EXPECT_EQ(shader.rfind("shader#", 0), 0u);
    EXPECT_EQ(geometry.rfind("geometry#", 0), 0u);
    EXPECT_EQ(surface.rfind("surface#", 0), 0u);
    EXPECT_EQ(zysh_HandleName(nullptr), "null");
    int notAHandle = 0;
    EXPECT_EQ(zysh_HandleName(&notAHandle), "ptr");

    const std::vector<zyshCall>& made = zysh_GetCalls();
    // Make's three create calls. The count also shows that the log started empty and that
    // zysh_HandleName leaves no entry of its own.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].fn, "vekQShader_CreateShader");
    EXPECT_EQ(made[0].args, (std::vector<std::string>{"textures/test", "0", "3", "ptr", "0"}));
    // For a create call the log keeps the name of the new handle as the result, not the return
    // code 0.
    EXPECT_EQ(made[0].result, shader);
    EXPECT_EQ(made[1].fn, "vekQShader_CreateGeometry");
    EXPECT_EQ(made[1].args, (std::vector<std::string>{"ptr", "2", "ptr", "3"}));
    EXPECT_EQ(made[1].result, geometry);
    EXPECT_EQ(made[2].args,
              (std::vector<std::string>{shader, geometry, "0", "0", "2", "3", "-1", "6", "null", "0", "0", "0"}));
    EXPECT_EQ(made[2].result, surface);

    zysh_ClearCalls();
    // Their contents do not matter. The draw starts at frames + 2 so that its two addresses differ
    // from the start of the array and from each other.
    const vekQPackedVertex frames[6] = {};
    D3DXMATRIX m = Identity();
    m._42 = 0.5f;
    vekQShader_PushMatrix(&m);
    vekQShader_DrawSurfaceLerp(shader_, nullptr, surface_, frames + 2, frames + 4, 0.25f, 7);
    vekQShader_DrawSurface(shader_, nullptr, surface_, 0xFFFFFFFF, 1, 2, 3, 9);
    vekQShader_PopMatrix();
    // One pop more than there were pushes: a failed call must be logged as well, with its negative
    // code as the result.
    vekQShader_PopMatrix();
    vekQShader_SetTime(-100.0f);
    vekQShader_GetTime();
    vekQShader_IsAutosprite(shader_);
    D3DXMATRIX out;
    vekQShader_GetMatrix(&out);
    vekStreams streams;
    vekQShader_GetSurfaceStreams(surface_, &streams, nullptr);
    // The destroy call below clears surface_, so the address is kept for the pointer check further
    // down.
    const void* drawn = surface_;
    vekQShader_DestroySurface(&surface_);

    // One logged call as text. The result is empty for the calls that return nothing, such as
    // vekQShader_SetTime.
    struct Expected {
        const char* fn;
        std::vector<std::string> args;
        const char* result;
    };
    const Expected expected[] = {
        {"vekQShader_PushMatrix", {"1 0 0 0 0 1 0 0 0 0 1 0 0 0.5 0 1"}, "0"},
        {"vekQShader_DrawSurfaceLerp", {shader, "null", surface, "ptr", "ptr", "0.25", "7"}, "0"},
        {"vekQShader_DrawSurface", {shader, "null", surface, "4294967295", "1", "2", "3", "9"}, "0"},
        {"vekQShader_PopMatrix", {}, "0"},
        {"vekQShader_PopMatrix", {}, "-2147467259"},
        {"vekQShader_SetTime", {"-100"}, ""},
        {"vekQShader_GetTime", {}, "-100"},
        {"vekQShader_IsAutosprite", {shader}, "0"},
        {"vekQShader_GetMatrix", {"ptr"}, "0"},
        {"vekQShader_GetSurfaceStreams", {surface, "ptr", "null"}, ""},
        {"vekQShader_DestroySurface", {surface}, ""},
    };
    const std::vector<zyshCall>& calls = zysh_GetCalls();
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].fn, expected[i].fn) << i;
        EXPECT_EQ(calls[i].args, expected[i].args) << expected[i].fn;
        EXPECT_EQ(calls[i].result, expected[i].result) << expected[i].fn;
    }
    // The raw pointers tell which frames were drawn.
    ASSERT_EQ(calls[1].ptrs.size(), 5u);
    // The slots follow the pointer arguments in order, with the null second argument keeping its
    // place: the surface is at 2 and the two frames at 3 and 4.
    EXPECT_EQ(calls[1].ptrs[2], drawn);
    EXPECT_EQ(calls[1].ptrs[3], frames + 2);
    EXPECT_EQ(calls[1].ptrs[4], frames + 4);

    // Switching the log off and on again must keep the entries already there, and the call in
    // between must not add one.
    zysh_SetLogEnabled(0);
    vekQShader_GetTime();
    zysh_SetLogEnabled(1);
    EXPECT_EQ(zysh_GetCalls().size(), std::size(expected));
}

// ---- Camera helpers and no target -------------------------------------------------

TEST_F(ZyshTest, LookAtAndPerspectiveFollowTheLeftHandedConvention) {
    const D3DXVECTOR3 eye = {0, 0, -5}, at = {0, 0, 0}, up = {0, 1, 0};
    D3DXMATRIX view, projection;
    zysh_LookAt(&eye, &at, &up, &view);
    // A quarter turn of vertical view, twice as wide as high, with depths from 1 to 11.
    zysh_Perspective(std::numbers::pi_v<float> / 2, 2.0f, 1.0f, 11.0f, &projection);
    // (v, 1) * M for a row vector.
    auto apply = [](const D3DXMATRIX& m, const float v[4], float out[4]) {
        for (int c = 0; c < 4; ++c) out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
    };
    const float right[4] = {1, 0, 0, 1};
    float inView[4], clip[4];
    apply(view, right, inView);
    EXPECT_NEAR(inView[0], 1.0f, kTolerance);  // +x stays to the right
    // The camera stands at z = -5 and looks towards +z, so a point at z = 0 lies 0 - (-5) = 5 in
    // front of it.
    EXPECT_NEAR(inView[2], 5.0f, kTolerance);  // in front of the camera
    // At depth 1 half the view height is tan(45 degrees) = 1 and half the width is 2, so (2, 1, 1)
    // is the upper right corner and must reach 1 in x and y after division by w.
    const float nearPoint[4] = {0, 0, 1, 1}, farPoint[4] = {0, 0, 11, 1}, corner[4] = {2, 1, 1, 1};
    apply(projection, nearPoint, clip);
    // Depth runs from 0 at the near plane to 1 at the far plane, as in Direct3D, and not from -1.
    EXPECT_NEAR(clip[2] / clip[3], 0.0f, kTolerance);
    apply(projection, farPoint, clip);
    EXPECT_NEAR(clip[2] / clip[3], 1.0f, kTolerance);
    apply(projection, corner, clip);  // 90 degrees high, twice as wide
    EXPECT_NEAR(clip[0] / clip[3], 1.0f, kTolerance);
    EXPECT_NEAR(clip[1] / clip[3], 1.0f, kTolerance);
}

TEST_F(ZyshTest, WithoutTargetNothingIsReadOrSaved) {
    // The checks below mean nothing if a target exists, so the test stops here in that case.
    ASSERT_EQ(zysh_HasTarget(), 0);
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    // Clearing without a target has no result to check; the call just has to return.
    zysh_Clear(0xFF000000u);
    EXPECT_FALSE(zysh_ReadPixels(&rgba, &width, &height));
    EXPECT_FALSE(zysh_SavePNG("/tmp/zysh_never.png"));
    // A side of 0 and a side one above the limit are both refused, and a refused size must not
    // leave a target behind, as the last check shows.
    EXPECT_LT(zysh_CreateTarget(0, 10), 0);
    EXPECT_LT(zysh_CreateTarget(10, kZyshMaxTargetSide + 1), 0);
    EXPECT_EQ(zysh_HasTarget(), 0);
}

}  // namespace
