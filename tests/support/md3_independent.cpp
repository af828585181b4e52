/*
 * Reads the bytes of an IDP3 model file into a plain Model, checking ranges against the file size
 * before reading them. ReadFile loads the bytes and hands them to Read, which runs ReadModel over
 * a Bytes view. ReadModel takes the header, scale block, frames and tags, then calls ReadSurface
 * for one surface after another, the end of one being the start of the next. The first failed
 * check stops the read and leaves its reason in the error string. The Model methods further down
 * work on the filled structure, and Position applies whatever scale ReadModel left there.
 */
#include "md3_independent.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace md3indep {
namespace {

// Ident 4, version 4, name 64 and nine 32-bit fields: 4 + 4 + 64 + 36 = 108.
constexpr std::size_t kHeaderBytes = 108;
constexpr std::size_t kProbeBytes = 12;  // "IDP4" block, and the "IDP5" block header
constexpr std::size_t kFrameBytes = 56;
// Name, origin and three axis vectors: 64 + 12 + 36 = 112.
constexpr std::size_t kTagBytes = 112;
constexpr std::size_t kSurfaceHeaderBytes = 108;
// The 64 name characters plus four bytes that ReadSurface steps over.
constexpr std::size_t kShaderBytes = 68;
constexpr std::size_t kTriangleBytes = 12;
constexpr std::size_t kTexCoordBytes = 8;
constexpr std::size_t kVertexBytes = 8;
constexpr std::size_t kNameChars = 64;
constexpr std::size_t kFrameNameChars = 16;
constexpr int32_t kVersion = 15;
constexpr float kUnit = 1.0f / 64.0f;

// Bounds-checked little-endian view of the file.
class Bytes {
public:
    explicit Bytes(const std::vector<uint8_t>& data) : data_(data) {}

    std::size_t Size() const { return data_.size(); }
    // True when `count` records of `width` bytes at `offset` lie inside the file.
    bool Holds(uint64_t offset, uint64_t count, uint64_t width) const {
        // Both steps are checked for overflow, since a wrapped sum could look small enough to
        // pass. Zero records at exactly the end of the file are accepted.
        uint64_t length = 0;
        uint64_t end = 0;
        if (__builtin_mul_overflow(count, width, &length)) return false;
        if (__builtin_add_overflow(offset, length, &end)) return false;
        return end <= data_.size();
    }
    // The readers do no range check of their own, so a caller must have asked Holds first.
    // Building the value from single bytes gives the same result on any host byte order.
    uint32_t U32(std::size_t at) const {
        return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
               static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
    }
    int32_t I32(std::size_t at) const { return static_cast<int32_t>(U32(at)); }
    uint16_t U16(std::size_t at) const {
        return static_cast<uint16_t>(data_[at] | static_cast<uint16_t>(data_[at + 1]) << 8);
    }
    int16_t I16(std::size_t at) const { return static_cast<int16_t>(U16(at)); }
    float F32(std::size_t at) const { return std::bit_cast<float>(U32(at)); }
    Vec3 V3(std::size_t at) const { return Vec3{F32(at), F32(at + 4), F32(at + 8)}; }
    // Characters up to the first zero, at most `width`.
    std::string Text(std::size_t at, std::size_t width) const {
        // A name that fills its field without a terminating zero stops at the width.
        const char* p = reinterpret_cast<const char*>(data_.data() + at);
        return std::string(p, strnlen(p, width));
    }
    bool IdentIs(std::size_t at, const char* ident) const { return std::memcmp(data_.data() + at, ident, 4) == 0; }
    const uint8_t* At(std::size_t at) const { return data_.data() + at; }

private:
    // Held by reference, so the vector must outlive the view.
    const std::vector<uint8_t>& data_;
};

// Returns false so that a check can record its reason and leave in one statement; a null error
// drops the text.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Offsets in the surface header count from `start`, not from the file's beginning. On failure the
// mesh is left partly filled, and ReadModel returns without adding it.
bool ReadSurface(const Bytes& b, std::size_t start, float bakeScale, Mesh& m, std::string* error) {
    if (!b.Holds(start, 1, kSurfaceHeaderBytes)) return Fail(error, "surface header past the end");
    m.start = start;
    m.ident = b.Text(start, 4);
    m.name = b.Text(start + 4, kNameChars);
    m.flags = b.I32(start + 68);
    m.frameCount = b.I32(start + 72);
    const int32_t shaderCount = b.I32(start + 76);
    m.vertexCount = b.I32(start + 80);
    m.triangleCount = b.I32(start + 84);
    const int32_t trianglesOffset = b.I32(start + 88);
    m.shadersOffset = b.I32(start + 92);
    const int32_t texCoordsOffset = b.I32(start + 96);
    const int32_t verticesOffset = b.I32(start + 100);
    m.endOffset = b.I32(start + 104);
    // Refused before the casts to unsigned below, where -1 would turn into a huge count.
    if (m.frameCount < 0 || shaderCount < 0 || m.vertexCount < 0 || m.triangleCount < 0) {
        return Fail(error, "negative count in surface '" + m.name + "'");
    }
    if (trianglesOffset < 0 || texCoordsOffset < 0 || verticesOffset < 0 || m.endOffset < 0) {
        return Fail(error, "negative offset in surface '" + m.name + "'");
    }

    // Shader records where the surface says, when that place is wholly inside
    // the surface and behind its header.
    m.shadersReadAt = static_cast<uint32_t>(kSurfaceHeaderBytes);
    const uint64_t shaderBytes = static_cast<uint64_t>(shaderCount) * kShaderBytes;
    // Otherwise the records are taken from directly behind the header. With 2 shaders (136 bytes)
    // and an end offset of 300, offset 108 ends at 244 and is used, while offset 200 would end at
    // 336 and falls back to 108.
    if (m.shadersOffset >= static_cast<int32_t>(kSurfaceHeaderBytes) &&
        static_cast<uint64_t>(m.shadersOffset) + shaderBytes <= static_cast<uint64_t>(m.endOffset)) {
        m.shadersReadAt = static_cast<uint32_t>(m.shadersOffset);
    }
    const std::size_t shaders = start + m.shadersReadAt;
    // The chosen place is still checked against the file, because the end offset it was compared
    // with is itself just a number from the file.
    if (!b.Holds(shaders, static_cast<uint64_t>(shaderCount), kShaderBytes)) return Fail(error, "shaders past the end");
    for (int32_t i = 0; i < shaderCount; ++i) {
        m.shaders.push_back(b.Text(shaders + static_cast<std::size_t>(i) * kShaderBytes, kNameChars));
    }

    const std::size_t triangles = start + static_cast<std::size_t>(trianglesOffset);
    if (!b.Holds(triangles, static_cast<uint64_t>(m.triangleCount), kTriangleBytes)) {
        return Fail(error, "triangles past the end");
    }
    for (int32_t i = 0; i < m.triangleCount; ++i) {
        const std::size_t at = triangles + static_cast<std::size_t>(i) * kTriangleBytes;
        std::array<int32_t, 3> t{b.I32(at), b.I32(at + 4), b.I32(at + 8)};
        for (int32_t index : t) {
            // Checked here so that a stored triangle can index a frame's vertices directly.
            if (index < 0 || index >= m.vertexCount) return Fail(error, "triangle index out of range");
        }
        m.triangles.push_back(t);
    }

    const std::size_t texCoords = start + static_cast<std::size_t>(texCoordsOffset);
    // One pair per vertex, shared by the frames, unlike the positions below.
    if (!b.Holds(texCoords, static_cast<uint64_t>(m.vertexCount), kTexCoordBytes)) {
        return Fail(error, "texture coordinates past the end");
    }
    for (int32_t i = 0; i < m.vertexCount; ++i) {
        const std::size_t at = texCoords + static_cast<std::size_t>(i) * kTexCoordBytes;
        m.texCoords.push_back({b.F32(at), b.F32(at + 4)});
    }

    const std::size_t vertices = start + static_cast<std::size_t>(verticesOffset);
    uint64_t records = 0;
    // Frames lie one after another, so 3 frames of 24 vertices are 72 records. The check comes
    // before the reserve, so the count cannot ask for memory beyond what the file's size backs.
    if (__builtin_mul_overflow(static_cast<uint64_t>(m.frameCount), static_cast<uint64_t>(m.vertexCount), &records) ||
        !b.Holds(vertices, records, kVertexBytes)) {
        return Fail(error, "vertices past the end");
    }
    m.vertices.reserve(static_cast<std::size_t>(records));
    for (uint64_t i = 0; i < records; ++i) {
        const std::size_t at = vertices + static_cast<std::size_t>(i) * kVertexBytes;
        m.vertices.push_back(Vertex{b.I16(at), b.I16(at + 2), b.I16(at + 4), b.U16(at + 6)});
    }
    // A scale below 1 is baked into frame 0 only, truncating toward zero; the
    // product stays inside int16 since the factor is below 1.
    if (bakeScale < 1.0f && m.frameCount > 0) {
        for (int32_t i = 0; i < m.vertexCount; ++i) {
            Vertex& v = m.vertices[static_cast<std::size_t>(i)];
            v.x = static_cast<int16_t>(std::trunc(static_cast<float>(v.x) * bakeScale));
            v.y = static_cast<int16_t>(std::trunc(static_cast<float>(v.y) * bakeScale));
            v.z = static_cast<int16_t>(std::trunc(static_cast<float>(v.z) * bakeScale));
        }
    }
    return true;
}

bool ReadModel(const Bytes& b, Model& m, std::string* error) {
    m.fileSize = b.Size();
    if (!b.Holds(0, 1, kHeaderBytes)) return Fail(error, "shorter than a header");
    if (!b.IdentIs(0, "IDP3")) return Fail(error, "ident is not IDP3");
    if (b.I32(4) != kVersion) return Fail(error, "version is not 15");
    m.name = b.Text(8, kNameChars);
    m.flags = b.I32(72);
    m.frameCount = b.I32(76);
    m.declaredTagCount = b.I32(80);
    const int32_t surfaceCount = b.I32(84);
    m.skinCount = b.I32(88);
    m.framesOffset = b.I32(92);
    m.tagsOffset = b.I32(96);
    m.surfacesOffset = b.I32(100);
    m.endOffset = b.I32(104);
    // Equal offsets mean no tags lie in between, whatever the header declares; the declared number
    // is kept separately.
    m.tagCount = (m.tagsOffset == m.surfacesOffset) ? 0 : m.declaredTagCount;
    if (m.frameCount < 0 || m.tagCount < 0 || surfaceCount < 0) return Fail(error, "negative count");
    if (m.framesOffset < 0) return Fail(error, "negative frames offset");

    // Makes the ident and scale reads below valid, and sets the smallest accepted file at 108 + 12
    // = 120 bytes.
    if (!b.Holds(kHeaderBytes, 1, kProbeBytes)) return Fail(error, "nothing after the header");
    if (b.IdentIs(kHeaderBytes, "IDP4")) {
        m.declaredScale = b.F32(kHeaderBytes + 8);
        // Zero, negative, infinite and NaN scales all end the read here.
        if (!std::isfinite(m.declaredScale) || !(m.declaredScale > 0.0f)) return Fail(error, "bad IDP4 scale");
        m.hasScaleBlock = true;
        m.scale = m.declaredScale;
    }
    // ReadSurface bakes this in when it is below 1; a larger scale stays in the model for Position
    // to apply.
    const float bake = m.hasScaleBlock ? m.scale : 1.0f;

    const std::size_t frames = static_cast<std::size_t>(m.framesOffset);
    if (!b.Holds(frames, static_cast<uint64_t>(m.frameCount), kFrameBytes)) return Fail(error, "frames past the end");
    for (int32_t i = 0; i < m.frameCount; ++i) {
        const std::size_t at = frames + static_cast<std::size_t>(i) * kFrameBytes;
        m.frames.push_back(
            Frame{b.V3(at), b.V3(at + 12), b.V3(at + 24), b.F32(at + 36), b.Text(at + 40, kFrameNameChars)});
    }
    // Tags are read straight behind the frames. The header's tag offset serves just for the
    // comparison that decides tagCount.
    const std::size_t tags = frames + static_cast<std::size_t>(m.frameCount) * kFrameBytes;
    uint64_t tagRecords = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(m.frameCount), static_cast<uint64_t>(m.tagCount), &tagRecords) ||
        !b.Holds(tags, tagRecords, kTagBytes)) {
        return Fail(error, "tags past the end");
    }
    for (uint64_t i = 0; i < tagRecords; ++i) {
        const std::size_t at = tags + static_cast<std::size_t>(i) * kTagBytes;
        m.tags.push_back(Tag{b.Text(at, kNameChars), b.V3(at + 64), {b.V3(at + 76), b.V3(at + 88), b.V3(at + 100)}});
    }

    // The first surface likewise follows the last tag record, not the header's surface offset.
    // Without surfaces, this is also where the trailing block is looked for.
    std::size_t start = tags + static_cast<std::size_t>(tagRecords) * kTagBytes;
    std::size_t end = start;  // where the last surface ends
    // Every surface header is read from the file, so more surfaces than
    // headers fit in it cannot be genuine.
    if (static_cast<uint64_t>(surfaceCount) > b.Size() / kSurfaceHeaderBytes) return Fail(error, "too many surfaces");
    for (int32_t i = 0; i < surfaceCount; ++i) {
        if (start > b.Size()) return Fail(error, "surface past the end");
        Mesh mesh;
        if (!ReadSurface(b, start, bake, mesh, error)) return false;
        // ReadSurface refuses a negative end offset, so the start never moves backwards.
        start += static_cast<std::size_t>(mesh.endOffset);
        end = start;
        m.meshes.push_back(std::move(mesh));
    }
    // The factor now sits in frame 0's coordinates, so leaving it here would apply it twice. At
    // 0.5 a stored 128 is baked to 64, which Position turns into 1.0 rather than 0.5.
    // declaredScale keeps the file's value.
    if (m.hasScaleBlock && m.scale < 1.0f) {
        m.scale = 1.0f;
        m.hasScaleBlock = false;
    }

    // A trailing "IDP5" block starts where the last surface ends; one stray
    // byte is tolerated, a shorter-than-12 tail is not.
    if (end + 1 < b.Size()) {
        if (!b.Holds(end, 1, kProbeBytes)) return Fail(error, "short block after the surfaces");
        if (b.IdentIs(end, "IDP5")) {
            // The size counts from the block's ident, so the copy includes the 12-byte header when
            // the size covers it. A tail with another ident is ignored.
            const uint32_t size = b.U32(end + 4);
            if (!b.Holds(end, size, 1)) return Fail(error, "IDP5 block past the end");
            m.hasExtraBlock = true;
            m.extraBlock.assign(b.At(end), b.At(end) + size);
        }
    }
    return true;
}

}  // namespace

unsigned long Model::TotalVertices() const {
    unsigned long total = 0;
    for (const Mesh& mesh : meshes) {
        // Meshes without geometry are left out here, as in TotalTriangles and Frame0Box, so the
        // three agree on which meshes count.
        if (mesh.HasGeometry()) total += static_cast<unsigned long>(mesh.vertexCount);
    }
    return total;
}

unsigned long Model::TotalTriangles() const {
    unsigned long total = 0;
    for (const Mesh& mesh : meshes) {
        if (mesh.HasGeometry()) total += static_cast<unsigned long>(mesh.triangleCount);
    }
    return total;
}

std::vector<std::string> Model::TagNames() const {
    std::vector<std::string> names;
    // Tags are stored frame by frame, so the first tagCount records are frame 0's. The size test
    // covers a model with no frames, where tagCount may be positive but the list is empty.
    for (int32_t i = 0; i < tagCount && static_cast<std::size_t>(i) < tags.size(); ++i) {
        names.push_back(tags[static_cast<std::size_t>(i)].name);
    }
    return names;
}

Vec3 Model::Position(int mesh, int frame, int vertex) const {
    const Vertex& v = meshes[static_cast<std::size_t>(mesh)].At(frame, vertex);
    // One stored step is 1/64 of a unit before scaling: 64 gives 1.0 at scale 1 and 2.0 at scale
    // 2.
    const float unit = kUnit * scale;
    return Vec3{static_cast<float>(v.x) * unit, static_cast<float>(v.y) * unit, static_cast<float>(v.z) * unit};
}

std::optional<std::pair<Vec3, Vec3>> Model::Frame0Box() const {
    std::optional<std::pair<Vec3, Vec3>> box;
    for (std::size_t s = 0; s < meshes.size(); ++s) {
        if (!meshes[s].HasGeometry()) continue;
        for (int32_t v = 0; v < meshes[s].vertexCount; ++v) {
            const Vec3 p = Position(static_cast<int>(s), 0, v);
            // The first vertex seeds both corners, so the box is not stretched to the origin. With
            // no vertex to visit the result stays empty.
            if (!box) box.emplace(p, p);
            box->first = Vec3{std::min(box->first.x, p.x), std::min(box->first.y, p.y), std::min(box->first.z, p.z)};
            box->second =
                Vec3{std::max(box->second.x, p.x), std::max(box->second.y, p.y), std::max(box->second.z, p.z)};
        }
    }
    return box;
}

Vec3 DecodeNormal(uint16_t packed) {
    // The high byte is the angle about z and the low byte the angle from z, with 255 steps to a
    // full turn. Packed 0 gives (0, 0, 1); 0x0040 is 64 steps, about 90.4 degrees from z, so
    // nearly (1, 0, 0).
    constexpr float kStep = 2.0f * std::numbers::pi_v<float> / 255.0f;
    const float azimuth = static_cast<float>(packed >> 8) * kStep;
    const float polar = static_cast<float>(packed & 0xff) * kStep;
    return Vec3{std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar), std::cos(polar)};
}

std::optional<Model> Read(const std::vector<uint8_t>& bytes, std::string* error) {
    Model model;
    // A failed read gives no model at all rather than a partly filled one.
    if (!ReadModel(Bytes(bytes), model, error)) return std::nullopt;
    return model;
}

std::optional<Model> ReadFile(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // A failed size query yields -1 and so an empty buffer, and the read below then reports the
    // failure. An empty file reads successfully and is refused later as shorter than a header.
    std::vector<uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    return Read(bytes, error);
}

}  // namespace md3indep
