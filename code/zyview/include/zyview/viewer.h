// zyview/viewer.h: what an interactive viewer does with keys, the mouse and
// the clock - the orbiting camera, the animation's clock and choice, the
// switches of what is shown and the overlay's text - apart from any window
// system, so that a window's glue only forwards events and carries out the
// requests it is handed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zyPlayer.h"
#include "zyview/framing.h"
#include "zyview/scene.h"

namespace zyview {

// The keys a viewer knows; a window's glue maps its own key codes to these.
enum class ViewerKey {
    Pause,     // Space
    StepNext,  // Right
    StepBack,  // Left
    Legs,      // L (Shift: back)
    Torso,     // T (Shift: back)
    Slower,    // [
    Faster,    // ]
    SkinSet,   // K (Shift: back)
    Level0,    // 0 .. 4: Level0 + n
    Level1,
    Level2,
    Level3,
    Level4,
    Normals,    // N
    Tags,       // G
    Box,        // B
    Wireframe,  // W
    Overlay,    // H
    Reframe,    // R
    Picture,    // P
    Quit,       // Esc, Q
};

enum class ViewerButton { Orbit, Pan };  // left; right or middle

// The keys as a viewer's --help lists them, one line each.
extern const char* const kViewerKeysHelp;

// One animation a key walks through: its name (animation.cfg's row) and row.
struct ViewerAnimation {
    std::string name;
    zyplayer::Animation row;
};

// What the loaded scene offers the state.
struct ViewerContent {
    std::string name;  // the model or player as the overlay names it
    bool player = false;
    // A player: the rows L walks (BOTH_ and LEGS_) and T walks (BOTH_ and
    // TORSO_). A single model: the rows of its animation.cfg that apply to
    // it in `legs` (none: its frames play at kModelFramesPerSecond).
    std::vector<ViewerAnimation> legs, torso;
    int frames = 1;                     // of a single model
    std::vector<std::string> skinSets;  // of the folder, the first the one loaded unless told
    std::vector<std::string> warnings;  // of the load, for the overlay
};

// A single model without animation.cfg plays its frames at this rate.
inline constexpr float kModelFramesPerSecond = 10.0f;
inline constexpr float kMinSpeed = 1.0f / 64, kMaxSpeed = 64.0f;

// What the glue is asked to do once; taken (and cleared) by TakeRequests.
struct ViewerRequests {
    bool quit = false;
    bool reframe = false;
    bool picture = false;
    int skinSetStep = 0;          // +1 next set, -1 previous
    std::optional<int> level;     // a level asked for (0 .. 4)
    bool consoleChanged = false;  // normals or tags switched
};

// The pose the scene is to be drawn in.
struct ViewerPose {
    std::string legs, torso;  // a player's animations (empty for a model)
    float seconds = 0;        // a player's time into them
    float frame = 0;          // a single model's frame (fractions blend)
};

class ViewerState {
public:
    // Starts over for `content`: the animation clock at `startSeconds`
    // (negative or not finite taken as 0), playing unless `paused`, speed 1;
    // `legs` and `torso` choose the animations by name (letter case ignored;
    // a name of none keeps the first row). Camera, switches and the skin set
    // are kept (a reload keeps the view).
    void Start(const ViewerContent& content, const std::string& legs, const std::string& torso, float startSeconds,
               bool paused);
    // Takes new content while keeping the pose, the clock and the view (a
    // file read again): the animations are found again by name.
    void Replace(const ViewerContent& content);

    // ---- Events.
    void Key(ViewerKey key, bool shift);
    void MouseButton(ViewerButton button, bool down, double x, double y);
    void MouseMove(double x, double y);
    void Scroll(double steps);  // positive: nearer
    // The clock: `seconds` of real time went by (negative or not finite: none).
    void Advance(double seconds);

    // ---- The camera.

    // Frames `box` as the tool's pictures frame it (zyview::FrameBox at
    // `yaw`, `pitch`) and drops any orbit, pan and zoom since.
    void Frame(const Box& box, float yaw, float pitch);
    // The camera for a picture of width / height `aspect`: exactly FrameBox's
    // until the mouse moves it; the last framed box when nothing was framed
    // yet is a tiny box at the origin.
    Camera CameraFor(float aspect) const;
    float Yaw() const { return yaw_; }
    float Pitch() const { return pitch_; }
    float Distance() const { return distance_; }
    bool Moved() const { return moved_; }

    // ---- The pose and what is shown.
    ViewerPose Pose() const;
    bool Paused() const { return paused_; }
    float Speed() const { return speed_; }
    double Seconds() const { return seconds_; }
    bool ShowNormals() const { return normals_; }
    bool ShowTags() const { return tags_; }
    bool ShowBox() const { return box_; }
    bool ShowWireframe() const { return wireframe_; }
    bool ShowOverlay() const { return overlay_; }
    void SetOverlayShown(bool shown) { overlay_ = shown; }
    // The set now chosen (an index into content's skinSets) and the level.
    int SkinSetIndex() const { return skinSet_; }
    void SetSkinSetIndex(int index) { skinSet_ = index; }
    void SetLevel(int level) { level_ = level; }
    int Level() const { return level_; }

    // The requests since the last call; they are then cleared.
    ViewerRequests TakeRequests();

    // A message the overlay shows for a few seconds of the clock (real time,
    // whether paused or not): a picture written, a level missing.
    void Say(const std::string& message);
    // A lasting problem (a file that no longer loads), empty to clear it.
    void SetProblem(const std::string& problem) { problem_ = problem; }
    // The overlay's lines: name, animations with times and frames, skin set,
    // level, frames per second (`fps`), speed, messages and warnings.
    std::vector<std::string> OverlayLines(float fps) const;

private:
    const ViewerAnimation* Row(const std::vector<ViewerAnimation>& rows, int index) const;
    float StepSeconds() const;

    ViewerContent content_;
    int legs_ = 0, torso_ = 0;
    double seconds_ = 0;
    double realSeconds_ = 0;
    bool paused_ = false;
    float speed_ = 1.0f;
    bool normals_ = false, tags_ = false, box_ = false, wireframe_ = false, overlay_ = true;
    int skinSet_ = 0, level_ = 0;
    ViewerRequests requests_;
    std::string message_, problem_;
    double messageUntil_ = 0;
    // The camera: framed on box_ at yaw0/pitch0 until moved.
    Box framed_{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    float yaw0_ = kDefaultYaw, pitch0_ = kDefaultPitch;
    float yaw_ = kDefaultYaw, pitch_ = kDefaultPitch, distance_ = 0;
    D3DXVECTOR3 centre_ = {0, 0, 0};
    bool moved_ = false;
    bool orbiting_ = false, panning_ = false;
    double lastX_ = 0, lastY_ = 0;
};

// A tag where the scene as posed puts it: its name and its origin in the
// drawing axes, placed through the chain of tags its model hangs by.
struct TagMark {
    std::string name;
    D3DXVECTOR3 place = {0, 0, 0};
};
// Every tag of every model of the scene (the drawn level, a player's parts,
// attachments), parents first; a model whose chain is broken is left out.
// Empty for an empty scene.
std::vector<TagMark> TagMarks(const Scene& scene);

}  // namespace zyview
