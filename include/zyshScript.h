// Shader library zysh, its script parser: the text of one "*.shader" file
// parsed into shader records with their stages, and the values a stage takes
// at a given shader time. The renderer draws from these records and content
// tools look through the same ones, so a script reads alike everywhere.
// Nothing here touches files or OpenGL, so that fuzzing and tests can feed it
// any bytes.
#pragma once

#include <cctype>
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

// animMap shows at most this many images, as the game does; those named
// after them are dropped unread.
constexpr std::size_t kMaxAnimMapImages = 8;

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

// deformVertexes: how a shader moves its vertices (file axes, file units,
// before the world's matrix) or turns their normals, the same for every
// stage. With p the vertex's position, n its normal and s its own first
// texture coordinate:
//   wave DIV FORM base amplitude phase frequency: p += n * the wave at phase
//     + (x + y + z) * spread (spread = 1 / DIV; a DIV of 0 is taken as 100);
//   bulge WIDTH HEIGHT SPEED: p += n * HEIGHT * sin(s * WIDTH + time * SPEED);
//   move X Y Z FORM base amplitude phase frequency: p += (X, Y, Z) * the wave;
//   normal AMPLITUDE FREQUENCY: each n_k += AMPLITUDE * sin(2 pi (time *
//     FREQUENCY + p_k / 128)), n then made unit length; p stays.
// autosprite and autosprite2 only mark the shader (ShaderScript::autosprite).
// At most kMaxDeforms are kept, in order; later ones are dropped.
enum class DeformKind { Wave, Bulge, Move, Normal };
constexpr int kMaxDeforms = 3;
constexpr float kDeformNormalPeriod = 128.0f;
struct Deform {
    DeformKind kind = DeformKind::Wave;
    Wave wave;             // wave and move
    float spread = 0.0f;   // wave
    float bulge[3] = {};   // width, height, speed
    float move[3] = {};    // x y z
    float normal[2] = {};  // amplitude, frequency
};

struct ShaderScript {
    std::string name;  // lower case, '/' separators, no leading separator
    std::vector<Stage> stages;
    std::vector<Deform> deforms;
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
// kMaxScriptBytes are not read. Words are read one at a time: a directive
// keeps at most kMaxDirectiveWords words after its keyword (the rest of its
// line is skipped), so memory stays a small multiple of the shaders kept,
// whatever the length of a line.
constexpr std::size_t kMaxScriptBytes = 16u << 20;
constexpr std::size_t kMaxDirectiveWords = 16;
ZYSH_API ScriptFile ParseScriptFile(const char* data, std::size_t size);

// A byte of a word in lower case, as the C library's tolower gives it,
// without a call for ASCII (nearly every byte of a script).
inline char LowerByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) return u >= 'A' && u <= 'Z' ? static_cast<char>(u + ('a' - 'A')) : c;
    return static_cast<char>(std::tolower(u));
}

// A byte of a shader name as the parser compares names (ShaderScript::name):
// lower case, '\\' as '/'.
inline char FoldNameByte(char c) {
    return c == '\\' ? '/' : LowerByte(c);
}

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

// A shader's deforms at one shader time as the vertex shader takes them:
// each the offset value(u) = base + amplitude * form(fraction of (phase +
// spreadXyz * (x + y + z) + spreadS * s)), with the time folded into phase
// (within 0 .. 1), applied along the normal (Along::Normal), along `vector`
// (Along::Vector, file axes) or to each normal component k with
// spreadXyz * p_k in place of the sum (Along::NormalTurn). Deforms beyond
// kMaxDeforms are left out.
struct DeformMap {
    enum class Along { Normal, Vector, NormalTurn };
    struct One {
        Along along = Along::Normal;
        WaveForm form = WaveForm::Sin;
        float base = 0.0f, amplitude = 0.0f, phase = 0.0f;
        float spreadXyz = 0.0f, spreadS = 0.0f;
        float vector[3] = {};
    };
    int count = 0;
    One deforms[kMaxDeforms];
};
ZYSH_API DeformMap ShaderDeformMap(const ShaderScript& shader, float time);

}  // namespace zysh
