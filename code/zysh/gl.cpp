// The OpenGL back end: a headless render target through EGL, the camera, the
// surfaces' triangles, the kernel's line overlays and reading the picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "zyKernel.h"
#include "zyTestHooks.h"
#include "zysh_internal.h"

#if ZYSH_HAVE_GL
// Through libepoxy, which opens the GL and EGL libraries on the first call:
// a process that never draws (most of the tool's commands) never loads the
// driver stack.
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <link.h>
#endif

namespace zysh {
namespace {

struct Camera {
    D3DXMATRIX view{}, projection{};
    D3DXMATRIX viewProjection{};           // view * projection * depth fix, for GL's -1 .. 1 depth
    float light[3] = {0.0f, 0.0f, -1.0f};  // towards the light, drawing axes
    float eye[3] = {0.0f, 0.0f, 0.0f};     // the camera's position, drawing axes
    unsigned long serial = 1;              // one more at every change
};

// Light from above and to the right of the camera, in the camera's own
// space (+z looks into the picture), so every view shows the lit side.
constexpr float kViewLight[3] = {0.35f, 0.6f, -0.72f};

Camera& Cam() {
    static Camera camera = [] {
        Camera c;
        c.view._11 = c.view._22 = c.view._33 = c.view._44 = 1.0f;
        c.projection = c.view;
        c.viewProjection = c.view;
        return c;
    }();
    return camera;
}

D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            out.m[r][c] = sum;
        }
    }
    return out;
}

}  // namespace

void SetCameraState(const D3DXMATRIX& view, const D3DXMATRIX& projection) {
    Camera& c = Cam();
    ++c.serial;
    c.view = view;
    c.projection = projection;
    // D3DX projections give depth 0 .. 1; GL clips -1 .. 1: z' = 2z - w.
    D3DXMATRIX fix{};
    fix._11 = fix._22 = fix._44 = 1.0f;
    fix._33 = 2.0f;
    fix._43 = -1.0f;
    c.viewProjection = Multiply(Multiply(view, projection), fix);
    // The light turns with the camera: d_world = d_view * R^T for the view's
    // rotation R.
    float d[3];
    for (int j = 0; j < 3; ++j)
        d[j] = kViewLight[0] * view.m[j][0] + kViewLight[1] * view.m[j][1] + kViewLight[2] * view.m[j][2];
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int j = 0; j < 3; ++j) c.light[j] = length > 0.0f ? d[j] / length : kViewLight[j];
    // The eye is where the view's translation undoes: -t * R^T.
    for (int j = 0; j < 3; ++j)
        c.eye[j] = -(view.m[3][0] * view.m[j][0] + view.m[3][1] * view.m[j][1] + view.m[3][2] * view.m[j][2]);
}

}  // namespace zysh

#if ZYSH_HAVE_GL

namespace zysh {
namespace {

constexpr int kCheckerSide = 64;
constexpr int kCheckerCell = 8;
constexpr uint32_t kCheckerLight = 0xFFC0C0C0u;
constexpr uint32_t kCheckerDark = 0xFFFF00FFu;
constexpr float kAmbient = 0.4f;
constexpr int kRGBA = 4;
enum Attribute : GLuint { kPosition = 0, kNormal = 1, kTexCoord = 2, kColor = 3, kPosition2 = 4, kNormal2 = 5 };

// Two frames in, blended by uLerp (0 draws the first as it stands); the
// blended normal is renormalised as the shader library's own blend does.
// Texture coordinates: the vertex's own, or with ENVIRONMENT the view
// reflected on the normal as seen from the eye (uEye, drawing axes), then
// with TCMOD the stage's tcMods folded into an affine map (uTcS, uTcT) and
// TURBS ripples of the position (StageTexCoordMap). DEFORMS moves the
// positions or turns the normals first, by the shader's deformVertexes
// (ShaderDeformMap), in the file's units before the world's matrix; the x + y
// + z they spread by and each component they turn are alike in both axes'
// orders. VERTEX_COLOR passes the
// vertices' colours on. Each stage draws with the variant of its own needs
// (ProgramKey): code a variant leaves out costs a software rasteriser as much
// as code it runs, and one varying more can cost it more than the rest.
const char* const kVertexShader = R"(
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec3 aPosition2;
attribute vec3 aNormal2;
attribute vec2 aTexCoord;
#if VERTEX_COLOR
attribute vec4 aColor;
varying vec4 vColor;
#endif
uniform mat4 uWorld;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
uniform float uLerp;
uniform vec3 uEye;
uniform vec3 uTcS;
uniform vec3 uTcT;
#if TURBS > 0
uniform float uTurbPhase[TURBS];
uniform vec4 uTurbMix[TURBS];
#endif
#if DEFORMS > 0
uniform vec4 uDeformWave[DEFORMS];    // form, base, amplitude, phase
uniform vec4 uDeformSpread[DEFORMS];  // spread by x + y + z, by s; along: 0 the normal, 1 uDeformVector, 2 normals turned
uniform vec3 uDeformVector[DEFORMS];
// The wave forms of WaveValue, one period per unit.
float Form(float form, float x) {
    x = fract(x);
    if (form < 0.5) return sin(x * 6.28318531);
    if (form < 1.5) return x < 0.25 ? 4.0 * x : (x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0);
    if (form < 2.5) return x < 0.5 ? 1.0 : -1.0;
    if (form < 3.5) return x;
    if (form < 4.5) return 1.0 - x;
    return 0.0;
}
#endif
varying vec3 vNormal;
varying vec2 vTexCoord;
void main() {
    vec3 position = mix(aPosition, aPosition2, uLerp);
    vec3 normal = mix(aNormal, aNormal2, uLerp);
    float normalLength = length(normal);
    if (normalLength > 1e-12) normal /= normalLength;
#if DEFORMS > 0
    for (int k = 0; k < DEFORMS; ++k) {
        vec4 w = uDeformWave[k];
        vec4 d = uDeformSpread[k];
        if (d.z > 1.5) {
            normal += vec3(w.y) + w.z * vec3(Form(w.x, w.w + d.x * position.x), Form(w.x, w.w + d.x * position.y),
                                             Form(w.x, w.w + d.x * position.z));
            float turned = length(normal);
            if (turned > 1e-12) normal /= turned;
        } else {
            float value = w.y + w.z * Form(w.x, w.w + d.x * (position.x + position.y + position.z) + d.y * aTexCoord.x);
            position += (d.z > 0.5 ? uDeformVector[k] : normal) * value;
        }
    }
#endif
    vec4 world = uWorld * vec4(position, 1.0);
    gl_Position = uViewProjection * world;
    vNormal = uNormalMatrix * normal;
#if VERTEX_COLOR
    vColor = aColor;
#endif
    vec2 st = aTexCoord;
#if ENVIRONMENT
    vec3 n = mat3(uWorld) * normal;
    vec3 view = uEye - world.xyz;
    float nl = length(n), vl = length(view);
    vec3 r = vec3(0.0);
    if (nl > 0.0 && vl > 0.0) {
        n /= nl;
        view /= vl;
        r = 2.0 * dot(n, view) * n - view;
    }
    // The file's y (sideways) and z (up) are the drawing axes' z and y.
    st = vec2(0.5 + r.z * 0.5, 0.5 - r.y * 0.5);
#endif
#if TCMOD
    vec3 affine = vec3(st, 1.0);
    st = vec2(dot(uTcS, affine), dot(uTcT, affine));
#endif
#if TURBS > 0
    // The file's x + z and its y, one period per 128 units.
    vec2 at = vec2(position.x + position.y, position.z) * (1.0 / 128.0);
    for (int k = 0; k < TURBS; ++k) {
        vec2 ripple = sin((at + uTurbPhase[k]) * 6.28318531);
        st += vec2(dot(uTurbMix[k].xy, ripple), dot(uTurbMix[k].zw, ripple));
    }
#endif
    vTexCoord = st;
}
)";

// uAlphaOut: 0 writes full coverage (opaque stages), 1 the colour's alpha
// (stages blended by alpha), 2 the brightest channel (additive stages, so
// that a glow over a transparent background stays visible), 3 nothing
// (filters, which only darken what lies below).
const char* const kFragmentShader = R"(
uniform sampler2D uTexture;
uniform int uTextured;
uniform int uLit;
uniform int uAlphaTest;
uniform int uAlphaOut;
uniform vec4 uStageColor;
uniform vec4 uVertexMix;
uniform vec3 uLight;
uniform float uAmbient;
varying vec3 vNormal;
varying vec2 vTexCoord;
#if VERTEX_COLOR
varying vec4 vColor;
#endif
void main() {
#if VERTEX_COLOR
    vec4 color = uStageColor * mix(vec4(1.0), vColor, uVertexMix);
#else
    vec4 color = uStageColor;
#endif
    if (uTextured != 0) color *= texture2D(uTexture, vTexCoord);
    if (uAlphaTest == 1 && color.a <= 0.0) discard;
    if (uAlphaTest == 2 && color.a >= 0.5) discard;
    if (uAlphaTest == 3 && color.a < 0.5) discard;
    if (uLit != 0) {
        float length = length(vNormal);
        float diffuse = length > 0.0 ? max(dot(vNormal / length, uLight), 0.0) : 1.0;
        color.rgb *= uAmbient + (1.0 - uAmbient) * diffuse;
    }
    float alpha = 1.0;
    if (uAlphaOut == 1) alpha = color.a;
    if (uAlphaOut == 2) alpha = clamp(max(max(color.r, color.g), color.b), 0.0, 1.0);
    if (uAlphaOut == 3) alpha = 0.0;
    gl_FragColor = vec4(color.rgb, alpha);
}
)";

// Where a draw's vertices come from: positions and normals of two frames in
// buffer objects (at byte offsets), blended by `lerp`, with the surface's
// texture coordinates, colours and indices.
struct VertexSource {
    GLuint positions = 0, normals = 0;
    size_t offsetA = 0, offsetB = 0;
    float lerp = 0.0f;
    GLuint texCoords = 0, colors = 0, indices = 0;
    GLsizei count = 0;
    // The colour of every vertex, when they all share one (`colors` unread).
    bool oneColor = false;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A surface of a shader that draws after the opaque ones, with everything
// it needs kept: the handles may be gone by the time it is drawn.
struct Waiting {
    std::shared_ptr<const ShaderScript> script;
    std::vector<GLuint> textures;  // per stage, as chosen at the draw's time
    std::shared_ptr<const SurfaceBuffers> buffers, streams;
    VertexSource source;
    D3DXMATRIX world;
    Camera camera;
    float time = 0.0f;
};

// One variant of the program, with where its uniforms are and which draw's
// and camera's values it holds.
struct Program {
    GLuint id = 0;  // 0: the variant did not build
    GLint uWorld = -1, uViewProjection = -1, uNormalMatrix = -1, uTexture = -1, uTextured = -1, uLit = -1,
          uAlphaTest = -1, uAlphaOut = -1, uStageColor = -1, uVertexMix = -1, uLight = -1, uAmbient = -1, uLerp = -1,
          uEye = -1, uTcS = -1, uTcT = -1, uTurbPhase = -1, uTurbMix = -1, uDeformWave = -1, uDeformSpread = -1,
          uDeformVector = -1;
    unsigned long draw = 0, camera = 0;
};

struct Target {
    bool hostContext = false;  // over the host's current context (a window), no EGL of its own
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface pbuffer = EGL_NO_SURFACE;
    int width = 0, height = 0;
    int samples = 1;  // per pixel of the framebuffer (multisampling)
    int scale = 1;    // framebuffer pixels per picture pixel on a side (supersampling)
    // Drawing goes to `framebuffer`; with several samples it is resolved into
    // `resolveFramebuffer` for reading.
    GLuint framebuffer = 0, colorBuffer = 0, depthBuffer = 0;
    GLuint resolveFramebuffer = 0, resolveColor = 0;
    // The variants of the program, made at their first need (ProgramKey).
    std::map<unsigned, Program> programs;
    unsigned long generation = 0;  // tells the surfaces' buffer objects of this target from earlier ones
    GLuint checker = 0, white = 0;
    std::map<std::string, GLuint> textures;  // by image path and sampling; 0: the image would not decode
    GLint maxTextureSide = 0;
    std::vector<Waiting> waiting;
    std::vector<GLuint> stageTextures;  // of the draw at hand, kept for its storage
    unsigned long draws = 0;            // tells the draws apart for the programs' uniforms
    unsigned long drawnTriangles = 0;
};

Target* g_target = nullptr;
unsigned long g_lastGeneration = 0;
int g_sampleLimit = 0;                  // zysh_SetSampleLimit
bool g_missingGrey = false;             // zysh_SetMissingImageGrey
EGLDisplay g_display = EGL_NO_DISPLAY;  // kept initialised for the life of the process
std::set<std::string> g_modulesBefore;

bool HasWord(const char* list, const char* word) {
    if (!list) return false;
    const size_t n = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == ' ' || p[n] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

int CollectModule(struct dl_phdr_info* info, size_t, void* param) {
    if (info->dlpi_name && info->dlpi_name[0]) static_cast<std::set<std::string>*>(param)->insert(info->dlpi_name);
    return 0;
}

// The GL driver stays loaded for the life of the process: unloaded at exit,
// the blocks it still holds would show as lost to a leak checker, and loading
// it again for every target would be slow anyway.
void PinDriverModules() {
    std::set<std::string> now;
    dl_iterate_phdr(CollectModule, &now);
    for (const std::string& name : now) {
        if (g_modulesBefore.count(name)) continue;
        dlopen(name.c_str(), RTLD_NOLOAD | RTLD_NODELETE | RTLD_LAZY);
    }
}

EGLDisplay Display() {
    if (g_display != EGL_NO_DISPLAY) return g_display;
    if (g_modulesBefore.empty()) dl_iterate_phdr(CollectModule, &g_modulesBefore);
    EGLDisplay display = EGL_NO_DISPLAY;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay && HasWord(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr)) display = EGL_NO_DISPLAY;
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr)) display = EGL_NO_DISPLAY;
    }
    g_display = display;
    return display;
}

bool MakeCurrent(const Target& t) {
    if (t.hostContext || eglGetCurrentContext() == t.context) return true;
    return eglMakeCurrent(t.display, t.pbuffer, t.pbuffer, t.context) == EGL_TRUE;
}

GLuint CompileShader(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The variant of the program a stage needs: environment mapping, an affine
// map of texture coordinates, the number of turbs, and colours that differ
// from vertex to vertex, and the number of the shader's deforms.
constexpr unsigned kEnvironmentBit = 1, kTcModBit = 2, kTurbShift = 2, kVertexColorBit = 32, kDeformShift = 6;
unsigned ProgramKey(const Stage& stage, const TexCoordMap& map, bool vertexColors, int deforms) {
    const bool identity = map.s[0] == 1.0f && map.s[1] == 0.0f && map.s[2] == 0.0f && map.t[0] == 0.0f &&
                          map.t[1] == 1.0f && map.t[2] == 0.0f;
    return (stage.environment ? kEnvironmentBit : 0u) | (identity ? 0u : kTcModBit) |
           (static_cast<unsigned>(map.turbs) << kTurbShift) | (vertexColors ? kVertexColorBit : 0u) |
           (static_cast<unsigned>(deforms) << kDeformShift);
}

Program BuildProgram(unsigned key) {
    Program p;
    const std::string defines = "#version 120\n#define ENVIRONMENT " + std::to_string(key & kEnvironmentBit ? 1 : 0) +
                                "\n#define TCMOD " + std::to_string(key & kTcModBit ? 1 : 0) + "\n#define TURBS " +
                                std::to_string((key >> kTurbShift) & 7u) + "\n#define VERTEX_COLOR " +
                                std::to_string(key & kVertexColorBit ? 1 : 0) + "\n#define DEFORMS " +
                                std::to_string((key >> kDeformShift) & 3u) + "\n";
    const std::string vertexSource = defines + kVertexShader, fragmentSource = defines + kFragmentShader;
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexSource.c_str());
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentSource.c_str());
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        return p;
    }
    const GLuint id = glCreateProgram();
    glAttachShader(id, vertex);
    glAttachShader(id, fragment);
    glBindAttribLocation(id, kPosition, "aPosition");
    glBindAttribLocation(id, kNormal, "aNormal");
    glBindAttribLocation(id, kTexCoord, "aTexCoord");
    glBindAttribLocation(id, kColor, "aColor");
    glBindAttribLocation(id, kPosition2, "aPosition2");
    glBindAttribLocation(id, kNormal2, "aNormal2");
    glLinkProgram(id);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteProgram(id);
        return p;
    }
    p.id = id;
    p.uWorld = glGetUniformLocation(id, "uWorld");
    p.uViewProjection = glGetUniformLocation(id, "uViewProjection");
    p.uNormalMatrix = glGetUniformLocation(id, "uNormalMatrix");
    p.uTexture = glGetUniformLocation(id, "uTexture");
    p.uTextured = glGetUniformLocation(id, "uTextured");
    p.uLit = glGetUniformLocation(id, "uLit");
    p.uAlphaTest = glGetUniformLocation(id, "uAlphaTest");
    p.uAlphaOut = glGetUniformLocation(id, "uAlphaOut");
    p.uStageColor = glGetUniformLocation(id, "uStageColor");
    p.uVertexMix = glGetUniformLocation(id, "uVertexMix");
    p.uLight = glGetUniformLocation(id, "uLight");
    p.uAmbient = glGetUniformLocation(id, "uAmbient");
    p.uLerp = glGetUniformLocation(id, "uLerp");
    p.uEye = glGetUniformLocation(id, "uEye");
    p.uTcS = glGetUniformLocation(id, "uTcS");
    p.uTcT = glGetUniformLocation(id, "uTcT");
    p.uTurbPhase = glGetUniformLocation(id, "uTurbPhase");
    p.uTurbMix = glGetUniformLocation(id, "uTurbMix");
    p.uDeformWave = glGetUniformLocation(id, "uDeformWave");
    p.uDeformSpread = glGetUniformLocation(id, "uDeformSpread");
    p.uDeformVector = glGetUniformLocation(id, "uDeformVector");
    return p;
}

Program& ProgramFor(Target& t, unsigned key) {
    auto found = t.programs.find(key);
    if (found == t.programs.end()) found = t.programs.emplace(key, BuildProgram(key)).first;
    return found->second;
}

enum class Sampling { Nearest, Mipmapped, Linear };

GLuint Upload(const uint8_t* rgba, int width, int height, Sampling sampling, bool clamp) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (sampling == Sampling::Mipmapped) {
        // Made here rather than by glGenerateMipmap: a software driver pays
        // tens of milliseconds for its first one in a process, more than a
        // small picture costs to draw.
        std::vector<uint8_t> level, next;
        const uint8_t* from = rgba;
        int w = width, h = height, nw = 0, nh = 0;
        for (GLint k = 1; HalveImage(from, w, h, &next, &nw, &nh); ++k) {
            glTexImage2D(GL_TEXTURE_2D, k, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
            level.swap(next);
            from = level.data();
            w = nw, h = nh;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else if (sampling == Sampling::Linear) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return texture;
}

void PutARGB(uint8_t* out, uint32_t argb) {
    out[0] = static_cast<uint8_t>(argb >> 16);
    out[1] = static_cast<uint8_t>(argb >> 8);
    out[2] = static_cast<uint8_t>(argb);
    out[3] = static_cast<uint8_t>(argb >> 24);
}

// The checker a missing image draws, made at its first need.
GLuint Checker(Target& t) {
    if (t.checker) return t.checker;
    if (g_missingGrey) {
        const uint8_t grey[kRGBA] = {0xA0, 0xA0, 0xA0, 0xFF};
        t.checker = Upload(grey, 1, 1, Sampling::Nearest, false);
        return t.checker;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(kCheckerSide) * kCheckerSide * kRGBA);
    for (int y = 0; y < kCheckerSide; ++y) {
        for (int x = 0; x < kCheckerSide; ++x) {
            const bool light = ((x / kCheckerCell) + (y / kCheckerCell)) % 2 == 0;
            PutARGB(&pixels[(static_cast<size_t>(y) * kCheckerSide + x) * kRGBA], light ? kCheckerLight : kCheckerDark);
        }
    }
    // Mipmapped, since a checker sampled from afar without them shows as
    // speckle of one of its two colours.
    t.checker = Upload(pixels.data(), kCheckerSide, kCheckerSide, Sampling::Mipmapped, false);
    return t.checker;
}

// Plain white, made at its first need.
GLuint White(Target& t) {
    if (t.white) return t.white;
    uint8_t white[kRGBA] = {0xFF, 0xFF, 0xFF, 0xFF};
    t.white = Upload(white, 1, 1, Sampling::Nearest, false);
    return t.white;
}

// The texture of an image of a stage, decoded and uploaded on its first draw.
GLuint TextureFor(Target& t, const std::string& path, bool clamp, bool mipmaps) {
    if (path.empty()) return Checker(t);
    const std::string key = path + (clamp ? "\n1" : "\n0") + (mipmaps ? "1" : "0");
    auto found = t.textures.find(key);
    if (found == t.textures.end()) {
        GLuint texture = 0;
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (DecodeImage(path, &rgba, &width, &height) && width <= t.maxTextureSide && height <= t.maxTextureSide)
            texture = Upload(rgba.data(), width, height, mipmaps ? Sampling::Mipmapped : Sampling::Linear, clamp);
        found = t.textures.emplace(key, texture).first;
    }
    return found->second ? found->second : Checker(t);
}

// Inverse transpose of the world's 3x3 part (row vectors), so that normals
// stay at right angles to scaled surfaces.
void NormalMatrix(const D3DXMATRIX& w, float out[9]) {
    const float a = w._11, b = w._12, c = w._13, d = w._21, e = w._22, f = w._23, g = w._31, h = w._32, i = w._33;
    const float cofactor[9] = {e * i - f * h,    -(d * i - f * g), d * h - e * g,    -(b * i - c * h), a * i - c * g,
                               -(a * h - b * g), b * f - c * e,    -(a * f - c * d), a * e - b * d};
    const float det = a * cofactor[0] + b * cofactor[1] + c * cofactor[2];
    if (std::fabs(det) < 1e-20f) {
        const float plain[9] = {a, b, c, d, e, f, g, h, i};
        std::memcpy(out, plain, sizeof plain);
        return;
    }
    // (M^-1)^T = cofactor matrix / det, laid out row by row.
    for (int k = 0; k < 9; ++k) out[k] = cofactor[k] / det;
}

// What a stage asks of the program besides its texture.
struct StageLook {
    bool lit = false;
    AlphaTest alphaTest = AlphaTest::None;
    int alphaOut = 0;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float vertexMix[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Makes the variant current with the camera's and the draw's values
// (`normal` the world's normal matrix), uploading only what it does not hold.
void UseProgram(Target& t, Program& p, const Camera& camera, const D3DXMATRIX& world, const float normal[9],
                float lerp) {
    glUseProgram(p.id);
    if (p.camera != camera.serial) {
        p.camera = camera.serial;
        glUniformMatrix4fv(p.uViewProjection, 1, GL_FALSE, &camera.viewProjection.m[0][0]);
        glUniform3fv(p.uLight, 1, camera.light);
        glUniform3fv(p.uEye, 1, camera.eye);
        glUniform1f(p.uAmbient, kAmbient);
        glUniform1i(p.uTexture, 0);
    }
    if (p.draw != t.draws) {
        p.draw = t.draws;
        // D3DX rows uploaded as GL columns: GL's M * v is then the row vector v * M.
        glUniformMatrix4fv(p.uWorld, 1, GL_FALSE, &world.m[0][0]);
        glUniformMatrix3fv(p.uNormalMatrix, 1, GL_FALSE, normal);
        glUniform1f(p.uLerp, lerp);
    }
}

// The shader's deforms, in the drawing axes.
void DeformUniforms(const Program& p, const DeformMap& deforms) {
    if (deforms.count == 0 || p.uDeformWave < 0) return;
    float wave[kMaxDeforms][4], spread[kMaxDeforms][4], vector[kMaxDeforms][3];
    for (int k = 0; k < deforms.count; ++k) {
        const DeformMap::One& d = deforms.deforms[k];
        wave[k][0] = static_cast<float>(d.form);
        wave[k][1] = d.base;
        wave[k][2] = d.amplitude;
        wave[k][3] = d.phase;
        spread[k][0] = d.spreadXyz;
        spread[k][1] = d.spreadS;
        spread[k][2] = static_cast<float>(d.along);
        spread[k][3] = 0.0f;
        vector[k][0] = d.vector[0], vector[k][1] = d.vector[2], vector[k][2] = d.vector[1];
    }
    glUniform4fv(p.uDeformWave, deforms.count, &wave[0][0]);
    glUniform4fv(p.uDeformSpread, deforms.count, &spread[0][0]);
    glUniform3fv(p.uDeformVector, deforms.count, &vector[0][0]);
}

// What one stage takes: its texture, colour and texture coordinates.
void StageUniforms(const Program& p, GLuint texture, const StageLook& look, const TexCoordMap& map) {
    glUniform1i(p.uLit, look.lit ? 1 : 0);
    glUniform1i(p.uTextured, texture ? 1 : 0);
    glUniform1i(p.uAlphaTest, static_cast<int>(look.alphaTest));
    glUniform1i(p.uAlphaOut, look.alphaOut);
    glUniform4fv(p.uStageColor, 1, look.color);
    glUniform4fv(p.uVertexMix, 1, look.vertexMix);
    if (p.uTcS >= 0) {
        glUniform3fv(p.uTcS, 1, map.s);
        glUniform3fv(p.uTcT, 1, map.t);
    }
    if (map.turbs > 0) {
        glUniform1fv(p.uTurbPhase, map.turbs, map.turbPhase);
        glUniform4fv(p.uTurbMix, map.turbs, &map.turbMix[0][0]);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
}

GLenum GLFactor(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::Zero:
            return GL_ZERO;
        case BlendFactor::One:
            return GL_ONE;
        case BlendFactor::SrcColor:
            return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::DstColor:
            return GL_DST_COLOR;
        case BlendFactor::OneMinusDstColor:
            return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::SrcAlpha:
            return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::DstAlpha:
            return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case BlendFactor::SrcAlphaSaturate:
            return GL_SRC_ALPHA_SATURATE;
    }
    return GL_ONE;
}

bool UsesSourceAlpha(BlendFactor f) {
    return f == BlendFactor::SrcAlpha || f == BlendFactor::OneMinusSrcAlpha || f == BlendFactor::SrcAlphaSaturate;
}

// How much of the pixel a stage covers, for the alpha channel (see the
// fragment shader's uAlphaOut).
int AlphaOut(const Stage& stage) {
    if (!stage.blended) return 0;
    if (UsesSourceAlpha(stage.source) || UsesSourceAlpha(stage.destination)) return 1;
    const bool filter = stage.source == BlendFactor::DstColor || stage.source == BlendFactor::Zero;
    return filter ? 3 : 2;
}

// The fixed-function state of one stage of a shader: culling, blending and
// depth. The alpha channel always gathers coverage (one, one minus source
// alpha), whatever the colour's factors.
void ApplyStageState(const ShaderScript& script, const Stage& stage) {
    if (script.cull == Cull::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(script.cull == Cull::Back ? GL_BACK : GL_FRONT);
    }
    if (stage.blended) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GLFactor(stage.source), GLFactor(stage.destination), GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glDepthMask(stage.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(stage.depthEqual ? GL_EQUAL : GL_LEQUAL);
}

// The state lines and clears expect.
void ResetState() {
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
}

void DrawLinesHook(const vekKernelLineVertex* vertices, size_t count, const D3DXMATRIX* world, void*) {
    if (!g_target || !vertices || count < 2 || !MakeCurrent(*g_target)) return;
    count -= count % 2;
    std::vector<float> positions(count * 3), colors(count * 4);
    for (size_t i = 0; i < count; ++i) {
        positions[i * 3 + 0] = vertices[i].x;
        positions[i * 3 + 1] = vertices[i].y;
        positions[i * 3 + 2] = vertices[i].z;
        ColorFromARGB(static_cast<uint32_t>(vertices[i].argb), &colors[i * 4]);
    }
    D3DXMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    ResetState();
    Target& t = *g_target;
    Program& program = ProgramFor(t, kVertexColorBit);
    if (!program.id) return;
    float normal[9];
    NormalMatrix(world ? *world : identity, normal);
    ++t.draws;
    UseProgram(t, program, Cam(), world ? *world : identity, normal, 0.0f);
    StageUniforms(program, 0, StageLook{}, TexCoordMap{});
    glEnableVertexAttribArray(kPosition);
    glEnableVertexAttribArray(kColor);
    glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, 0, positions.data());
    glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, 0, colors.data());
    glVertexAttrib3f(kNormal, 0.0f, 0.0f, 0.0f);
    glVertexAttrib3f(kNormal2, 0.0f, 0.0f, 0.0f);
    glVertexAttrib3f(kPosition2, 0.0f, 0.0f, 0.0f);
    glVertexAttrib2f(kTexCoord, 0.0f, 0.0f);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(count));
    glDisableVertexAttribArray(kPosition);
    glDisableVertexAttribArray(kColor);
}

vekKernelDrawHooks g_hooks = {DrawLinesHook, nullptr};

void Release(Target* t) {
    if ((t->hostContext || t->context != EGL_NO_CONTEXT) && MakeCurrent(*t)) {
        t->waiting.clear();  // their buffer objects go while the context is current
        for (const auto& entry : t->textures) {
            if (entry.second) glDeleteTextures(1, &entry.second);
        }
        if (t->checker) glDeleteTextures(1, &t->checker);
        if (t->white) glDeleteTextures(1, &t->white);
        for (const auto& entry : t->programs)
            if (entry.second.id) glDeleteProgram(entry.second.id);
        if (t->framebuffer) glDeleteFramebuffers(1, &t->framebuffer);
        if (t->colorBuffer) glDeleteRenderbuffers(1, &t->colorBuffer);
        if (t->depthBuffer) glDeleteRenderbuffers(1, &t->depthBuffer);
        if (t->resolveFramebuffer) glDeleteFramebuffers(1, &t->resolveFramebuffer);
        if (t->resolveColor) glDeleteRenderbuffers(1, &t->resolveColor);
    }
    if (t->display != EGL_NO_DISPLAY) {
        eglMakeCurrent(t->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (t->context != EGL_NO_CONTEXT) eglDestroyContext(t->display, t->context);
        if (t->pbuffer != EGL_NO_SURFACE) eglDestroySurface(t->display, t->pbuffer);
    }
    delete t;
}

bool OpenContext(Target& t) {
    t.display = Display();
    if (t.display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return false;
    const char* extensions = eglQueryString(t.display, EGL_EXTENSIONS);
    const bool surfaceless = HasWord(extensions, "EGL_KHR_surfaceless_context");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(t.display, configAttributes, &config, 1, &configs) || configs < 1) {
        if (!HasWord(extensions, "EGL_KHR_no_config_context") || !surfaceless) return false;
        config = EGL_NO_CONFIG_KHR;
    }
    t.context = eglCreateContext(t.display, config, EGL_NO_CONTEXT, nullptr);
    if (t.context == EGL_NO_CONTEXT) return false;
    if (!surfaceless) {
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        t.pbuffer = eglCreatePbufferSurface(t.display, config, pbufferAttributes);
        if (t.pbuffer == EGL_NO_SURFACE) return false;
    }
    return MakeCurrent(t);
}

bool Open(Target& t, int width, int height, int samples) {
    if (!t.hostContext && !OpenContext(t)) return false;
    // Framebuffer objects and GLSL 1.20 need OpenGL 3.0 at least.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || std::atoi(version) < 3) return false;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &t.maxTextureSide);
    GLint maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    if (width > maxRenderbuffer || height > maxRenderbuffer) return false;

    t.width = width;
    t.height = height;
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (g_sampleLimit > 0) maxSamples = std::min(maxSamples, static_cast<GLint>(g_sampleLimit));
    // A software rasteriser multisamples at a cost of tens of milliseconds
    // even for a small picture, more than drawing it larger and averaging.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer &&
        (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") || std::strstr(renderer, "swrast")))
        maxSamples = 1;
    t.samples = std::max(1, std::min(samples, static_cast<int>(maxSamples)));
    if (samples > 1 && t.samples < 2) {
        // No multisampling here: draw larger and average on reading instead.
        t.scale = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(samples))));
        while (t.scale > 1 && (width * t.scale > maxRenderbuffer || height * t.scale > maxRenderbuffer)) --t.scale;
    }
    const int fw = width * t.scale, fh = height * t.scale;
    auto storage = [&](GLenum format) {
        if (t.samples > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, format, fw, fh);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, format, fw, fh);
    };
    glGenRenderbuffers(1, &t.colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, t.colorBuffer);
    storage(GL_RGBA8);
    glGenRenderbuffers(1, &t.depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depthBuffer);
    storage(GL_DEPTH_COMPONENT24);
    if (t.samples > 1) {
        glGenRenderbuffers(1, &t.resolveColor);
        glBindRenderbuffer(GL_RENDERBUFFER, t.resolveColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glGenFramebuffers(1, &t.resolveFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, t.resolveFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.resolveColor);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    }
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    // The plainest variant: were it to fail, no target. The others are made
    // at their first need, since a software driver takes milliseconds to
    // compile each and a small picture needs one or two.
    if (!ProgramFor(t, 0).id) return false;

    glViewport(0, 0, fw, fh);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The exchange of axes mirrors the winding: the file's front faces wind
    // clockwise in the drawing axes.
    glFrontFace(GL_CW);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return glGetError() == GL_NO_ERROR;
}

StageLook LookOf(const Stage& stage, float time) {
    StageLook look;
    look.alphaTest = stage.alphaTest;
    look.alphaOut = AlphaOut(stage);
    bool vertexRgb = false;
    switch (stage.rgbGen) {
        case RgbGen::Identity:
            break;
        case RgbGen::Lit:
            look.lit = true;
            vertexRgb = true;  // the mesh colour tints what the light shows
            break;
        case RgbGen::Vertex:
            vertexRgb = true;
            break;
        case RgbGen::Const:
            for (int k = 0; k < 3; ++k) look.color[k] = stage.rgbConst[k];
            break;
        case RgbGen::Wave: {
            const float v = std::clamp(WaveValue(stage.rgbWave, time), 0.0f, 1.0f);
            look.color[0] = look.color[1] = look.color[2] = v;
            break;
        }
    }
    for (int k = 0; k < 3; ++k) look.vertexMix[k] = vertexRgb ? 1.0f : 0.0f;
    look.vertexMix[3] = 0.0f;
    switch (stage.alphaGen) {
        case AlphaGen::Identity:
            break;
        case AlphaGen::Vertex:
            look.vertexMix[3] = 1.0f;
            break;
        case AlphaGen::Const:
            look.color[3] = stage.alphaConst;
            break;
        case AlphaGen::Wave:
            look.color[3] = std::clamp(WaveValue(stage.alphaWave, time), 0.0f, 1.0f);
            break;
    }
    return look;
}

// The texture of each stage of the shader at `time`, into `out`.
void StageTextures(Target& t, Shader& shader, float time, std::vector<GLuint>* out) {
    const ShaderScript& script = *shader.script;
    if (shader.textureGeneration != t.generation) {
        shader.textureGeneration = t.generation;
        shader.stageTextures.assign(script.stages.size(), {});
        for (size_t i = 0; i < script.stages.size(); ++i)
            shader.stageTextures[i].assign(std::max<size_t>(shader.stageImages[i].size(), 1), 0);
    }
    out->clear();
    for (size_t i = 0; i < script.stages.size(); ++i) {
        const Stage& stage = script.stages[i];
        if (stage.white) {
            out->push_back(White(t));
            continue;
        }
        const std::vector<std::string>& paths = shader.stageImages[i];
        const size_t image = std::min(StageImageIndex(stage, time), shader.stageTextures[i].size() - 1);
        unsigned& texture = shader.stageTextures[i][image];
        if (!texture)
            texture =
                TextureFor(t, image < paths.size() ? paths[image] : std::string(), stage.clamp, !script.noMipmaps);
        out->push_back(texture);
    }
}

// Every stage of the script over the same triangles, in order, each stage's
// colour and texture coordinates computed in the shaders.
void DrawStages(Target& t, const ShaderScript& script, const GLuint* textures, const Camera& camera,
                const D3DXMATRIX& world, float time, const VertexSource& in) {
    const auto offset = [](size_t bytes) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(bytes)); };
    for (GLuint a : {kPosition, kNormal, kPosition2, kNormal2, kTexCoord, kColor}) glEnableVertexAttribArray(a);
    glBindBuffer(GL_ARRAY_BUFFER, in.positions);
    glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, 0, offset(in.offsetA));
    glVertexAttribPointer(kPosition2, 3, GL_FLOAT, GL_FALSE, 0, offset(in.offsetB));
    glBindBuffer(GL_ARRAY_BUFFER, in.normals);
    glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, 0, offset(in.offsetA));
    glVertexAttribPointer(kNormal2, 3, GL_FLOAT, GL_FALSE, 0, offset(in.offsetB));
    glBindBuffer(GL_ARRAY_BUFFER, in.texCoords);
    glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, in.colors);
    glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, in.indices);
    float normal[9];
    NormalMatrix(world, normal);
    ++t.draws;
    const DeformMap deforms = ShaderDeformMap(script, time);
    for (size_t i = 0; i < script.stages.size(); ++i) {
        const Stage& stage = script.stages[i];
        const TexCoordMap map = StageTexCoordMap(stage, time);
        StageLook look = LookOf(stage, time);
        const bool vertexColors = look.vertexMix[0] != 0.0f || look.vertexMix[1] != 0.0f || look.vertexMix[2] != 0.0f ||
                                  look.vertexMix[3] != 0.0f;
        if (vertexColors && in.oneColor) {
            // One colour for the whole surface: the stage's colour takes it.
            for (int k = 0; k < 4; ++k) look.color[k] *= 1.0f - look.vertexMix[k] + in.color[k] * look.vertexMix[k];
        }
        Program& program = ProgramFor(t, ProgramKey(stage, map, vertexColors && !in.oneColor, deforms.count));
        if (!program.id) continue;
        UseProgram(t, program, camera, world, normal, in.lerp);
        ApplyStageState(script, stage);
        StageUniforms(program, textures[i], look, map);
        DeformUniforms(program, deforms);
        glDrawElements(GL_TRIANGLES, in.count, GL_UNSIGNED_INT, nullptr);
    }
    if (!script.stages.empty()) t.drawnTriangles += static_cast<unsigned long>(in.count) / 3;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (GLuint a : {kPosition, kNormal, kPosition2, kNormal2, kTexCoord, kColor}) glDisableVertexAttribArray(a);
    ResetState();
}

// The surfaces that wait for the opaque ones, in rising sort order (in the
// order drawn where sorts are equal).
void DrawWaiting(Target& t) {
    std::stable_sort(t.waiting.begin(), t.waiting.end(),
                     [](const Waiting& a, const Waiting& b) { return a.script->sort < b.script->sort; });
    for (const Waiting& w : t.waiting) DrawStages(t, *w.script, w.textures.data(), w.camera, w.world, w.time, w.source);
    t.waiting.clear();
}

}  // namespace

bool HaveTarget() {
    return g_target != nullptr;
}

bool DrawSurfaceGL(Shader& shader, Surface& surface, const D3DXMATRIX& world, const FrameChoice* frames) {
    Target* t = g_target;
    if (!t || !MakeCurrent(*t) || surface.vertexCount == 0) return true;
    const unsigned long count = surface.indexCount - surface.indexCount % 3;
    if (count == 0) return true;
    ResolveShader(shader);
    if (!shader.script || shader.script->nodraw) return true;
    if (!PrepareSurfaceBuffers(surface, t->generation)) return false;
    const SurfaceBuffers& b = *surface.buffers;
    const bool waits = shader.script->sort > kSortOpaque;
    VertexSource in;
    in.texCoords = b.texCoords;
    in.colors = b.colors;
    in.indices = b.indices;
    in.count = static_cast<GLsizei>(count);
    in.oneColor = b.oneColor;
    for (int k = 0; k < 4; ++k) in.color[k] = b.color[k];
    std::shared_ptr<SurfaceBuffers> streams;
    if (frames) {
        const FramePair pair = frames->geometry ? FramePair{b.geometryFrame, b.geometryFrame, 0.0f} : frames->pair;
        in.positions = b.positions;
        in.normals = b.normals;
        in.offsetA = pair.a * b.frameBytes;
        in.offsetB = pair.b * b.frameBytes;
        in.lerp = pair.f;
    } else {
        // A waiting draw keeps streams of its own: the surface's are filled
        // again by its next draw.
        if (waits) {
            streams = std::make_shared<SurfaceBuffers>();
            streams->generation = t->generation;
        }
        SurfaceBuffers& target = waits ? *streams : *surface.buffers;
        if (!FillStreamBuffers(target, surface)) return false;
        in.positions = target.streamPositions;
        in.normals = target.streamNormals;
    }
    const float time = ShaderTime();
    if (waits) {
        Waiting w{shader.script, {}, surface.buffers, std::move(streams), in, world, Cam(), time};
        StageTextures(*t, shader, time, &w.textures);
        t->waiting.push_back(std::move(w));
        return true;
    }
    StageTextures(*t, shader, time, &t->stageTextures);
    DrawStages(*t, *shader.script, t->stageTextures.data(), Cam(), world, time, in);
    return true;
}

void ReleaseSurfaceGL(Surface& surface) {
    surface.buffers.reset();
}

void DeleteBuffersGL(unsigned long generation, const unsigned* names, int count) {
    Target* t = g_target;
    if (!t || t->generation != generation || !MakeCurrent(*t)) return;
    glDeleteBuffers(count, names);
}

}  // namespace zysh

using namespace zysh;

long zysh_CreateTarget(int width, int height, int samples) {
    return CreateTargetGL(width, height, samples, false);
}

long zysh::CreateTargetGL(int width, int height, int samples, bool hostContext) {
    if (width < 1 || height < 1 || width > kZyshMaxTargetSide || height > kZyshMaxTargetSide) return E_FAIL;
    if (samples < 1 || samples > kZyshMaxSamples) return E_FAIL;
    zysh_DestroyTarget();
    Target* t = new Target;
    t->hostContext = hostContext;
    if (!Open(*t, width, height, samples)) {
        Release(t);
        return E_FAIL;
    }
    PinDriverModules();
    t->generation = ++g_lastGeneration;
    g_target = t;
    vekKernel_SetDrawHooks(&g_hooks);
    return S_OK;
}

void zysh_DestroyTarget(void) {
    if (!g_target) return;
    vekKernel_SetDrawHooks(nullptr);
    Release(g_target);
    g_target = nullptr;
}

int zysh_HasTarget(void) {
    return g_target ? 1 : 0;
}

void zysh_Clear(uint32_t argb) {
    if (!g_target || !MakeCurrent(*g_target)) return;
    float c[4];
    ColorFromARGB(argb, c);
    // The colour is kept multiplied by its alpha, as blending makes it.
    glClearColor(c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]);
    glClearDepth(1.0);
    ResetState();
    glBindFramebuffer(GL_FRAMEBUFFER, g_target->framebuffer);  // a window's host may have bound its own
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g_target->waiting.clear();
    g_target->drawnTriangles = 0;
}

unsigned long zysh_DrawnTriangles(void) {
    return g_target ? g_target->drawnTriangles : 0;
}

void zysh_SetSampleLimit(int limit) {
    g_sampleLimit = std::max(limit, 0);
}

void zysh_SetMissingImageGrey(bool grey) {
    g_missingGrey = grey;
}

int zysh_GetTargetSampling(int* scale) {
    if (scale) *scale = g_target ? g_target->scale : 0;
    return g_target ? g_target->samples : 0;
}

bool zysh_ReadPixels(std::vector<uint8_t>* rgba, int* width, int* height) {
    if (!g_target || !rgba || !MakeCurrent(*g_target)) return false;
    Target& t = *g_target;
    DrawWaiting(t);
    const size_t row = static_cast<size_t>(t.width) * kRGBA;
    const int fw = t.width * t.scale, fh = t.height * t.scale;
    std::vector<uint8_t> bottomUp(static_cast<size_t>(fw) * static_cast<size_t>(fh) * kRGBA);
    if (t.samples > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.resolveFramebuffer);
        glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.resolveFramebuffer);
    }
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    if (t.scale > 1) {
        // Each picture pixel is the mean of its scale x scale block.
        std::vector<uint8_t> small(row * static_cast<size_t>(t.height));
        const unsigned count = static_cast<unsigned>(t.scale * t.scale);
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                for (int k = 0; k < kRGBA; ++k) {
                    unsigned sum = 0;
                    for (int dy = 0; dy < t.scale; ++dy)
                        for (int dx = 0; dx < t.scale; ++dx)
                            sum +=
                                bottomUp[((static_cast<size_t>(y) * t.scale + dy) * fw + x * t.scale + dx) * kRGBA + k];
                    small[(static_cast<size_t>(y) * t.width + x) * kRGBA + k] =
                        static_cast<uint8_t>((sum + count / 2) / count);
                }
        bottomUp.swap(small);
    }
    // Colours were gathered multiplied by coverage; pictures want them straight.
    for (size_t i = 0; i < bottomUp.size(); i += kRGBA) {
        const unsigned alpha = bottomUp[i + 3];
        if (alpha == 255) continue;
        for (int k = 0; k < 3; ++k) {
            const unsigned value = alpha ? (bottomUp[i + k] * 255u + alpha / 2) / alpha : 0u;
            bottomUp[i + k] = static_cast<uint8_t>(std::min(value, 255u));
        }
    }
    rgba->resize(bottomUp.size());
    for (int y = 0; y < t.height; ++y) {
        std::memcpy(rgba->data() + static_cast<size_t>(y) * row,
                    bottomUp.data() + static_cast<size_t>(t.height - 1 - y) * row, row);
    }
    if (width) *width = t.width;
    if (height) *height = t.height;
    return true;
}

bool zysh::PictureFramebufferGL(unsigned* framebuffer, int* width, int* height) {
    if (!g_target || !MakeCurrent(*g_target)) return false;
    Target& t = *g_target;
    DrawWaiting(t);
    *width = t.width * t.scale;
    *height = t.height * t.scale;
    *framebuffer = t.framebuffer;
    if (t.samples > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.resolveFramebuffer);
        glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        *framebuffer = t.resolveFramebuffer;
    }
    return true;
}

bool zysh_SavePNG(const char* path) {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!path || !zysh_ReadPixels(&rgba, &width, &height)) return false;
    return WritePNG(path, rgba.data(), width, height);
}

#else  // no OpenGL: record and compute only

namespace zysh {
bool HaveTarget() {
    return false;
}
bool DrawSurfaceGL(Shader&, Surface&, const D3DXMATRIX&, const FrameChoice*) {
    return true;
}
void ReleaseSurfaceGL(Surface& surface) {
    surface.buffers.reset();
}
void DeleteBuffersGL(unsigned long, const unsigned*, int) {}
}  // namespace zysh

long zysh_CreateTarget(int, int, int) {
    return E_FAIL;
}
long zysh::CreateTargetGL(int, int, int, bool) {
    return E_FAIL;
}
bool zysh::PictureFramebufferGL(unsigned*, int*, int*) {
    return false;
}
unsigned long zysh_DrawnTriangles(void) {
    return 0;
}
void zysh_SetSampleLimit(int) {}
void zysh_SetMissingImageGrey(bool) {}
int zysh_GetTargetSampling(int* scale) {
    if (scale) *scale = 0;
    return 0;
}
void zysh_DestroyTarget(void) {}
int zysh_HasTarget(void) {
    return 0;
}
void zysh_Clear(uint32_t) {}
bool zysh_ReadPixels(std::vector<uint8_t>*, int*, int*) {
    return false;
}
bool zysh_SavePNG(const char*) {
    return false;
}

#endif
