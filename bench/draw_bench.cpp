// Drawing animated players: N instances of the corpus's sergei (lower, upper
// on "tag_torso", head on "tag_head", skins applied) drawn through
// vekQModel_Render, each at its own pose. Reports, from one run:
//  - the library's CPU time per player without a GL target (the shader
//    library blends the frames and keeps the streams, nothing is rasterised),
//    beside the time to copy that player's two frames of packed vertices;
//  - players per second with a headless GL target of 256x256, when one can be
//    had, through the library and through a minimal reference program of the
//    bench's own that draws the same triangles from static buffer objects, and
//    their ratio; then how far the two pictures lie apart.
//
//   draw_bench [--players=N] [google benchmark flags]
//
// The corpus: the game packs of ZYMODEL_CORPUS, else the installed game (corpus.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "instance.h"
#include "model.h"
#include "reporter.h"
#include "vekQModel.h"
#include "zyFastMath.h"
#include "zysh.h"

#if ZYBENCH_HAVE_GL
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#if __has_include(<stb/stb_image.h>)
#include <stb/stb_image.h>
#else
#include <stb_image.h>
#endif
#pragma GCC diagnostic pop
#endif

namespace {

constexpr int kDefaultPlayers = 100;
constexpr int kTargetSide = 256;

struct Player {
    void* lower = nullptr;
    void* upper = nullptr;
    void* head = nullptr;
};

std::vector<Player> players;

vekq::vekQMD3Model* MD3Of(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}

bool LoadPlayers(int count) {
    for (int i = 0; i < count; ++i) {
        Player p;
        char lower[] = "models/players/sergei/lower", upper[] = "models/players/sergei/upper",
             head[] = "models/players/sergei/head";
        if (vekQModel_LoadModel(lower, &p.lower, 1, 0) != 0 || vekQModel_LoadModel(upper, &p.upper, 1, 0) != 0 ||
            vekQModel_LoadModel(head, &p.head, 1, 0) != 0)
            return false;
        char torso[] = "tag_torso", neck[] = "tag_head";
        vekQModel_AttachModel(p.lower, torso, p.upper);
        vekQModel_AttachModel(p.upper, neck, p.head);
        // Each player at its own pose, between two frames.
        for (void* h : {p.lower, p.upper, p.head}) {
            const int frames = MD3Of(h)->header.frameCount;
            const int a = frames > 0 ? (7 * i) % frames : 0, b = frames > 1 ? (a + 1) % frames : 0;
            vekQModel_RewindAnimation(h, a, b, 0.25f + 0.5f * static_cast<float>(i % 2));
        }
        players.push_back(p);
    }
    return true;
}

void DrawAll() {
    // The lower part draws what hangs on its tags: the whole player.
    for (const Player& p : players) vekQModel_Render(p.lower, nullptr, 0.0f, 0, -1);
}

void RenderNoTarget(benchmark::State& state) {
    zysh_DestroyTarget();
    for (auto _ : state) DrawAll();
    state.counters["players/s"] =
        benchmark::Counter(static_cast<double>(players.size()), benchmark::Counter::kIsIterationInvariantRate);
}

D3DXMATRIX view, projection;

// One target for every run of the benchmarks that draw: a new one would
// upload every surface's frames again inside the timing.
bool EnsureTarget() {
    if (zysh_HasTarget()) return true;
    if (zysh_CreateTarget(kTargetSide, kTargetSide) != 0) return false;
    const D3DXVECTOR3 eye = {0, 40, -160}, at = {0, 0, 0}, up = {0, 1, 0};
    zysh_LookAt(&eye, &at, &up, &view);
    zysh_Perspective(0.8f, 1.0f, 1.0f, 1000.0f, &projection);
    zysh_SetCamera(&view, &projection);
    DrawAll();  // the buffer objects are made at the first draw
    return true;
}

// Both programs end each frame the same way: the picture is read, which
// waits for it to be finished.
void ReadFrame(std::vector<uint8_t>* rgba) {
    int w = 0, h = 0;
    zysh_ReadPixels(rgba, &w, &h);
    benchmark::DoNotOptimize(rgba->data());
}

void RenderTarget(benchmark::State& state) {
    if (!EnsureTarget()) {
        state.SkipWithError("no GL target");
        return;
    }
    std::vector<uint8_t> rgba;
    // One frame untimed, as the reference gets: caches and the driver's
    // threads are then warm for both.
    zysh_Clear(0xFF000000u);
    DrawAll();
    ReadFrame(&rgba);
    for (auto _ : state) {
        zysh_Clear(0xFF000000u);
        DrawAll();
        ReadFrame(&rgba);
    }
    state.counters["players/s"] =
        benchmark::Counter(static_cast<double>(players.size()), benchmark::Counter::kIsIterationInvariantRate);
}

#if ZYBENCH_HAVE_GL
// ---- The reference: a minimal program of its own over static buffers ----------
//
// Each player's surfaces as two frames (those of its pose) in buffer objects
// made once, drawn with the passes the corpus's script gives sergei's shaders:
// a lit, textured pass (the hair's alpha-tested) and an additive lit pass (the
// hair's environment-mapped, depth equal), one glDrawElements each. The frames
// are blended in the vertex shader with the shader library's weight.

const char* const kRefVertex = R"(#version 120
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec3 aPosition2;
attribute vec3 aNormal2;
attribute vec2 aTexCoord;
uniform mat4 uWorld;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
uniform float uLerp;
uniform int uEnvironment;
uniform vec3 uEye;
varying vec3 vNormal;
varying vec2 vTexCoord;
void main() {
    vec3 normal = mix(aNormal, aNormal2, uLerp);
    float length = length(normal);
    if (length > 1e-12) normal /= length;
    vec4 world = uWorld * vec4(mix(aPosition, aPosition2, uLerp), 1.0);
    gl_Position = uViewProjection * world;
    vNormal = uNormalMatrix * normal;
    vTexCoord = aTexCoord;
    if (uEnvironment != 0) {
        vec3 n = normalize(mat3(uWorld) * normal);
        vec3 view = normalize(uEye - world.xyz);
        vec3 r = 2.0 * dot(n, view) * n - view;
        vTexCoord = vec2(0.5 + r.z * 0.5, 0.5 - r.y * 0.5);
    }
}
)";

const char* const kRefFragment = R"(#version 120
uniform sampler2D uTexture;
uniform int uAlphaTest;
uniform int uBlended;
uniform vec3 uLight;
varying vec3 vNormal;
varying vec2 vTexCoord;
void main() {
    vec4 color = texture2D(uTexture, vTexCoord);
    if (uAlphaTest != 0 && color.a < 0.5) discard;
    float length = length(vNormal);
    float diffuse = length > 0.0 ? max(dot(vNormal / length, uLight), 0.0) : 1.0;
    color.rgb *= 0.4 + 0.6 * diffuse;
    gl_FragColor = vec4(color.rgb, uBlended != 0 ? color.a : 1.0);
}
)";

enum RefAttribute : GLuint { kRefPosition = 0, kRefNormal = 1, kRefTexCoord = 2, kRefPosition2 = 4, kRefNormal2 = 5 };

// What every player's copy of a model surface shares.
struct RefMesh {
    GLuint texCoords = 0, indices = 0;
    GLsizei count = 0;
    GLuint texture = 0;
    bool hair = false;  // the script's alpha-tested, environment-mapped shader
};

struct RefDraw {
    const RefMesh* mesh = nullptr;
    GLuint positions = 0, normals = 0;  // frame a, then frame b
    size_t frameBytes = 0;
    float lerp = 0.0f;
    D3DXMATRIX world{};
    float normalMatrix[9] = {};
};

struct Reference {
    GLuint program = 0;
    GLint uWorld = -1, uViewProjection = -1, uNormalMatrix = -1, uLerp = -1, uEnvironment = -1, uEye = -1,
          uTexture = -1, uAlphaTest = -1, uBlended = -1, uLight = -1;
    D3DXMATRIX viewProjection{};
    float light[3] = {}, eye[3] = {};
    std::map<const vekq::vekQSurface*, RefMesh> meshes;
    std::map<std::string, GLuint> textures;
    std::vector<RefDraw> draws;
    std::vector<GLuint> buffers;
    unsigned long triangles = 0;  // per frame, each surface once, as the shader library counts
    bool ready = false;
};

Reference reference;

D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

D3DXMATRIX Identity() {
    D3DXMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Normals stay at right angles under a scaled world: the inverse transpose.
void NormalMatrix(const D3DXMATRIX& w, float out[9]) {
    const float a = w._11, b = w._12, c = w._13, d = w._21, e = w._22, f = w._23, g = w._31, h = w._32, i = w._33;
    const float cof[9] = {e * i - f * h,    -(d * i - f * g), d * h - e * g,    -(b * i - c * h), a * i - c * g,
                          -(a * h - b * g), b * f - c * e,    -(a * f - c * d), a * e - b * d};
    const float det = a * cof[0] + b * cof[1] + c * cof[2];
    for (int k = 0; k < 9; ++k) out[k] = std::fabs(det) < 1e-20f ? (&w._11)[k / 3 * 4 + k % 3] : cof[k] / det;
}

GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE ? shader : 0;
}

GLuint Texture(const std::string& path) {
    auto found = reference.textures.find(path);
    if (found != reference.textures.end()) return found->second;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = path.empty() ? nullptr : stbi_load(path.c_str(), &w, &h, &channels, 4);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels ? w : 1, pixels ? h : 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels ? pixels : white);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (pixels) stbi_image_free(pixels);
    reference.textures.emplace(path, texture);
    return texture;
}

GLuint StaticBuffer(GLenum target, const void* data, size_t bytes) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    glBindBuffer(target, 0);
    reference.buffers.push_back(buffer);
    return buffer;
}

// The shader the library draws the surface with (RenderSurface's choice for
// no caller shader and the current skin).
void* ChosenShader(const vekq::vekQSurface& s) {
    if (s.overrideShader) return s.overrideShader;
    int index = s.currentSkin >= 0 ? s.currentSkin : 0;
    if (index > s.skinCount - 1) index = s.skinCount - 1;
    return index >= 0 && s.skinShaders ? s.skinShaders[index] : nullptr;
}

const RefMesh& MeshOf(const vekq::vekQSurface& s) {
    auto found = reference.meshes.find(&s);
    if (found != reference.meshes.end()) return found->second;
    RefMesh mesh;
    const size_t n = static_cast<size_t>(s.header.vertexCount);
    std::vector<float> st(2 * n);
    for (size_t i = 0; i < n; ++i) {
        st[2 * i] = s.texCoords[i].s;
        st[2 * i + 1] = s.texCoords[i].t;
    }
    std::vector<unsigned> indices(3 * static_cast<size_t>(s.header.triangleCount));
    for (size_t t = 0; t < indices.size() / 3; ++t)
        for (int k = 0; k < 3; ++k) indices[3 * t + k] = static_cast<unsigned>(s.triangles[t].index[k]);
    mesh.texCoords = StaticBuffer(GL_ARRAY_BUFFER, st.data(), st.size() * sizeof(float));
    mesh.indices = StaticBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.data(), indices.size() * sizeof(unsigned));
    mesh.count = static_cast<GLsizei>(indices.size());
    zyshShaderInfo info;
    if (zysh_GetShaderInfo(ChosenShader(s), &info)) {
        mesh.texture = Texture(info.imagePath);
        mesh.hair = info.name.find("hairs") != std::string::npos;
    } else {
        mesh.texture = Texture(std::string());
    }
    return reference.meshes.emplace(&s, mesh).first->second;
}

// One part of a player under `world`: its surfaces' two frames of the pose.
void AddPart(void* handle, const D3DXMATRIX& world) {
    vekq::vekQMD3Model* m = MD3Of(handle);
    const auto* self = static_cast<vekq::vekQModelInstance*>(static_cast<vekq::vekQInstanceBase*>(handle));
    for (int i = 0; i < m->header.surfaceCount; ++i) {
        const vekq::vekQSurface& s = m->surfaces[i];
        if (!s.vertices || !s.renderSurface || s.header.frameCount <= 0 || s.header.vertexCount <= 0) continue;
        const size_t n = static_cast<size_t>(s.header.vertexCount);
        // The pose set above lies within every part's frames.
        const int a = self->frameA % s.header.frameCount, b = self->frameB % s.header.frameCount;
        const float f = self->lerp;
        std::vector<float> positions(6 * n), normals(6 * n);
        for (int k = 0; k < 2; ++k) {
            const vekq::vekQMD3Vertex* v = s.vertices + static_cast<size_t>(k == 0 ? a : b) * n;
            for (size_t j = 0; j < n; ++j) {
                // The drawing axes: the file's y and z exchanged.
                float* p = &positions[3 * (k * n + j)];
                p[0] = v[j].x / 64.0f;
                p[1] = v[j].z / 64.0f;
                p[2] = v[j].y / 64.0f;
                vekQFastMath_UnpackNormal(&v[j].normal, &normals[3 * (k * n + j)]);
            }
        }
        RefDraw d;
        d.mesh = &MeshOf(s);
        d.positions = StaticBuffer(GL_ARRAY_BUFFER, positions.data(), positions.size() * sizeof(float));
        d.normals = StaticBuffer(GL_ARRAY_BUFFER, normals.data(), normals.size() * sizeof(float));
        d.frameBytes = 3 * n * sizeof(float);
        d.lerp = f;
        d.world = world;
        NormalMatrix(world, d.normalMatrix);
        reference.draws.push_back(d);
        reference.triangles += static_cast<unsigned long>(d.mesh->count / 3);
    }
}

bool PrepareReference() {
    if (reference.ready) return true;
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kRefVertex), fragment = Compile(GL_FRAGMENT_SHADER, kRefFragment);
    if (!vertex || !fragment) return false;
    Reference& r = reference;
    r.program = glCreateProgram();
    glAttachShader(r.program, vertex);
    glAttachShader(r.program, fragment);
    glBindAttribLocation(r.program, kRefPosition, "aPosition");
    glBindAttribLocation(r.program, kRefNormal, "aNormal");
    glBindAttribLocation(r.program, kRefTexCoord, "aTexCoord");
    glBindAttribLocation(r.program, kRefPosition2, "aPosition2");
    glBindAttribLocation(r.program, kRefNormal2, "aNormal2");
    glLinkProgram(r.program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(r.program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) return false;
    r.uWorld = glGetUniformLocation(r.program, "uWorld");
    r.uViewProjection = glGetUniformLocation(r.program, "uViewProjection");
    r.uNormalMatrix = glGetUniformLocation(r.program, "uNormalMatrix");
    r.uLerp = glGetUniformLocation(r.program, "uLerp");
    r.uEnvironment = glGetUniformLocation(r.program, "uEnvironment");
    r.uEye = glGetUniformLocation(r.program, "uEye");
    r.uTexture = glGetUniformLocation(r.program, "uTexture");
    r.uAlphaTest = glGetUniformLocation(r.program, "uAlphaTest");
    r.uBlended = glGetUniformLocation(r.program, "uBlended");
    r.uLight = glGetUniformLocation(r.program, "uLight");
    // The camera as the shader library takes it: D3DX depth 0 .. 1 made GL's
    // -1 .. 1, the light fixed in the camera's space, the eye where the
    // view's translation undoes.
    D3DXMATRIX fix{};
    fix._11 = fix._22 = fix._44 = 1.0f;
    fix._33 = 2.0f;
    fix._43 = -1.0f;
    r.viewProjection = Multiply(Multiply(view, projection), fix);
    const float viewLight[3] = {0.35f, 0.6f, -0.72f};
    float length = 0.0f;
    for (int j = 0; j < 3; ++j) {
        r.light[j] = viewLight[0] * view.m[j][0] + viewLight[1] * view.m[j][1] + viewLight[2] * view.m[j][2];
        length += r.light[j] * r.light[j];
        r.eye[j] = -(view.m[3][0] * view.m[j][0] + view.m[3][1] * view.m[j][1] + view.m[3][2] * view.m[j][2]);
    }
    for (float& l : r.light) l /= std::sqrt(length);
    char torso[] = "tag_torso", neck[] = "tag_head";
    for (const Player& p : players) {
        // A push makes pushed * old top: the tag applies first.
        D3DXMATRIX torsoTag, headTag;
        if (vekQModel_GetTagAnimated(p.lower, torso, &torsoTag) != 0 ||
            vekQModel_GetTagAnimated(p.upper, neck, &headTag) != 0)
            return false;
        const D3DXMATRIX lower = Identity(), upper = Multiply(torsoTag, lower), head = Multiply(headTag, upper);
        AddPart(p.lower, lower);
        AddPart(p.upper, upper);
        AddPart(p.head, head);
    }
    r.ready = glGetError() == GL_NO_ERROR;
    return r.ready;
}

void DrawReference() {
    const Reference& r = reference;
    glUseProgram(r.program);
    glUniformMatrix4fv(r.uViewProjection, 1, GL_FALSE, &r.viewProjection.m[0][0]);
    glUniform3fv(r.uLight, 1, r.light);
    glUniform3fv(r.uEye, 1, r.eye);
    glUniform1i(r.uTexture, 0);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_CULL_FACE);
    for (GLuint a : {kRefPosition, kRefNormal, kRefTexCoord, kRefPosition2, kRefNormal2}) glEnableVertexAttribArray(a);
    for (const RefDraw& d : r.draws) {
        const auto offset = [](size_t bytes) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(bytes)); };
        glBindBuffer(GL_ARRAY_BUFFER, d.positions);
        glVertexAttribPointer(kRefPosition, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glVertexAttribPointer(kRefPosition2, 3, GL_FLOAT, GL_FALSE, 0, offset(d.frameBytes));
        glBindBuffer(GL_ARRAY_BUFFER, d.normals);
        glVertexAttribPointer(kRefNormal, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glVertexAttribPointer(kRefNormal2, 3, GL_FLOAT, GL_FALSE, 0, offset(d.frameBytes));
        glBindBuffer(GL_ARRAY_BUFFER, d.mesh->texCoords);
        glVertexAttribPointer(kRefTexCoord, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.mesh->indices);
        glBindTexture(GL_TEXTURE_2D, d.mesh->texture);
        glUniformMatrix4fv(r.uWorld, 1, GL_FALSE, &d.world.m[0][0]);
        glUniformMatrix3fv(r.uNormalMatrix, 1, GL_FALSE, d.normalMatrix);
        glUniform1f(r.uLerp, d.lerp);
        // The lit pass.
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glUniform1i(r.uEnvironment, 0);
        glUniform1i(r.uAlphaTest, d.mesh->hair ? 1 : 0);
        glUniform1i(r.uBlended, 0);
        glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
        // The additive pass.
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDepthFunc(d.mesh->hair ? GL_EQUAL : GL_LEQUAL);
        glUniform1i(r.uEnvironment, d.mesh->hair ? 1 : 0);
        glUniform1i(r.uAlphaTest, 0);
        glUniform1i(r.uBlended, 1);
        glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
    }
    // The state the shader library's own draws and clears expect.
    for (GLuint a : {kRefPosition, kRefNormal, kRefTexCoord, kRefPosition2, kRefNormal2}) glDisableVertexAttribArray(a);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
}

void ReleaseReference() {
    if (!reference.ready && reference.buffers.empty()) return;
    if (zysh_HasTarget()) {
        glDeleteBuffers(static_cast<GLsizei>(reference.buffers.size()), reference.buffers.data());
        for (const auto& t : reference.textures) glDeleteTextures(1, &t.second);
        if (reference.program) glDeleteProgram(reference.program);
    }
    reference = Reference();
}
#endif

void RenderReference(benchmark::State& state) {
#if ZYBENCH_HAVE_GL
    if (!EnsureTarget() || !PrepareReference()) {
        state.SkipWithError("no GL target or reference program");
        return;
    }
    std::vector<uint8_t> rgba;
    zysh_Clear(0xFF000000u);
    DrawReference();
    ReadFrame(&rgba);
    for (auto _ : state) {
        zysh_Clear(0xFF000000u);
        DrawReference();
        ReadFrame(&rgba);
    }
    state.counters["players/s"] =
        benchmark::Counter(static_cast<double>(players.size()), benchmark::Counter::kIsIterationInvariantRate);
#else
    state.SkipWithError("built without OpenGL");
#endif
}

// How far the two pictures lie apart: pixels whose channels differ by more
// than a few levels, out of all. Negative when either cannot be drawn.
double PictureDifference(unsigned long* libraryTriangles, unsigned long* referenceTriangles, double* covered) {
#if ZYBENCH_HAVE_GL
    if (!zysh_HasTarget() || !reference.ready) return -1.0;
    std::vector<uint8_t> library, own;
    zysh_Clear(0xFF000000u);
    DrawAll();
    *libraryTriangles = zysh_DrawnTriangles();
    ReadFrame(&library);
    zysh_Clear(0xFF000000u);
    DrawReference();
    *referenceTriangles = reference.triangles;
    ReadFrame(&own);
    if (library.size() != own.size() || library.empty()) return -1.0;
    size_t differ = 0, drawn = 0;
    for (size_t i = 0; i < library.size(); i += 4) {
        if (library[i] || library[i + 1] || library[i + 2]) ++drawn;
        int most = 0;
        for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(library[i + k] - own[i + k]));
        if (most > 8) ++differ;
    }
    *covered = static_cast<double>(drawn) / static_cast<double>(library.size() / 4);
    return static_cast<double>(differ) / static_cast<double>(library.size() / 4);
#else
    (void)libraryTriangles;
    (void)referenceTriangles;
    (void)covered;
    return -1.0;
#endif
}

// The reference of the CPU time: copying each player's two frames of packed
// vertices (every part, the frames of its pose).
void CopyTwoFrames(benchmark::State& state) {
    std::vector<vekq::vekQMD3Vertex> out;
    for (auto _ : state) {
        for (const Player& p : players) {
            for (void* h : {p.lower, p.upper, p.head}) {
                vekq::vekQMD3Model* m = MD3Of(h);
                const auto* self = static_cast<vekq::vekQModelInstance*>(static_cast<vekq::vekQInstanceBase*>(h));
                for (int i = 0; i < m->header.surfaceCount; ++i) {
                    const vekq::vekQSurface& s = m->surfaces[i];
                    const size_t count = static_cast<size_t>(s.header.vertexCount);
                    if (!s.vertices || s.header.frameCount <= 0) continue;
                    // The pose set above lies within every part's frames.
                    const int a = self->frameA % s.header.frameCount, b = self->frameB % s.header.frameCount;
                    out.resize(2 * count);
                    std::memcpy(out.data(), s.vertices + static_cast<size_t>(a) * count, count * sizeof(out[0]));
                    std::memcpy(out.data() + count, s.vertices + static_cast<size_t>(b) * count,
                                count * sizeof(out[0]));
                    benchmark::DoNotOptimize(out.data());
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int count = kDefaultPlayers;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--players=", 10) == 0)
            count = std::max(1, std::atoi(argv[i] + 10));
        else
            args.push_back(argv[i]);
    }
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    // The reference program reads sergei's images by path: his folder and
    // the shader scripts are written out for the run.
    const zybench::LooseCorpus loose({"models/players/sergei/*", "scripts/*.shader"});
    if (loose.names().empty()) return 1;
    vekQModel_Initialize();
    if (!LoadPlayers(count)) {
        std::fprintf(stderr, "draw_bench: sergei's parts do not load\n");
        return 1;
    }
    benchmark::RegisterBenchmark("draw/library-no-target", RenderNoTarget)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/copy-two-frames", CopyTwoFrames)->Unit(benchmark::kMicrosecond);
    // Alternated, so that a change in the machine's load falls on both.
    // The rasteriser's threads do the work: the wall clock is what counts.
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("draw/library-gl-target", RenderTarget)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark("draw/reference-gl-target", RenderReference)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    }
    zybench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double n = static_cast<double>(players.size());
    const double cpu = reporter.Seconds("draw/library-no-target") / n;
    const double copy = reporter.Seconds("draw/copy-two-frames") / n;
    const double gl = reporter.Seconds("draw/library-gl-target");
    const double ref = reporter.Seconds("draw/reference-gl-target");
    std::printf("\n%zu players of sergei (three parts, skins)\n", players.size());
    std::printf("CPU time per player without a target: %.2f us; two-frame copy: %.3f us; ratio %.2fx (goal: 40x)\n",
                cpu * 1e6, copy * 1e6, copy > 0 ? cpu / copy : 0.0);
    if (gl > 0 && ref > 0) {
        std::printf(
            "with a %dx%d GL target: library %.0f players/s, reference %.0f players/s, ratio %.3f (goal: 0.95)\n",
            kTargetSide, kTargetSide, n / gl, n / ref, ref / gl);
    } else if (gl > 0) {
        std::printf("with a %dx%d GL target: library %.0f players/s (no reference)\n", kTargetSide, kTargetSide,
                    n / gl);
    }
    unsigned long libraryTriangles = 0, referenceTriangles = 0;
    double covered = 0.0;
    const double differ = PictureDifference(&libraryTriangles, &referenceTriangles, &covered);
    if (differ >= 0)
        std::printf(
            "triangles per frame: library %lu, reference %lu; pixels drawn: %.1f%%, differing by more than 8 levels: "
            "%.2f%%\n",
            libraryTriangles, referenceTriangles, 100.0 * covered, 100.0 * differ);
#if ZYBENCH_HAVE_GL
    ReleaseReference();
#endif
    zysh_DestroyTarget();
    for (Player& p : players) {
        vekQModel_DestroyModel(&p.head);
        vekQModel_DestroyModel(&p.upper);
        vekQModel_DestroyModel(&p.lower);
    }
    vekQModel_Finalize();
    benchmark::Shutdown();
    return 0;
}
