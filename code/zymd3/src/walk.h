// The walk of an MD3 file's bytes that Read, Check and LoadRefusal share.
// It follows the model library's reader step by step: the same offsets, the
// same "IDP4" and "IDP5" probes, the same refusals, each refusal a finding
// with refuses = true after which the walk stops. Every read is bounded by
// the bytes that are there, and every count is checked against them before
// anything is allocated for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zymd3/check.h"
#include "zymd3/findings.h"
#include "zymd3/format.h"
#include "zymd3/md3.h"
#include "zymd3/text.h"

namespace zymd3::detail {

// Little-endian numbers at absolute offsets. Callers test Has before
// trusting a value; a read out of range gives zero rather than touching
// memory past the end.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}
    uint64_t Size() const { return size_; }
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    uint32_t U32(uint64_t at) const {
        if (!Has(at, 4)) return 0;
        const uint8_t* p = data_ + at;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
    int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
    uint16_t U16(uint64_t at) const {
        if (!Has(at, 2)) return 0;
        return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    int16_t I16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    float F32(uint64_t at) const {
        const uint32_t bits = U32(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    Vec3 V3(uint64_t at) const { return {F32(at), F32(at + 4), F32(at + 8)}; }
    // The `width` bytes of a character field (none when out of range).
    std::string_view Field(uint64_t at, std::size_t width) const {
        if (!Has(at, width)) return {};
        return {reinterpret_cast<const char*>(data_ + at), width};
    }
    bool IdentIs(uint64_t at, const char* ident) const {
        return Has(at, kIdentWidth) && std::memcmp(data_ + at, ident, kIdentWidth) == 0;
    }
    // The bytes at `at` as text, as many of `length` as there are.
    std::string Text(uint64_t at, uint64_t length) const {
        if (at > size_) return {};
        return std::string(reinterpret_cast<const char*>(data_ + at),
                           static_cast<std::size_t>(std::min(length, size_ - at)));
    }
    const uint8_t* At(uint64_t at) const { return data_ + at; }

private:
    const uint8_t* data_;
    std::size_t size_;
};

// "%.4g" of a number, as the checker's messages print them.
std::string Number(double value);

using SurfaceHeader = SurfaceSummary;

// The surface header at `start` as the file holds it (the caller has checked
// that its 108 bytes are there).
inline SurfaceHeader ReadSurfaceHeader(const Bytes& in, uint64_t start) {
    SurfaceHeader h;
    h.start = start;
    h.name = FieldName(in.Field(start + 4, kNameWidth));
    h.frameCount = in.I32(start + 72);
    h.shaderCount = in.I32(start + 76);
    h.vertexCount = in.I32(start + 80);
    h.triangleCount = in.I32(start + 84);
    h.trianglesOffset = in.I32(start + 88);
    h.shadersOffset = in.I32(start + 92);
    h.texCoordsOffset = in.I32(start + 96);
    h.verticesOffset = in.I32(start + 100);
    h.endOffset = in.I32(start + 104);
    return h;
}

// Where one surface's arrays are, as the library takes them.
struct WalkedSurface {
    uint64_t start = 0;
    SurfaceHeader h;
    uint64_t shadersAt = 0, trianglesAt = 0, texCoordsAt = 0, verticesAt = 0;
};

// A byte range of the file that holds one array or block, for OVERLAP.
struct Range {
    uint64_t begin, end;
    std::string what;
};

class Walker {
public:
    // What the walk is for. Read decodes the data into a model and holds it
    // to a budget; Check adds the rule findings the walk meets on its way
    // (names, limits, shader paths, texture coordinates) and keeps the facts;
    // Refusal looks for the refusal only.
    enum class Mode { Read, Check, Refusal };

    // `model` receives the data in Read mode (and must be set then).
    Walker(std::span<const uint8_t> bytes, Findings& findings, Mode mode, Model* model = nullptr);
    virtual ~Walker() = default;
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // False after a refusal (its finding appended).
    bool Walk();

    // Read mode: the data held more records than the budget allows; the
    // model is incomplete.
    bool OverBudget() const { return overBudget_; }
    uint64_t Budget() const { return budgetTotal_; }

protected:
    // Called in Check mode for each surface walked, in order, before the
    // next one is; `measured` is false when the surface's data is left
    // unmeasured (shared with those before it many times over).
    virtual void SurfaceWalked(int /*index*/, const WalkedSurface& /*surface*/, bool /*measured*/) {}

    Finding& Add(Severity severity, const char* code, std::string message, std::vector<Where> where = {});
    bool Refuse(const char* code, std::string message, std::vector<Where> where = {});
    std::string FileHas() const;
    // A name field: zero-terminated inside its width, printable ASCII before.
    void CheckName(uint64_t at, std::size_t width, const std::string& what, std::vector<Where> where);
    bool Fits(int64_t count, uint64_t size, uint64_t at) const;
    std::string EndsAt(int64_t count, uint64_t size, uint64_t at) const;

    Bytes in_;
    Findings& findings_;
    Mode mode_;
    Model* model_;
    // Header values as the library uses them.
    int32_t frameCount_ = 0, tagCount_ = 0, surfaceCount_ = 0;
    uint64_t framesAt_ = 0, tagsAt_ = 0;
    float scale_ = 1.0f;
    std::vector<Range> ranges_;
    std::vector<WalkedSurface> surfaces_;  // the surfaces measured (Check mode)
    ModelFacts facts_;

private:
    bool WalkHeader(int32_t* surfacesOffset, int32_t* tagsOffset);
    bool WalkSurface(int index, uint64_t start, uint64_t* next);
    bool SurfaceHeaderAt(uint64_t start, const std::string& which, const std::vector<Where>& at, WalkedSurface* sd);
    bool CheckIndices(const WalkedSurface& s, const std::string& which, const std::vector<Where>& at);
    void SurfaceRules(const WalkedSurface& s, const std::string& which, const std::vector<Where>& at);
    bool WalkExtra(uint64_t s);
    // Takes `records` from the budget: false, and the model's data dropped,
    // once the budget is spent.
    bool Claim(uint64_t records);
    void DecodeFramesAndTags();
    void DecodeSurface(const WalkedSurface& s);

    // Records that may still be decoded (Read) or measured (Check). Surfaces
    // can share their arrays (an end offset of 0 puts the next one at the
    // same place), so the records claimed can grow with the square of the
    // file; past a multiple of the file's own records the rest is refused
    // (Read) or goes unmeasured (Check).
    uint64_t budget_ = 0;
    uint64_t budgetTotal_ = 0;
    bool overBudget_ = false;
};

}  // namespace zymd3::detail
