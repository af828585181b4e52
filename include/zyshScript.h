// Shader library zysh, its script parser: the text of one "*.shader" file
// parsed into shader records with their stages, and the values a stage takes
// at a given shader time. The renderer draws from these records and content
// tools look through the same ones, so a script reads alike everywhere.
// Nothing here touches files or OpenGL, so that fuzzing and tests can feed it
// any bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vekWinTypes.h"

#ifndef ZYSH_API
#define ZYSH_API VEK_EXPORT
#endif

namespace zysh {

// How a stage's alphaFunc keeps fragments; None draws every fragment.
enum class AlphaTest { None, Gt0, Lt128, Ge128 };

enum class BlendFactor {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    DstColor,
    OneMinusDstColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
    SrcAlphaSaturate,
};

enum class WaveForm { Sin, Triangle, Square, Sawtooth, InverseSawtooth, Noise };

// base + amplitude * form(phase + time * frequency), the form taking one period
// per unit.
struct Wave {
    WaveForm form = WaveForm::Sin;
    float base = 0.0f, amplitude = 0.0f, phase = 0.0f, frequency = 0.0f;
};
ZYSH_API float WaveValue(const Wave& wave, float time);

// Colour of a stage. Default: lit when the stage is the first and opaque,
// plain (white) otherwise; both are chosen when the shader is read.
enum class RgbGen { Identity, Lit, Vertex, Const, Wave };
enum class AlphaGen { Identity, Vertex, Const, Wave };

enum class TcModKind { Scroll, Scale, Rotate, Turb, Stretch, Transform };
struct TcMod {
    TcModKind kind = TcModKind::Scroll;
    float values[6] = {};  // scroll s t, scale s t, rotate degrees/s, transform m00 m01 m10 m11 t0 t1
    Wave wave;             // stretch and turb (base, amplitude, phase, frequency)
};

struct Stage {
    // One image, or the images of animMap in turn at animFrequency per second.
    // "$whiteimage" and "$lightmap" stand for plain white (white = true).
    std::vector<std::string> images;
    float animFrequency = 0.0f;
    bool white = false;
    bool clamp = false;
    bool blended = false;  // blendFunc given and not "one zero"
    BlendFactor source = BlendFactor::One, destination = BlendFactor::Zero;
    AlphaTest alphaTest = AlphaTest::None;
    bool depthWrite = true;  // by default only unblended stages write depth
    bool depthWriteSet = false;
    bool depthEqual = false;
    RgbGen rgbGen = RgbGen::Identity;
    float rgbConst[3] = {1.0f, 1.0f, 1.0f};
    Wave rgbWave;
    AlphaGen alphaGen = AlphaGen::Identity;
    float alphaConst = 1.0f;
    Wave alphaWave;
    bool environment = false;  // tcGen environment
    std::vector<TcMod> tcMods;
};

// Which faces are left out: Back (the default, the script's "cull front"),
// Front ("cull back") or none ("cull none", "disable", "twosided").
enum class Cull { Back, Front, None };

// Sort values: opaque surfaces at kSortOpaque and below draw first, then the
// others in rising order.
constexpr float kSortOpaque = 3.0f;
constexpr float kSortSeeThrough = 5.0f;
constexpr float kSortBlend = 9.0f;

struct ShaderScript {
    std::string name;  // lower case, '/' separators, no leading separator
    std::vector<Stage> stages;
    Cull cull = Cull::Back;
    bool noMipmaps = false;  // nomipmaps or nopicmip
    bool nodraw = false;     // surfaceparm nodraw
    bool autosprite = false;
    float sort = kSortOpaque;  // the script's sort, else derived from the first stage's blend
};

struct ScriptFile {
    std::vector<ShaderScript> shaders;  // in the order defined
    // Empty for a sound file; else why reading stopped ("line 12: ..."): the
    // shaders complete before that point are kept.
    std::string error;
};

// Parses the bytes of one script file. Never fails: a structural fault ends
// the reading with `error` set. Unknown keywords are ignored. Bytes beyond
// kMaxScriptBytes are not read.
constexpr std::size_t kMaxScriptBytes = 16u << 20;
ZYSH_API ScriptFile ParseScriptFile(const char* data, std::size_t size);

// Index in `images` of the image an animMap stage shows at `time` (0 for
// other stages, also for a stage without images).
ZYSH_API std::size_t StageImageIndex(const Stage& stage, float time);

// A stage's tcMods at one shader time folded into what the vertex shader
// applies to each vertex's (s, t): an affine map, plus for each turb the
// ripple sin(2 pi (w / 128 + phase)) of the vertex's position (w the file's
// x + z for s, its y for t) taken through `turbMix` (rows for s and t, the
// turb's amplitude and every later map's linear part folded in). Every tcMod
// but turb is affine in (s, t), so the fold gives what applying them in turn
// gives, within rounding. Turbs beyond kMaxTurbs are left out.
constexpr int kMaxTurbs = 4;
struct TexCoordMap {
    float s[3] = {1.0f, 0.0f, 0.0f};  // s' = s[0] s + s[1] t + s[2]
    float t[3] = {0.0f, 1.0f, 0.0f};  // t' = t[0] s + t[1] t + t[2]
    int turbs = 0;
    float turbPhase[kMaxTurbs] = {};   // in periods, within 0 .. 1
    float turbMix[kMaxTurbs][4] = {};  // s from (ripple s, ripple t), then t
};
ZYSH_API TexCoordMap StageTexCoordMap(const Stage& stage, float time);

}  // namespace zysh
