// zyview/sheet.h: the poses a sheet's cells show and the labels written on
// them. A sheet is a grid of cells drawn into one picture, row by row from
// the top left; an animated picture is the same poses, one picture each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zyview/scene.h"

namespace zyview {

// Frames of an animated picture are all kept in memory before it is written.
inline constexpr int kMaxAnimationFrames = 256;
// Models play at the library's frame rate (its AnimFrameRate).
inline constexpr float kFramesPerSecond = 15.0f;

// The poses of `cells` cells spread over the scene's animation, in order:
// for a player, times from `start` over one play of the longer of its two
// animations; for models, whole frames from the first to the last (a single
// cell shows frame 0). `cells` 0 asks for an animated picture's frames:
// every frame of the models (at most kMaxAnimationFrames, spread when there
// are more), or a player's span at kFramesPerSecond (2 to
// kMaxAnimationFrames poses). Empty for a negative count.
std::vector<float> SpreadPoses(const Scene& scene, int cells, float start);

// How long each pose of an animated picture shows, in seconds: the step to
// the next pose (the last repeats the step before it), at least one frame;
// a player's poses are seconds already, a model's are frames.
std::vector<float> PoseDurations(const Scene& scene, const std::vector<float>& poses);

// What a sheet's cell says of its pose, for a person to read. A model's
// cell: "frame 12" (two decimals for a fraction). A player's: the legs' and
// the torso's animation names and the time to two decimals, and on a second
// line the frame of lower.md3 and of upper.md3 shown (the nearer of the two
// blended): "LEGS_RUN TORSO_STAND 0.29 s" / "legs 52 torso 151". Names of no
// animation leave the frames out.
std::string PoseLabel(const Scene& scene, const std::string& legs, const std::string& torso, float pose);

// Writes `text` into a width x height RGBA picture with its top left at (x,
// y): white letters of the small bitmap font, `scale` pixels a dot, on a dark
// box. What falls outside the picture is cut; nothing for a picture whose
// size does not match its pixels.
void Label(std::vector<uint8_t>* rgba, int width, int height, int x, int y, const std::string& text, int scale);

// Writes texts[i] at the top left of cell i of a sheet of `cols` columns
// filling the picture (as many rows as the texts need), the letters scaled
// with the cell's height.
void LabelCells(std::vector<uint8_t>* rgba, int width, int height, int cols, const std::vector<std::string>& texts);

}  // namespace zyview
