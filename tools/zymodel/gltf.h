// glTF 2.0 containers and accessors for the export and import subcommands:
// writing a binary buffer and a .glb, reading a .glb or .gltf (with its
// buffers) and decoding accessors, strictly: every index, offset, stride and
// count is checked against what the file holds, and a failure says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zygltf {

using Json = nlohmann::ordered_json;

// Component types of the format.
inline constexpr int kByte = 5120;
inline constexpr int kUnsignedByte = 5121;
inline constexpr int kShort = 5122;
inline constexpr int kUnsignedShort = 5123;
inline constexpr int kUnsignedInt = 5125;
inline constexpr int kFloat = 5126;
// Buffer view targets.
inline constexpr int kArrayBuffer = 34962;
inline constexpr int kElementArrayBuffer = 34963;

// Bytes of one component of `componentType`; 0 for an unknown type.
std::size_t ComponentSize(int componentType);
// Components of an accessor type ("SCALAR" 1 … "MAT4" 16); 0 when unknown.
std::size_t ComponentCount(std::string_view type);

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

// A .glb file of the JSON document and the binary chunk (the buffer 0).
std::vector<uint8_t> MakeGlb(const Json& doc, std::span<const uint8_t> bin);

std::string Base64Encode(std::span<const uint8_t> bytes);
// Strict: only the standard alphabet, with its padding; nullopt otherwise.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// A glTF asset in memory: its JSON and the bytes of each buffer.
struct Asset {
    Json json;
    std::vector<std::vector<uint8_t>> buffers;
};

struct ReadResult {
    std::optional<Asset> asset;
    std::string error;
};

// Reads a .glb (by its magic) or a .gltf JSON text. Buffers come from the
// binary chunk, "data:" URIs (base64) or, only when `folder` is given, files
// in that folder named by a relative URI without "..". A buffer shorter than
// its byteLength is refused.
ReadResult ReadAsset(std::span<const uint8_t> bytes, const std::optional<std::filesystem::path>& folder);

// Decodes accessor `index` into `out`: count × components values, as
// floats; normalized integers are mapped to [-1, 1] or [0, 1], others kept as
// their values. Sparse substitutions are applied; an accessor without a
// buffer view starts as zeros. False with `why` set when the accessor or
// its views do not fit the buffers, or its components are not `components`
// (0: any).
bool ReadAccessor(const Asset& asset, std::size_t index, std::size_t components, std::vector<float>& out,
                  std::size_t& count, std::string& why);

// The integer at j[key], which must be one when present; `fallback` when
// absent. Throws std::runtime_error naming the key otherwise.
long long GetInt(const Json& j, const char* key, long long fallback);
// The number at j[key] (integer or float); `fallback` when absent.
double GetNumber(const Json& j, const char* key, double fallback);
// The array at j[key], or an empty array when absent; throws when j[key] is
// not an array.
const Json& GetArray(const Json& j, const char* key);

}  // namespace zygltf

namespace zygltf {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`
// once every byte is written; nothing is left behind on failure.
bool WriteReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& why);

}  // namespace zygltf
