// The OpenGL back end: a headless render target through EGL, the camera, the
// surfaces' triangles, the kernel's line overlays and reading the picture.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "zyKernel.h"
#include "zysh_internal.h"

#if ZYSH_HAVE_GL
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace zysh {
namespace {

struct Camera {
    D3DXMATRIX view{}, projection{};
    D3DXMATRIX viewProjection{};           // view * projection * depth fix, for GL's -1 .. 1 depth
    float light[3] = {0.0f, 0.0f, -1.0f};  // towards the light, drawing axes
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
const char* const kVertexShader = R"(#version 120
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec3 aPosition2;
attribute vec3 aNormal2;
attribute vec2 aTexCoord;
attribute vec4 aColor;
uniform mat4 uWorld;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
uniform float uLerp;
varying vec3 vNormal;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() {
    vec3 position = mix(aPosition, aPosition2, uLerp);
    vec3 normal = mix(aNormal, aNormal2, uLerp);
    float length = length(normal);
    if (length > 1e-12) normal /= length;
    gl_Position = uViewProjection * (uWorld * vec4(position, 1.0));
    vNormal = uNormalMatrix * normal;
    vTexCoord = aTexCoord;
    vColor = aColor;
}
)";

const char* const kFragmentShader = R"(#version 120
uniform sampler2D uTexture;
uniform int uTextured;
uniform int uLit;
uniform int uAlphaTest;
uniform vec3 uLight;
uniform float uAmbient;
varying vec3 vNormal;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() {
    vec4 color = vColor;
    if (uTextured != 0) color *= texture2D(uTexture, vTexCoord);
    if (uAlphaTest == 1 && color.a <= 0.0) discard;
    if (uAlphaTest == 2 && color.a >= 0.5) discard;
    if (uAlphaTest == 3 && color.a < 0.5) discard;
    if (uLit != 0) {
        float length = length(vNormal);
        float diffuse = length > 0.0 ? max(dot(vNormal / length, uLight), 0.0) : 1.0;
        color.rgb *= uAmbient + (1.0 - uAmbient) * diffuse;
    }
    gl_FragColor = color;
}
)";

struct Target {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface pbuffer = EGL_NO_SURFACE;
    int width = 0, height = 0;
    GLuint framebuffer = 0, colorBuffer = 0, depthBuffer = 0;
    GLuint program = 0;
    GLint uWorld = -1, uViewProjection = -1, uNormalMatrix = -1, uTexture = -1, uTextured = -1, uLit = -1,
          uAlphaTest = -1, uLight = -1, uAmbient = -1, uLerp = -1;
    unsigned long generation = 0;  // tells the surfaces' buffer objects of this target from earlier ones
    GLuint checker = 0, white = 0;
    std::map<std::string, GLuint> textures;  // by image path; 0: the image would not decode
    GLint maxTextureSide = 0;
};

Target* g_target = nullptr;
unsigned long g_lastGeneration = 0;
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
    if (eglGetCurrentContext() == t.context) return true;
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

bool BuildProgram(Target& t) {
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        return false;
    }
    t.program = glCreateProgram();
    glAttachShader(t.program, vertex);
    glAttachShader(t.program, fragment);
    glBindAttribLocation(t.program, kPosition, "aPosition");
    glBindAttribLocation(t.program, kNormal, "aNormal");
    glBindAttribLocation(t.program, kTexCoord, "aTexCoord");
    glBindAttribLocation(t.program, kColor, "aColor");
    glBindAttribLocation(t.program, kPosition2, "aPosition2");
    glBindAttribLocation(t.program, kNormal2, "aNormal2");
    glLinkProgram(t.program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(t.program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) return false;
    t.uWorld = glGetUniformLocation(t.program, "uWorld");
    t.uViewProjection = glGetUniformLocation(t.program, "uViewProjection");
    t.uNormalMatrix = glGetUniformLocation(t.program, "uNormalMatrix");
    t.uTexture = glGetUniformLocation(t.program, "uTexture");
    t.uTextured = glGetUniformLocation(t.program, "uTextured");
    t.uLit = glGetUniformLocation(t.program, "uLit");
    t.uAlphaTest = glGetUniformLocation(t.program, "uAlphaTest");
    t.uLight = glGetUniformLocation(t.program, "uLight");
    t.uAmbient = glGetUniformLocation(t.program, "uAmbient");
    t.uLerp = glGetUniformLocation(t.program, "uLerp");
    return true;
}

GLuint Upload(const uint8_t* rgba, int width, int height, bool smooth) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (smooth) {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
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

void BuildFallbackTextures(Target& t) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kCheckerSide) * kCheckerSide * kRGBA);
    for (int y = 0; y < kCheckerSide; ++y) {
        for (int x = 0; x < kCheckerSide; ++x) {
            const bool light = ((x / kCheckerCell) + (y / kCheckerCell)) % 2 == 0;
            PutARGB(&pixels[(static_cast<size_t>(y) * kCheckerSide + x) * kRGBA], light ? kCheckerLight : kCheckerDark);
        }
    }
    t.checker = Upload(pixels.data(), kCheckerSide, kCheckerSide, false);
    uint8_t white[kRGBA] = {0xFF, 0xFF, 0xFF, 0xFF};
    t.white = Upload(white, 1, 1, false);
}

// The shader's texture, decoded and uploaded on its first draw.
GLuint TextureFor(Target& t, Shader& shader) {
    ResolveShader(shader);
    if (shader.imagePath.empty()) return shader.plainWhite ? t.white : t.checker;
    auto found = t.textures.find(shader.imagePath);
    if (found == t.textures.end()) {
        GLuint texture = 0;
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (DecodeImage(shader.imagePath, &rgba, &width, &height) && width <= t.maxTextureSide &&
            height <= t.maxTextureSide) {
            texture = Upload(rgba.data(), width, height, true);
        }
        found = t.textures.emplace(shader.imagePath, texture).first;
    }
    return found->second ? found->second : t.checker;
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

void UseProgram(Target& t, const D3DXMATRIX& world, bool lit, GLuint texture, AlphaTest alpha) {
    glUseProgram(t.program);
    // D3DX rows uploaded as GL columns: GL's M * v is then the row vector v * M.
    glUniformMatrix4fv(t.uWorld, 1, GL_FALSE, &world.m[0][0]);
    glUniformMatrix4fv(t.uViewProjection, 1, GL_FALSE, &Cam().viewProjection.m[0][0]);
    float normal[9];
    NormalMatrix(world, normal);
    glUniformMatrix3fv(t.uNormalMatrix, 1, GL_FALSE, normal);
    glUniform3fv(t.uLight, 1, Cam().light);
    glUniform1f(t.uAmbient, kAmbient);
    glUniform1i(t.uLit, lit ? 1 : 0);
    glUniform1i(t.uTextured, texture ? 1 : 0);
    glUniform1i(t.uTexture, 0);
    glUniform1i(t.uAlphaTest, static_cast<int>(alpha));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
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
    UseProgram(*g_target, world ? *world : identity, false, 0, AlphaTest::None);
    glEnableVertexAttribArray(kPosition);
    glEnableVertexAttribArray(kColor);
    glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, 0, positions.data());
    glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, 0, colors.data());
    glVertexAttrib3f(kNormal, 0.0f, 0.0f, 0.0f);
    glVertexAttrib2f(kTexCoord, 0.0f, 0.0f);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(count));
    glDisableVertexAttribArray(kPosition);
    glDisableVertexAttribArray(kColor);
}

vekKernelDrawHooks g_hooks = {DrawLinesHook, nullptr};

void Release(Target* t) {
    if (t->context != EGL_NO_CONTEXT && MakeCurrent(*t)) {
        for (const auto& entry : t->textures) {
            if (entry.second) glDeleteTextures(1, &entry.second);
        }
        if (t->checker) glDeleteTextures(1, &t->checker);
        if (t->white) glDeleteTextures(1, &t->white);
        if (t->program) glDeleteProgram(t->program);
        if (t->framebuffer) glDeleteFramebuffers(1, &t->framebuffer);
        if (t->colorBuffer) glDeleteRenderbuffers(1, &t->colorBuffer);
        if (t->depthBuffer) glDeleteRenderbuffers(1, &t->depthBuffer);
    }
    if (t->display != EGL_NO_DISPLAY) {
        eglMakeCurrent(t->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (t->context != EGL_NO_CONTEXT) eglDestroyContext(t->display, t->context);
        if (t->pbuffer != EGL_NO_SURFACE) eglDestroySurface(t->display, t->pbuffer);
    }
    delete t;
}

bool Open(Target& t, int width, int height) {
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
    if (!MakeCurrent(t)) return false;
    // Framebuffer objects and GLSL 1.20 need OpenGL 3.0 at least.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || std::atoi(version) < 3) return false;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &t.maxTextureSide);
    GLint maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    if (width > maxRenderbuffer || height > maxRenderbuffer) return false;

    t.width = width;
    t.height = height;
    glGenRenderbuffers(1, &t.colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, t.colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenRenderbuffers(1, &t.depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    if (!BuildProgram(t)) return false;
    BuildFallbackTextures(t);

    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Models are drawn from both sides: the exchange of axes mirrors the
    // winding, and content is not always closed.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return glGetError() == GL_NO_ERROR;
}

}  // namespace

bool HaveTarget() {
    return g_target != nullptr;
}

bool DrawSurfaceGL(Shader& shader, Surface& surface, const D3DXMATRIX& world, const FramePair* frames) {
    Target* t = g_target;
    if (!t || !MakeCurrent(*t) || surface.vertexCount == 0) return true;
    const unsigned long count = surface.indexCount - surface.indexCount % 3;
    if (count == 0) return true;
    if (frames && !PrepareSurfaceBuffers(surface, t->generation)) return false;
    UseProgram(*t, world, true, TextureFor(*t, shader), shader.alphaTest);
    glEnableVertexAttribArray(kPosition);
    glEnableVertexAttribArray(kNormal);
    glEnableVertexAttribArray(kPosition2);
    glEnableVertexAttribArray(kNormal2);
    glEnableVertexAttribArray(kTexCoord);
    glEnableVertexAttribArray(kColor);
    const Surface::Buffers& b = surface.buffers;
    if (frames) {
        // Offsets of the two frames in the buffers of all frames.
        const size_t frameBytes = surface.vertexCount * 3 * sizeof(float);
        const auto offset = [frameBytes](unsigned long frame) {
            return reinterpret_cast<const void*>(static_cast<uintptr_t>(frame * frameBytes));
        };
        glUniform1f(t->uLerp, frames->f);
        glBindBuffer(GL_ARRAY_BUFFER, b.positions);
        glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, 0, offset(frames->a));
        glVertexAttribPointer(kPosition2, 3, GL_FLOAT, GL_FALSE, 0, offset(frames->b));
        glBindBuffer(GL_ARRAY_BUFFER, b.normals);
        glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, 0, offset(frames->a));
        glVertexAttribPointer(kNormal2, 3, GL_FLOAT, GL_FALSE, 0, offset(frames->b));
        glBindBuffer(GL_ARRAY_BUFFER, b.texCoords);
        glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, b.colors);
        glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indices);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        glUniform1f(t->uLerp, 0.0f);
        glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, 0, surface.positions.data());
        glVertexAttribPointer(kPosition2, 3, GL_FLOAT, GL_FALSE, 0, surface.positions.data());
        glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, 0, surface.normals.data());
        glVertexAttribPointer(kNormal2, 3, GL_FLOAT, GL_FALSE, 0, surface.normals.data());
        glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, 0, surface.texCoords.data());
        glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, 0, surface.colors.data());
        // Indices are relative to the surface's first vertex, where the streams begin.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       surface.geometry->indices.data() + surface.firstIndex);
    }
    glDisableVertexAttribArray(kPosition);
    glDisableVertexAttribArray(kNormal);
    glDisableVertexAttribArray(kPosition2);
    glDisableVertexAttribArray(kNormal2);
    glDisableVertexAttribArray(kTexCoord);
    glDisableVertexAttribArray(kColor);
    return true;
}

void ReleaseSurfaceGL(Surface& surface) {
    Target* t = g_target;
    if (!t || surface.buffers.generation != t->generation || !MakeCurrent(*t)) return;
    ReleaseSurfaceBuffers(surface, t->generation);
}

}  // namespace zysh

using namespace zysh;

long zysh_CreateTarget(int width, int height) {
    if (width < 1 || height < 1 || width > kZyshMaxTargetSide || height > kZyshMaxTargetSide) return E_FAIL;
    zysh_DestroyTarget();
    Target* t = new Target;
    if (!Open(*t, width, height)) {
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
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool zysh_ReadPixels(std::vector<uint8_t>* rgba, int* width, int* height) {
    if (!g_target || !rgba || !MakeCurrent(*g_target)) return false;
    const Target& t = *g_target;
    const size_t row = static_cast<size_t>(t.width) * kRGBA;
    std::vector<uint8_t> bottomUp(row * static_cast<size_t>(t.height));
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    rgba->resize(bottomUp.size());
    for (int y = 0; y < t.height; ++y) {
        std::memcpy(rgba->data() + static_cast<size_t>(y) * row,
                    bottomUp.data() + static_cast<size_t>(t.height - 1 - y) * row, row);
    }
    if (width) *width = t.width;
    if (height) *height = t.height;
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
bool DrawSurfaceGL(Shader&, Surface&, const D3DXMATRIX&, const FramePair*) {
    return true;
}
void ReleaseSurfaceGL(Surface&) {}
}  // namespace zysh

long zysh_CreateTarget(int, int) {
    return E_FAIL;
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
