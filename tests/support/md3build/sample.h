// The built-in sample: a small animated figure, a prop to hang on it, its
// skin file and textures. zymodel-sample writes them to disk; tests use the
// same data.
//
// Written into FOLDER/models/sample/ by WriteSample:
//   sample.md3          meshes "body" (a box) and "head" (a sphere with smooth
//                       normals), 8 frames of bobbing with the head turning,
//                       tags "tag_head" and "tag_weapon" (waving) that move
//                       with the frames; shaders models/sample/body.tga and
//                       models/sample/head.tga;
//   prop.md3            a small sword (meshes "blade" and "hilt"), one frame,
//                       to hang on "tag_weapon", pointing along the tag's x axis;
//   sample_default.skin further skins (body_blue, head_blue) for sample.md3 only;
//   *.tga               16x16 checker textures the shader names point at.
// FOLDER is the content root: the model loads as "models/sample/sample".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "md3builder.h"

namespace md3build {

inline constexpr int kSampleFrameCount = 8;
inline constexpr const char* kSampleFolder = "models/sample";

Model SampleModel();
Model SamplePropModel();
// Text of sample_default.skin.
std::string SampleSkinText();
// Uncompressed true-colour TGA (type 2, 24 bits, bottom-up) of a 16x16
// two-colour checker; false when it cannot be written.
bool WriteCheckerTga(const std::string& path, const std::array<uint8_t, 3>& rgbA, const std::array<uint8_t, 3>& rgbB);
// Writes every file of the sample below root/models/sample/, making the
// folders. Returns an empty text, or what went wrong.
std::string WriteSample(const std::string& root);

}  // namespace md3build
