// The MD3 file records ("IDP3", version 15) and the library's own "IDP4"
// (scale) and "IDP5" (carried data) blocks. All numbers little-endian; the
// structs are the byte layouts of the file.
#pragma once

#include <cstdint>

#include "path.h"
#include "zymd3/format.h"

namespace vekq {

constexpr int kMD3Version = 15;

#pragma pack(push, 1)
struct vekQMD3Header {
    char ident[4];
    int32_t version;
    char name[kNameSize];
    int32_t flags;
    int32_t frameCount;
    int32_t tagCount;
    int32_t surfaceCount;
    int32_t skinCount;
    int32_t framesOffset;
    int32_t tagsOffset;
    int32_t surfacesOffset;
    int32_t endOffset;
};

struct vekQMD3ScaleBlock {
    char ident[4];
    int32_t reserved;
    float scale;
};

// Bounds minimum and maximum, local origin, radius, name. The library moves
// frame records whole; only resampling blends their numbers.
struct vekQMD3Frame {
    float boundsMin[3];
    float boundsMax[3];
    float localOrigin[3];
    float radius;
    char name[16];
};

struct vekQMD3Tag {
    char name[kNameSize];
    float origin[3];
    float axis[3][3];
};

struct vekQMD3SurfaceHeader {
    char ident[4];
    char name[kNameSize];
    int32_t flags;
    int32_t frameCount;
    int32_t shaderCount;
    int32_t vertexCount;
    int32_t triangleCount;
    int32_t trianglesOffset;
    int32_t shadersOffset;
    int32_t texCoordsOffset;
    int32_t verticesOffset;
    int32_t endOffset;
};

struct vekQMD3Shader {
    char name[kNameSize];
    int32_t index;
};

struct vekQMD3Triangle {
    int32_t index[3];
};

struct vekQMD3TexCoord {
    float s, t;
};

struct vekQMD3Vertex {
    int16_t x, y, z;
    uint16_t normal;
};

// The 12 bytes that start an "IDP5" block.
struct vekQMD3ExtraBlockHeader {
    char ident[4];
    uint32_t size;
    uint32_t word;
};
#pragma pack(pop)

// The model's "IDP5" block: ident, whole length, and the model's copy of the
// whole block (its own 12 header bytes first).
struct vekQMD3ExtraBlock {
    char ident[4];
    uint32_t size;
    uint8_t* data;
};

// The packed records are the kit's record sizes: one set of numbers for the
// library, the kit's reader and writer, and the checker.
static_assert(sizeof(vekQMD3Header) == zymd3::kHeaderSize);
static_assert(sizeof(vekQMD3ScaleBlock) == zymd3::kScaleBlockSize);
static_assert(sizeof(vekQMD3Frame) == zymd3::kFrameSize);
static_assert(sizeof(vekQMD3Tag) == zymd3::kTagSize);
static_assert(sizeof(vekQMD3SurfaceHeader) == zymd3::kSurfaceHeaderSize);
static_assert(sizeof(vekQMD3Shader) == zymd3::kShaderSize);
static_assert(sizeof(vekQMD3Triangle) == zymd3::kTriangleSize);
static_assert(sizeof(vekQMD3TexCoord) == zymd3::kTexCoordSize);
static_assert(sizeof(vekQMD3Vertex) == zymd3::kVertexSize);
static_assert(sizeof(vekQMD3ExtraBlockHeader) == zymd3::kExtraHeaderSize);
static_assert(kMD3Version == zymd3::kVersion);
static_assert(sizeof(vekQMD3Frame::name) == zymd3::kFrameNameWidth);
static_assert(sizeof(vekQMD3Tag::name) == zymd3::kNameWidth);

}  // namespace vekq
