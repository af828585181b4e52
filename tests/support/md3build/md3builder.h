// md3build: writes MD3 model files ("IDP3", version 15, with the optional
// "IDP4" scale block and "IDP5" extra block) from plain data.
//
// By default every count and offset is computed so that the file is
// consistent and packed: header, [IDP4], frames, tags, then each surface as
// header (108 bytes), shader records, triangles, texture coordinates, vertex
// records; then [IDP5] and any trailing bytes. Every count and offset can be
// overridden, parts of a surface can be reordered and padded, so that tests
// can write exactly the bad or unusual file they need. The bytes written are
// always the data held in the vectors; an overridden count only changes the
// number stored in the header.
//
// All numbers are written little-endian, field by field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zymd3/format.h"
#include "zymd3/md3.h"

namespace md3build {

// The format's numbers are zymd3's (zymd3/format.h), under the names the
// builder's users know them by.
using zymd3::kExtraHeaderSize;
using zymd3::kFrameNameWidth;
using zymd3::kFrameSize;
using zymd3::kHeaderSize;
using zymd3::kIdentWidth;
using zymd3::kMaxName;
using zymd3::kNameWidth;
using zymd3::kScaleBlockSize;
using zymd3::kShaderSize;
using zymd3::kSurfaceHeaderSize;
using zymd3::kTagSize;
using zymd3::kTexCoordSize;
using zymd3::kTriangleSize;
using zymd3::kVersion;
using zymd3::kVertexSize;
// What one file may hold, as sizes: the builder's users count in vectors.
inline constexpr std::size_t kMaxSurfaces = zymd3::kMaxSurfaces;
inline constexpr std::size_t kMaxVertices = zymd3::kMaxVertices;
inline constexpr std::size_t kMaxTriangles = zymd3::kMaxTriangles;
inline constexpr std::size_t kMaxFrames = zymd3::kMaxFrames;
inline constexpr std::size_t kMaxTags = zymd3::kMaxTags;
inline constexpr std::size_t kMaxShaders = zymd3::kMaxShaders;
using zymd3::kCoordUnit;

// The records are the kit's plain data; what the builder adds is the layout
// and the header values it writes, which may be forged.
using zymd3::Frame;
using zymd3::Shader;
using zymd3::Tag;
using zymd3::TexCoord;
using zymd3::Triangle;
using zymd3::Vec3;
using zymd3::Vertex;

// The four parts of a surface after its header, in the order they are
// written (Surface::order).
enum class Part { Shaders, Triangles, TexCoords, Vertices };

struct Surface {
    std::string ident = "IDP3";
    std::string name;
    int32_t flags = 0;
    std::vector<Shader> shaders;
    std::vector<Triangle> triangles;
    std::vector<TexCoord> texCoords;
    // frames[f][v]: vertex v of frame f; written frame 0 first.
    std::vector<std::vector<Vertex>> frames;

    // Order in which the parts follow the surface header, and zero bytes
    // written before each part (index = the part's position in `order`) and
    // after the last one (still inside the surface, counted in endOffset).
    std::array<Part, 4> order{Part::Shaders, Part::Triangles, Part::TexCoords, Part::Vertices};
    std::array<uint32_t, 4> gapBefore{0, 0, 0, 0};
    uint32_t padAfter = 0;

    // Overrides of the header fields; unset means computed. Counts default to
    // the sizes of the data (vertexCount: the size of frame 0, or of the
    // texture coordinates when there are no frames).
    std::optional<int32_t> frameCount, shaderCount, vertexCount, triangleCount;
    std::optional<int32_t> trianglesOffset, shadersOffset, texCoordsOffset, verticesOffset, endOffset;
};

struct ScaleBlock {
    std::string ident = "IDP4";
    int32_t reserved = 0;
    float scale = 1.0f;
};

struct ExtraBlock {
    std::string ident = "IDP5";
    std::optional<uint32_t> size;  // default: 12 + data.size()
    uint32_t word = 0;
    std::vector<uint8_t> data;
};

struct Model {
    std::string ident = "IDP3";
    int32_t version = kVersion;
    std::string name;
    int32_t flags = 0;
    int32_t skinCount = 0;
    std::optional<ScaleBlock> scaleBlock;
    std::vector<Frame> frames;
    // tags[f][t]: tag t of frame f. Every frame should hold the same tags.
    std::vector<std::vector<Tag>> tags;
    std::vector<Surface> surfaces;
    std::optional<ExtraBlock> extraBlock;
    std::vector<uint8_t> trailing;  // raw bytes at the very end

    // Zero bytes before the frames (after header and scale block) and before
    // the first surface (after the tags).
    uint32_t padBeforeFrames = 0;
    uint32_t padBeforeSurfaces = 0;

    // Overrides of the header fields; unset means computed. endOffset
    // defaults to the end of the last surface.
    std::optional<int32_t> frameCount, tagCount, surfaceCount;
    std::optional<int32_t> framesOffset, tagsOffset, surfacesOffset, endOffset;
};

// Where one surface's parts lie, counted from the surface's start, and the
// header values that will be written.
struct SurfaceLayout {
    std::size_t start = 0;  // offset of the surface in the file
    std::size_t size = 0;   // bytes written for the surface
    int32_t frameCount = 0, shaderCount = 0, vertexCount = 0, triangleCount = 0;
    int32_t trianglesOffset = 0, shadersOffset = 0, texCoordsOffset = 0, verticesOffset = 0, endOffset = 0;
};

struct Layout {
    int32_t frameCount = 0, tagCount = 0, surfaceCount = 0;
    int32_t framesOffset = 0, tagsOffset = 0, surfacesOffset = 0, endOffset = 0;
    std::size_t framesStart = 0;    // where the frame records are actually written
    std::size_t tagsStart = 0;      // where the tag records are actually written
    std::size_t surfacesStart = 0;  // where the first surface is actually written
    std::size_t surfacesEnd = 0;    // end of the last surface
    std::size_t extraStart = 0;     // where the IDP5 block starts (== surfacesEnd)
    std::size_t fileSize = 0;
    std::vector<SurfaceLayout> surfaces;
};

// Positions and header values of the file Build would write.
Layout ComputeLayout(const Model& model);

// The whole file.
std::vector<uint8_t> Build(const Model& model);

// Writes bytes to path (replacing it). False when the file cannot be written.
bool WriteBytes(const std::vector<uint8_t>& bytes, const std::string& path);
bool WriteFile(const Model& model, const std::string& path);

// The kit's packed normals and coordinates (zymd3/md3.h), and the normal of
// three numbers for tables of cases.
using zymd3::DecodeNormal;
using zymd3::EncodeCoord;
using zymd3::EncodeNormal;
inline uint16_t EncodeNormal(float x, float y, float z) {
    return zymd3::EncodeNormal(Vec3{x, y, z});
}
// Vertex record of a position in model units and a normal (any length).
Vertex MakeVertex(const Vec3& position, const Vec3& normal);

// A closed box of 6 faces, 4 vertices each with the face's normal (24
// vertices, 12 triangles, counter-clockwise seen from outside), one frame,
// texture coordinates 0..1 per face and one shader record.
Surface MakeBox(const std::string& name, const std::string& shader, const Vec3& min, const Vec3& max);

// Appends one frame to `surface`: frame 0's positions moved by `offset`
// (normals kept). The surface must have a frame 0.
void AppendShiftedFrame(Surface& surface, const Vec3& offset);

// A frame record whose bounds enclose every vertex of frame `frame` of all
// surfaces (surfaces without that frame are skipped).
Frame BoundsOfFrame(const Model& model, std::size_t frame, const std::string& name);

}  // namespace md3build
