/*
 * Turns a Model into the bytes of an MD3 file. Write first adds up the block sizes, because the
 * header comes before the blocks whose offsets it holds, then emits header, optional scale block,
 * frames, tags, surfaces and optional extra block in that order through one ByteWriter. Offsets
 * come from these sums and not from the writer's position, so the size constants, the sums and the
 * loops that emit the fields have to change together.
 */
#include <bit>
#include <cstring>

#include "zymd3/format.h"
#include "zymd3/md3.h"

namespace zymd3 {
namespace {

// Appends to a vector it holds by reference, so that vector has to outlive the writer. Integers
// are split by shifts, lowest byte first, which gives little-endian output on any host: U32 of
// 0x01020304 appends 04 03 02 01.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v & 0xff));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Counts and offsets are signed 32-bit fields in the file, so a value has to stay at or below
    // 2147483647 to come through unchanged.
    void Count(std::size_t v) { I32(static_cast<int32_t>(v)); }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void V3(const Vec3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // `text` cut to `width` bytes, the rest zero. A name that fills its
    // field keeps every byte, as a file that held it so read: Read of Write
    // gives back what Read gave.
    void Chars(const std::string& text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
    void Bytes(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    std::size_t Size() const { return out_.size(); }

private:
    std::vector<uint8_t>& out_;
};

// The surface header has room for one vertex count, so the first frame speaks for all of them;
// without frames the number of texture coordinates stands in. VertexRecords instead adds up what
// is really emitted: two frames of 3 vertices give a count of 3 but 6 records.
std::size_t VertexCount(const Surface& s) {
    return s.frames.empty() ? s.texCoords.size() : s.frames[0].size();
}

std::size_t VertexRecords(const Surface& s) {
    std::size_t count = 0;
    for (const std::vector<Vertex>& frame : s.frames) count += frame.size();
    return count;
}

std::size_t SurfaceSize(const Surface& s) {
    return kSurfaceHeaderSize + s.shaders.size() * kShaderSize + s.triangles.size() * kTriangleSize +
           s.texCoords.size() * kTexCoordSize + VertexRecords(s) * kVertexSize;
}

void WriteSurface(ByteWriter& w, const Surface& s) {
    // Offsets inside a surface are measured from the start of that surface, not of the file, so a
    // surface's bytes do not depend on where it lands.
    const std::size_t shadersAt = kSurfaceHeaderSize;
    const std::size_t trianglesAt = shadersAt + s.shaders.size() * kShaderSize;
    const std::size_t texCoordsAt = trianglesAt + s.triangles.size() * kTriangleSize;
    const std::size_t verticesAt = texCoordsAt + s.texCoords.size() * kTexCoordSize;
    w.Chars(kIdent, kIdentWidth);
    w.Chars(s.name, kNameWidth);
    w.I32(s.flags);
    w.Count(s.frames.size());
    w.Count(s.shaders.size());
    w.Count(VertexCount(s));
    w.Count(s.triangles.size());
    // The triangle offset is stored ahead of the shader offset, although the shader block itself
    // comes first.
    w.Count(trianglesAt);
    w.Count(shadersAt);
    w.Count(texCoordsAt);
    w.Count(verticesAt);
    // The last offset is the size of the whole surface, and so leads to the start of the next one.
    w.Count(SurfaceSize(s));
    for (const Shader& shader : s.shaders) {
        w.Chars(shader.name, kNameWidth);
        w.I32(shader.index);
    }
    for (const Triangle& t : s.triangles) {
        w.I32(t.a);
        w.I32(t.b);
        w.I32(t.c);
    }
    for (const TexCoord& st : s.texCoords) {
        w.F32(st.s);
        w.F32(st.t);
    }
    for (const std::vector<Vertex>& frame : s.frames)
        for (const Vertex& v : frame) {
            w.I16(v.x);
            w.I16(v.y);
            w.I16(v.z);
            w.U16(v.normal);
        }
}

}  // namespace

std::vector<uint8_t> Write(const Model& m) {
    // Tags of all frames lie in one run, so the sum over the frames places the surfaces, while the
    // header gets only the count of the first frame.
    std::size_t tagRecords = 0;
    for (const std::vector<Tag>& frame : m.tags) tagRecords += frame.size();
    // A scale block sits between header and frames and so moves each later offset by its size.
    const std::size_t framesAt = kHeaderSize + (m.scale ? kScaleBlockSize : 0);
    const std::size_t tagsAt = framesAt + m.frames.size() * kFrameSize;
    const std::size_t surfacesAt = tagsAt + tagRecords * kTagSize;
    std::size_t surfacesEnd = surfacesAt;
    for (const Surface& s : m.surfaces) surfacesEnd += SurfaceSize(s);

    std::vector<uint8_t> out;
    out.reserve(surfacesEnd + (m.extra ? kExtraHeaderSize + m.extra->data.size() : 0));
    ByteWriter w(out);
    w.Chars(kIdent, kIdentWidth);
    w.I32(kVersion);
    w.Chars(m.name, kNameWidth);
    w.I32(m.flags);
    w.Count(m.frames.size());
    w.Count(m.tags.empty() ? 0 : m.tags[0].size());
    w.Count(m.surfaces.size());
    w.I32(m.skinCount);
    w.Count(framesAt);
    w.Count(tagsAt);
    w.Count(surfacesAt);
    w.Count(surfacesEnd);
    if (m.scale) {
        w.Chars(kScaleIdent, kIdentWidth);
        w.I32(0);
        w.F32(*m.scale);
    }
    for (const Frame& f : m.frames) {
        w.V3(f.mins);
        w.V3(f.maxs);
        w.V3(f.origin);
        w.F32(f.radius);
        w.Chars(f.name, kFrameNameWidth);
    }
    for (const std::vector<Tag>& frame : m.tags)
        for (const Tag& t : frame) {
            w.Chars(t.name, kNameWidth);
            w.V3(t.origin);
            for (const Vec3& a : t.axis) w.V3(a);
        }
    for (const Surface& s : m.surfaces) WriteSurface(w, s);
    // The extra block starts where the header says the surfaces end, so no header offset covers
    // it; its own size field counts its header as well as its data.
    if (m.extra) {
        w.Chars(kExtraIdent, kIdentWidth);
        w.Count(kExtraHeaderSize + m.extra->data.size());
        w.U32(m.extra->word);
        w.Bytes(m.extra->data);
    }
    // The library wants the 12 bytes after the header even of a model that
    // holds nothing; zeros are no block of its own.
    while (w.Size() < kHeaderSize + kScaleBlockSize) w.U8(0);
    return out;
}

}  // namespace zymd3
