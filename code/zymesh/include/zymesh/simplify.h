// zymesh/simplify.h: levels of detail made from a model (level 0).
//
// Each surface is simplified on its own with meshoptimizer's simplifier,
// which only removes vertices (every vertex kept is an original one, so
// every frame of the animation stays valid), keeps texture seams closed
// (copies of a vertex at one position move together) and here keeps the
// surface's open borders in place (the vertices on them are locked), so the
// joins between surfaces stay as they are.
//
// The simplifier sees frame 0 only. A result is then measured in every frame
// (zymesh/error.h) and refused when any frame strays further than the
// error allowed; the triangle count is then searched between the target and
// level 0's for the fewest triangles that stay within it in every frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zymd3/findings.h"
#include "zymd3/md3.h"

namespace zymesh {

// The most levels a set holds beside level 0 (the model library's slots 1 to 4).
inline constexpr int kMaxLevels = 4;

struct LevelOptions {
    int levels = 2;          // 1 to kMaxLevels
    double ratio = 0.5;      // level k aims at ratio^k of each surface's triangles; above 0, below 1
    double maxError = 0.03;  // in any frame, as a fraction of the model's extent (ModelExtent); 0 or more
    bool everyFrame = true;  // false: frame 0 alone is measured (for comparison)
};

struct SurfaceLevel {
    std::string name;
    int baseTriangles = 0;  // level 0's
    int target = 0;
    int triangles = 0;            // the level's
    double frameZeroError = 0.0;  // model units
    double worstError = 0.0;      // model units, over every frame
    int worstFrame = 0;
    bool reached = true;  // false: the target could not be met within the error
};

struct Level {
    int level = 0;  // 1 ...
    zymd3::Model model;
    std::vector<SurfaceLevel> surfaces;
    int Triangles() const;
};

// The largest side of the box holding every vertex of every frame, in model
// units; 0 for a model without vertices.
double ModelExtent(const zymd3::Model& model);

// Levels 1 to options.levels of `base`. Each keeps the base's surfaces (their
// names, flags and shaders), every frame, the tags and the "IDP4" and "IDP5"
// blocks as they are; its vertices are those its triangles use (each record
// as level 0's), ordered as OptimizeCache orders them; each frame's bounds
// and radius are made from its vertices around the frame's own origin. A
// surface without triangles is kept as it is.
//
// A surface that cannot reach its target within the error keeps the fewest
// triangles that stay within it (reached false). No value, with an error
// appended, when: the levels are not 1 to kMaxLevels or the error is
// negative or no number ("OPTION"); the ratio is not above 0 and below 1
// ("TARGET": level 1 would not be smaller than level 0); a triangle names a
// vertex its surface does not have ("INDEX"); a surface's frames or texture
// coordinates do not match its vertices or the model's frames ("FRAME");
// no surface of any level loses a triangle ("NOTHING": there is nothing to
// simplify within the error).
std::optional<std::vector<Level>> MakeLevels(const zymd3::Model& base, const LevelOptions& options,
                                             zymd3::Findings& findings);

}  // namespace zymesh
