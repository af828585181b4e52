// zymd3/check.h: what is wrong with the bytes of one MD3 file, with stable
// codes, and the reason the model library refuses a file.
//
// The walk follows the model library's reader step by step (it is Read's
// walk), so a file the library refuses always has a finding marked
// `refuses`, whose message is the reason; the walk stops there, as the
// library does. Everything else is reported as found.
//
// Codes: IDENT, TRUNCATED, LIMIT, SCALE, OFFSET, NAME, INDEX, DEGENERATE,
// NORMAL, BOUNDS, FRAME, TAG, OVERLAP, ENGINE_LIMIT, ... (the tool's manual
// lists each with its meaning).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zymd3/findings.h"

namespace zymd3 {

// What the content checks (skin files, images, players) need of a model
// whose structure could be walked to its end.
struct SurfaceFacts {
    std::string name;
    std::vector<std::string> shaders;
};

struct ModelFacts {
    bool walked = false;  // the structure was read to its end
    int frameCount = 0;
    std::vector<std::string> tags;  // names in frame 0, in tag order
    std::vector<SurfaceFacts> surfaces;
};

struct Report {
    Findings findings;
    ModelFacts facts;

    int Count(Severity severity) const { return CountOf(findings, severity); }
    // The first finding that makes the library refuse the file, or null.
    const Finding* Refusal() const;
};

// Checks a whole file's bytes. Never fails: a file that cannot be walked
// gives its refusal as a finding.
Report Check(std::span<const uint8_t> bytes);

// Why the model library refuses these bytes: the refusing finding of
// Check, or no value when the library loads them.
std::optional<Finding> LoadRefusal(std::span<const uint8_t> bytes);

}  // namespace zymd3
