// Small models for the checker's tests: a box wound as the game's content is,
// tags, frame records that fit, the clean fixture with no finding of its own,
// and the findings of a report as text.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "md3builder.h"
#include "zymd3/check.h"

namespace checkfix {

using md3build::Vec3;

// A box whose triangles wind as the game's content does (clockwise seen from
// outside), so that its stored outward normals agree with its faces.
inline md3build::Surface GameBox(const std::string& name, const std::string& shader, Vec3 lo, Vec3 hi) {
    md3build::Surface s = md3build::MakeBox(name, shader, lo, hi);
    for (md3build::Triangle& t : s.triangles) std::swap(t.b, t.c);
    return s;
}

inline md3build::Tag MakeTag(const std::string& name, Vec3 origin = {}) {
    md3build::Tag t;
    t.name = name;
    t.origin = origin;
    return t;
}

// Frame records that enclose the vertices, one per frame of the model, and
// the tags of frame 0 in every frame.
inline void FitFrames(md3build::Model& m) {
    std::size_t frames = 0;
    for (const md3build::Surface& s : m.surfaces) frames = std::max(frames, s.frames.size());
    if (!m.tags.empty()) m.tags.resize(frames, m.tags[0]);
    m.frames.clear();
    for (std::size_t f = 0; f < frames; ++f) m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame"));
}

// The clean fixture: two boxes, one frame, two tags.
inline md3build::Model Clean() {
    md3build::Model m;
    m.name = "clean";
    m.surfaces.push_back(GameBox("body", "models/x/body", {-1, -1, 0}, {1, 1, 2}));
    m.surfaces.push_back(GameBox("head", "models/x/head", {-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3}));
    m.tags = {{MakeTag("tag_a", {0, 0, 1}), MakeTag("tag_b", {0, 0, 2})}};
    FitFrames(m);
    return m;
}

inline std::vector<std::string> Codes(const zymd3::Report& report) {
    std::vector<std::string> codes;
    for (const auto& f : report.findings) codes.push_back(f.code);
    return codes;
}

inline std::string Describe(const zymd3::Report& report) {
    std::string text;
    for (const auto& f : report.findings)
        text += std::string(zymd3::SeverityName(f.severity)) + " " + f.code + ": " + f.message + "\n";
    return text.empty() ? "no findings" : text;
}

}  // namespace checkfix
