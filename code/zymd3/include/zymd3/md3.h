// zymd3/md3.h: an MD3 model as plain data, read from bytes and written to
// bytes.
//
//   std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
//   std::vector<uint8_t> again = zymd3::Write(*model);
//
// Read takes a file exactly as the model library loads it (the same offsets,
// the same "IDP4" and "IDP5" probes, the same refusals, with the reason of
// each refusal as a finding), and never reads past the end of the bytes,
// whatever the counts and offsets say. Write packs the data into a
// consistent file (header, [IDP4], frames, tags, surfaces each with shaders,
// triangles, texture coordinates and vertices in that order, [IDP5]); Read of
// Write gives the same data back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zymd3/findings.h"
#include "zymd3/format.h"

namespace zymd3 {

// Coordinates are in the file's axes (z up) unless a name says otherwise.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A frame record: bounds, local origin, radius, a name of up to 15 characters.
struct Frame {
    Vec3 mins;
    Vec3 maxs;
    Vec3 origin;
    float radius = 0.0f;
    std::string name;
};

// A tag in one frame: a name of up to 63 characters, an origin and three axes.
struct Tag {
    std::string name;
    Vec3 origin;
    std::array<Vec3, 3> axis{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
};

struct Shader {
    std::string name;  // as the file spells it (extension and letter case kept)
    int32_t index = 0;
};

struct Triangle {
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
};

struct TexCoord {
    float s = 0.0f;
    float t = 0.0f;
};

// A vertex record: int16 coordinates in units of 1/64 (kCoordUnit) and the
// packed normal (EncodeNormal).
struct Vertex {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    uint16_t normal = 0;
};

struct Surface {
    std::string name;
    int32_t flags = 0;
    std::vector<Shader> shaders;
    std::vector<Triangle> triangles;
    std::vector<TexCoord> texCoords;          // one per vertex
    std::vector<std::vector<Vertex>> frames;  // frames[f][v]
};

// The library's carried-data block: its word and its bytes after the 12-byte
// header.
struct Extra {
    uint32_t word = 0;
    std::vector<uint8_t> data;
};

struct Model {
    std::string name;
    int32_t flags = 0;
    int32_t skinCount = 0;
    // The "IDP4" factor, kept as the file holds it (never baked into the
    // coordinates); none without the block.
    std::optional<float> scale;
    std::vector<Frame> frames;
    std::vector<std::vector<Tag>> tags;  // tags[f][t]; every frame holds the same tags
    std::vector<Surface> surfaces;
    std::optional<Extra> extra;
};

// Reads a whole file. The model on success, with warnings appended for what
// the library reads in its own way (an offset it ignores, shader records
// read after the header because the shader offset does not hold them); no
// value on a refusal, with the refusing finding (refuses = true, the code and
// message Check gives) appended. Counts are checked against the bytes that are
// there before anything is allocated for them, and the data read is held to
// a budget of four records per 8 bytes of file, plus 4096 (surfaces may share
// their arrays, so the data can grow with the square of the file): a file
// past that gives no value and an error "LIMIT" with refuses = false, since
// the library would load it (a refusal found further on is given instead).
std::optional<Model> Read(std::span<const uint8_t> bytes, Findings& findings);

// The bytes of a consistent, packed file holding `model`, padded with zeros
// to the 12 bytes the library wants after the header. Names are cut to their
// fields' widths (a name that fills its field keeps every byte, as Read gives
// it); nothing is checked (Check the result for limits). Read of the result
// gives `model` back, except for a model without a scale whose first frame
// record starts with the bytes "IDP4": every reader takes those for the
// scale block.
std::vector<uint8_t> Write(const Model& model);

// What a file's header and blocks say, as read from its raw offsets.
struct SurfaceSummary {
    std::string name;
    uint64_t start = 0;  // offset of the surface in the file
    int32_t frameCount = 0, shaderCount = 0, vertexCount = 0, triangleCount = 0;
    int32_t trianglesOffset = 0, shadersOffset = 0, texCoordsOffset = 0, verticesOffset = 0, endOffset = 0;
};
struct Summary {
    std::string ident;  // "IDP3"
    int32_t version = 0;
    std::string name;
    int32_t flags = 0;
    int32_t frameCount = 0, tagCount = 0, surfaceCount = 0, skinCount = 0;
    int32_t framesOffset = 0, tagsOffset = 0, surfacesOffset = 0, endOffset = 0;
    std::optional<float> scale;            // "IDP4"
    std::optional<uint32_t> extraSize;     // "IDP5": the block's size, its header included
    std::vector<SurfaceSummary> surfaces;  // as far as they could be walked
    uint64_t fileSize = 0;
};
// The summary of a file's bytes, by the header's own offsets (the surfaces
// from its surfaces offset, each the one before's end offset further, as
// many as there are headers for; "IDP5" probed after the last). No value,
// with the refusal ("TRUNCATED", refuses = true) appended, when the header
// itself is not all there.
std::optional<Summary> Summarize(std::span<const uint8_t> bytes, Findings& findings);
// "IDP3 version 15", with ", IDP4 scale S" and ", IDP5 block of N bytes"
// when present: the format line `zymodel info` prints.
std::string FormatLine(const Summary& summary);

// MD3's packed normal of a direction in the file's axes: high byte the
// azimuth atan2(y, x), low byte the angle from +z, each in units of 2 pi/255,
// rounded. Any length; a zero vector packs as +z.
uint16_t EncodeNormal(const Vec3& direction);
// The unit normal of a packed one, in the file's axes.
Vec3 DecodeNormal(uint16_t packed);
// A coordinate in model units as the int16 of a vertex record, rounded and
// clamped to the int16 range.
int16_t EncodeCoord(float value);
// A coordinate of a vertex record in model units (scale: the "IDP4" factor).
inline float DecodeCoord(int16_t value, float scale = 1.0f) {
    return static_cast<float>(value) * kCoordUnit * scale;
}

}  // namespace zymd3
