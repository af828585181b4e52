/*
 * Reads the bytes of an MD3 file back into a Model, or returns a message saying what does not fit.
 * Parse takes the header, scale block, frames and tags in turn through one Cursor, then calls
 * ReadSurface for each surface, handing on the position where the next one starts. Counts from the
 * file are checked against the bytes left before a vector is sized by them, so that order of
 * check, resize and read has to be kept. The first failure ends the reading, and no partly filled
 * Model is returned.
 */
#include "md3parse.h"

#include <bit>
#include <cstring>
#include <limits>

namespace md3build {
namespace {

// A read position inside one byte range that cannot pass its end: every read
// first checks that the bytes are there, and a failed read leaves the cursor
// failed for good, so a run of reads needs one check at the end.
class Cursor {
public:
    // The cursor only views the bytes, so their owner must outlive it.
    explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Size() const { return bytes_.size(); }
    std::size_t Pos() const { return pos_; }
    std::size_t Left() const { return pos_ <= bytes_.size() ? bytes_.size() - pos_ : 0; }
    bool Ok() const { return ok_; }

    // The end itself is a valid position, so an empty part may sit at the very end of the file. A
    // position beyond it fails the cursor and leaves pos_ where it was.
    bool Seek(std::size_t pos) {
        if (pos > bytes_.size()) ok_ = false;
        if (ok_) pos_ = pos;
        return ok_;
    }
    // True when `count` records of `size` bytes fit in what is left.
    bool Fits(std::size_t count, std::size_t size) const { return ok_ && count <= Left() / size; }

    // Gives 0 once the cursor has failed, so the wider reads built on it still return a number;
    // only Ok() tells it from real data.
    uint8_t U8() {
        if (!ok_ || Left() < 1) {
            ok_ = false;
            return 0;
        }
        return bytes_[pos_++];
    }
    uint16_t U16() {
        // The low byte is read in its own statement, because the two operands of | may be
        // evaluated in either order.
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    uint32_t U32() {
        uint32_t v = 0;
        // Widened to unsigned before the shift, so a top byte of 0x80 or more does not land in the
        // sign bit of an int. Bytes 04 03 02 01 give 0x01020304.
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }
    Vec3 V3() {
        Vec3 v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    // A character field of `width` bytes: the text up to its first zero.
    std::string Chars(std::size_t width) {
        // The whole field must be there, even if its text would end sooner; otherwise nothing is
        // consumed.
        if (!ok_ || Left() < width) {
            ok_ = false;
            return {};
        }
        const char* p = reinterpret_cast<const char*>(bytes_.data() + pos_);
        // Moves past the full field whatever the length of the text, which keeps the next read
        // aligned.
        pos_ += width;
        // strnlen stops at `width`, so a field filled to its last byte with no zero gives all its
        // bytes.
        return std::string(p, strnlen(p, width));
    }

private:
    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
    // Goes from true to false once and is never set back.
    bool ok_ = true;
};

ParseResult Fail(std::string why) {
    return ParseResult{std::nullopt, std::move(why)};
}

std::string At(std::size_t offset) {
    return " (at byte " + std::to_string(offset) + ")";
}

// `count` records of `size` bytes must be there from the cursor on.
bool CheckCount(const Cursor& c, int32_t count, std::size_t size, const std::string& what, std::string& why) {
    // Tested before the cast to size_t, which would turn -1 into a huge number and blur the
    // message.
    if (count < 0) {
        why = what + ": negative count " + std::to_string(count) + At(c.Pos());
        return false;
    }
    if (!c.Fits(static_cast<std::size_t>(count), size)) {
        why = what + ": " + std::to_string(count) + " records of " + std::to_string(size) +
              " bytes run past the end of the file" + At(c.Pos());
        return false;
    }
    return true;
}

// Reads surface `index` starting at `start`; on success `end` is where its
// vertex records end and `next` where the next surface starts.
bool ReadSurface(Cursor& c, std::size_t index, std::size_t start, Surface& s, std::size_t& end, std::size_t& next,
                 std::string& why) {
    const std::string where = "surface " + std::to_string(index);
    // Also catches a bad `next` from the surface before, which is passed in here unchecked. With
    // the whole header known to be there, the fields below need no check of their own.
    if (!c.Seek(start) || c.Left() < kSurfaceHeaderSize) {
        why = where + ": header runs past the end of the file" + At(start);
        return false;
    }
    s.ident = c.Chars(kIdentWidth);
    s.name = c.Chars(kNameWidth);
    s.flags = c.I32();
    const int32_t frameCount = c.I32();
    const int32_t shaderCount = c.I32();
    const int32_t vertexCount = c.I32();
    const int32_t triangleCount = c.I32();
    const int32_t trianglesOffset = c.I32();
    c.I32();  // shadersOffset: the shader records always follow the header
    const int32_t texCoordsOffset = c.I32();
    const int32_t verticesOffset = c.I32();
    const int32_t endOffset = c.I32();
    const std::string named = where + " \"" + s.name + "\"";

    // The cursor already stands behind the 108-byte header, so the shaders are read without a
    // seek.
    if (!CheckCount(c, shaderCount, kShaderSize, named + " shaders", why)) return false;
    s.shaders.resize(static_cast<std::size_t>(shaderCount));
    for (Shader& shader : s.shaders) {
        shader.name = c.Chars(kNameWidth);
        shader.index = c.I32();
    }

    // Turns an offset within the surface into a file position: 176 in a surface starting at 500
    // seeks to 676. It checks only that the position lies inside the file, so parts may come in
    // any order, and the count check after it covers their length.
    const auto seekPart = [&](int32_t offset, const char* part) {
        if (offset < 0 || !c.Seek(start + static_cast<std::size_t>(offset))) {
            why = named + ": " + part + " offset " + std::to_string(offset) + " lies outside the file" + At(start);
            return false;
        }
        return true;
    };
    if (!seekPart(trianglesOffset, "triangles")) return false;
    if (!CheckCount(c, triangleCount, kTriangleSize, named + " triangles", why)) return false;
    s.triangles.resize(static_cast<std::size_t>(triangleCount));
    for (Triangle& t : s.triangles) {
        t.a = c.I32();
        t.b = c.I32();
        t.c = c.I32();
    }

    if (!seekPart(texCoordsOffset, "texture coordinates")) return false;
    // The vertex count serves here too, because there is one texture coordinate per vertex, shared
    // by all frames.
    if (!CheckCount(c, vertexCount, kTexCoordSize, named + " texture coordinates", why)) return false;
    s.texCoords.resize(static_cast<std::size_t>(vertexCount));
    for (TexCoord& st : s.texCoords) {
        st.s = c.F32();
        st.t = c.F32();
    }

    if (!seekPart(verticesOffset, "vertices")) return false;
    if (frameCount < 0) {
        why = named + ": negative frame count " + std::to_string(frameCount);
        return false;
    }
    // Both counts are at most 2^31; their product fits in 64 bits.
    const uint64_t records = static_cast<uint64_t>(frameCount) * static_cast<uint64_t>(vertexCount);
    if (records > c.Left() / kVertexSize) {
        why = named + ": " + std::to_string(frameCount) + " frames of " + std::to_string(vertexCount) +
              " vertices run past the end of the file" + At(c.Pos());
        return false;
    }
    // Frames of no vertices hold no bytes, so the file does not bound their
    // number: the format's own limit does.
    constexpr int32_t kMaxEmptyFrames = 1024;
    if (vertexCount == 0 && frameCount > kMaxEmptyFrames) {
        why = named + ": " + std::to_string(frameCount) + " frames of no vertices, the format holds " +
              std::to_string(kMaxEmptyFrames);
        return false;
    }
    s.frames.resize(static_cast<std::size_t>(frameCount));
    for (auto& frame : s.frames) {
        frame.resize(static_cast<std::size_t>(vertexCount));
        for (Vertex& v : frame) {
            v.x = c.I16();
            v.y = c.I16();
            v.z = c.I16();
            v.normal = c.U16();
        }
    }
    // Parse looks for an extra block from this position and not from endOffset, so bytes between
    // the last surface's vertices and its stated end count as what follows.
    end = c.Pos();
    if (endOffset < 0) {
        why = named + ": negative end offset " + std::to_string(endOffset);
        return false;
    }
    // Not checked here: the following call's Seek does that, and after the last surface the value
    // is not used.
    next = start + static_cast<std::size_t>(endOffset);
    // An empty surface with no vertices keeps the vertex count its texture
    // coordinates give, which is the same count here.
    return c.Ok();
}

}  // namespace

// Counts and offsets from the file steer the reading but are not kept as overrides, so Build
// computes them anew from the data and packs the parts without gaps.
ParseResult Parse(std::span<const uint8_t> bytes) {
    Cursor c(bytes);
    // Covers all header reads below as well as the comparison of the first four bytes.
    if (bytes.size() < kHeaderSize)
        return Fail("file of " + std::to_string(bytes.size()) + " bytes, shorter than the 108-byte header");
    Model m;
    m.ident = c.Chars(kIdentWidth);
    if (std::memcmp(bytes.data(), "IDP3", kIdentWidth) != 0) return Fail("not an MD3 file: the ident is not \"IDP3\"");
    m.version = c.I32();
    if (m.version != kVersion) return Fail("MD3 version " + std::to_string(m.version) + ", only version 15 is read");
    m.name = c.Chars(kNameWidth);
    m.flags = c.I32();
    const int32_t frameCount = c.I32();
    int32_t tagCount = c.I32();
    const int32_t surfaceCount = c.I32();
    m.skinCount = c.I32();
    const int32_t framesOffset = c.I32();
    const int32_t tagsOffset = c.I32();
    const int32_t surfacesOffset = c.I32();
    c.I32();  // endOffset: computed again when the model is built
    // Equal offsets leave no room for tag records, so the header's count is ignored, even a
    // negative one.
    if (tagsOffset == surfacesOffset) tagCount = 0;

    // Asked for even when no scale block follows, so the 108 bytes Build writes for an empty Model
    // are refused. It also makes the four bytes compared next sure to exist.
    if (c.Left() < kScaleBlockSize)
        return Fail("file of " + std::to_string(bytes.size()) + " bytes: the 12 bytes after the header are missing");
    if (std::memcmp(bytes.data() + kHeaderSize, "IDP4", kIdentWidth) == 0) {
        ScaleBlock block;
        block.ident = c.Chars(kIdentWidth);
        block.reserved = c.I32();
        block.scale = c.F32();
        m.scaleBlock = block;
    }

    if (framesOffset < 0 || !c.Seek(static_cast<std::size_t>(framesOffset)))
        return Fail("frames offset " + std::to_string(framesOffset) + " lies outside the file");
    std::string why;
    // Besides bounding the frames, this refuses a negative frameCount, which the tag arithmetic
    // below relies on when it casts to unsigned.
    if (!CheckCount(c, frameCount, kFrameSize, "frames", why)) return Fail(why);
    m.frames.resize(static_cast<std::size_t>(frameCount));
    for (Frame& f : m.frames) {
        f.mins = c.V3();
        f.maxs = c.V3();
        f.origin = c.V3();
        f.radius = c.F32();
        f.name = c.Chars(kFrameNameWidth);
    }

    if (tagCount < 0) return Fail("negative tag count " + std::to_string(tagCount));
    // The tags are read straight after the frames, without a seek to tagsOffset. Both counts are
    // below 2^31, so the product fits in 64 bits.
    const uint64_t tagRecords = static_cast<uint64_t>(frameCount) * static_cast<uint64_t>(tagCount);
    if (tagRecords > c.Left() / kTagSize)
        return Fail(std::to_string(frameCount) + " frames of " + std::to_string(tagCount) +
                    " tags run past the end of the file" + At(c.Pos()));
    // Gets one list per frame even when there are no tags; Build then finds an empty first list
    // and writes a tagCount of 0.
    m.tags.resize(static_cast<std::size_t>(frameCount));
    for (auto& frame : m.tags) {
        frame.resize(static_cast<std::size_t>(tagCount));
        for (Tag& t : frame) {
            t.name = c.Chars(kNameWidth);
            t.origin = c.V3();
            for (Vec3& a : t.axis) a = c.V3();
        }
    }
    if (!c.Ok()) return Fail("tags run past the end of the file");

    if (surfaceCount < 0) return Fail("negative surface count " + std::to_string(surfaceCount));
    // A surface needs at least its 108-byte header, so 300 bytes left allow no more than 2. This
    // bounds the resize below.
    if (static_cast<std::size_t>(surfaceCount) > c.Left() / kSurfaceHeaderSize)
        return Fail(std::to_string(surfaceCount) + " surfaces cannot fit in the " + std::to_string(c.Left()) +
                    " bytes after the tags");
    m.surfaces.resize(static_cast<std::size_t>(surfaceCount));
    // The first surface is taken to start where the tags end; surfacesOffset served only for the
    // comparison with tagsOffset above.
    std::size_t start = c.Pos();
    // With no surfaces this value stands, and the search for an extra block begins right after the
    // tags.
    std::size_t end = c.Pos();
    for (std::size_t i = 0; i < m.surfaces.size(); ++i) {
        std::size_t next = 0;
        if (!ReadSurface(c, i, start, m.surfaces[i], end, next, why)) return Fail(why);
        start = next;
    }

    // What follows the last read: nothing, one stray byte, or an "IDP5"
    // block (anything else is ignored, as the library does).
    const std::size_t left = bytes.size() - end;
    if (left > 1) {
        // From 2 to 11 bytes are an error. From 12 on, the ident, size and word read below are
        // sure to fit.
        if (left < kExtraHeaderSize)
            return Fail(std::to_string(left) + " stray bytes after the last surface" + At(end));
        if (std::memcmp(bytes.data() + end, "IDP5", kIdentWidth) == 0) {
            c.Seek(end);
            ExtraBlock e;
            e.ident = c.Chars(kIdentWidth);
            const uint32_t size = c.U32();
            e.word = c.U32();
            // The size counts from the block's ident, as `left` does, so the two compare directly.
            // A size of 17 means 12 bytes of header and 5 of data.
            if (size > left)
                return Fail("\"IDP5\" block of " + std::to_string(size) + " bytes runs past the end of the file" +
                            At(end));
            if (size < kExtraHeaderSize) {
                // A size below 12 does not even cover the block's header, so no data is taken and
                // the number is kept as an override for Build to write again. For larger sizes it
                // stays unset, since Build gets the same value from the data.
                e.size = size;
            } else {
                const auto* data = bytes.data() + end + kExtraHeaderSize;
                e.data.assign(data, data + (size - kExtraHeaderSize));
            }
            m.extraBlock = std::move(e);
        }
    }
    (void)surfacesOffset;
    return ParseResult{std::move(m), {}};
}

}  // namespace md3build
