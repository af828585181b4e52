// Vertices equal in every frame (position, normal) and in their texture
// coordinate are one vertex in an export, which clients draw the same and
// which saves their bytes in every morph target. What the merge took away is
// kept in the primitive's extras ("md3Duplicates"), so that an import puts
// the file's own vertex order and triangle corners back exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document.h"
#include "zymd3/md3.h"

namespace zygltf {

struct MergedVertices {
    std::vector<uint32_t> kept;     // the file's index of each vertex written, in the file's order
    std::vector<uint16_t> indices;  // triangle corners over the written vertices
    // One entry per vertex left out: [its index, the earlier vertex it
    // equals, the corners (positions in the index list) that named it].
    Json duplicates = Json::array();
};

// Merges the vertices of `s`; `corners` are its triangle corners as written
// (every one below the surface's vertex count).
MergedVertices MergeVertices(const zymd3::Surface& s, const std::vector<uint16_t>& corners);

// Undoes MergeVertices: `count` vertices whose attributes are `attributes`
// (each an array and its components per vertex) grow back to the file's
// vertices, and `corners` (over the written vertices) name them as the file
// did. False with `why` set, and nothing changed, when `duplicates` is not
// such a list or does not fit the vertices and corners.
bool RestoreDuplicates(const Json& duplicates, std::size_t& count,
                       const std::vector<std::pair<std::vector<float>*, std::size_t>>& attributes,
                       std::vector<uint32_t>& corners, std::string& why);

}  // namespace zygltf
