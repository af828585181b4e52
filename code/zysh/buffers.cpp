// The surfaces' buffer objects: every frame a surface was handed (positions
// and decoded normals in the drawing axes), or its geometry's one frame, with
// texture coordinates, colours and indices, uploaded once per hand-over and
// render target so that drawing copies nothing.
#include <vector>

#include "zysh_internal.h"

#if ZYSH_HAVE_GL
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace zysh {

#if ZYSH_HAVE_GL
namespace {

void Upload(GLenum target, GLuint buffer, const void* data, size_t bytes) {
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
}

void Delete(Surface::Buffers& b) {
    const GLuint names[5] = {b.positions, b.normals, b.texCoords, b.colors, b.indices};
    glDeleteBuffers(5, names);
    b = Surface::Buffers();
}

}  // namespace

bool PrepareSurfaceBuffers(Surface& s, unsigned long generation) {
    Surface::Buffers& b = s.buffers;
    if (b.generation == generation && b.version == s.framesVersion && b.positions) return true;
    if (b.generation == generation && b.positions) Delete(b);
    b = Surface::Buffers();  // those of an earlier target went with its context

    const size_t n = s.vertexCount;
    const size_t frames = s.frames ? s.frameCount : 1;
    std::vector<float> positions(frames * n * 3), normals(frames * n * 3), texCoords(n * 2);
    const vertex_t* v = s.geometry->vertices.data() + s.firstVertex;
    if (s.frames) {
        // The records as the shader library's own blend reads them.
        for (size_t k = 0; k < frames * n; ++k) {
            const vekQPackedVertex& r = s.frames[k];
            positions[3 * k + 0] = r.x * kPackedUnit;
            positions[3 * k + 1] = r.z * kPackedUnit;
            positions[3 * k + 2] = r.y * kPackedUnit;
            UnpackNormal(r.normal, &normals[3 * k]);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            positions[3 * i + 0] = v[i].pos[0];
            positions[3 * i + 1] = v[i].pos[2];
            positions[3 * i + 2] = v[i].pos[1];
            normals[3 * i + 0] = v[i].normal[0];
            normals[3 * i + 1] = v[i].normal[2];
            normals[3 * i + 2] = v[i].normal[1];
        }
    }
    for (size_t i = 0; i < n; ++i) {
        texCoords[2 * i + 0] = v[i].tex[0];
        texCoords[2 * i + 1] = v[i].tex[1];
    }
    // Errors left by earlier calls are not the upload's.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint names[5] = {};
    glGenBuffers(5, names);
    b.positions = names[0];
    b.normals = names[1];
    b.texCoords = names[2];
    b.colors = names[3];
    b.indices = names[4];
    b.generation = generation;
    b.version = s.framesVersion;
    Upload(GL_ARRAY_BUFFER, b.positions, positions.data(), positions.size() * sizeof(float));
    Upload(GL_ARRAY_BUFFER, b.normals, normals.data(), normals.size() * sizeof(float));
    Upload(GL_ARRAY_BUFFER, b.texCoords, texCoords.data(), texCoords.size() * sizeof(float));
    Upload(GL_ARRAY_BUFFER, b.colors, s.colors.data(), s.colors.size() * sizeof(float));
    Upload(GL_ELEMENT_ARRAY_BUFFER, b.indices, s.geometry->indices.data() + s.firstIndex, s.indexCount * sizeof(int));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        Delete(b);
        return false;
    }
    return true;
}

void ReleaseSurfaceBuffers(Surface& s, unsigned long generation) {
    if (s.buffers.generation == generation && s.buffers.positions) Delete(s.buffers);
}
#else
bool PrepareSurfaceBuffers(Surface&, unsigned long) {
    return false;
}
void ReleaseSurfaceBuffers(Surface&, unsigned long) {}
#endif

}  // namespace zysh
