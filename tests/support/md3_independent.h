// An MD3 reader of its own for the tests, written from the file format alone
// and kept apart from the library's code, so that the library's results can
// be checked against a second reading of the same bytes.
//
// It reads files nobody here wrote: every count and offset is checked against
// the file's size before anything is read, and a file that does not hold
// together is refused with a message instead of being read in part.
//
// Layout read: header (108 bytes, "IDP3", version 15); an optional "IDP4"
// block (ident, int32, float scale) right after it; frames at framesOffset;
// the tags directly after the frames (none when tagsOffset equals
// surfacesOffset); the surfaces one after another directly after the tags,
// each `endOffset` bytes long; an optional "IDP5" block where the last
// surface ends. Shader records are taken at the surface's shadersOffset when
// they lie wholly inside the surface and after its header, else right after
// the surface header (offset 108).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace md3indep {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Frame {
    Vec3 mins;
    Vec3 maxs;
    Vec3 origin;
    float radius = 0.0f;
    std::string name;  // up to 16 characters
};

struct Tag {
    std::string name;  // up to 64 characters
    Vec3 origin;
    std::array<Vec3, 3> axis;
};

struct Vertex {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    uint16_t normal = 0;
};

struct Mesh {
    std::string ident;
    std::string name;  // up to 64 characters
    int32_t flags = 0;
    int32_t frameCount = 0;
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    int32_t shadersOffset = 0;   // as stored
    uint32_t shadersReadAt = 0;  // where the shader records were taken from (108 or shadersOffset)
    int32_t endOffset = 0;
    std::size_t start = 0;             // offset of the surface in the file
    std::vector<std::string> shaders;  // names of the shader records, up to 64 characters each
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<std::array<float, 2>> texCoords;
    std::vector<Vertex> vertices;  // frameCount * vertexCount, frame 0 first (frame 0 after any scale bake)

    // A mesh gets geometry only when it has vertices and at least one frame
    // of them; the counts a loader reports for it are 0 otherwise.
    bool HasGeometry() const { return vertexCount > 0 && frameCount > 0; }
    const Vertex& At(int frame, int vertex) const {
        return vertices[static_cast<std::size_t>(frame) * static_cast<std::size_t>(vertexCount) +
                        static_cast<std::size_t>(vertex)];
    }
};

struct Model {
    std::string name;  // header name, up to 64 characters
    int32_t flags = 0;
    int32_t skinCount = 0;
    int32_t frameCount = 0;
    int32_t tagCount = 0;  // 0 when tagsOffset equals surfacesOffset
    int32_t declaredTagCount = 0;
    int32_t framesOffset = 0, tagsOffset = 0, surfacesOffset = 0, endOffset = 0;
    std::size_t fileSize = 0;

    bool hasScaleBlock = false;  // kept only for a scale of 1.0 or more
    float scale = 1.0f;          // factor still to apply on top of 1/64 (1.0 when baked or absent)
    float declaredScale = 1.0f;  // the scale stored in the file, when the block is present
    bool hasExtraBlock = false;
    std::vector<uint8_t> extraBlock;  // the whole "IDP5" block, its 12 header bytes included

    std::vector<Frame> frames;
    std::vector<Tag> tags;  // frameCount * tagCount, frame 0 first
    std::vector<Mesh> meshes;

    // Sums over the meshes with geometry.
    unsigned long TotalVertices() const;
    unsigned long TotalTriangles() const;
    // Names of the tags of frame 0.
    std::vector<std::string> TagNames() const;
    const Tag& TagAt(int frame, int tag) const {
        return tags[static_cast<std::size_t>(frame) * static_cast<std::size_t>(tagCount) +
                    static_cast<std::size_t>(tag)];
    }
    // Position of a vertex in model units: int16 / 64 times the scale.
    Vec3 Position(int mesh, int frame, int vertex) const;
    // Box over frame 0 of the meshes with geometry; none when no mesh has any.
    std::optional<std::pair<Vec3, Vec3>> Frame0Box() const;
};

// Decodes MD3's packed normal in the file's axes: high byte the azimuth, low
// byte the angle from +z, both in units of 2*pi/255.
Vec3 DecodeNormal(uint16_t packed);

// Reads a whole MD3 file from memory. On failure returns nothing and puts the
// reason into *error when error is non-null.
std::optional<Model> Read(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
std::optional<Model> ReadFile(const std::string& path, std::string* error = nullptr);

}  // namespace md3indep
