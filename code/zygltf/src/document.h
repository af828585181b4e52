// The glTF JSON as the library's sources work on it (nlohmann's ordered
// JSON, kept out of the public headers), the strict getters over it, the
// accessors read and written, and the one binary buffer of an export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "zygltf/asset.h"

namespace zygltf {

using Json = nlohmann::ordered_json;

// What the getters throw for a value of the wrong kind. It never leaves the
// library: every entry point catches it (and nlohmann's own exceptions) and
// turns it into a finding.
class Malformed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The integer at j[key], which must be one when present; `fallback` when
// absent (or when j is no object). Throws Malformed naming the key otherwise.
long long GetInt(const Json& j, const char* key, long long fallback);
// The number at j[key] (integer or float); `fallback` when absent; throws
// Malformed for another kind.
double GetNumber(const Json& j, const char* key, double fallback);
// The array at j[key], or an empty array when absent; throws Malformed when j
// is not an object or j[key] is not an array.
const Json& GetArray(const Json& j, const char* key);
// The string at j[key]; `fallback` when j is no object or the value is absent
// or no string.
std::string StringAt(const Json& j, const char* key, const std::string& fallback = {});

// An asset with its JSON parsed.
struct Document {
    Json json;
    std::vector<std::vector<uint8_t>> buffers;
};

// Reads a .glb or .gltf (as ReadAsset). False with `why` set on a refusal;
// never throws.
bool ReadDocument(std::span<const uint8_t> bytes, const ExternalFiles& files, Document& out, std::string& why);

// Decodes accessor `index` into `out`: count × components values, as
// floats; normalized integers are mapped to [-1, 1] or [0, 1], others kept as
// their values. Sparse substitutions are applied; an accessor without a
// buffer view starts as zeros. False with `why` set when
// the accessor or its views do not fit the buffers, a stride is shorter than
// an element, an accessor without a view counts more than 2^20 elements, it
// holds more than `maxValues` values (checked before anything is allocated),
// or its components are not `components` (0: any). Throws Malformed for fields of the wrong kind.
bool ReadAccessor(const Document& doc, std::size_t index, std::size_t components, std::size_t maxValues,
                  std::vector<float>& out, std::size_t& count, std::string& why);

// The componentType of accessor `index` and whether it is normalized; 0
// (and false) when the accessor does not exist. Throws Malformed for a
// componentType that is no integer.
int AccessorComponentType(const Document& doc, std::size_t index, bool& normalized);

// The one binary buffer of an exported file, grown by appending views.
class BufferWriter {
public:
    // Appends `bytes` as a new buffer view (padded first to a multiple of 4),
    // adds the view to doc["bufferViews"] and returns its index. stride 0 and
    // target 0 leave those fields out.
    int AddView(Json& doc, std::span<const uint8_t> bytes, std::size_t stride = 0, int target = 0);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// `n` rounded up to a multiple of 4.
inline std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~static_cast<std::size_t>(3);
}

}  // namespace zygltf
