// What every algorithm of zymesh needs of a surface: its triangles checked
// against its vertices, as the flat index lists meshoptimizer takes, and a
// frame's positions in model units.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zymd3/findings.h"
#include "zymd3/md3.h"

namespace zymesh::detail {

inline std::size_t VertexCount(const zymd3::Surface& surface) {
    return surface.frames.empty() ? surface.texCoords.size() : surface.frames[0].size();
}

// True when every corner names a vertex below `vertices`; false, with an
// "INDEX" error appended, otherwise.
inline bool IndicesInRange(const std::vector<zymd3::Triangle>& triangles, std::size_t vertices,
                           const std::string& surface, zymd3::Findings& findings) {
    for (std::size_t t = 0; t < triangles.size(); ++t)
        for (const int32_t corner : {triangles[t].a, triangles[t].b, triangles[t].c})
            if (corner < 0 || static_cast<std::size_t>(corner) >= vertices)
                return zymd3::Fail(findings, "INDEX",
                                   "surface \"" + surface + "\": triangle " + std::to_string(t) + " names vertex " +
                                       std::to_string(corner) + " of " + std::to_string(vertices),
                                   {{"triangle", static_cast<long long>(t)}});
    return true;
}

inline std::vector<unsigned> Indices(const std::vector<zymd3::Triangle>& triangles) {
    std::vector<unsigned> indices;
    indices.reserve(triangles.size() * 3);
    for (const zymd3::Triangle& t : triangles)
        for (const int32_t corner : {t.a, t.b, t.c}) indices.push_back(static_cast<unsigned>(corner));
    return indices;
}

inline std::vector<zymd3::Triangle> Triangles(const std::vector<unsigned>& indices, std::size_t count) {
    std::vector<zymd3::Triangle> triangles(count / 3);
    for (std::size_t t = 0; t < triangles.size(); ++t)
        triangles[t] = {static_cast<int32_t>(indices[3 * t]), static_cast<int32_t>(indices[3 * t + 1]),
                        static_cast<int32_t>(indices[3 * t + 2])};
    return triangles;
}

// x, y, z of each vertex of one frame, in model units.
inline std::vector<float> Positions(const std::vector<zymd3::Vertex>& frame, float scale) {
    std::vector<float> xyz;
    xyz.reserve(frame.size() * 3);
    for (const zymd3::Vertex& v : frame) {
        xyz.push_back(zymd3::DecodeCoord(v.x, scale));
        xyz.push_back(zymd3::DecodeCoord(v.y, scale));
        xyz.push_back(zymd3::DecodeCoord(v.z, scale));
    }
    return xyz;
}

// Whether the frames and texture coordinates hold one record per vertex;
// false, with a "FRAME" error appended, otherwise.
inline bool RecordsMatch(const zymd3::Surface& surface, zymd3::Findings& findings) {
    const std::size_t vertices = VertexCount(surface);
    bool ok = surface.texCoords.size() == vertices;
    for (const std::vector<zymd3::Vertex>& frame : surface.frames) ok = ok && frame.size() == vertices;
    if (ok) return true;
    return zymd3::Fail(findings, "FRAME",
                       "surface \"" + surface.name + "\": its frames and texture coordinates differ in vertex count");
}

}  // namespace zymesh::detail
