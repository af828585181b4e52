// The viewer's state: events in, camera, pose, switches and overlay text out.
#include "zyview/viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "vekQModel.h"
#include "zymd3/text.h"
#include "zysh.h"

namespace zyview {

// Keeps the viewer's clock, camera and selected rows in one state object that input changes and
// drawing code reads back. Start picks the rows and the starting time, and Frame sets the box,
// angles and distance that later orbits, pans and zooms build on. Advance moves two clocks, one
// for the animation and one for messages. Key flips some switches itself and leaves the rest as
// requests, which TakeRequests hands over and clears. CameraFor, Pose and OverlayLines only read,
// and TagMarks works apart from that state, on a posed scene.
const char* const kViewerKeysHelp =
    "Keys:\n"
    "  left drag        orbit about the model\n"
    "  right/mid drag   pan\n"
    "  wheel            zoom\n"
    "  R                frame the model again\n"
    "  Space            pause / play\n"
    "  Right / Left     one frame on / back (paused)\n"
    "  L / Shift+L      next / previous legs animation (a model: its animation.cfg rows)\n"
    "  T / Shift+T      next / previous torso animation\n"
    "  [ / ]            half / double speed\n"
    "  K / Shift+K      next / previous skin set\n"
    "  0 .. 4           level of detail\n"
    "  N G B W          normals, tags, posed box, wireframe\n"
    "  H                hide / show the overlay\n"
    "  P                write the picture to zymodel-view-DATE-TIME.png\n"
    "  Esc / Q          quit\n";

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
constexpr float kOrbitDegreesPerPixel = 0.4f;
constexpr float kPanPerPixel = 0.0015f;  // of the distance
constexpr float kZoomPerStep = 0.9f;
// Short of 90 because a view straight up or down runs parallel to the world's up vector, which
// leaves MouseMove and CameraFor no usable right axis.
constexpr float kMaxPitch = 89.0f;
constexpr double kMessageSeconds = 4.0;

// The second modulo brings a negative remainder back into range: index 0, step -1, count 5 gives
// -1, then 4. An empty list gives 0.
int Wrap(int index, int step, int count) {
    if (count <= 0) return 0;
    return ((index + step) % count + count) % count;
}

// Ignores case, and the first of several equal names wins. Start and Replace turn the -1 of a
// missing name into row 0.
int FindRow(const std::vector<ViewerAnimation>& rows, const std::string& name) {
    const std::string wanted = zymd3::Lower(name);
    for (size_t i = 0; i < rows.size(); ++i)
        if (zymd3::Lower(rows[i].name) == wanted) return static_cast<int>(i);
    return -1;
}

// Unit vector from the eye to the centre, angles in degrees. Yaw 0 and pitch 0 give (-1, 0, 0), so
// the eye sits on the +x side; a positive pitch lifts it above the centre.
D3DXVECTOR3 Toward(float yaw, float pitch) {
    const float y = yaw * kDegrees, p = pitch * kDegrees;
    return {-std::cos(p) * std::cos(y), -std::sin(p), -std::cos(p) * std::sin(y)};
}

D3DXVECTOR3 Centre(const Box& b) {
    return {(b.lo.x + b.hi.x) / 2, (b.lo.y + b.hi.y) / 2, (b.lo.z + b.hi.z) / 2};
}

// Half the box's diagonal. The floor keeps the zoom limits and the depth range from collapsing to
// nothing when the box is a single point.
float Radius(const Box& b) {
    const float x = b.hi.x - b.lo.x, y = b.hi.y - b.lo.y, z = b.hi.z - b.lo.z;
    return std::max(std::sqrt(x * x + y * y + z * z) / 2, 1e-3f);
}

// The eye of a look-at view: minus the translation row taken back through the axes.
D3DXVECTOR3 EyeOf(const D3DXMATRIX& v) {
    const float tx = v._41, ty = v._42, tz = v._43;
    return {-(tx * v._11 + ty * v._12 + tz * v._13), -(tx * v._21 + ty * v._22 + tz * v._23),
            -(tx * v._31 + ty * v._32 + tz * v._33)};
}

std::string SecondsText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

}  // namespace

// The pointer goes into the given list, so it is good only until content_ is assigned again. Null
// stands for an empty list or an index out of range.
const ViewerAnimation* ViewerState::Row(const std::vector<ViewerAnimation>& rows, int index) const {
    if (index < 0 || index >= static_cast<int>(rows.size())) return nullptr;
    return &rows[static_cast<size_t>(index)];
}

void ViewerState::Start(const ViewerContent& content, const std::string& legs, const std::string& torso,
                        float startSeconds, bool paused) {
    content_ = content;
    legs_ = std::max(FindRow(content_.legs, legs), 0);
    torso_ = std::max(FindRow(content_.torso, torso), 0);
    // NaN, infinite and negative start times all become 0, so the animation clock never starts
    // below zero.
    seconds_ = std::isfinite(startSeconds) && startSeconds > 0 ? startSeconds : 0.0;
    paused_ = paused;
    speed_ = 1.0f;
}

// Swaps the content while clock, speed, pause and camera stay as they are. Rows are found again by
// name because their indices may have shifted.
void ViewerState::Replace(const ViewerContent& content) {
    const ViewerAnimation* legs = Row(content_.legs, legs_);
    const ViewerAnimation* torso = Row(content_.torso, torso_);
    // The names are copied before content_ is assigned, since the assignment invalidates both row
    // pointers.
    const std::string legsName = legs ? legs->name : "", torsoName = torso ? torso->name : "";
    content_ = content;
    legs_ = std::max(FindRow(content_.legs, legsName), 0);
    torso_ = std::max(FindRow(content_.torso, torsoName), 0);
    // The inner max keeps the upper bound at 0 when there are no skin sets; std::clamp needs a low
    // bound no greater than the high one.
    skinSet_ = std::clamp(skinSet_, 0, std::max(static_cast<int>(content_.skinSets.size()) - 1, 0));
}

// Length of one paused step. The legs row sets it even when a torso row plays beside it, as both
// share one clock.
float ViewerState::StepSeconds() const {
    const ViewerAnimation* row = Row(content_.legs, legs_);
    if (!row) return 1.0f / kModelFramesPerSecond;
    return 1.0f / row->row.fps;
}

// Shift only turns the direction of the legs, torso and skin set keys; the other keys ignore it.
void ViewerState::Key(ViewerKey key, bool shift) {
    const int step = shift ? -1 : 1;
    switch (key) {
        case ViewerKey::Pause:
            paused_ = !paused_;
            break;
        case ViewerKey::StepNext:
        case ViewerKey::StepBack:
            if (!paused_) break;
            // Stepping back stops at time 0 and does not wrap to the end of the animation.
            seconds_ = std::max(0.0, seconds_ + (key == ViewerKey::StepNext ? 1.0 : -1.0) * StepSeconds());
            break;
        case ViewerKey::Legs:
            if (content_.legs.empty()) break;
            legs_ = Wrap(legs_, step, static_cast<int>(content_.legs.size()));
            // Legs and torso run on the same clock, so choosing a new row for either restarts
            // both.
            seconds_ = 0;
            break;
        case ViewerKey::Torso:
            if (content_.torso.empty()) break;
            torso_ = Wrap(torso_, step, static_cast<int>(content_.torso.size()));
            seconds_ = 0;
            break;
        case ViewerKey::Slower:
            speed_ = std::max(speed_ / 2, kMinSpeed);
            break;
        case ViewerKey::Faster:
            speed_ = std::min(speed_ * 2, kMaxSpeed);
            break;
        case ViewerKey::SkinSet:
            // Only a request: skinSet_ is not changed here. A second press before TakeRequests
            // overwrites the first, so steps do not add up.
            if (content_.skinSets.size() > 1) requests_.skinSetStep = step;
            break;
        case ViewerKey::Level0:
        case ViewerKey::Level1:
        case ViewerKey::Level2:
        case ViewerKey::Level3:
        case ViewerKey::Level4:
            // Relies on Level0 to Level4 being consecutive enum values: Level3 minus Level0 gives
            // 3.
            requests_.level = static_cast<int>(key) - static_cast<int>(ViewerKey::Level0);
            break;
        case ViewerKey::Normals:
            normals_ = !normals_;
            requests_.consoleChanged = true;
            break;
        case ViewerKey::Tags:
            tags_ = !tags_;
            requests_.consoleChanged = true;
            break;
        case ViewerKey::Box:
            box_ = !box_;
            break;
        case ViewerKey::Wireframe:
            wireframe_ = !wireframe_;
            break;
        case ViewerKey::Overlay:
            overlay_ = !overlay_;
            break;
        case ViewerKey::Reframe:
            requests_.reframe = true;
            break;
        case ViewerKey::Picture:
            requests_.picture = true;
            break;
        case ViewerKey::Quit:
            requests_.quit = true;
            break;
    }
}

void ViewerState::MouseButton(ViewerButton button, bool down, double x, double y) {
    (button == ViewerButton::Orbit ? orbiting_ : panning_) = down;
    // The press position becomes the reference, so the first move of a drag is measured from where
    // the button went down.
    lastX_ = x;
    lastY_ = y;
}

void ViewerState::MouseMove(double x, double y) {
    const float dx = static_cast<float>(x - lastX_), dy = static_cast<float>(y - lastY_);
    // Updated even when no button is held, so that a later drag does not begin with a jump.
    lastX_ = x;
    lastY_ = y;
    if ((!orbiting_ && !panning_) || (dx == 0 && dy == 0)) return;
    moved_ = true;
    // Orbit wins when both drags are active.
    if (orbiting_) {
        // A drag of 100 pixels to the right lowers yaw by 40 degrees. fmod keeps the sign, so yaw
        // stays between -360 and 360 however long the drag goes on.
        yaw_ = std::fmod(yaw_ - dx * kOrbitDegreesPerPixel, 360.0f);
        pitch_ = std::clamp(pitch_ + dy * kOrbitDegreesPerPixel, -kMaxPitch, kMaxPitch);
        return;
    }
    // The picture's right and up at this camera, so the model follows the hand.
    const D3DXVECTOR3 toward = Toward(yaw_, pitch_);
    D3DXVECTOR3 right = {toward.z, 0, -toward.x};  // up x toward
    const float length = std::max(std::sqrt(right.x * right.x + right.z * right.z), 1e-6f);
    right = {right.x / length, 0, right.z / length};
    // Toward crossed with right; both are unit length and at right angles, so this needs no
    // scaling of its own.
    const D3DXVECTOR3 up = {toward.y * right.z - toward.z * right.y, toward.z * right.x - toward.x * right.z,
                            toward.x * right.y - toward.y * right.x};
    // Scaled by distance so that a pan feels alike near and far: at distance 100, 10 pixels move
    // the centre by 1.5 units.
    const float s = distance_ * kPanPerPixel;
    centre_ = {centre_.x - right.x * dx * s + up.x * dy * s, centre_.y - right.y * dx * s + up.y * dy * s,
               centre_.z - right.z * dx * s + up.z * dy * s};
}

void ViewerState::Scroll(double steps) {
    if (!std::isfinite(steps) || steps == 0) return;
    moved_ = true;
    // Steps multiply, and fractions of a step work too: 2 steps scale the distance by 0.81, -1
    // step by about 1.11.
    distance_ *= std::pow(kZoomPerStep, static_cast<float>(steps));
    // The limits follow the size of the framed box, so small and large models get the same zoom
    // range in proportion.
    distance_ = std::clamp(distance_, Radius(framed_) * 0.05f, Radius(framed_) * 200.0f);
}

void ViewerState::Advance(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return;
    // Runs on while paused and ignores speed_, so that messages from Say still expire.
    realSeconds_ += seconds;
    if (!paused_) seconds_ += seconds * speed_;
}

void ViewerState::Frame(const Box& box, float yaw, float pitch) {
    framed_ = box;
    yaw0_ = yaw_ = yaw;
    pitch0_ = pitch_ = pitch;
    centre_ = Centre(box);
    const Camera framed = FrameBox(box, yaw, pitch, 1.0f);
    const D3DXVECTOR3 eye = EyeOf(framed.view);
    const float x = eye.x - centre_.x, y = eye.y - centre_.y, z = eye.z - centre_.z;
    // Taken from the eye FrameBox picks for a square picture, so that orbit and zoom have a
    // distance to start from.
    distance_ = std::sqrt(x * x + y * y + z * z);
    moved_ = false;
}

Camera ViewerState::CameraFor(float aspect) const {
    // Until the user moves the camera, the box is fitted anew for each aspect, so a resized window
    // still frames it. After a move, centre, angles and distance decide.
    if (!moved_) return FrameBox(framed_, yaw0_, pitch0_, aspect);
    const D3DXVECTOR3 toward = Toward(yaw_, pitch_);
    const D3DXVECTOR3 eye = {centre_.x - toward.x * distance_, centre_.y - toward.y * distance_,
                             centre_.z - toward.z * distance_};
    const D3DXVECTOR3 worldUp = {0, 1, 0};
    Camera camera;
    zysh_LookAt(&eye, &centre_, &worldUp, &camera.view);
    // A pan moves the centre off the box: the depth range holds the box seen from here.
    const D3DXVECTOR3 box = Centre(framed_);
    const float dx = box.x - eye.x, dy = box.y - eye.y, dz = box.z - eye.z;
    const float reach = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float radius = Radius(framed_) * 2;
    // With a box radius of 10, radius here is 20: from 100 away the range is 80 to 141. From 15
    // away, reach minus radius is negative, and the 1% floor gives 0.15, since a perspective needs
    // a near plane in front of the eye.
    zysh_Perspective(kFieldOfView, aspect, std::max(reach - radius, reach * 0.01f), reach + radius * 2 + 1,
                     &camera.projection);
    return camera;
}

ViewerPose ViewerState::Pose() const {
    ViewerPose pose;
    const float s = static_cast<float>(seconds_);
    if (content_.player) {
        const ViewerAnimation* legs = Row(content_.legs, legs_);
        const ViewerAnimation* torso = Row(content_.torso, torso_);
        pose.legs = legs ? legs->name : "LEGS_IDLE";
        pose.torso = torso ? torso->name : "TORSO_STAND";
        pose.seconds = s;
        return pose;
    }
    if (const ViewerAnimation* row = Row(content_.legs, legs_)) {
        const zyplayer::FramePose at = zyplayer::PoseAt(row->row, s);
        // One number can only express a blend between neighbouring frames. With a = 7, b = 8 and
        // lerp 0.25 it gives 7.25; where b is not the next frame, as when a loop returns to its
        // start, a is held unblended.
        pose.frame = static_cast<float>(at.a) + (at.b == at.a + 1 ? at.lerp : 0.0f);
        // A row may reach past the frames the model has; with no frames at all the result is 0.
        pose.frame = std::clamp(pose.frame, 0.0f, static_cast<float>(std::max(content_.frames - 1, 0)));
        return pose;
    }
    // At least 1, so the fmod below never divides by zero.
    const int frames = std::max(content_.frames, 1);
    const double frame = std::fmod(seconds_ * kModelFramesPerSecond, static_cast<double>(frames));
    // Past the last frame the loop goes straight back to the first, unblended.
    pose.frame = frame > frames - 1 ? static_cast<float>(frames - 1) : static_cast<float>(frame);
    return pose;
}

// Clearing on the way out makes each request count once.
ViewerRequests ViewerState::TakeRequests() {
    ViewerRequests taken = requests_;
    requests_ = ViewerRequests{};
    return taken;
}

void ViewerState::Say(const std::string& message) {
    message_ = message;
    // Measured on the real clock, so pausing or changing speed does not alter how long the message
    // shows.
    messageUntil_ = realSeconds_ + kMessageSeconds;
}

std::vector<std::string> ViewerState::OverlayLines(float fps) const {
    std::vector<std::string> lines;
    lines.push_back(content_.name);
    const float s = static_cast<float>(seconds_);
    // Uses row without a check, so callers pass only a row that was found.
    auto animationLine = [&](const char* part, const ViewerAnimation* row) {
        const zyplayer::FramePose at = zyplayer::PoseAt(row->row, s);
        lines.push_back(std::string(part) + row->name + "  " + SecondsText(seconds_) + "  frame " +
                        std::to_string(at.a));
    };
    if (content_.player) {
        if (const ViewerAnimation* legs = Row(content_.legs, legs_)) animationLine("legs  ", legs);
        if (const ViewerAnimation* torso = Row(content_.torso, torso_)) animationLine("torso ", torso);
    } else if (const ViewerAnimation* row = Row(content_.legs, legs_)) {
        animationLine("", row);
    } else {
        const ViewerPose pose = Pose();
        lines.push_back(SecondsText(seconds_) + "  frame " + std::to_string(static_cast<int>(pose.frame)) + " of " +
                        std::to_string(content_.frames));
    }
    if (!content_.skinSets.empty() && skinSet_ < static_cast<int>(content_.skinSets.size()))
        lines.push_back("skin set " + content_.skinSets[static_cast<size_t>(skinSet_)]);
    lines.push_back("level " + std::to_string(level_));
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.1f fps  speed x%g%s", fps, speed_, paused_ ? "  paused" : "");
    lines.push_back(rate);
    // The message drops out at its deadline, whereas problem_ stays for as long as it holds text.
    if (!message_.empty() && realSeconds_ < messageUntil_) lines.push_back(message_);
    if (!problem_.empty()) lines.push_back(problem_);
    for (const std::string& w : content_.warnings) lines.push_back("warning: " + w);
    return lines;
}

// Places every model in the root's space by following the hangings, then marks each tag's origin
// there. A scene without a root gives no marks.
std::vector<TagMark> TagMarks(const Scene& scene) {
    std::vector<TagMark> marks;
    if (!scene.Root()) return marks;
    std::map<void*, D3DXMATRIX> world;
    std::vector<void*> order = {scene.Root()};
    D3DXMatrixIdentity(&world[scene.Root()]);
    char name[256] = {};
    for (const Hanging& h : scene.Hangings()) {
        D3DXMATRIX tag;
        // A parent has to be placed before its child comes up in the list; a hanging with an
        // unplaced parent or an unreadable tag is skipped.
        if (!world.count(h.parent) || vekQModel_GetTagName(h.parent, h.tag, name) < 0 ||
            vekQModel_GetTagAnimated(h.parent, name, &tag) < 0)
            continue;
        if (!world.count(h.child)) order.push_back(h.child);
        // Row-vector order: the tag's transform comes first, then the parent's. std::map keeps its
        // entries in place when it grows, so adding the child leaves the pointer to the parent's
        // matrix valid.
        D3DXMatrixMultiply(&world[h.child], &tag, &world[h.parent]);
    }
    for (void* model : order) {
        int tags = 0;
        if (vekQModel_GetNumTags(model, &tags) < 0) continue;
        for (int t = 0; t < tags; ++t) {
            D3DXMATRIX tag, placed;
            if (vekQModel_GetTagName(model, t, name) < 0 || vekQModel_GetTagAnimated(model, name, &tag) < 0) continue;
            D3DXMatrixMultiply(&placed, &tag, &world[model]);
            marks.push_back(
                {zymd3::FieldName(std::string_view(name, sizeof name)), {placed._41, placed._42, placed._43}});
        }
    }
    return marks;
}

}  // namespace zyview
