// The surfaces' buffer objects: every frame a surface was handed (positions
// and decoded normals in the drawing axes) and its geometry's own frame, with
// texture coordinates, colours and indices, uploaded once per hand-over and
// render target so that drawing copies nothing; and the streams of blends
// the shader library makes itself, for frames it was not handed.
#include <algorithm>
#include <vector>

#include "zysh_internal.h"

#if ZYSH_HAVE_GL
#include <epoxy/gl.h>
#endif

namespace zysh {

SurfaceBuffers::~SurfaceBuffers() {
    const unsigned names[7] = {positions, normals, texCoords, colors, indices, streamPositions, streamNormals};
    DeleteBuffersGL(generation, names, 7);
}

#if ZYSH_HAVE_GL
namespace {

void Upload(GLenum target, GLuint buffer, const void* data, size_t bytes, GLenum usage) {
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, usage);
}

// Errors left by earlier calls are not ours.
void ClearErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

}  // namespace

bool PrepareSurfaceBuffers(Surface& s, unsigned long generation) {
    if (s.buffers && s.buffers->generation == generation && s.buffers->version == s.framesVersion) return true;
    // Those of an earlier target went with its context; draws still waiting
    // keep the earlier frames of this one.
    s.buffers.reset();
    const size_t n = s.vertexCount;
    const size_t handed = s.frames ? s.frameCount : 0;
    const size_t frames = handed + 1;
    std::vector<float> positions(frames * n * 3), normals(frames * n * 3), texCoords(n * 2);
    // The records as the shader library's own blend reads them.
    for (size_t k = 0; k < handed * n; ++k) {
        const vekQPackedVertex& r = s.frames[k];
        positions[3 * k + 0] = r.x * kPackedUnit;
        positions[3 * k + 1] = r.z * kPackedUnit;
        positions[3 * k + 2] = r.y * kPackedUnit;
        UnpackNormal(r.normal, &normals[3 * k]);
    }
    const vertex_t* v = s.geometry->vertices.data() + s.firstVertex;
    for (size_t i = 0; i < n; ++i) {
        float* p = &positions[3 * (handed * n + i)];
        float* q = &normals[3 * (handed * n + i)];
        p[0] = v[i].pos[0], p[1] = v[i].pos[2], p[2] = v[i].pos[1];
        q[0] = v[i].normal[0], q[1] = v[i].normal[2], q[2] = v[i].normal[1];
        texCoords[2 * i + 0] = v[i].tex[0];
        texCoords[2 * i + 1] = v[i].tex[1];
    }
    ClearErrors();
    // Buffer objects made while the driver holds unsubmitted draws can leave a
    // software rasteriser (llvmpipe) submitting and waiting on its threads at
    // nearly every later draw, for the life of the target: three times slower
    // frames. Submitting what is queued first keeps the uploads out of any
    // frame in progress; this runs once per hand-over, never per draw.
    glFlush();
    auto b = std::make_shared<SurfaceBuffers>();
    GLuint names[5] = {};
    glGenBuffers(5, names);
    b->positions = names[0];
    b->normals = names[1];
    b->texCoords = names[2];
    b->colors = names[3];
    b->indices = names[4];
    b->generation = generation;
    b->version = s.framesVersion;
    b->geometryFrame = handed;
    b->frameBytes = n * 3 * sizeof(float);
    // A colour shared by every vertex is no per-vertex data: drawing passes
    // it once, not through each vertex.
    b->oneColor = true;
    for (size_t i = 1; i < n && b->oneColor; ++i) b->oneColor = v[i].color == v[0].color;
    if (n > 0) ColorFromARGB(v[0].color, b->color);
    std::vector<float> colors(n * 4);
    for (size_t i = 0; i < n; ++i) ColorFromARGB(v[i].color, &colors[i * 4]);
    Upload(GL_ARRAY_BUFFER, b->positions, positions.data(), positions.size() * sizeof(float), GL_STATIC_DRAW);
    Upload(GL_ARRAY_BUFFER, b->normals, normals.data(), normals.size() * sizeof(float), GL_STATIC_DRAW);
    Upload(GL_ARRAY_BUFFER, b->texCoords, texCoords.data(), texCoords.size() * sizeof(float), GL_STATIC_DRAW);
    Upload(GL_ARRAY_BUFFER, b->colors, colors.data(), colors.size() * sizeof(float), GL_STATIC_DRAW);
    Upload(GL_ELEMENT_ARRAY_BUFFER, b->indices, s.geometry->indices.data() + s.firstIndex, s.indexCount * sizeof(int),
           GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return false;  // b deletes what was made
    s.buffers = std::move(b);
    return true;
}

bool FillStreamBuffers(SurfaceBuffers& b, const Surface& s) {
    ClearErrors();
    if (!b.streamPositions) {
        GLuint names[2] = {};
        glGenBuffers(2, names);
        b.streamPositions = names[0];
        b.streamNormals = names[1];
    }
    Upload(GL_ARRAY_BUFFER, b.streamPositions, s.positions.data(), s.positions.size() * sizeof(float), GL_STREAM_DRAW);
    Upload(GL_ARRAY_BUFFER, b.streamNormals, s.normals.data(), s.normals.size() * sizeof(float), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}
#else
bool PrepareSurfaceBuffers(Surface&, unsigned long) {
    return false;
}
bool FillStreamBuffers(SurfaceBuffers&, const Surface&) {
    return false;
}
#endif

}  // namespace zysh
