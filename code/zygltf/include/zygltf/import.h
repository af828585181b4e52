// zygltf/import.h: a glTF 2.0 file as an MD3 model. Every primitive of every
// node of the scene becomes a surface with its node's transform baked in;
// morph targets and skins are baked into frames at the animations' keyframe
// times (or at a fixed rate); nodes named tag_* become tags. What an export
// kept of the MD3 (names, flags, the "IDP4" and "IDP5" blocks, shader
// records) comes back from the file's extras.
//
//   std::optional<zymd3::Model> model = zygltf::ImportModel(glbBytes, {}, findings);
//   if (model) std::vector<uint8_t> md3 = zymd3::Write(*model);
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zygltf/asset.h"
#include "zymd3/findings.h"
#include "zymd3/md3.h"

namespace zygltf {

struct ImportOptions {
    std::optional<float> fps;  // sample at this rate instead of the keyframe times
    float scale = 1.0f;        // extra factor on the coordinates
    ExternalFiles files;       // where a .gltf's buffers in files of their own are read
};

// The MD3 data of the glTF `bytes` (a .glb or a .gltf). Every limit of the
// format, and of the import's own cost, is checked before the work it
// bounds: JSON nested past 512 levels, more than 65536 nodes, accessors
// decoding to more than 2^24 values in all (one without a buffer view to more
// than 2^20 elements), an MD3 of more than 32 MiB or a bake of more than
// 2^26 units of work (a vertex, or a morph target weighed in or joint, of a frame) are
// refused. Indices must be unsigned integers and joints unsigned bytes or
// shorts. What is given always loads and passes zymd3::Check without an
// error. No value, with one error finding (code "GLTF", a one-line message
// naming the limit, the value and where) appended, for bytes that are no
// glTF, a glTF that is malformed, one that breaks a limit or would make an
// MD3 that does not check clean; a scale that is not positive is refused
// the same way.
std::optional<zymd3::Model> ImportModel(std::span<const uint8_t> bytes, const ImportOptions& options,
                                        zymd3::Findings& findings);

}  // namespace zygltf
