// The MD3 reader: header, the "IDP4" scale block, frames, tags, surfaces and
// the trailing "IDP5" block, parsed from the bytes of a whole file. Every
// count and offset is checked against the bytes there are before anything is
// allocated or read. Parsing builds no render resources: the registry has
// them built once the parse went through.
#include "reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "model.h"
#include "zyFileIO.h"

namespace vekq {

// ---- ByteReader ------------------------------------------------------------------

bool ByteReader::Seek(uint64_t position) {
    if (position > size_) return false;
    pos_ = position;
    return true;
}

bool ByteReader::Read(void* out, size_t bytes) {
    if (bytes == 0) return true;
    if (bytes > Remaining()) {
        std::memset(out, 0, bytes);
        return false;
    }
    if (file_) {
        if (!ReadFromFile(out, bytes)) {
            std::memset(out, 0, bytes);
            return false;
        }
    } else {
        std::memcpy(out, data_ + pos_, bytes);
    }
    pos_ += bytes;
    return true;
}

bool ByteReader::ReadFromFile(void* out, size_t bytes) {
    // A block at least a window long goes straight where it is kept: the
    // vertex frames, the bulk of a model, are copied out of the file once.
    if (!InWindow(pos_, bytes) && bytes >= kWindowFill) return vekFileIO_ReadAt(file_, pos_, out, bytes) >= 0;
    if (!InWindow(pos_, bytes)) {
        const uint64_t left = size_ - pos_;
        const size_t fill = size_ <= kWindow ? static_cast<size_t>(left) : std::min<size_t>(left, kWindowFill);
        windowSize_ = 0;
        if (vekFileIO_ReadAt(file_, pos_, window_, fill) < 0) return false;
        windowStart_ = pos_;
        windowSize_ = fill;
    }
    std::memcpy(out, window_ + (pos_ - windowStart_), bytes);
    return true;
}

bool ByteReader::ReadArrays(ArrayRequest* requests, size_t count, uint64_t aheadAt, size_t aheadBytes, const char* file,
                            int line) {
    if (count > kMaxRequests) return false;
    for (size_t i = 0; i < count; ++i) {
        const ArrayRequest& r = requests[i];
        if (r.size != 0 && r.count > SIZE_MAX / r.size) return false;
        if (r.offset > size_ || r.count * r.size > size_ - r.offset) return false;
    }
    vekFileIOSpan spans[kMaxRequests + 1];
    size_t used = 0;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
        const ArrayRequest& r = requests[i];
        requests[i].block = nullptr;
        if (r.count == 0) continue;
        requests[i].block = AllocFilledBlock(r.count * r.size, file, line);
        ok = requests[i].block != nullptr;
        spans[used++] = vekFileIOSpan{r.offset, requests[i].block, r.count * r.size};
    }
    bool inWindow = file_ != nullptr;
    for (size_t i = 0; i < used && inWindow; ++i) inWindow = InWindow(spans[i].offset, spans[i].bytes);
    if (ok && inWindow) {
        // A small file is in the window whole: nothing more to read.
        for (size_t i = 0; i < used; ++i)
            std::memcpy(spans[i].out, window_ + (spans[i].offset - windowStart_), spans[i].bytes);
    } else if (ok && file_) {
        // The window goes with the same call; it holds nothing until the
        // call has filled it.
        windowSize_ = 0;
        const size_t ahead =
            aheadAt < size_
                ? static_cast<size_t>(std::min<uint64_t>(std::min<uint64_t>(aheadBytes, kWindowFill), size_ - aheadAt))
                : 0;
        if (ahead > 0) spans[used++] = vekFileIOSpan{aheadAt, window_, ahead};
        // In file order, so that neighbours are read together (a handful of
        // spans: sorted by insertion).
        for (size_t i = 1; i < used; ++i)
            for (size_t j = i; j > 0 && spans[j].offset < spans[j - 1].offset; --j) std::swap(spans[j], spans[j - 1]);
        ok = vekFileIO_ReadSpans(file_, spans, used) >= 0;
        if (ok && ahead > 0) {
            windowStart_ = aheadAt;
            windowSize_ = ahead;
        }
    } else if (ok) {
        for (size_t i = 0; i < used; ++i) std::memcpy(spans[i].out, data_ + spans[i].offset, spans[i].bytes);
    }
    if (!ok) {
        for (size_t i = 0; i < count; ++i) {
            FreeBlock(requests[i].block);
            requests[i].block = nullptr;
        }
        return false;
    }
    if (count > 0) pos_ = requests[count - 1].offset + requests[count - 1].count * requests[count - 1].size;
    return true;
}

bool ByteReader::Fits(int64_t count, uint64_t size, uint64_t from) const {
    if (count < 0 || from > size_) return false;
    const uint64_t left = size_ - from;
    if (size == 0) return true;
    return static_cast<uint64_t>(count) <= left / size;
}

// ---- Model ------------------------------------------------------------------------

namespace {

constexpr uint32_t kHeaderSize = sizeof(vekQMD3Header);
constexpr uint32_t kSurfaceHeaderSize = sizeof(vekQMD3SurfaceHeader);

// The header, with counts the file cannot hold refused before anything is
// sized by them.
long ParseHeader(vekQMD3Model& m, ByteReader& in) {
    vekQMD3Header& header = m.header;
    if (!in.Seek(0) || !in.Read(&header, kHeaderSize)) return E_FAIL;
    if (std::memcmp(header.ident, "IDP3", 4) != 0 || header.version != kMD3Version) return E_FAIL;
    if (header.tagsOffset == header.surfacesOffset) header.tagCount = 0;
    if (header.frameCount < 0 || header.tagCount < 0 || header.surfaceCount < 0) return E_FAIL;
    return 0;
}

// The "IDP4" block right behind the header, when there is one.
long ParseScaleBlock(vekQMD3Model& m, ByteReader& in) {
    const uint64_t afterHeader = in.Pos();
    if (!in.Read(&m.scaleBlock, sizeof(m.scaleBlock))) return E_FAIL;
    if (std::memcmp(m.scaleBlock.ident, "IDP4", 4) == 0) {
        // A scale that is not a finite positive number would turn every
        // coordinate into garbage or NaN.
        if (!std::isfinite(m.scaleBlock.scale) || !(m.scaleBlock.scale > 0.0f)) return E_FAIL;
        m.hasScaleBlock = 1;
    } else if (!in.Seek(afterHeader)) {
        return E_FAIL;
    }
    return 0;
}

long ParseFramesAndTags(vekQMD3Model& m, ByteReader& in) {
    const vekQMD3Header& header = m.header;
    if (header.framesOffset < 0 || !in.Seek(static_cast<uint32_t>(header.framesOffset))) return E_FAIL;
    if (!in.Fits(header.frameCount, sizeof(vekQMD3Frame))) return E_FAIL;
    const uint64_t tagsAt = in.Pos() + static_cast<uint64_t>(header.frameCount) * sizeof(vekQMD3Frame);

    // Every instance keeps a slot per tag, so the count is bounded even when
    // no frame carries tag records: by what one frame of them would need.
    if (!in.Fits(header.tagCount, sizeof(vekQMD3Tag), 0)) return E_FAIL;
    const int64_t tagRecords = static_cast<int64_t>(header.frameCount) * header.tagCount;
    if (!in.Fits(tagRecords, sizeof(vekQMD3Tag), tagsAt)) return E_FAIL;
    // The first surface's header comes right behind the tags; it is read
    // with them.
    const uint64_t surfacesAt = tagsAt + static_cast<uint64_t>(tagRecords) * sizeof(vekQMD3Tag);
    ByteReader::ArrayRequest arrays[] = {
        {in.Pos(), static_cast<size_t>(header.frameCount), sizeof(vekQMD3Frame)},
        {tagsAt, static_cast<size_t>(tagRecords), sizeof(vekQMD3Tag)},
    };
    if (!in.ReadArrays(arrays, 2, surfacesAt, kSurfaceHeaderSize, __FILE__, __LINE__)) return E_FAIL;
    m.frames = static_cast<vekQMD3Frame*>(arrays[0].block);
    m.tags = static_cast<vekQMD3Tag*>(arrays[1].block);
    return 0;
}

// The surfaces one after another, each where the one before ends by its own
// length; *end receives where the last one ends.
long ParseSurfaces(vekQMD3Model& m, ByteReader& in, uint64_t* end) {
    const vekQMD3Header& header = m.header;
    // Every surface needs at least its header in the file.
    if (!in.Fits(header.surfaceCount, kSurfaceHeaderSize)) return E_FAIL;
    uint64_t s = in.Pos();
    if (header.surfaceCount > 0) {
        m.surfaces = VEKQ_NEW_ARRAY(vekQSurface, static_cast<size_t>(header.surfaceCount));
        if (!m.surfaces) return E_FAIL;
        for (int i = 0; i < header.surfaceCount; ++i) {
            if (!in.Seek(s)) return E_FAIL;
            if (m.hasScaleBlock) m.surfaces[i].scale = m.scaleBlock.scale;
            if (m.surfaces[i].Read(in) < 0) return E_FAIL;
            s += static_cast<uint32_t>(m.surfaces[i].header.endOffset);
        }
    }
    *end = s;
    return 0;
}

// The trailing block starts where the last surface ends by its own length,
// so padding inside a valid last surface is not taken for a short block.
long ParseExtraBlock(vekQMD3Model& m, ByteReader& in, uint64_t q) {
    const uint64_t fileSize = in.Size();
    if (fileSize == 0 || q >= fileSize - 1) return 0;
    vekQMD3ExtraBlockHeader probe;
    if (!in.Seek(q) || !in.Read(&probe, sizeof(probe))) return E_FAIL;
    if (std::memcmp(probe.ident, "IDP5", 4) != 0) {
        m.hasExtraBlock = 0;
        in.Seek(q);
        return 0;
    }
    std::memcpy(m.extraBlock.ident, probe.ident, 4);
    m.extraBlock.size = probe.size;
    m.hasExtraBlock = 1;
    if (!in.Fits(probe.size, 1, q)) return E_FAIL;
    if (probe.size > 0) {
        m.extraBlock.data = static_cast<uint8_t*>(VEKQ_ALLOC(probe.size));
        if (!m.extraBlock.data || !in.Seek(q) || !in.Read(m.extraBlock.data, probe.size)) return E_FAIL;
    }
    return 0;
}

}  // namespace

long vekQMD3Model::Parse(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    return Parse(in);
}

long vekQMD3Model::Parse(void* file, uint64_t size) {
    ByteReader in(file, size);
    return Parse(in);
}

long vekQMD3Model::Parse(ByteReader& in) {
    uint64_t surfacesEnd = 0;
    if (ParseHeader(*this, in) < 0 || ParseScaleBlock(*this, in) < 0 || ParseFramesAndTags(*this, in) < 0 ||
        ParseSurfaces(*this, in, &surfacesEnd) < 0 || ParseExtraBlock(*this, in, surfacesEnd) < 0)
        return E_FAIL;
    if (hasScaleBlock && scaleBlock.scale < 1.0f) {
        scaleBlock.scale = 1.0f;
        hasScaleBlock = 0;
    }
    return 0;
}

// ---- Surface --------------------------------------------------------------------------

long vekQSurface::Read(ByteReader& in) {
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

    // Each block is read straight into an unfilled allocation, all in one go
    // with the next surface's header (or the trailing block's), which starts
    // where this surface ends by its own length.
    const uint64_t trianglesAt = start + static_cast<uint32_t>(h.trianglesOffset);
    const uint64_t texCoordsAt = start + static_cast<uint32_t>(h.texCoordsOffset);
    const uint64_t verticesAt = start + static_cast<uint32_t>(h.verticesOffset);
    ByteReader::ArrayRequest arrays[] = {
        {shadersAt, static_cast<size_t>(h.shaderCount), sizeof(vekQMD3Shader)},
        {trianglesAt, static_cast<size_t>(h.triangleCount), sizeof(vekQMD3Triangle)},
        {texCoordsAt, static_cast<size_t>(h.vertexCount), sizeof(vekQMD3TexCoord)},
        {verticesAt, static_cast<size_t>(vertexRecords), sizeof(vekQMD3Vertex)},
    };
    const uint64_t next = start + static_cast<uint32_t>(h.endOffset);
    if (!in.ReadArrays(arrays, 4, next, kSurfaceHeaderSize, __FILE__, __LINE__)) return E_FAIL;
    shaders = static_cast<vekQMD3Shader*>(arrays[0].block);
    triangles = static_cast<vekQMD3Triangle*>(arrays[1].block);
    texCoords = static_cast<vekQMD3TexCoord*>(arrays[2].block);
    vertices = static_cast<vekQMD3Vertex*>(arrays[3].block);
    if (triangles) {
        // An index outside the vertices would be read by every consumer. The
        // check has no early exit, so that it vectorises.
        // Three ints a triangle, no gaps: checked as one list of indices.
        static_assert(sizeof(vekQMD3Triangle) == 3 * sizeof(int32_t));
        const auto* index = reinterpret_cast<const int32_t*>(triangles);
        const size_t indexCount = 3 * static_cast<size_t>(h.triangleCount);
        const int32_t limit = h.vertexCount;
        int outside = 0;
        for (size_t i = 0; i < indexCount; ++i) outside |= (index[i] < 0) | (index[i] >= limit);
        if (outside) return E_FAIL;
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
    return 0;
}

}  // namespace vekq
