// zygltf/asset.h: glTF 2.0 containers as bytes: a .glb made of a JSON text
// and a binary chunk, and a .glb or .gltf read back into its JSON text and
// the bytes of each buffer. Reading is strict: every offset and length is
// checked against what the file holds, and a refusal says why.
//
//   zymd3::Findings findings;
//   std::optional<zygltf::Asset> asset = zygltf::ReadAsset(bytes, {}, findings);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zymd3/content.h"
#include "zymd3/findings.h"

namespace zygltf {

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

// A .glb of the JSON text `json` (padded with blanks) and the binary chunk
// `bin` (the buffer 0; left out when empty).
std::vector<uint8_t> MakeGlb(std::string_view json, std::span<const uint8_t> bin);

std::string Base64Encode(std::span<const uint8_t> bytes);
// Strict: only the standard alphabet, with its padding; no value otherwise.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// Where the files a .gltf names beside itself are read from: `folder` (a
// game name, empty for the top) of `content`. Without a content source a
// buffer in a file of its own is refused.
struct ExternalFiles {
    const zymd3::ContentSource* content = nullptr;
    std::string folder;
};

// A glTF asset in memory: its JSON text and the bytes of each buffer, each
// cut to its byteLength.
struct Asset {
    std::string json;
    std::vector<std::vector<uint8_t>> buffers;
};

// Reads a .glb (by its magic) or a .gltf JSON text. Buffers come from the
// binary chunk, "data:" URIs (base64) or files named by a relative URI,
// read through `files`: percent-decoded, '/' and '\\' alike separate its
// parts, and one with a part "..", an empty part, a ':' or a control byte is
// refused (it could leave the glTF's folder). JSON nested deeper than 512
// levels is refused before it is parsed. No value, with one error finding (code
// "GLTF", the reason as its message) appended, for bytes that are no glTF 2
// asset, a chunk or buffer that runs short, or a buffer that cannot be read.
std::optional<Asset> ReadAsset(std::span<const uint8_t> bytes, const ExternalFiles& files, zymd3::Findings& findings);

}  // namespace zygltf
