// zymd3/format.h: the MD3 file format in numbers. Idents, the version, the
// size of every record, the widths of the character fields, what one file may
// hold (the format's limits) and what the game draws of one surface (the
// engine's limits). The model library's packed records, the kit's reader and
// writer, the checker, the importer and the tests' builder all take their
// numbers from here.
//
// Layout of a file (all numbers little-endian):
//   header (108) [IDP4 scale block (12)] frames (56 each) tags (112 each, per
//   frame) surfaces, each: header (108) shaders (68) triangles (12)
//   texture coordinates (8) vertices (8, per frame) [IDP5 block (12 + data)]
#pragma once

#include <cstddef>
#include <cstdint>

namespace zymd3 {

inline constexpr char kIdent[] = "IDP3";       // file and surface ident
inline constexpr char kScaleIdent[] = "IDP4";  // the library's coordinate scale block
inline constexpr char kExtraIdent[] = "IDP5";  // the library's carried-data block
inline constexpr std::size_t kIdentWidth = 4;
inline constexpr int32_t kVersion = 15;

// Record sizes, in bytes.
inline constexpr std::size_t kHeaderSize = 108;
inline constexpr std::size_t kScaleBlockSize = 12;
inline constexpr std::size_t kFrameSize = 56;
inline constexpr std::size_t kTagSize = 112;
inline constexpr std::size_t kSurfaceHeaderSize = 108;
inline constexpr std::size_t kShaderSize = 68;
inline constexpr std::size_t kTriangleSize = 12;
inline constexpr std::size_t kTexCoordSize = 8;
inline constexpr std::size_t kVertexSize = 8;
inline constexpr std::size_t kExtraHeaderSize = 12;

// Widths of the character fields; a name holds at most width - 1 characters
// before its terminating zero.
inline constexpr std::size_t kNameWidth = 64;
inline constexpr std::size_t kFrameNameWidth = 16;
inline constexpr std::size_t kMaxName = kNameWidth - 1;

// What one file may hold.
inline constexpr int kMaxFrames = 1024;
inline constexpr int kMaxTags = 16;
inline constexpr int kMaxSurfaces = 32;
inline constexpr int kMaxShaders = 256;
inline constexpr int kMaxVertices = 4096;
inline constexpr int kMaxTriangles = 8192;

// What the game draws of one surface: more is refused by its renderer.
inline constexpr int kEngineMaxVertices = 1000;
inline constexpr int kEngineMaxTriangles = 2000;

// One unit of an int16 vertex coordinate is 1/64 of a model unit.
inline constexpr float kCoordUnit = 1.0f / 64.0f;

}  // namespace zymd3
