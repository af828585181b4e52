// Player module zyPlayer: a game player as its content describes it - the
// three parts "lower", "upper" and "head" of a player folder, hung on each
// other by "tag_torso" and "tag_head", its "animation.cfg" and its skin sets
// ("lower_NAME.skin" and so on) - posed by animation name and time as the
// game plays it. It sits above the model library and uses only its exported
// interface, as any host would. Files are read through the file module, so a
// player folder may lie in a pack of the search path.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vekWinTypes.h"

#ifndef ZYPLAYER_API
#define ZYPLAYER_API VEK_EXPORT
#endif

namespace zyplayer {

// Levels of detail a player part may have besides its full one: "lower_1.md3"
// up to "lower_4.md3".
inline constexpr int kMaxDetailLevel = 4;

// The animations in the order of animation.cfg's rows.
enum AnimationIndex : int {
    BOTH_DEATH1,
    BOTH_DEAD1,
    BOTH_DEATH2,
    BOTH_DEAD2,
    BOTH_DEATH3,
    BOTH_DEAD3,
    TORSO_GESTURE,
    TORSO_ATTACK,
    TORSO_ATTACK2,
    TORSO_DROP,
    TORSO_RAISE,
    TORSO_STAND,
    TORSO_STAND2,
    LEGS_WALKCR,
    LEGS_WALK,
    LEGS_RUN,
    LEGS_BACK,
    LEGS_SWIM,
    LEGS_JUMP,
    LEGS_LAND,
    LEGS_JUMPB,
    LEGS_LANDB,
    LEGS_IDLE,
    LEGS_IDLECR,
    LEGS_TURN,
    TORSO_GETFLAG,  // the optional rows from here on
    TORSO_GUARDBASE,
    TORSO_PATROL,
    TORSO_FOLLOWME,
    TORSO_AFFIRMATIVE,
    TORSO_NEGATIVE,
    kAnimationCount
};
inline constexpr int kRequiredRows = TORSO_GETFLAG;
// animation.cfg files larger than this are refused.
inline constexpr size_t kMaxConfigBytes = 64 * 1024;

// "LEGS_RUN" for LEGS_RUN; null outside the range.
ZYPLAYER_API const char* AnimationName(int index);
// The index of an animation name (letter case ignored), or -1.
ZYPLAYER_API int FindAnimation(const std::string& name);

// Which part an animation plays on: BOTH_ rows on lower and upper, TORSO_
// rows on upper, LEGS_ rows on lower.
enum class Part { kBoth, kTorso, kLegs };
ZYPLAYER_API Part PartOf(int index);

struct Animation {
    int first = 0;          // in the frames of the part it plays on (legs rule applied)
    int frames = 0;         // count, never negative
    int loop = 0;           // frames repeated at the end; 0 holds the last frame
    float fps = 1;          // never 0
    bool reversed = false;  // the file gave a negative count
    bool fits = true;       // first + frames lie within the part (CheckFrames)
};

struct AnimationConfig {
    char sex = 'm';                     // 'm', 'f' or 'n'
    std::string footsteps = "default";  // default, normal, boot, flesh, mech or energy
    float headOffset[3] = {0, 0, 0};
    bool fixedLegs = false, fixedTorso = false;
    Animation animations[kAnimationCount];
    int rows = 0;                       // rows the file gave (25 to 31)
    std::vector<std::string> warnings;  // unknown words, frames out of range
};

// Parses animation.cfg text as the game reads it: header keywords in any
// order before the first row ("sex", "footsteps", "headoffset X Y Z",
// "fixedlegs", "fixedtorso"; other words are skipped with a warning), then
// rows "first frames loop fps" by position, "//" and "/* */" comments
// skipped. The first frame of every LEGS_ row is lowered by first(LEGS_WALKCR)
// - first(TORSO_GESTURE), since the legs file leaves out the torso-only
// frames; the optional TORSO_ rows missing copy TORSO_GESTURE. False, with
// *error saying why, for fewer than 25 rows, a row that is not four numbers,
// and text larger than kMaxConfigBytes; *out is then left as it was.
ZYPLAYER_API bool ParseAnimationConfig(const char* text, size_t size, AnimationConfig* out, std::string* error);
// Reads and parses `path` through the file module.
ZYPLAYER_API bool ReadAnimationConfig(const std::string& path, AnimationConfig* out, std::string* error);
// Marks each animation whose range does not fit the frame count of the part
// it plays on (BOTH_ rows: of both) and adds a warning for it.
ZYPLAYER_API void CheckFrames(AnimationConfig* config, int lowerFrames, int upperFrames);

// The pose of an animation `seconds` after it started: frame = seconds * fps
// from the row's first frame; past the row's end, with loop > 0 the last
// `loop` frames repeat, with loop 0 the last frame holds; a reversed row
// plays from its end. `a` and `b` are neighbouring frames of the part (b the
// frame after a in playing order) and `lerp` the share of b.
struct FramePose {
    int a = 0, b = 0;
    float lerp = 0;
};
ZYPLAYER_API FramePose PoseAt(const Animation& animation, float seconds);

// Skin files larger than this are passed over, as the model library does.
inline constexpr size_t kMaxSkinFileBytes = 1 << 20;
// Makes the skins of a skin-set file current on a model handle: for each
// "mesh,shader" line, the skin of that mesh whose name is the shader (the
// library has already added every skin file of the model's folder as skins of
// its meshes). A file that cannot be read, or a line that names no mesh or
// skin of the model, changes nothing.
ZYPLAYER_API void ChooseSkinSet(void* handle, const std::string& skinFile);

// The skin sets of a player folder: NAME for every "lower_NAME.skin" in it,
// sorted, case as found.
ZYPLAYER_API std::vector<std::string> SkinSets(const std::string& folder);

// A loaded player. Not copyable; the parts go with the object.
class ZYPLAYER_API Player {
public:
    Player() = default;
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Loads the player of `folder` (a search-path name such as
    // "models/players/major", or a folder on disk): its parts at level of
    // detail `level` ("lower_1.md3" and so on; 0: "lower.md3"), with the skin
    // files of the folder and the skins of `skinSet` chosen, upper hung on
    // lower's "tag_torso" and head on upper's "tag_head", and animation.cfg
    // (checked against the parts' frame counts). When a part lacks the level
    // asked, the whole player is loaded at the highest level below it that
    // every part has (Level() tells). False, with *error saying why, when a
    // part will not load, a tag is missing, the skin set is unknown (the
    // message lists the sets there) or animation.cfg is refused.
    bool Load(const std::string& folder, int level, const std::string& skinSet, std::string* error);

    // Poses the legs by animation `legs` and the torso by `torso` (indices of
    // AnimationIndex), `seconds` after they started. False for an index out
    // of range or a player not loaded.
    bool Pose(int legs, int torso, float seconds);

    int Level() const { return level_; }
    // Handles of "lower", "upper" and "head" (null before Load).
    void* Lower() const { return parts_[0]; }
    void* Upper() const { return parts_[1]; }
    void* Head() const { return parts_[2]; }
    // The file each part was loaded from, as given to the library.
    const std::string& PartPath(int part) const { return paths_[part]; }
    const AnimationConfig& Config() const { return config_; }

private:
    void Release();

    void* parts_[3] = {nullptr, nullptr, nullptr};
    std::string paths_[3];
    bool hung_ = false;
    int level_ = 0;
    AnimationConfig config_;
};

}  // namespace zyplayer
