/*
 * Turns a Model into the bytes of an MD3 file, and makes box surfaces and frame bounds to fill
 * one. It goes over the same data twice in the same order: ComputeLayout adds up sizes to find the
 * positions and header values, then Build writes the records through a ByteWriter with those
 * values. LayoutSurface and PartSize must therefore agree byte for byte with WriteSurface and
 * WritePart, or the headers point at the wrong data. To fill a Model, make the surfaces with
 * MakeBox and AppendShiftedFrame first and call BoundsOfFrame afterwards, since it reads their
 * vertices.
 */
#include "md3builder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>

#include "zymd3/md3.h"

namespace md3build {
namespace {

constexpr int kByteMask = 0xff;
constexpr int kByteBits = 8;

// Appends to a vector it does not own, so the vector must outlive the writer. Numbers are all
// split down to U8, which fixes their byte order whatever the machine's own is.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v & kByteMask));
        U8(static_cast<uint8_t>(v >> kByteBits));
    }
    void U32(uint32_t v) {
        // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>((v >> (kByteBits * i)) & kByteMask));
    }
    // The cast keeps the two's complement bits: -2 becomes 0xfffe and is written as fe ff.
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void V3(const Vec3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // `text` cut to `width` bytes, the rest zero.
    void Chars(const std::string& text, std::size_t width) {
        // Text of `width` bytes or more fills the field and leaves no closing zero, so a reader
        // has to stop at the width as well.
        for (std::size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
    void Zeros(std::size_t count) { out_.insert(out_.end(), count, 0); }
    void Bytes(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    std::size_t Size() const { return out_.size(); }

private:
    std::vector<uint8_t>& out_;
};

// Adds the frames up one by one instead of multiplying by frame 0's size, because frames may
// differ in length and all their records are written.
std::size_t VertexRecordCount(const Surface& s) {
    std::size_t count = 0;
    for (const auto& frame : s.frames) count += frame.size();
    return count;
}

// Must equal the bytes WritePart emits for the same part. It looks at the data only, never at an
// overridden count, and leaves out the gap before the part.
std::size_t PartSize(const Surface& s, Part part) {
    switch (part) {
        case Part::Shaders:
            return s.shaders.size() * kShaderSize;
        case Part::Triangles:
            return s.triangles.size() * kTriangleSize;
        case Part::TexCoords:
            return s.texCoords.size() * kTexCoordSize;
        case Part::Vertices:
            return VertexRecordCount(s) * kVertexSize;
    }
    return 0;
}

// The header fields are signed 32-bit numbers, so only sizes below 2^31 keep their value.
int32_t AsInt(std::size_t value) {
    return static_cast<int32_t>(value);
}

// Offsets count from the surface's start, so the walk begins after the 108-byte header. For a
// MakeBox surface with no gaps the shaders lie at 108, the triangles at 176 (one 68-byte shader),
// the texture coordinates at 320 (12 triangles of 12 bytes), the vertices at 512 (24 pairs of 8
// bytes) and the end at 704.
SurfaceLayout LayoutSurface(const Surface& s, std::size_t start) {
    SurfaceLayout l;
    l.start = start;
    std::size_t offsets[4] = {};
    std::size_t p = kSurfaceHeaderSize;
    for (std::size_t i = 0; i < s.order.size(); ++i) {
        p += s.gapBefore[i];
        // Taken after the gap, so the offset names the part's first record and not its padding. A
        // part missing from `order` is not written and keeps offset 0; one listed twice is written
        // twice and its offset names the later copy.
        offsets[static_cast<std::size_t>(s.order[i])] = p;
        p += PartSize(s, s.order[i]);
    }
    p += s.padAfter;
    l.size = p;

    const std::size_t vertices = s.frames.empty() ? s.texCoords.size() : s.frames[0].size();
    // Overrides enter only here, after the walk, so l.size stays the number of bytes really
    // written even when endOffset is forged.
    l.frameCount = s.frameCount.value_or(AsInt(s.frames.size()));
    l.shaderCount = s.shaderCount.value_or(AsInt(s.shaders.size()));
    l.vertexCount = s.vertexCount.value_or(AsInt(vertices));
    l.triangleCount = s.triangleCount.value_or(AsInt(s.triangles.size()));
    l.shadersOffset = s.shadersOffset.value_or(AsInt(offsets[static_cast<std::size_t>(Part::Shaders)]));
    l.trianglesOffset = s.trianglesOffset.value_or(AsInt(offsets[static_cast<std::size_t>(Part::Triangles)]));
    l.texCoordsOffset = s.texCoordsOffset.value_or(AsInt(offsets[static_cast<std::size_t>(Part::TexCoords)]));
    l.verticesOffset = s.verticesOffset.value_or(AsInt(offsets[static_cast<std::size_t>(Part::Vertices)]));
    l.endOffset = s.endOffset.value_or(AsInt(l.size));
    return l;
}

// Counts the tags of all frames, which is the space they take; the header's tagCount is the number
// in frame 0 alone.
std::size_t TagRecordCount(const Model& m) {
    std::size_t count = 0;
    for (const auto& frame : m.tags) count += frame.size();
    return count;
}

// Each record must come to the size constant PartSize multiplies by: a vertex is four 16-bit
// numbers, 8 bytes, and a triangle three 32-bit ones, 12 bytes.
void WritePart(ByteWriter& w, const Surface& s, Part part) {
    switch (part) {
        case Part::Shaders:
            for (const auto& shader : s.shaders) {
                w.Chars(shader.name, kNameWidth);
                w.I32(shader.index);
            }
            break;
        case Part::Triangles:
            for (const auto& t : s.triangles) {
                w.I32(t.a);
                w.I32(t.b);
                w.I32(t.c);
            }
            break;
        case Part::TexCoords:
            for (const auto& st : s.texCoords) {
                w.F32(st.s);
                w.F32(st.t);
            }
            break;
        case Part::Vertices:
            for (const auto& frame : s.frames) {
                for (const auto& v : frame) {
                    w.I16(v.x);
                    w.I16(v.y);
                    w.I16(v.z);
                    w.U16(v.normal);
                }
            }
            break;
    }
}

// `l` must be the layout of this same surface, as the header goes out before the parts its offsets
// point to.
void WriteSurface(ByteWriter& w, const Surface& s, const SurfaceLayout& l) {
    w.Chars(s.ident, kIdentWidth);
    w.Chars(s.name, kNameWidth);
    w.I32(s.flags);
    w.I32(l.frameCount);
    w.I32(l.shaderCount);
    w.I32(l.vertexCount);
    w.I32(l.triangleCount);
    // The header holds the triangles offset before the shaders offset, although the shader records
    // come first in the default order.
    w.I32(l.trianglesOffset);
    w.I32(l.shadersOffset);
    w.I32(l.texCoordsOffset);
    w.I32(l.verticesOffset);
    w.I32(l.endOffset);
    // The same walk as in LayoutSurface: gap, then part, in `order`. A change to one needs the
    // same change in the other.
    for (std::size_t i = 0; i < s.order.size(); ++i) {
        w.Zeros(s.gapBefore[i]);
        WritePart(w, s, s.order[i]);
    }
    w.Zeros(s.padAfter);
}

}  // namespace

// Follows Build's writing order, with `p` as the position in the file. With a scale block and no
// padding the frames start at 108 + 12 = 120.
Layout ComputeLayout(const Model& m) {
    Layout l;
    std::size_t p = kHeaderSize;
    if (m.scaleBlock) p += kScaleBlockSize;
    p += m.padBeforeFrames;
    l.framesStart = p;
    p += m.frames.size() * kFrameSize;
    l.tagsStart = p;
    p += TagRecordCount(m) * kTagSize;
    p += m.padBeforeSurfaces;
    l.surfacesStart = p;
    for (const auto& s : m.surfaces) {
        l.surfaces.push_back(LayoutSurface(s, p));
        p += l.surfaces.back().size;
    }
    l.surfacesEnd = p;
    // Set even when there is no extra block; it is then where the trailing bytes begin.
    l.extraStart = p;
    if (m.extraBlock) p += kExtraHeaderSize + m.extraBlock->data.size();
    p += m.trailing.size();
    l.fileSize = p;

    l.frameCount = m.frameCount.value_or(AsInt(m.frames.size()));
    // Only frame 0 gives the default, so frames with differing numbers of tags are written whole
    // but described by the first.
    l.tagCount = m.tagCount.value_or(m.tags.empty() ? 0 : AsInt(m.tags[0].size()));
    l.surfaceCount = m.surfaceCount.value_or(AsInt(m.surfaces.size()));
    l.framesOffset = m.framesOffset.value_or(AsInt(l.framesStart));
    l.tagsOffset = m.tagsOffset.value_or(AsInt(l.tagsStart));
    l.surfacesOffset = m.surfacesOffset.value_or(AsInt(l.surfacesStart));
    // The extra block and the trailing bytes lie beyond this offset, and no header field points to
    // them.
    l.endOffset = m.endOffset.value_or(AsInt(l.surfacesEnd));
    return l;
}

std::vector<uint8_t> Build(const Model& m) {
    const Layout l = ComputeLayout(m);
    std::vector<uint8_t> out;
    // fileSize is the sum of all that is written below, so the vector does not have to grow on the
    // way.
    out.reserve(l.fileSize);
    ByteWriter w(out);

    w.Chars(m.ident, kIdentWidth);
    w.I32(m.version);
    w.Chars(m.name, kNameWidth);
    w.I32(m.flags);
    w.I32(l.frameCount);
    w.I32(l.tagCount);
    w.I32(l.surfaceCount);
    w.I32(m.skinCount);
    w.I32(l.framesOffset);
    w.I32(l.tagsOffset);
    w.I32(l.surfacesOffset);
    w.I32(l.endOffset);

    if (m.scaleBlock) {
        w.Chars(m.scaleBlock->ident, kIdentWidth);
        w.I32(m.scaleBlock->reserved);
        w.F32(m.scaleBlock->scale);
    }
    w.Zeros(m.padBeforeFrames);
    for (const auto& f : m.frames) {
        w.V3(f.mins);
        w.V3(f.maxs);
        w.V3(f.origin);
        w.F32(f.radius);
        w.Chars(f.name, kFrameNameWidth);
    }
    for (const auto& frame : m.tags) {
        for (const auto& t : frame) {
            w.Chars(t.name, kNameWidth);
            w.V3(t.origin);
            for (const auto& a : t.axis) w.V3(a);
        }
    }
    w.Zeros(m.padBeforeSurfaces);
    // l.surfaces has one entry for each surface in the same order, which is what makes the shared
    // index valid.
    for (std::size_t i = 0; i < m.surfaces.size(); ++i) WriteSurface(w, m.surfaces[i], l.surfaces[i]);
    if (m.extraBlock) {
        const ExtraBlock& e = *m.extraBlock;
        w.Chars(e.ident, kIdentWidth);
        // The stored size counts the block's own 12-byte header: 5 data bytes give 17. An override
        // changes this number but not the data that follows.
        w.U32(e.size.value_or(static_cast<uint32_t>(kExtraHeaderSize + e.data.size())));
        w.U32(e.word);
        w.Bytes(e.data);
    }
    w.Bytes(m.trailing);
    return out;
}

bool WriteBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    // Binary mode keeps bytes equal to a line feed from being expanded on platforms that translate
    // line ends.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool WriteFile(const Model& model, const std::string& path) {
    return WriteBytes(Build(model), path);
}

// The packing is zymd3's, so that the builder's files and the kit's agree.
Vertex MakeVertex(const Vec3& position, const Vec3& normal) {
    return Vertex{EncodeCoord(position.x), EncodeCoord(position.y), EncodeCoord(position.z), EncodeNormal(normal)};
}

// Corners are not shared between faces, because a vertex record holds one normal and each corner
// of the box needs three: 8 corners times 3 faces make the 24 vertices. `min` must not exceed
// `max` on any axis, or the fixed normals and the winding no longer face outwards.
Surface MakeBox(const std::string& name, const std::string& shader, const Vec3& min, const Vec3& max) {
    Surface s;
    s.name = name;
    s.shaders.push_back(Shader{shader, 0});
    s.frames.emplace_back();
    // Each face: its normal and four corners counter-clockwise seen from
    // outside (right-handed, z up).
    struct Face {
        Vec3 normal;
        std::array<Vec3, 4> corners;
    };
    const Vec3& a = min;
    const Vec3& b = max;
    const std::array<Face, 6> faces{{
        {{1, 0, 0}, {{{b.x, a.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}}}},
        {{-1, 0, 0}, {{{a.x, b.y, a.z}, {a.x, a.y, a.z}, {a.x, a.y, b.z}, {a.x, b.y, b.z}}}},
        {{0, 1, 0}, {{{b.x, b.y, a.z}, {a.x, b.y, a.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}}}},
        {{0, -1, 0}, {{{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, a.y, b.z}, {a.x, a.y, b.z}}}},
        {{0, 0, 1}, {{{a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}}}},
        {{0, 0, -1}, {{{a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}, {a.x, a.y, a.z}}}},
    }};
    // Matches the corner order of the faces: on the four upright sides corners 0 and 1 are the
    // lower ones and get t = 1, the upper ones t = 0.
    const std::array<TexCoord, 4> st{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    for (const Face& face : faces) {
        // Index of the face's first vertex, read before its corners are added. The third face has
        // base 8 and gives triangles 8, 9, 10 and 8, 10, 11.
        const int32_t base = static_cast<int32_t>(s.frames[0].size());
        for (std::size_t i = 0; i < face.corners.size(); ++i) {
            s.frames[0].push_back(MakeVertex(face.corners[i], face.normal));
            // One pair per vertex, pushed in step, since a texture coordinate belongs to the
            // vertex with the same index.
            s.texCoords.push_back(st[i]);
        }
        s.triangles.push_back(Triangle{base, base + 1, base + 2});
        s.triangles.push_back(Triangle{base, base + 2, base + 3});
    }
    return s;
}

void AppendShiftedFrame(Surface& surface, const Vec3& offset) {
    // A copy, so frame 0 stays as it is and repeated calls do not add up: offsets of 1 and then 2
    // give frames moved by 1 and by 2. at() throws std::out_of_range when there is no frame 0.
    std::vector<Vertex> frame = surface.frames.at(0);
    for (Vertex& v : frame) {
        // The stored integer is turned back into model units before the offset is added, then
        // packed again.
        v.x = EncodeCoord(static_cast<float>(v.x) * kCoordUnit + offset.x);
        v.y = EncodeCoord(static_cast<float>(v.y) * kCoordUnit + offset.y);
        v.z = EncodeCoord(static_cast<float>(v.z) * kCoordUnit + offset.z);
    }
    surface.frames.push_back(std::move(frame));
}

// Works from the packed vertices, so the bounds fit the rounded positions the file holds and not
// the ones given to MakeVertex. The frame's origin is left at its default.
Frame BoundsOfFrame(const Model& model, std::size_t frame, const std::string& name) {
    Frame f;
    f.name = name;
    bool any = false;
    for (const Surface& s : model.surfaces) {
        if (frame >= s.frames.size()) continue;
        for (const Vertex& v : s.frames[frame]) {
            const Vec3 p{static_cast<float>(v.x) * kCoordUnit, static_cast<float>(v.y) * kCoordUnit,
                         static_cast<float>(v.z) * kCoordUnit};
            // The first vertex sets both bounds, so that a model lying wholly to one side of the
            // origin does not get bounds stretched to reach it.
            if (!any) {
                f.mins = f.maxs = p;
                any = true;
            }
            f.mins = Vec3{std::min(f.mins.x, p.x), std::min(f.mins.y, p.y), std::min(f.mins.z, p.z)};
            f.maxs = Vec3{std::max(f.maxs.x, p.x), std::max(f.maxs.y, p.y), std::max(f.maxs.z, p.z)};
        }
    }
    // The radius is measured from the model's origin, not from the middle of the box, and reaches
    // its farthest corner. Bounds of (-3, 0, 0) to (1, 4, 0) give an extent of (3, 4, 0) and a
    // radius of 5.
    const Vec3 extent{std::max(std::fabs(f.mins.x), std::fabs(f.maxs.x)),
                      std::max(std::fabs(f.mins.y), std::fabs(f.maxs.y)),
                      std::max(std::fabs(f.mins.z), std::fabs(f.maxs.z))};
    f.radius = std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z);
    return f;
}

}  // namespace md3build
