#include <cstdio>
#include <cstring>

#include "walk.h"
#include "zymd3/md3.h"
#include "zymd3/text.h"

namespace zymd3 {

std::optional<Summary> Summarize(std::span<const uint8_t> bytes, Findings& findings) {
    const detail::Bytes in(bytes);
    if (!in.Has(0, kHeaderSize)) {
        Fail(
            findings, "TRUNCATED",
            "the header needs " + std::to_string(kHeaderSize) + " bytes, the file has " + std::to_string(bytes.size()));
        findings.back().refuses = true;
        return std::nullopt;
    }
    Summary s;
    s.fileSize = bytes.size();
    s.ident = in.Text(0, kIdentWidth);
    s.version = in.I32(4);
    s.name = FieldName(in.Field(8, kNameWidth));
    s.flags = in.I32(72);
    s.frameCount = in.I32(76);
    s.tagCount = in.I32(80);
    s.surfaceCount = in.I32(84);
    s.skinCount = in.I32(88);
    s.framesOffset = in.I32(92);
    s.tagsOffset = in.I32(96);
    s.surfacesOffset = in.I32(100);
    s.endOffset = in.I32(104);
    if (in.Has(kHeaderSize, kScaleBlockSize) && in.IdentIs(kHeaderSize, kScaleIdent)) s.scale = in.F32(kHeaderSize + 8);
    // The surfaces by the header's own offset, each the next one's length
    // further; the "IDP5" block follows the last. No file holds more
    // surface headers than it has room for (the library refuses such a file),
    // so a count past that is not followed.
    int64_t end = s.surfaceCount <= static_cast<int64_t>(bytes.size() / kSurfaceHeaderSize) ? s.surfacesOffset : -1;
    for (int32_t i = 0; i < s.surfaceCount && end >= 0; ++i) {
        const uint64_t at = static_cast<uint64_t>(end);
        if (!in.Has(at, kSurfaceHeaderSize)) {
            end = -1;
            break;
        }
        SurfaceSummary surface = detail::ReadSurfaceHeader(in, at);
        end += surface.endOffset;
        s.surfaces.push_back(std::move(surface));
    }
    if (end >= 0 && in.Has(static_cast<uint64_t>(end), kExtraHeaderSize) &&
        in.IdentIs(static_cast<uint64_t>(end), kExtraIdent))
        s.extraSize = in.U32(static_cast<uint64_t>(end) + 4);
    return s;
}

std::string FormatLine(const Summary& summary) {
    std::string text = summary.ident + " version " + std::to_string(summary.version);
    if (summary.scale) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(*summary.scale));
        text += std::string(", IDP4 scale ") + number;
    }
    if (summary.extraSize) text += ", IDP5 block of " + std::to_string(*summary.extraSize) + " bytes";
    return text;
}

}  // namespace zymd3
