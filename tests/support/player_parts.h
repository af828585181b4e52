// Player parts for tests built in memory: a box mesh whose frames rise one
// unit a frame, so the pose shows in the drawing, with its frame records and
// one tag per name at height tagBase + tagRise * frame.
#pragma once

#include <string>
#include <vector>

#include "md3builder.h"

namespace zytest {

inline md3build::Model PlayerPart(int frames, const std::vector<std::string>& tags, const char* mesh, float tagBase,
                                  float tagRise) {
    md3build::Model m;
    m.name = mesh;
    md3build::Surface s = md3build::MakeBox(mesh, "textures/plain", {-1, -1, 0}, {1, 1, 2});
    for (int f = 1; f < frames; ++f) md3build::AppendShiftedFrame(s, {0, 0, 1.0f * f});
    m.surfaces.push_back(s);
    for (int f = 0; f < frames; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, static_cast<size_t>(f), "f"));
        std::vector<md3build::Tag> row;
        for (const std::string& t : tags) row.push_back(md3build::Tag{t, {0, 0, tagBase + tagRise * f}, {}});
        m.tags.push_back(row);
    }
    return m;
}

// The file's bytes as a string, as pack fixtures take them.
inline std::string FileBytes(const md3build::Model& m) {
    const std::vector<uint8_t> b = md3build::Build(m);
    return std::string(b.begin(), b.end());
}

}  // namespace zytest
