// The checks of `zymodel check` that need nothing but the bytes of one MD3
// file: its structure, walked with bounds checks of its own (no read ever
// goes past the end, whatever the counts and offsets say), and what the
// geometry, frames and tags hold.
//
// The walk follows the model library's reader step by step, so that a file
// the library refuses always has a finding marked `refuses`, whose message is
// the reason; the walk stops there, as the library does. Everything else is
// reported as found, every finding with a stable code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "md3builder.h"

namespace zymodel::check {

enum class Severity { Error, Warning, Info };

// "error", "warning" or "info".
const char* SeverityName(Severity severity);

// One coordinate of where a finding is: a key such as "surface", "triangle",
// "vertex", "frame", "tag", "line" or "file", and a number or a text.
struct Where {
    std::string key;
    std::variant<long long, std::string> value;
};

struct Finding {
    Severity severity = Severity::Error;
    std::string code;
    std::string message;
    std::vector<Where> where;
    // The model library refuses to load the file for this reason.
    bool refuses = false;
};

// What the later checks (skin files, images, players) need of a model whose
// structure could be walked to the end.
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
    std::vector<Finding> findings;
    ModelFacts facts;

    int Count(Severity severity) const;
    // The first finding that makes the library refuse the file, or null.
    const Finding* Refusal() const;
};

// Format limits and the engine's drawing limits of a surface.
inline constexpr int kMaxFrames = static_cast<int>(md3build::kMaxFrames);
inline constexpr int kMaxTags = static_cast<int>(md3build::kMaxTags);
inline constexpr int kMaxSurfaces = static_cast<int>(md3build::kMaxSurfaces);
inline constexpr int kMaxShaders = static_cast<int>(md3build::kMaxShaders);
inline constexpr int kMaxVertices = static_cast<int>(md3build::kMaxVertices);
inline constexpr int kMaxTriangles = static_cast<int>(md3build::kMaxTriangles);
inline constexpr int kEngineMaxVertices = 1000;
inline constexpr int kEngineMaxTriangles = 2000;

// Checks `size` bytes at `data` (null only with size 0).
Report CheckBytes(const uint8_t* data, std::size_t size);

}  // namespace zymodel::check
