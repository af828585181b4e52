/*
 * Checks the bytes of an MD3 model and gathers the results in a report of findings and basic
 * facts. A walk goes through the file from the header to whatever follows the surfaces, and it
 * stops at the first problem marked as a refusal. A surface's own data is tested during that walk,
 * while frame bounds, tag axes and shared bytes are tested after a complete walk, because they
 * rely on the positions, counts and ranges it recorded. Lesser problems are added to the report
 * and the work goes on. All reads pass through one bounds-checked reader over the caller's bytes.
 */
#include "check_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#include "md3builder.h"
#include "zyFastMath.h"

namespace zymodel::check {

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Info:
            return "info";
    }
    // Reached when the value is none of the three cases above; such a value is reported as the
    // gravest kind.
    return "error";
}

int Report::Count(Severity severity) const {
    return static_cast<int>(
        std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

// The pointer leads into findings, so it stays valid only while that vector is neither changed nor
// destroyed. Null means that the file was not refused.
const Finding* Report::Refusal() const {
    for (const Finding& f : findings)
        if (f.refuses) return &f;
    return nullptr;
}

namespace {

using md3build::kExtraHeaderSize;
using md3build::kFrameNameWidth;
using md3build::kFrameSize;
using md3build::kHeaderSize;
using md3build::kNameWidth;
using md3build::kScaleBlockSize;
using md3build::kShaderSize;
using md3build::kSurfaceHeaderSize;
using md3build::kTagSize;
using md3build::kTexCoordSize;
using md3build::kTriangleSize;
using md3build::kVertexSize;

constexpr float kCoordUnit = md3build::kCoordUnit;
// How many examples a finding lists.
constexpr std::size_t kExamples = 5;
// Tag axes are orthonormal when every dot product is within this of 0 or 1.
constexpr double kAxisTolerance = 1e-3;
// Share of a surface's vertices whose normals may point against the faces.
constexpr double kInvertedShare = 0.10;

// Reads little-endian numbers at absolute offsets. Every read is checked
// against the size first; callers test Has before trusting a value, and a
// read out of range gives zero rather than touching memory past the end.
class Bytes {
public:
    Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint64_t Size() const { return size_; }
    // The subtraction comes after the first test, so it cannot wrap, whereas offset + length
    // could. With 100 bytes, offset 96 and length 4 pass, because 4 <= 100 - 96, and length 5
    // fails.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    uint32_t U32(uint64_t at) const {
        if (!Has(at, 4)) return 0;
        const uint8_t* p = data_ + at;
        // Building the value from single bytes makes the result independent of the host's byte
        // order and of the alignment of p.
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
    int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
    uint16_t U16(uint64_t at) const {
        if (!Has(at, 2)) return 0;
        return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    // The cast brings back the sign: the stored bytes FF FF read as 65535 and become -1.
    int16_t I16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    float F32(uint64_t at) const {
        const uint32_t bits = U32(at);
        float value;
        // Copying the bits gives the float with the same pattern without breaking the aliasing
        // rules, as a pointer cast would.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // The `width` bytes of a character field (fewer when out of range).
    std::string_view Field(uint64_t at, std::size_t width) const {
        // The field is given whole or not at all: if it does not fit completely, the view is
        // empty.
        if (!Has(at, width)) return {};
        // The view points into the checked bytes themselves, so it must not outlive them.
        return {reinterpret_cast<const char*>(data_ + at), width};
    }
    bool IdentIs(uint64_t at, const char* ident) const { return Has(at, 4) && std::memcmp(data_ + at, ident, 4) == 0; }
    // The bytes at `at` as text, as many of `length` as there are.
    std::string Text(uint64_t at, uint64_t length) const {
        // Here a length reaching past the end is cut short, unlike in Field. With 10 bytes, asking
        // for 4 at offset 8 gives 2.
        if (at > size_) return {};
        return std::string(reinterpret_cast<const char*>(data_ + at),
                           static_cast<std::size_t>(std::min(length, size_ - at)));
    }

private:
    const uint8_t* data_;
    std::size_t size_;
};

// A character field as a name: the bytes before the first zero.
std::string FieldName(std::string_view field) {
    // If the field has no zero, find gives npos and substr then takes the whole field.
    const std::size_t end = field.find('\0');
    return std::string(field.substr(0, end));
}

std::string Number(double value) {
    char text[32];
    // Four significant digits keep messages short: 0.123456 prints as 0.1235.
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// The offsets are kept as the file stores them, relative to the start of the surface and still
// signed, so that WalkSurface can refuse negative ones before it turns them into file positions.
struct SurfaceHeader {
    std::string name;
    int32_t frameCount, shaderCount, vertexCount, triangleCount;
    int32_t trianglesOffset, shadersOffset, texCoordsOffset, verticesOffset, endOffset;
};

// A byte range of the file that holds one array or block, for OVERLAP.
struct Range {
    // The end is exclusive, so a range that ends at 200 and one that begins at 200 do not share a
    // byte.
    uint64_t begin, end;
    std::string what;
};

struct Vec {
    double x = 0, y = 0, z = 0;
};

Vec Sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Holds the state of one check. The walk fills the positions, ranges and surfaces that the later
// checks read, so those must not run unless Walk has returned true.
class Checker {
public:
    // The budget is worked out from the file size: 80000 bytes give 4 * 10000 + 4096 = 44096
    // records.
    Checker(const uint8_t* data, std::size_t size) : in_(data, size), budget_(4 * (size / 8) + 4096) {}

    // May be called once per Checker, since it moves the report out at the end.
    Report Run() {
        if (Walk()) {
            // Set only after a complete walk, so a caller can tell whether the later checks ran
            // and the facts are complete.
            report_.facts.walked = true;
            CheckFrames();
            CheckTags();
            CheckOverlaps();
        }
        return std::move(report_);
    }

private:
    // Refers to the caller's memory without owning it.
    Bytes in_;
    Report report_;
    // Header values as the library uses them.
    int32_t frameCount_ = 0, tagCount_ = 0, surfaceCount_ = 0;
    // Absolute file positions. They are set by Walk once the offsets and sizes behind them have
    // been tested against the file size.
    uint64_t framesAt_ = 0, tagsAt_ = 0;
    // Multiplies vertex coordinates in CheckFrames. It stays 1 unless the file has an "IDP4" block
    // after its header.
    float scale_ = 1.0f;
    // Collects the header, blocks and arrays found in the walk, in the order they were met;
    // CheckOverlaps sorts its own copy.
    std::vector<Range> ranges_;
    struct SurfaceData {
        uint64_t start;
        SurfaceHeader h;
        uint64_t verticesAt;
    };
    // The surfaces CheckFrames compares with the frame bounds. A surface whose records exceed the
    // remaining budget is not kept here, though its facts stay in the report.
    std::vector<SurfaceData> surfaces_;
    // Records the geometry and frame checks may still visit. Surfaces can
    // share their arrays (an end offset of 0 puts the next one at the same
    // place), so the records claimed can grow with the square of the file;
    // past a multiple of the file's own records the rest goes unmeasured.
    uint64_t budget_ = 0;
    bool overBudget_ = false;

    // The returned reference is good only until the next finding is added, as the vector may then
    // move its elements. Refuse uses it at once for that reason.
    Finding& Add(Severity severity, const char* code, std::string message, std::vector<Where> where = {}) {
        report_.findings.push_back(Finding{severity, code, std::move(message), std::move(where), false});
        return report_.findings.back();
    }
    // A reason for the library to refuse the file; the walk stops after it.
    bool Refuse(const char* code, std::string message, std::vector<Where> where = {}) {
        const Severity severity = Severity::Error;
        Add(severity, code, std::move(message), std::move(where)).refuses = true;
        // Always false, so a caller can add the finding and leave the walk in a single return
        // statement.
        return false;
    }
    std::string FileHas() const { return ", the file has " + std::to_string(in_.Size()); }

    // A name field: zero-terminated inside its width, printable ASCII before.
    void CheckName(uint64_t at, std::size_t width, const std::string& what, std::vector<Where> where) {
        // A field that does not lie in the file comes back empty and would be reported as
        // unterminated, so callers must have tested the record's bounds first.
        const std::string_view field = in_.Field(at, width);
        const std::size_t end = field.find('\0');
        // One call adds at most one finding, here or at the first bad byte below. CheckTags relies
        // on the number of findings growing to see that a name was bad.
        if (end == std::string_view::npos) {
            Add(Severity::Warning, "NAME",
                what + " fills all " + std::to_string(width) + " bytes without a terminating zero", std::move(where));
            return;
        }
        // Bytes after the first zero are not looked at, so leftover data behind a short name
        // brings no warning.
        for (std::size_t i = 0; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(field[i]);
            if (c < 0x20 || c > 0x7E) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", c);
                Add(Severity::Warning, "NAME",
                    what + " holds the byte " + hex + " at " + std::to_string(i) + ", outside printable ASCII",
                    std::move(where));
                return;
            }
        }
    }

    // An array of `count` records of `size` bytes at `at`: true when it fits
    // in the file. The count is known not to be negative.
    bool Fits(int64_t count, uint64_t size, uint64_t at) const {
        if (at > in_.Size()) return false;
        // Dividing the remaining bytes avoids a product that could overflow. In a file of 1000
        // bytes, records of 8 bytes at 900 have 100 bytes left, so 12 fit and 13 do not. A zero
        // size is let through first because it cannot be divided by.
        return size == 0 || static_cast<uint64_t>(count) <= (in_.Size() - at) / size;
    }
    std::string EndsAt(int64_t count, uint64_t size, uint64_t at) const {
        // Exact in 128 bits would not matter: any value past the size says it.
        const long double end = static_cast<long double>(at) + static_cast<long double>(count) * size;
        char text[48];
        std::snprintf(text, sizeof text, "%.0Lf", end);
        return std::string(" end at byte ") + text + FileHas();
    }

    bool Walk();
    bool WalkSurface(int index, uint64_t start);
    void CheckGeometry(int index, const SurfaceData& s, uint64_t trianglesAt);
    void CheckFrames();
    void CheckTags();
    void CheckOverlaps();
};

// Reads the file in the order its parts are laid out and returns false as soon as something is
// refused. Each size is tested before the part is used, so later steps and the checks after the
// walk can build on the stored positions.
bool Checker::Walk() {
    if (!in_.Has(0, kHeaderSize)) {
        // A short file that has four bytes and another ident is reported as a foreign format; one
        // that starts correctly, or is too short to tell, is reported as truncated.
        if (in_.Has(0, 4) && !in_.IdentIs(0, "IDP3"))
            return Refuse("IDENT",
                          "not an MD3 file (ident \"" + in_.Text(0, 4) + "\"): it does not start with \"IDP3\"");
        return Refuse("TRUNCATED", "the header needs " + std::to_string(kHeaderSize) + " bytes" + FileHas());
    }
    if (!in_.IdentIs(0, "IDP3"))
        return Refuse("IDENT", "not an MD3 file (ident \"" + in_.Text(0, 4) + "\"): it does not start with \"IDP3\"");
    const int32_t version = in_.I32(4);
    if (version != md3build::kVersion)
        return Refuse("IDENT", "version " + std::to_string(version) + ", not " + std::to_string(md3build::kVersion));
    CheckName(8, kNameWidth, "the model name", {});

    frameCount_ = in_.I32(76);
    tagCount_ = in_.I32(80);
    surfaceCount_ = in_.I32(84);
    const int32_t framesOffset = in_.I32(92);
    const int32_t tagsOffset = in_.I32(96);
    const int32_t surfacesOffset = in_.I32(100);
    // This comes before the test for negative counts, so a negative tag count with equal offsets
    // is also read as zero. With no tags, the surfaces are expected directly after the frames.
    if (tagsOffset == surfacesOffset && tagCount_ != 0) {
        Add(Severity::Warning, "OFFSET",
            "the header declares " + std::to_string(tagCount_) +
                " tags, but its tags offset equals its surfaces offset: read as no tags");
        tagCount_ = 0;
    }
    const std::pair<const char*, int32_t> counts[] = {
        {"frame", frameCount_}, {"tag", tagCount_}, {"surface", surfaceCount_}};
    // Negative counts must go here, because the code below converts counts to unsigned, where -1
    // would become an enormous number.
    for (const auto& [what, count] : counts)
        if (count < 0)
            return Refuse("LIMIT", std::string("the ") + what + " count " + std::to_string(count) + " is negative");
    // Going over one of these three limits is an error but no refusal: the walk continues, and the
    // size tests below decide whether the data can be read.
    if (frameCount_ > kMaxFrames)
        Add(Severity::Error, "LIMIT",
            std::to_string(frameCount_) + " frames, above the format's " + std::to_string(kMaxFrames));
    if (tagCount_ > kMaxTags)
        Add(Severity::Error, "LIMIT",
            std::to_string(tagCount_) + " tags, above the format's " + std::to_string(kMaxTags));
    if (surfaceCount_ > kMaxSurfaces)
        Add(Severity::Error, "LIMIT",
            std::to_string(surfaceCount_) + " surfaces, above the format's " + std::to_string(kMaxSurfaces));
    ranges_.push_back({0, kHeaderSize, "the header"});

    // These bytes are required even when they turn out not to be a scale block, so a file that
    // ends right after its header is refused.
    if (!in_.Has(kHeaderSize, kScaleBlockSize))
        return Refuse("TRUNCATED", "the 12 bytes after the header are missing" + FileHas());
    if (in_.IdentIs(kHeaderSize, "IDP4")) {
        scale_ = in_.F32(kHeaderSize + 8);
        // Zero, negative, infinite and NaN scales are all refused. CheckFrames multiplies by the
        // scale, and CheckGeometry leaves it out because a positive factor changes no sign.
        if (!std::isfinite(scale_) || !(scale_ > 0.0f))
            return Refuse("SCALE", "the \"IDP4\" scale " + Number(scale_) + " is not a positive number");
        ranges_.push_back({kHeaderSize, kHeaderSize + kScaleBlockSize, "the scale block"});
    }

    // The sign is tested before the cast; a negative offset converted first would turn into a very
    // large position.
    if (framesOffset < 0 || static_cast<uint64_t>(framesOffset) > in_.Size())
        return Refuse("TRUNCATED",
                      "the frames offset " + std::to_string(framesOffset) + " lies outside the file" + FileHas());
    framesAt_ = static_cast<uint64_t>(framesOffset);
    if (!Fits(frameCount_, kFrameSize, framesAt_))
        return Refuse("TRUNCATED",
                      "the " + std::to_string(frameCount_) + " frames" + EndsAt(frameCount_, kFrameSize, framesAt_));
    // The tags are taken from where the frames end, and the header's tags offset is only compared
    // with this position further down.
    tagsAt_ = framesAt_ + static_cast<uint64_t>(frameCount_) * kFrameSize;
    ranges_.push_back({framesAt_, tagsAt_, "the frames"});

    // Two 32-bit counts can overflow when multiplied, so the product is made in 64 bits. With 100
    // frames of 3 tags there are 300 records.
    const int64_t tagRecords = static_cast<int64_t>(frameCount_) * tagCount_;
    // The first test looks at the tag count alone. With no frames the product is 0 and would
    // always fit, yet CheckTags still loops over the count, so it must be no larger than the file
    // could hold.
    if (!Fits(tagCount_, kTagSize, 0) || !Fits(tagRecords, kTagSize, tagsAt_))
        return Refuse("TRUNCATED", "the tags (" + std::to_string(tagCount_) + " in each of " +
                                       std::to_string(frameCount_) + " frames)" +
                                       EndsAt(std::max<int64_t>(tagRecords, tagCount_), kTagSize, tagsAt_));
    const uint64_t surfacesAt = tagsAt_ + static_cast<uint64_t>(tagRecords) * kTagSize;
    ranges_.push_back({tagsAt_, surfacesAt, "the tags"});
    // A wrong offset is only a warning, as the tags are read from tagsAt_ regardless. Without tag
    // records the offset refers to nothing and is not compared.
    if (tagRecords > 0 && static_cast<uint64_t>(static_cast<uint32_t>(tagsOffset)) != tagsAt_)
        Add(Severity::Warning, "OFFSET",
            "the header's tags offset is " + std::to_string(tagsOffset) + ", but the tags follow the frames at " +
                std::to_string(tagsAt_));
    // As with the tags, the computed position is the one used and the header's value is merely
    // compared with it.
    if (surfaceCount_ > 0 && static_cast<uint64_t>(static_cast<uint32_t>(surfacesOffset)) != surfacesAt)
        Add(Severity::Warning, "OFFSET",
            "the header's surfaces offset is " + std::to_string(surfacesOffset) +
                ", but the surfaces follow the tags at " + std::to_string(surfacesAt));

    // This bounds the loop below by the file size, even if surfaces with an end offset of 0 all
    // sit at the same place.
    if (!Fits(surfaceCount_, kSurfaceHeaderSize, surfacesAt))
        return Refuse("TRUNCATED", "the " + std::to_string(surfaceCount_) + " surface headers" +
                                       EndsAt(surfaceCount_, kSurfaceHeaderSize, surfacesAt));
    uint64_t s = surfacesAt;
    for (int i = 0; i < surfaceCount_; ++i) {
        if (!WalkSurface(i, s)) return false;
        s += static_cast<uint64_t>(surfaces_.back().h.endOffset);
    }

    // What follows the surfaces: nothing, a single byte, or a block of at
    // least 12 bytes, which the library probes for "IDP5".
    if (in_.Size() > 0 && s < in_.Size() - 1) {
        // In a file of 1000 bytes, surfaces ending at 999 leave a single byte and do not get here;
        // ending at 995 leaves 5 bytes, too few for the block header.
        if (!in_.Has(s, kExtraHeaderSize))
            return Refuse("TRUNCATED", std::to_string(in_.Size() - s) + " bytes follow the surfaces at " +
                                           std::to_string(s) + ", too few for a block (12)");
        // A block with another ident brings no finding and is not entered among the ranges.
        if (in_.IdentIs(s, "IDP5")) {
            // The size counts from the start of the block, so it includes the ident and the size
            // field.
            const uint32_t size = in_.U32(s + 4);
            if (!in_.Has(s, size))
                return Refuse("TRUNCATED", "the \"IDP5\" block at " + std::to_string(s) + " of " +
                                               std::to_string(size) + " bytes" + EndsAt(1, size, s));
            ranges_.push_back({s, s + size, "the \"IDP5\" block"});
        }
    }
    return true;
}

// Reads one surface. The refusals come first, so a refused surface leaves no ranges and no facts
// behind; then come the advisory checks, the recording and, if the budget allows, the geometry.
bool Checker::WalkSurface(int index, uint64_t start) {
    const std::vector<Where> at = {{"surface", index}};
    const std::string which = "surface " + std::to_string(index);
    if (!in_.Has(start, kSurfaceHeaderSize))
        return Refuse("TRUNCATED", which + "'s header" + EndsAt(1, kSurfaceHeaderSize, start), at);
    SurfaceData sd{start, {}, 0};
    SurfaceHeader& h = sd.h;
    h.name = FieldName(in_.Field(start + 4, kNameWidth));
    h.frameCount = in_.I32(start + 72);
    h.shaderCount = in_.I32(start + 76);
    h.vertexCount = in_.I32(start + 80);
    h.triangleCount = in_.I32(start + 84);
    h.trianglesOffset = in_.I32(start + 88);
    h.shadersOffset = in_.I32(start + 92);
    h.texCoordsOffset = in_.I32(start + 96);
    h.verticesOffset = in_.I32(start + 100);
    h.endOffset = in_.I32(start + 104);
    const std::pair<const char*, int32_t> counts[] = {
        {"frame", h.frameCount}, {"shader", h.shaderCount}, {"vertex", h.vertexCount}, {"triangle", h.triangleCount}};
    // Fits needs counts that are not negative, so this has to stay ahead of the array tests.
    for (const auto& [what, count] : counts)
        if (count < 0)
            return Refuse("LIMIT", which + "'s " + what + " count " + std::to_string(count) + " is negative", at);
    // The shaders offset is missing from this list on purpose of the fallback below: any value of
    // it that does not hold the records, negative ones included, leads to reading them after the
    // header.
    const std::pair<const char*, int32_t> offsets[] = {{"triangles", h.trianglesOffset},
                                                       {"texture coordinates", h.texCoordsOffset},
                                                       {"vertices", h.verticesOffset},
                                                       {"end", h.endOffset}};
    for (const auto& [what, offset] : offsets)
        if (offset < 0)
            return Refuse("TRUNCATED", which + "'s " + what + " offset " + std::to_string(offset) + " is negative", at);
    const uint64_t end = start + static_cast<uint64_t>(h.endOffset);
    if (end > in_.Size()) return Refuse("TRUNCATED", which + " ends at byte " + std::to_string(end) + FileHas(), at);

    // The shader records are where the surface says when they fit inside
    // it, else directly after its header.
    uint64_t shadersAt = start + kSurfaceHeaderSize;
    // The product is made in 64 bits because a large shader count times the record size would
    // overflow 32.
    const int64_t shaderBytes = static_cast<int64_t>(h.shaderCount) * static_cast<int64_t>(kShaderSize);
    // With a 108-byte header and 68-byte records, two shaders at offset 108 end at 244, so the
    // offset is used if the surface's end offset is at least 244. An offset below 108 would point
    // into the header.
    if (h.shadersOffset >= static_cast<int32_t>(kSurfaceHeaderSize) &&
        static_cast<int64_t>(h.shadersOffset) + shaderBytes <= static_cast<int64_t>(h.endOffset))
        shadersAt = start + static_cast<uint32_t>(h.shadersOffset);
    else if (h.shaderCount > 0 && h.shadersOffset != static_cast<int32_t>(kSurfaceHeaderSize))
        Add(Severity::Warning, "OFFSET",
            which + "'s shaders offset " + std::to_string(h.shadersOffset) +
                " does not hold its shader records; they are read after its header",
            at);
    const uint64_t trianglesAt = start + static_cast<uint32_t>(h.trianglesOffset);
    const uint64_t texCoordsAt = start + static_cast<uint32_t>(h.texCoordsOffset);
    sd.verticesAt = start + static_cast<uint32_t>(h.verticesOffset);
    // Vertices are stored once per frame, while texture coordinates are stored once per vertex for
    // all frames; that is why the two arrays below have different counts.
    const int64_t vertexRecords = static_cast<int64_t>(h.frameCount) * h.vertexCount;
    struct Array {
        const char* what;
        int64_t count;
        uint64_t size, at;
    };
    const Array arrays[] = {{"shader records", h.shaderCount, kShaderSize, shadersAt},
                            {"triangles", h.triangleCount, kTriangleSize, trianglesAt},
                            {"texture coordinates", h.vertexCount, kTexCoordSize, texCoordsAt},
                            {"vertices", vertexRecords, kVertexSize, sd.verticesAt}};
    // The shader records are tested again here, since the fallback position after the header has
    // not been compared with the file size.
    for (const Array& a : arrays)
        if (!Fits(a.count, a.size, a.at))
            return Refuse("TRUNCATED", which + "'s " + a.what + EndsAt(a.count, a.size, a.at), at);

    // Every index must name a vertex of the surface.
    if (h.triangleCount > 0) {
        // Once this has passed, CheckGeometry can use the indices to address its per-vertex arrays
        // without testing them. A surface with triangles but no vertices is refused here, as no
        // index can be valid.
        int64_t bad = 0;
        std::string examples;
        std::vector<Where> first = at;
        for (int32_t t = 0; t < h.triangleCount; ++t) {
            for (int k = 0; k < 3; ++k) {
                const int32_t v = in_.I32(trianglesAt + static_cast<uint64_t>(t) * kTriangleSize + 4u * k);
                if (v >= 0 && v < h.vertexCount) continue;
                if (bad == 0) first.push_back({"triangle", t});
                // An example reads "7 (300)": triangle 7 holds the index 300.
                if (static_cast<std::size_t>(bad) < kExamples)
                    examples += (bad ? ", " : "") + std::to_string(t) + " (" + std::to_string(v) + ")";
                ++bad;
                // Leaving at the first bad corner makes the count one of triangles, not of
                // indices.
                break;
            }
        }
        if (bad)
            return Refuse("INDEX",
                          which + ": " + std::to_string(bad) + " triangles index outside its " +
                              std::to_string(h.vertexCount) + " vertices, first " + examples,
                          first);
    }

    ranges_.push_back({start, start + kSurfaceHeaderSize, which + "'s header"});
    // Must keep the order of arrays, because the loop below pairs the two by position.
    const std::string parts[] = {"shader records", "triangles", "texture coordinates", "vertices"};
    for (std::size_t p = 0; p < 4; ++p) {
        const Array& a = arrays[p];
        ranges_.push_back({a.at, a.at + static_cast<uint64_t>(a.count) * a.size, which + "'s " + parts[p]});
    }

    CheckName(start + 4, kNameWidth, which + "'s name", at);
    if (h.shaderCount > kMaxShaders)
        Add(Severity::Error, "LIMIT",
            which + " has " + std::to_string(h.shaderCount) + " shaders, above the format's " +
                std::to_string(kMaxShaders),
            at);
    // Above the format's limit is an error; within it but above what the
    // game's renderer draws, a warning.
    const auto limits = [&](long long count, long long formatLimit, long long engineLimit, const char* noun) {
        const std::string has = which + " has " + std::to_string(count) + " " + noun;
        if (count > formatLimit)
            Add(Severity::Error, "LIMIT", has + ", above the format's " + std::to_string(formatLimit), at);
        else if (count > engineLimit)
            Add(Severity::Warning, "ENGINE_LIMIT",
                has + "; the game's renderer draws at most " + std::to_string(engineLimit), at);
    };
    limits(h.vertexCount, kMaxVertices, kEngineMaxVertices, "vertices");
    limits(h.triangleCount, kMaxTriangles, kEngineMaxTriangles, "triangles");
    // Not a refusal, because later code goes by the surface's own frame count and skips frames it
    // does not have.
    if (h.frameCount != frameCount_)
        Add(Severity::Error, "FRAMECOUNT",
            which + " has " + std::to_string(h.frameCount) + " frames, the model " + std::to_string(frameCount_), at);
    if (h.vertexCount == 0 || h.triangleCount == 0)
        Add(Severity::Warning, "EMPTY_SURFACE",
            which + " (" + h.name + ") has " + std::to_string(h.vertexCount) + " vertices and " +
                std::to_string(h.triangleCount) + " triangles: nothing to draw",
            at);

    SurfaceFacts facts{h.name, {}};
    if (h.shaderCount == 0) Add(Severity::Warning, "NO_SHADER", which + " (" + h.name + ") has no shader", at);
    for (int32_t k = 0; k < h.shaderCount; ++k) {
        const uint64_t record = shadersAt + static_cast<uint64_t>(k) * kShaderSize;
        std::vector<Where> where = at;
        where.push_back({"shader", k});
        CheckName(record, kNameWidth, which + "'s shader " + std::to_string(k), where);
        const std::string name = FieldName(in_.Field(record, kNameWidth));
        // The cast matters: isalpha is undefined for a negative char, which a byte above 0x7F can
        // be. The size test keeps name[1] from being read in a shorter name.
        const bool drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
        // A name gets one finding, and the first form that matches describes it: "C:\skin" is
        // called a path with a drive letter although it also has a backslash.
        if (!name.empty() && (name[0] == '/' || drive || name.find('\\') != std::string::npos))
            Add(Severity::Warning, "SHADER_PATH",
                which + "'s shader \"" + name + "\" is " +
                    (name[0] == '/' ? "an absolute path"
                     : drive        ? "a path with a drive letter"
                                    : "a path with backslashes"),
                where);
        facts.shaders.push_back(name);
    }

    // Texture coordinates.
    int64_t nonfinite = 0;
    int32_t firstBad = -1;
    for (int32_t v = 0; v < h.vertexCount; ++v) {
        const uint64_t p = texCoordsAt + static_cast<uint64_t>(v) * kTexCoordSize;
        // A pair counts once, whether one or both of its numbers are bad.
        if (!std::isfinite(in_.F32(p)) || !std::isfinite(in_.F32(p + 4))) {
            if (firstBad < 0) firstBad = v;
            ++nonfinite;
        }
    }
    if (nonfinite)
        Add(Severity::Error, "NONFINITE",
            which + ": " + std::to_string(nonfinite) + " texture coordinates are not finite numbers",
            {{"surface", index}, {"vertex", firstBad}});

    surfaces_.push_back(sd);
    // Recorded before the budget is looked at, so an unmeasured surface still appears in the facts
    // with its name and shaders.
    report_.facts.surfaces.push_back(std::move(facts));
    // A surface with 100 frames of 50 vertices and 80 triangles claims 5080 records. From a budget
    // of 44096, eight such surfaces take 40640, and a ninth exceeds the 3456 left.
    const uint64_t claimed = static_cast<uint64_t>(vertexRecords) + static_cast<uint64_t>(h.triangleCount);
    if (claimed > budget_) {
        // The flag keeps this warning to one per file.
        if (!overBudget_)
            Add(Severity::Warning, "OVERLAP",
                which +
                    " and those after it share their data with the surfaces before them many times over; "
                    "their geometry and frames are not measured",
                at);
        overBudget_ = true;
        surfaces_.pop_back();
        return true;
    }
    budget_ -= claimed;
    CheckGeometry(index, surfaces_.back(), trianglesAt);
    return true;
}

// Triangles, vertex use and normals, in frame 0.
void Checker::CheckGeometry(int index, const SurfaceData& s, uint64_t trianglesAt) {
    const SurfaceHeader& h = s.h;
    const std::string which = "surface " + std::to_string(index);
    if (h.vertexCount == 0) return;
    // Gives raw file units without the scale. The results are only tested for zero or for their
    // sign, which a positive scale does not change.
    const auto position = [&](int32_t v) {
        const uint64_t p = s.verticesAt + static_cast<uint64_t>(v) * kVertexSize;
        return Vec{static_cast<double>(in_.I16(p)), static_cast<double>(in_.I16(p + 2)),
                   static_cast<double>(in_.I16(p + 4))};
    };
    // A surface without frames has no positions, but its repeated indices and unused vertices can
    // still be found.
    const bool haveFrame = h.frameCount > 0;
    std::vector<char> used(static_cast<std::size_t>(h.vertexCount), 0);
    std::vector<Vec> smooth(haveFrame ? used.size() : 0);
    int64_t degenerate = 0;
    std::string examples;
    int32_t firstDegenerate = -1;
    for (int32_t t = 0; t < h.triangleCount; ++t) {
        int32_t idx[3];
        for (int k = 0; k < 3; ++k) idx[k] = in_.I32(trianglesAt + static_cast<uint64_t>(t) * kTriangleSize + 4u * k);
        // Degenerate triangles count as use too, so their vertices are not reported as unused.
        for (int32_t v : idx) used[static_cast<std::size_t>(v)] = 1;
        bool flat = idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2];
        if (haveFrame && !flat) {
            const Vec p0 = position(idx[0]);
            // The engine's winding: clockwise seen from the front in the
            // file's axes, so the front normal is (P2 - P0) x (P1 - P0).
            const Vec n = Cross(Sub(position(idx[2]), p0), Sub(position(idx[1]), p0));
            // Comparing with exact zero works because the coordinates are 16-bit integers:
            // differences and products of that size are exact in a double.
            flat = n.x == 0 && n.y == 0 && n.z == 0;
            // Area-weighted, as the sum of unnormalised face normals is.
            for (int32_t v : idx) {
                Vec& sum = smooth[static_cast<std::size_t>(v)];
                sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
            }
        }
        if (flat) {
            if (firstDegenerate < 0) firstDegenerate = t;
            if (static_cast<std::size_t>(degenerate) < kExamples)
                examples += (degenerate ? ", " : "") + std::to_string(t);
            ++degenerate;
        }
    }
    if (degenerate)
        Add(Severity::Warning, "DEGENERATE",
            which + ": " + std::to_string(degenerate) + " triangles with a repeated index or no area, first " +
                examples,
            {{"surface", index}, {"triangle", firstDegenerate}});
    const int64_t unused = std::count(used.begin(), used.end(), 0);
    if (unused) {
        const int32_t first = static_cast<int32_t>(std::find(used.begin(), used.end(), 0) - used.begin());
        Add(Severity::Info, "UNUSED_VERTEX", which + ": " + std::to_string(unused) + " vertices no triangle uses",
            {{"surface", index}, {"vertex", first}});
    }
    if (!haveFrame) return;

    int64_t against = 0, zero = 0, measured = 0;
    int32_t firstAgainst = -1, firstZero = -1;
    for (int32_t v = 0; v < h.vertexCount; ++v) {
        // A vertex without a triangle has no face direction to compare with.
        if (!used[static_cast<std::size_t>(v)]) continue;
        const Vec& sum = smooth[static_cast<std::size_t>(v)];
        // The sum is zero when all faces of the vertex are flat or when they cancel out. Such
        // vertices are left out of the share below.
        if (Dot(sum, sum) == 0) {
            if (firstZero < 0) firstZero = v;
            ++zero;
            continue;
        }
        ++measured;
        // The packed normal follows the three 16-bit coordinates, hence the 6.
        const uint16_t packed = in_.U16(s.verticesAt + static_cast<uint64_t>(v) * kVertexSize + 6);
        float n[3];
        zyFastMath_DecodeFileAxes(packed, n);
        // Only the sign matters, so the sum needs no normalising. A negative product means more
        // than 90 degrees apart; a right angle does not count.
        if (Dot(sum, Vec{n[0], n[1], n[2]}) < 0) {
            if (firstAgainst < 0) firstAgainst = v;
            ++against;
        }
    }
    // A few normals may point away without a warning: of 100 measured, 10 pass and 11 are
    // reported. Testing measured first means a surface with nothing measured is passed over.
    if (measured && static_cast<double>(against) > kInvertedShare * static_cast<double>(measured))
        Add(Severity::Warning, "NORMALS",
            which + ": " + std::to_string(against) + " of " + std::to_string(measured) +
                " normals in frame 0 point against the faces (inside-out shading)",
            {{"surface", index}, {"vertex", firstAgainst}});
    if (zero)
        Add(Severity::Info, "ZERO_NORMAL",
            which + ": " + std::to_string(zero) + " vertices whose faces give no direction in frame 0",
            {{"surface", index}, {"vertex", firstZero}});
}

// Compares each frame record's box and sphere with the vertices of that frame and reports one
// finding for all bad frames, naming the worst. It reads only the surfaces kept in surfaces_.
void Checker::CheckFrames() {
    // Vertices of frame f of every surface that has it, in model units.
    int64_t nonfinite = 0;
    int32_t firstNonfinite = -1;
    int32_t worst = -1, badFrames = 0;
    double worstBy = 0;
    std::string worstWhat;
    // Allows for half a step of the vertex grid, the most that rounding to it can move a
    // coordinate, plus a little for float error. If the unit is 1/64 and the scale 1, this is
    // about 0.0079.
    const double tolerance = 0.5 * kCoordUnit * scale_ + 1e-4;
    for (int32_t f = 0; f < frameCount_; ++f) {
        const uint64_t at = framesAt_ + static_cast<uint64_t>(f) * kFrameSize;
        CheckName(at + 40, kFrameNameWidth, "frame " + std::to_string(f) + "'s name", {{"frame", f}});
        double values[10];
        bool finite = true;
        for (int k = 0; k < 10; ++k) {
            // The ten floats are the low corner, the high corner, the origin and the radius; the
            // pointers below split them up in that order.
            values[k] = in_.F32(at + 4u * k);
            finite = finite && std::isfinite(values[k]);
        }
        if (!finite) {
            if (firstNonfinite < 0) firstNonfinite = f;
            ++nonfinite;
            // NaN would make the comparisons below meaningless, so such a frame is counted but not
            // measured.
            continue;
        }
        const double* lo = values;
        const double* hi = values + 3;
        const double* origin = values + 6;
        const double radius = values[9];
        double outside = 0, farthest = 0;
        bool any = false;
        for (const SurfaceData& s : surfaces_) {
            // A surface may have fewer frames than the model; reading on would run into other
            // data.
            if (f >= s.h.frameCount) continue;
            const uint64_t base = s.verticesAt + static_cast<uint64_t>(f) * s.h.vertexCount * kVertexSize;
            for (int32_t v = 0; v < s.h.vertexCount; ++v) {
                const uint64_t p = base + static_cast<uint64_t>(v) * kVertexSize;
                const double unit = static_cast<double>(kCoordUnit) * scale_;
                const double c[3] = {in_.I16(p) * unit, in_.I16(p + 2) * unit, in_.I16(p + 4) * unit};
                any = true;
                double d2 = 0;
                for (int k = 0; k < 3; ++k) {
                    // Positive only when the vertex lies outside the box on this axis: for bounds
                    // -10 to 10 and a coordinate of 12, the terms are -22 and 2, so outside
                    // becomes 2. Starting from 0 keeps vertices inside the box from lowering it.
                    outside = std::max({outside, lo[k] - c[k], c[k] - hi[k]});
                    d2 += (c[k] - origin[k]) * (c[k] - origin[k]);
                }
                farthest = std::max(farthest, std::sqrt(d2));
            }
        }
        // With no vertices there is nothing to enclose, so whatever the record holds is accepted.
        if (!any) continue;
        // Negative when the sphere reaches beyond the farthest vertex, in which case the box alone
        // decides.
        const double shortRadius = farthest - radius;
        const double by = std::max(outside, shortRadius);
        if (by <= tolerance) continue;
        ++badFrames;
        if (by > worstBy) {
            worstBy = by;
            worst = f;
            // Names the larger of the two shortfalls; on a tie the box is named.
            worstWhat = outside >= shortRadius ? "its bounds miss a vertex by " + Number(outside)
                                               : "its radius " + Number(radius) +
                                                     " is short of its farthest vertex by " + Number(shortRadius);
        }
    }
    if (nonfinite)
        Add(Severity::Error, "NONFINITE", std::to_string(nonfinite) + " frame records hold numbers that are not finite",
            {{"frame", firstNonfinite}});
    if (badFrames)
        Add(Severity::Warning, "FRAME_BOUNDS",
            std::to_string(badFrames) + " of " + std::to_string(frameCount_) +
                " frames do not enclose their vertices (engines cull such models away); worst frame " +
                std::to_string(worst) + ": " + worstWhat,
            {{"frame", worst}});
}

// First collects the tag names and looks for duplicates, then goes through each tag's record in
// each frame.
void Checker::CheckTags() {
    // Maps the lower-case name to the first tag that has it, so names differing only in case count
    // as duplicates.
    std::map<std::string, int> seen;
    for (int32_t t = 0; t < tagCount_; ++t) {
        const std::string name = FieldName(in_.Field(tagsAt_ + static_cast<uint64_t>(t) * kTagSize, kNameWidth));
        report_.facts.tags.push_back(name);
        // Without frames there are no tag records, so names are not compared.
        if (frameCount_ == 0) continue;
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // An existing entry is left as it is. If tags 0, 2 and 5 share a name, the pairs reported
        // are 0 and 2, then 0 and 5.
        const auto [it, fresh] = seen.emplace(lower, t);
        if (!fresh)
            Add(Severity::Warning, "TAG_DUPLICATE",
                "tags " + std::to_string(it->second) + " and " + std::to_string(t) + " are both named \"" + name + "\"",
                {{"tag", t}});
    }
    report_.facts.frameCount = frameCount_;
    for (int32_t t = 0; t < tagCount_; ++t) {
        bool named = false;
        int64_t nonfinite = 0, skewed = 0;
        int32_t firstNonfinite = -1, worstFrame = -1;
        double worst = 0;
        for (int32_t f = 0; f < frameCount_; ++f) {
            // All tags of one frame are stored together before those of the next. With 3 tags, tag
            // 1 of frame 2 is record 2 * 3 + 1 = 7.
            const uint64_t at = tagsAt_ + (static_cast<uint64_t>(f) * tagCount_ + t) * kTagSize;
            // Name checks for a tag end after the first frame with a bad one, so the same bad name
            // is not reported again in each frame.
            if (!named) {
                const std::size_t before = report_.findings.size();
                CheckName(at, kNameWidth, "tag " + std::to_string(t) + "'s name", {{"tag", t}, {"frame", f}});
                named = report_.findings.size() != before;
            }
            double v[12];
            bool finite = true;
            for (int k = 0; k < 12; ++k) {
                v[k] = in_.F32(at + kNameWidth + 4u * k);
                finite = finite && std::isfinite(v[k]);
            }
            if (!finite) {
                if (firstNonfinite < 0) firstNonfinite = f;
                ++nonfinite;
                continue;
            }
            // The first three of the twelve floats are skipped, and the other nine are the three
            // axes.
            const double* axis = v + 3;
            double error = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = i; j < 3; ++j) {
                    const double d = axis[3 * i] * axis[3 * j] + axis[3 * i + 1] * axis[3 * j + 1] +
                                     axis[3 * i + 2] * axis[3 * j + 2];
                    // An axis with itself should give 1 and two different axes 0. One axis of
                    // length 1.1 gives 1.21, an error of 0.21, far above the tolerance.
                    error = std::max(error, std::fabs(d - (i == j ? 1.0 : 0.0)));
                }
            if (error > kAxisTolerance) {
                ++skewed;
                if (error > worst) {
                    worst = error;
                    worstFrame = f;
                }
            }
        }
        const std::string& name = report_.facts.tags[static_cast<std::size_t>(t)];
        if (nonfinite)
            Add(Severity::Error, "NONFINITE",
                "tag " + std::to_string(t) + " (" + name + ") holds numbers that are not finite in " +
                    std::to_string(nonfinite) + " frames",
                {{"tag", t}, {"frame", firstNonfinite}});
        if (skewed)
            Add(Severity::Warning, "TAG_AXES",
                "tag " + std::to_string(t) + " (" + name + ") has axes that are not orthonormal in " +
                    std::to_string(skewed) + " frames; worst frame " + std::to_string(worstFrame) + ", off by " +
                    Number(worst),
                {{"tag", t}, {"frame", worstFrame}});
    }
}

// Sorting by start allows overlaps to be found in one pass instead of comparing all pairs, so what
// is counted is the ranges that begin inside an earlier one.
void Checker::CheckOverlaps() {
    std::vector<Range> ranges;
    // Arrays with a count of 0 hold no bytes and cannot share any, wherever their offset points.
    for (const Range& r : ranges_)
        if (r.end > r.begin) ranges.push_back(r);
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    // Each range against the one reaching farthest among those before it;
    // the first few pairs named, the rest counted.
    std::size_t more = 0;
    // For the ranges 0 to 100, 10 to 20 and 50 to 60, reach stays at the first, so the third is
    // found to overlap although it does not touch its neighbour.
    for (std::size_t i = 1, reach = 0; i < ranges.size(); ++i) {
        // The counter rises only when the first test holds, and it goes on rising past the limit
        // so that the remainder can be reported below.
        if (ranges[i].begin < ranges[reach].end && ++more <= kExamples)
            Add(Severity::Warning, "OVERLAP",
                ranges[reach].what + " (bytes " + std::to_string(ranges[reach].begin) + " to " +
                    std::to_string(ranges[reach].end) + ") and " + ranges[i].what + " (from " +
                    std::to_string(ranges[i].begin) + ") share bytes");
        if (ranges[i].end > ranges[reach].end) reach = i;
    }
    // With 8 overlaps, 5 are named above and this reports 3 more.
    if (more > kExamples)
        Add(Severity::Warning, "OVERLAP", std::to_string(more - kExamples) + " more pairs of arrays share bytes");
}

}  // namespace

// Each call uses a fresh Checker, so nothing carries over between files. The bytes are not copied
// and must stay valid during the call. With a size of 0 no byte is read, and the report holds a
// TRUNCATED refusal.
Report CheckBytes(const uint8_t* data, std::size_t size) {
    return Checker(data, size).Run();
}

}  // namespace zymodel::check
