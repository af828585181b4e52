// Library-wide values: the settings (set when the module loads and never reset
// by Initialize or Finalize) and the drawing state shared by every instance.
// Only the host's thread touches them.
#pragma once

#include <cstdint>

#include "vekD3DX.h"

namespace vekq {

struct Settings {
    float VertexScale = 0.015625f;  // unit of the int16 vertex coordinates
    int AnimFrameRate = 15;         // frames per unit of kernel delta time
    float NormalLength = 1.0f;
    int BonusAnim = 1;
    uint32_t MeshColor = 0xFFFFFFFFu;  // for the next load only
    float SmoothingAngle = 35.0f;      // degrees
    float OscAmplitude = 4.0f;
    float OscFrequency = 2.0f;
    float OscSpinRate = 2.0f;
    int ShowDummies = 0;
    int ShowNormals = 0;
    int LerpDelay = 0;
};
extern Settings settings;

// Shader types of a load: the default, and the one of the shader-type switch.
constexpr int kDefaultShaderType = 3;
constexpr int kSwitchedShaderType = 5;
// The mesh colour of a load that names none.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Drawing state.
extern void* forcedShader;
extern unsigned char drawFlag;

// The no-time value of Render and of an instance's shader time.
constexpr float kNoTime = -100.0f;

// Empty extents for gathering boxes.
constexpr float kBoxStart = 1e38f;

}  // namespace vekq
