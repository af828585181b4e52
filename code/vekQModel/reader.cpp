// The MD3 reader: header, the "IDP4" scale block, frames, tags, surfaces and
// the trailing "IDP5" block. Every count and offset is checked against the
// bytes the file holds before anything is allocated or read.
#include "reader.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "model.h"
#include "settings.h"
#include "zyFileIO.h"

namespace vekq {

// ---- FileReader ---------------------------------------------------------------

FileReader::FileReader(HANDLE file) : file_(file), size_(0), pos_(0) {
    DWORD high = 0;
    const DWORD size = vekGetFileSize(file, &high);
    // The format's offsets are 32-bit; a file of 4 GiB or more is no MD3 file
    // and reads as empty (refused), never as its size modulo 2^32.
    size_ = (size == INVALID_FILE_SIZE || high != 0) ? 0 : size;
    DWORD pos = vekSetFilePointer(file, 0, nullptr, FILE_CURRENT);
    pos_ = (pos == INVALID_SET_FILE_POINTER || pos > size_) ? 0 : pos;
}

bool FileReader::Seek(uint64_t position) {
    if (position > size_) return false;
    // Most parts of a file follow one another; a seek to where the reader
    // stands costs a system call for nothing.
    if (position == pos_) return true;
    if (vekSetFilePointer(file_, static_cast<LONG>(position), nullptr, FILE_BEGIN) != position) return false;
    pos_ = static_cast<uint32_t>(position);
    return true;
}

bool FileReader::Read(void* out, size_t bytes) {
    if (bytes == 0) return true;
    DWORD got = 0;
    if (bytes > Remaining() || !vekReadFile(file_, out, static_cast<DWORD>(bytes), &got, nullptr)) got = 0;
    if (got > bytes) got = static_cast<DWORD>(bytes);
    pos_ += got;
    if (got < bytes) std::memset(static_cast<uint8_t*>(out) + got, 0, bytes - got);
    return got == bytes;
}

void* FileReader::ReadArray(size_t count, size_t size, const char* file, int line) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = AllocFilledBlock(count * size, file, line);
    if (!block) return nullptr;
    if (!Read(block, count * size)) {
        FreeBlock(block);
        return nullptr;
    }
    return block;
}

bool FileReader::Fits(int64_t count, uint64_t size, uint64_t from) const {
    if (count < 0 || from > size_) return false;
    const uint64_t left = size_ - from;
    if (size == 0) return true;
    return static_cast<uint64_t>(count) <= left / size;
}

// ---- Path normalisation --------------------------------------------------------

void vekQMD3Model::NormalizeModelPath() {
    for (char* c = name; *c; ++c) {
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (*c == '/') *c = '\\';
    }
    const char* base = std::strstr(name, "base\\");
    const char* folder = base ? base + 5 : name;
    std::memset(modelFolder, 0, sizeof(modelFolder));
    std::memcpy(modelFolder, folder, strnlen(folder, sizeof(modelFolder) - 1));
    if (char* cut = std::strrchr(modelFolder, '\\')) *cut = 0;
}

// ---- Model ------------------------------------------------------------------------

namespace {

constexpr uint32_t kHeaderSize = sizeof(vekQMD3Header);
constexpr uint32_t kSurfaceHeaderSize = sizeof(vekQMD3SurfaceHeader);

}  // namespace

long vekQMD3Model::Load(HANDLE file) {
    FileReader in(file);
    const uint32_t fileSize = in.Size();
    NormalizeModelPath();

    if (!in.Seek(0) || !in.Read(&header, kHeaderSize)) return E_FAIL;
    if (std::memcmp(header.ident, "IDP3", 4) != 0 || header.version != kMD3Version) return E_FAIL;
    if (header.tagsOffset == header.surfacesOffset) header.tagCount = 0;
    // Counts the file cannot hold are refused before anything is sized by them.
    if (header.frameCount < 0 || header.tagCount < 0 || header.surfaceCount < 0) return E_FAIL;

    const uint32_t afterHeader = in.Pos();
    if (!in.Read(&scaleBlock, sizeof(scaleBlock))) return E_FAIL;
    if (std::memcmp(scaleBlock.ident, "IDP4", 4) == 0) {
        // A scale that is not a finite positive number would turn every
        // coordinate into garbage or NaN.
        if (!std::isfinite(scaleBlock.scale) || !(scaleBlock.scale > 0.0f)) return E_FAIL;
        hasScaleBlock = 1;
    } else if (!in.Seek(afterHeader)) {
        return E_FAIL;
    }

    if (header.framesOffset < 0 || !in.Seek(static_cast<uint32_t>(header.framesOffset))) return E_FAIL;
    if (!in.Fits(header.frameCount, sizeof(vekQMD3Frame))) return E_FAIL;
    if (header.frameCount > 0) {
        frames = static_cast<vekQMD3Frame*>(
            in.ReadArray(static_cast<size_t>(header.frameCount), sizeof(vekQMD3Frame), __FILE__, __LINE__));
        if (!frames) return E_FAIL;
    }

    // Every instance keeps a slot per tag, so the count is bounded even when
    // no frame carries tag records: by what one frame of them would need.
    if (!in.Fits(header.tagCount, sizeof(vekQMD3Tag), 0)) return E_FAIL;
    const int64_t tagRecords = static_cast<int64_t>(header.frameCount) * header.tagCount;
    if (!in.Fits(tagRecords, sizeof(vekQMD3Tag))) return E_FAIL;
    if (tagRecords > 0) {
        tags = static_cast<vekQMD3Tag*>(
            in.ReadArray(static_cast<size_t>(tagRecords), sizeof(vekQMD3Tag), __FILE__, __LINE__));
        if (!tags) return E_FAIL;
    }

    // Every surface needs at least its header in the file.
    if (!in.Fits(header.surfaceCount, kSurfaceHeaderSize)) return E_FAIL;
    uint64_t s = in.Pos();
    if (header.surfaceCount > 0) {
        surfaces = VEKQ_NEW_ARRAY(vekQSurface, static_cast<size_t>(header.surfaceCount));
        if (!surfaces) return E_FAIL;
        for (int i = 0; i < header.surfaceCount; ++i) {
            if (!in.Seek(s)) return E_FAIL;
            if (hasScaleBlock) surfaces[i].scale = scaleBlock.scale;
            if (surfaces[i].Read(in) < 0) return E_FAIL;
            totalVertices += surfaces[i].geometryVertexCount;
            totalTriangles += surfaces[i].geometryIndexCount / 3;
            s += static_cast<uint32_t>(surfaces[i].header.endOffset);
        }
    }

    // The trailing block starts where the last surface ends by its own
    // length, so padding inside a valid last surface is not taken for a
    // short block.
    const uint64_t q = s;
    if (fileSize > 0 && q < static_cast<uint64_t>(fileSize) - 1) {
        vekQMD3ExtraBlockHeader probe;
        if (!in.Seek(q) || !in.Read(&probe, sizeof(probe))) return E_FAIL;
        if (std::memcmp(probe.ident, "IDP5", 4) == 0) {
            std::memcpy(extraBlock.ident, probe.ident, 4);
            extraBlock.size = probe.size;
            hasExtraBlock = 1;
            if (!in.Fits(probe.size, 1, q)) return E_FAIL;
            if (probe.size > 0) {
                extraBlock.data = static_cast<uint8_t*>(VEKQ_ALLOC(probe.size));
                if (!extraBlock.data || !in.Seek(q) || !in.Read(extraBlock.data, probe.size)) return E_FAIL;
            }
        } else {
            hasExtraBlock = 0;
            in.Seek(q);
        }
    }

    if (hasScaleBlock && scaleBlock.scale < 1.0f) {
        scaleBlock.scale = 1.0f;
        hasScaleBlock = 0;
    }
    ComputeBox();
    return 0;
}

// ---- Surface --------------------------------------------------------------------------

long vekQSurface::Read(FileReader& in) {
    const uint64_t start = in.Pos();
    if (!in.Read(&header, kSurfaceHeaderSize)) return E_FAIL;
    const vekQMD3SurfaceHeader& h = header;
    if (h.frameCount < 0 || h.shaderCount < 0 || h.vertexCount < 0 || h.triangleCount < 0) return E_FAIL;
    if (h.trianglesOffset < 0 || h.texCoordsOffset < 0 || h.verticesOffset < 0 || h.endOffset < 0) return E_FAIL;
    if (start + static_cast<uint64_t>(h.endOffset) > in.Size()) return E_FAIL;

    // Other tools put the triangles right after the header and the shader
    // records where shadersOffset says; take them there when they lie wholly
    // inside the surface, behind its header.
    uint64_t shadersAt = start + kSurfaceHeaderSize;
    const int64_t shaderBytes = static_cast<int64_t>(h.shaderCount) * static_cast<int64_t>(sizeof(vekQMD3Shader));
    if (h.shadersOffset >= static_cast<int32_t>(kSurfaceHeaderSize) &&
        static_cast<int64_t>(h.shadersOffset) + shaderBytes <= static_cast<int64_t>(h.endOffset))
        shadersAt = start + static_cast<uint32_t>(h.shadersOffset);

    if (!in.Fits(h.shaderCount, sizeof(vekQMD3Shader), shadersAt)) return E_FAIL;
    if (!in.Fits(h.triangleCount, sizeof(vekQMD3Triangle), start + static_cast<uint32_t>(h.trianglesOffset)))
        return E_FAIL;
    if (!in.Fits(h.vertexCount, sizeof(vekQMD3TexCoord), start + static_cast<uint32_t>(h.texCoordsOffset)))
        return E_FAIL;
    const int64_t vertexRecords = static_cast<int64_t>(h.frameCount) * h.vertexCount;
    if (!in.Fits(vertexRecords, sizeof(vekQMD3Vertex), start + static_cast<uint32_t>(h.verticesOffset))) return E_FAIL;

    if (h.shaderCount > 0) {
        shaders = VEKQ_ALLOC_ARRAY(vekQMD3Shader, static_cast<size_t>(h.shaderCount));
        if (!shaders || !in.Seek(shadersAt) || !in.Read(shaders, static_cast<size_t>(shaderBytes))) return E_FAIL;
    }
    if (h.triangleCount > 0) {
        triangles = VEKQ_ALLOC_ARRAY(vekQMD3Triangle, static_cast<size_t>(h.triangleCount));
        if (!triangles || !in.Seek(start + static_cast<uint32_t>(h.trianglesOffset)) ||
            !in.Read(triangles, sizeof(vekQMD3Triangle) * static_cast<size_t>(h.triangleCount)))
            return E_FAIL;
        // An index outside the vertices would be read by every consumer.
        for (int t = 0; t < h.triangleCount; ++t)
            for (int k = 0; k < 3; ++k)
                if (triangles[t].index[k] < 0 || triangles[t].index[k] >= h.vertexCount) return E_FAIL;
    }
    if (h.vertexCount > 0) {
        texCoords = VEKQ_ALLOC_ARRAY(vekQMD3TexCoord, static_cast<size_t>(h.vertexCount));
        if (!texCoords || !in.Seek(start + static_cast<uint32_t>(h.texCoordsOffset)) ||
            !in.Read(texCoords, sizeof(vekQMD3TexCoord) * static_cast<size_t>(h.vertexCount)))
            return E_FAIL;
    }
    if (vertexRecords > 0) {
        if (!in.Seek(start + static_cast<uint32_t>(h.verticesOffset))) return E_FAIL;
        vertices = static_cast<vekQMD3Vertex*>(
            in.ReadArray(static_cast<size_t>(vertexRecords), sizeof(vekQMD3Vertex), __FILE__, __LINE__));
        if (!vertices) return E_FAIL;
    }

    if (scale < 1.0f) {
        // Baked into frame 0; the factor is below 1, so every value stays
        // inside the int16 range.
        if (vertices) {
            for (int i = 0; i < h.vertexCount; ++i) {
                vertices[i].x = static_cast<int16_t>(std::trunc(vertices[i].x * scale));
                vertices[i].y = static_cast<int16_t>(std::trunc(vertices[i].y * scale));
                vertices[i].z = static_cast<int16_t>(std::trunc(vertices[i].z * scale));
            }
        }
        scale = 1.0f;
    }
    return CreateRenderData();
}

}  // namespace vekq
