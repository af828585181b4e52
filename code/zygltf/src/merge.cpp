// Merged vertices and their restoration.
#include "merge.h"

#include <cstring>
#include <unordered_map>

namespace zygltf {
namespace {

// Builds a byte key per vertex from its texture coordinate and its position and normal in each
// frame, then maps equal keys to one written vertex. The merge logs each dropped vertex with its
// earlier twin and the corners that named it. The restore replays that log: it renumbers the
// vertices, expands the attribute arrays and rewrites the corners. Both directions rely on written
// vertices keeping the file's order, and the restore makes its checks before it changes an output.
template <typename T>
void AppendBytes(std::string& key, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

}  // namespace

MergedVertices MergeVertices(const zymd3::Surface& s, const std::vector<uint16_t>& corners) {
    MergedVertices out;
    const std::size_t count = s.frames.empty() ? 0 : s.frames[0].size();
    std::unordered_map<std::string, uint32_t> first;  // key -> the file's index of its first vertex
    std::vector<uint32_t> writtenOf(count);
    std::vector<int> entryOf(count, -1);
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        // Compared bit for bit: the merge must change no stored value.
        key.clear();
        // Fields go in one by one, so padding never enters the key; 0.0 and -0.0 differ in their
        // bits and stay separate vertices.
        AppendBytes(key, s.texCoords[i].s);
        AppendBytes(key, s.texCoords[i].t);
        for (const auto& frame : s.frames) {
            const zymd3::Vertex& v = frame[i];
            AppendBytes(key, v.x);
            AppendBytes(key, v.y);
            AppendBytes(key, v.z);
            AppendBytes(key, v.normal);
        }
        const auto [it, added] = first.emplace(key, static_cast<uint32_t>(i));
        if (added) {
            writtenOf[i] = static_cast<uint32_t>(out.kept.size());
            out.kept.push_back(static_cast<uint32_t>(i));
        } else {
            // The twin has a lower index, so its written index is already set. If vertex 2 of four
            // equals vertex 0, kept is {0, 1, 3} and writtenOf is {0, 1, 0, 2}.
            writtenOf[i] = writtenOf[it->second];
            entryOf[i] = static_cast<int>(out.duplicates.size());
            out.duplicates.push_back(Json::array({i, it->second}));
        }
    }
    out.indices.reserve(corners.size());
    for (std::size_t c = 0; c < corners.size(); ++c) {
        const uint16_t v = corners[c];
        if (entryOf[v] >= 0) out.duplicates[static_cast<std::size_t>(entryOf[v])].push_back(c);
        // The cast loses nothing, since a written index never exceeds the file index it came from,
        // itself 16 bits.
        out.indices.push_back(static_cast<uint16_t>(writtenOf[v]));
    }
    return out;
}

bool RestoreDuplicates(const Json& duplicates, std::size_t& count,
                       const std::vector<std::pair<std::vector<float>*, std::size_t>>& attributes,
                       std::vector<uint32_t>& corners, std::string& why) {
    if (!duplicates.is_array()) return why = "md3Duplicates is not an array", false;
    const std::size_t total = count + duplicates.size();
    auto index = [](const Json& j, std::size_t below, std::size_t& out) {
        if (!j.is_number_unsigned()) return false;
        out = j.get<std::size_t>();
        return out < below;
    };
    // The written vertex of each of the file's vertices, and the corners
    // that name a left-out vertex.
    std::vector<std::size_t> writtenOf(total), fileOf;
    std::vector<bool> left(total, false);
    std::vector<std::pair<std::size_t, std::size_t>> named;  // corner, file vertex
    std::size_t prev = 0;
    for (std::size_t e = 0; e < duplicates.size(); ++e) {
        const Json& d = duplicates[e];
        std::size_t i = 0, j = 0;
        // Strictly rising vertices rule out repeats, so exactly `count` vertices remain unlisted.
        // The twin must be lower, which also means vertex 0 can never be listed.
        if (!d.is_array() || d.size() < 2 || !index(d[0], total, i) || !index(d[1], i, j) || (e && i <= prev))
            return why = "md3Duplicates entry " + std::to_string(e) + " is not [vertex, earlier vertex, corners...]",
                   false;
        prev = i;
        left[i] = true;
        for (std::size_t k = 2; k < d.size(); ++k) {
            std::size_t c = 0;
            if (!index(d[k], corners.size(), c))
                return why = "md3Duplicates entry " + std::to_string(e) + " names a corner that does not exist", false;
            named.emplace_back(c, i);
        }
    }
    std::size_t next = 0;
    for (std::size_t i = 0, e = 0; i < total; ++i) {
        if (left[i]) {
            std::size_t j = 0;
            index(duplicates[e++][1], i, j);
            // A twin may itself be left out; its entry is already resolved, so chains end at a
            // written vertex.
            writtenOf[i] = writtenOf[j];
        } else {
            writtenOf[i] = next++;
            fileOf.push_back(i);
        }
    }
    // A corner must currently show the written vertex its entry claims, or the restore would alter
    // the triangle's shape.
    for (const auto& [c, i] : named)
        if (corners[c] >= count || corners[c] != writtenOf[i])
            return why = "md3Duplicates names corner " + std::to_string(c) + " for a vertex it does not show", false;
    for (const auto& [values, n] : attributes)
        if (!values->empty() && values->size() != count * n)
            return why = "md3Duplicates: an attribute does not have one value per vertex", false;
    for (uint32_t& c : corners) {
        if (c >= count) return why = "md3Duplicates: a corner names a vertex that does not exist", false;
    }
    for (const auto& [values, n] : attributes) {
        // An empty array stands for an absent attribute and stays empty.
        if (values->empty()) continue;
        std::vector<float> grown(total * n);
        for (std::size_t i = 0; i < total; ++i)
            std::memcpy(grown.data() + i * n, values->data() + writtenOf[i] * n, n * sizeof(float));
        *values = std::move(grown);
    }
    // Must precede the next loop, which overwrites the named corners with file indices. With
    // fileOf {0, 1, 3}, written corner 2 becomes 3, and a corner logged for vertex 2 goes from 0
    // to 2.
    for (uint32_t& c : corners) c = static_cast<uint32_t>(fileOf[c]);
    for (const auto& [c, i] : named) corners[c] = static_cast<uint32_t>(i);
    count = total;
    return true;
}

}  // namespace zygltf
