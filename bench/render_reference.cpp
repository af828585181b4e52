// The least a program must do for a small picture of a textured model, as a
// floor for `zymodel render`'s whole-process time: open a surfaceless EGL
// context, draw 800 textured triangles (one 64 x 64 texture, no mipmaps)
// into a 64 x 64 framebuffer object, read it and write it as a PNG file.
//
//   render_reference OUT.png
//
// Exit status 0 when the picture was written, 1 otherwise.
#include <EGL/egl.h>
#include <EGL/eglext.h>
// glext.h declares the prototypes of functions past the base GL version only when this is defined
// before it is included, and the shader, buffer and framebuffer calls below need them.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Side of both the texture and the framebuffer. The texel ramps count on 64: the largest row or
// column gives 63 * 4 = 252, which still fits a byte.
constexpr int kSide = 64;
constexpr int kTriangles = 800;

// Positions arrive in clip space already, so there is no matrix to set.
const char* const kVertex = R"(#version 120
attribute vec3 aPosition;
attribute vec2 aTexCoord;
varying vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    gl_Position = vec4(aPosition, 1.0);
})";
const char* const kFragment = R"(#version 120
uniform sampler2D uTexture;
varying vec2 vTexCoord;
void main() {
    gl_FragColor = texture2D(uTexture, vTexCoord);
})";

// Returns 0 when the source does not compile, which Draw takes as failure.
GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE ? shader : 0;
}

// Runs once from start to end. The setup steps return false as soon as one fails, while GL errors
// are collected and read once after the pixels are back.
bool Draw(const char* path) {
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return false;
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // The API must be bound before the context is made, since EGL starts out with OpenGL ES as the
    // current one.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
        return false;
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return false;

    // A context without a surface has no default framebuffer to draw to, so these renderbuffers
    // take its place.
    GLuint color = 0, depth = 0, framebuffer = 0;
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kSide, kSide);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertex), fragment = Compile(GL_FRAGMENT_SHADER, kFragment);
    if (!vertex || !fragment) return false;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Locations take effect at the next link, so they are bound before it; they match the indices
    // 0 and 1 given to glVertexAttribPointer.
    glBindAttribLocation(program, 0, "aPosition");
    glBindAttribLocation(program, 1, "aTexCoord");
    glLinkProgram(program);
    glUseProgram(program);

    std::vector<unsigned char> texels(kSide * kSide * 4);
    for (int i = 0; i < kSide * kSide; ++i) {
        // Wraps at 256: texel 37 gives 259, stored as 3.
        texels[i * 4 + 0] = static_cast<unsigned char>(i * 7);
        texels[i * 4 + 1] = static_cast<unsigned char>(i / kSide * 4);
        texels[i * 4 + 2] = static_cast<unsigned char>(i % kSide * 4);
        texels[i * 4 + 3] = 255;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Bound to unit 0, the active one by default, which is also the initial value of uTexture;
    // hence no glUniform call.
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The default minifying filter reads mipmaps. With level 0 alone the texture would be
    // incomplete and would not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // A fan of small triangles around the middle, as a model's would be.
    std::vector<float> positions, coords;
    for (int i = 0; i < kTriangles; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / kTriangles;
        const float b = 6.2831853f * static_cast<float>(i + 1) / kTriangles;
        // The radius runs from 0.4 to 0.4 + 0.4 * 6 / 7 = 0.74, inside the clip range of -1 to 1,
        // so no triangle is cut off. Each is a sliver, under a fifth of a pixel wide at its outer
        // edge.
        const float r = 0.4f + 0.4f * static_cast<float>(i % 7) / 7.0f;
        const float corners[3][2] = {{0, 0}, {r * std::cos(a), r * std::sin(a)}, {r * std::cos(b), r * std::sin(b)}};
        for (const auto& c : corners) {
            positions.insert(positions.end(), {c[0], c[1], 0.5f});
            // Maps -1..1 to 0..1, so the shared centre samples the middle of the texture at 0.5,
            // 0.5.
            coords.insert(coords.end(), {c[0] * 0.5f + 0.5f, c[1] * 0.5f + 0.5f});
        }
    }
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data(),
                 GL_STATIC_DRAW);
    // Takes its data from the buffer bound at this moment, so it must come before the next
    // glBindBuffer.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(coords.size() * sizeof(float)), coords.data(),
                 GL_STATIC_DRAW);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);

    glViewport(0, 0, kSide, kSide);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.22f, 0.25f, 0.29f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Every vertex has z 0.5, a window depth of 0.75, which passes against the cleared 1.0.
    // Corners are not shared: 800 * 3 = 2400 vertices.
    glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
    std::vector<unsigned char> pixels(kSide * kSide * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Waits for the drawing to finish, so the process time includes it.
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL keeps an error until it is read, so this one check covers the calls since the context
    // became current, a failed link included: glUseProgram raises an error then. It needs the
    // context, so it comes before the teardown.
    const bool drawn = glGetError() == GL_NO_ERROR;

    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    if (!drawn) return false;

    png_image image{};
    // libpng refuses a structure whose version is not set; the other fields must start as zero.
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    // Rows bottom first, as GL reads them: a negative stride flips them.
    const bool written =
        png_image_write_to_file(&image, path, 0, pixels.data() + (kSide - 1) * kSide * 4, -kSide * 4, nullptr) != 0;
    png_image_free(&image);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_reference OUT.png\n");
        return 1;
    }
    return Draw(argv[1]) ? 0 : 1;
}
