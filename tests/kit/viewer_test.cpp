// The viewer's state driven by events and a clock, without any window.
#include "zyview/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zyview::ViewerKey;
using zyview::ViewerState;

// The row covers frames `first` to `first + frames - 1`, played at `fps`. Row(30, 5, 10, 5) is
// frames 30 to 34, half a second for one pass.
zyplayer::Animation Row(int first, int frames, float fps, int loop = 0) {
    zyplayer::Animation a;
    a.first = first;
    a.frames = frames;
    a.fps = fps;
    a.loop = loop;
    return a;
}

// Row order matters to the tests: BOTH_DEATH1 stands first in both lists, so it is where an
// unknown name falls back to and where the walk wraps to. LEGS_IDLE must stay last in the legs for
// the wrap to be tested.
zyview::ViewerContent Player() {
    zyview::ViewerContent c;
    c.name = "models/players/test";
    c.player = true;
    c.legs = {{"BOTH_DEATH1", Row(0, 10, 20)}, {"LEGS_WALK", Row(10, 8, 16, 8)}, {"LEGS_IDLE", Row(30, 5, 10, 5)}};
    c.torso = {{"BOTH_DEATH1", Row(0, 10, 20)}, {"TORSO_STAND", Row(20, 4, 15, 4)}};
    c.skinSets = {"blue", "default", "red"};
    c.warnings = {"image textures/x not found"};
    return c;
}

// No rows, skin sets or warnings; a test adds what it needs, so the plain model exercises playback
// by frame count alone.
zyview::ViewerContent Model(int frames) {
    zyview::ViewerContent c;
    c.name = "box.md3";
    c.frames = frames;
    return c;
}

// Compares bits, without tolerance, so it holds only when both matrices come from the same
// arithmetic on the same inputs, aspect ratio included.
bool Same(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
}

// One state runs through the whole test, so each expected time builds on the steps before it;
// inserting a step shifts all the later numbers.
TEST(ViewerStateTest, TheClockPlaysPausesStepsAndChangesSpeed) {
    ViewerState s;
    // The lower-case name must find LEGS_IDLE, and the pose then reports the row's own spelling.
    // The last argument says whether the clock starts paused.
    s.Start(Player(), "legs_idle", "TORSO_STAND", 0.5f, false);
    EXPECT_EQ(s.Pose().legs, "LEGS_IDLE");
    EXPECT_EQ(s.Pose().torso, "TORSO_STAND");
    EXPECT_FLOAT_EQ(s.Pose().seconds, 0.5f);
    s.Advance(0.25);
    EXPECT_FLOAT_EQ(s.Pose().seconds, 0.75f);
    // Stepping is for a paused clock only.
    s.Key(ViewerKey::StepNext, false);
    EXPECT_FLOAT_EQ(s.Pose().seconds, 0.75f);
    s.Key(ViewerKey::Pause, false);
    s.Advance(1.0);
    EXPECT_FLOAT_EQ(s.Pose().seconds, 0.75f);
    // One frame of the legs' animation (LEGS_IDLE: 10 per second).
    s.Key(ViewerKey::StepNext, false);
    EXPECT_NEAR(s.Pose().seconds, 0.85f, 1e-6);
    s.Key(ViewerKey::StepBack, false);
    s.Key(ViewerKey::StepBack, false);
    // Two steps back of a tenth of a second each: 0.85 - 0.2 = 0.65.
    EXPECT_NEAR(s.Pose().seconds, 0.65f, 1e-6);
    // Twenty steps would take 2 seconds off a clock that stands at 0.65, so it has to stop at
    // zero.
    for (int k = 0; k < 20; ++k) s.Key(ViewerKey::StepBack, false);
    EXPECT_EQ(s.Pose().seconds, 0.0f) << "stepped before the start";
    s.Key(ViewerKey::Pause, false);
    s.Key(ViewerKey::Faster, false);
    s.Advance(0.5);
    // One press of Faster doubles the speed, so half a second of real time moves the clock from 0
    // to 1.0.
    EXPECT_FLOAT_EQ(s.Pose().seconds, 1.0f);
    s.Key(ViewerKey::Slower, false);
    s.Key(ViewerKey::Slower, false);
    s.Advance(0.5);
    // Two presses of Slower take the speed from 2 to 0.5, so half a second adds 0.25 to the 1.0
    // already there.
    EXPECT_FLOAT_EQ(s.Pose().seconds, 1.25f);
    for (int k = 0; k < 20; ++k) s.Key(ViewerKey::Slower, false);
    EXPECT_EQ(s.Speed(), zyview::kMinSpeed);
    for (int k = 0; k < 40; ++k) s.Key(ViewerKey::Faster, false);
    EXPECT_EQ(s.Speed(), zyview::kMaxSpeed);
    // A clock that jumps back or is broken moves nothing.
    const float before = s.Pose().seconds;
    // The speed is at its maximum here, so any time let through would show up enlarged.
    s.Advance(-3);
    s.Advance(std::nan(""));
    EXPECT_EQ(s.Pose().seconds, before);
}

TEST(ViewerStateTest, LAndTWalkTheRowsBothWaysAndStartThemOver) {
    ViewerState s;
    // Starting at 2 seconds makes the later check for zero meaningful: only the change of row can
    // have set the clock back.
    s.Start(Player(), "LEGS_IDLE", "NO_SUCH", 2.0f, false);
    EXPECT_EQ(s.Pose().torso, "BOTH_DEATH1") << "an unknown name keeps the first row";
    s.Key(ViewerKey::Legs, false);
    EXPECT_EQ(s.Pose().legs, "BOTH_DEATH1") << "the last row wraps round to the first";
    EXPECT_EQ(s.Pose().seconds, 0.0f);
    // With the second argument true the key walks backwards, here from the first row round to the
    // last.
    s.Key(ViewerKey::Legs, true);
    EXPECT_EQ(s.Pose().legs, "LEGS_IDLE");
    s.Key(ViewerKey::Legs, true);
    EXPECT_EQ(s.Pose().legs, "LEGS_WALK");
    s.Key(ViewerKey::Torso, false);
    EXPECT_EQ(s.Pose().torso, "TORSO_STAND");
    EXPECT_EQ(s.Pose().legs, "LEGS_WALK");

    // A model read again keeps its animations by name and its clock.
    s.Advance(0.3);
    zyview::ViewerContent again = Player();
    // LEGS_WALK moves from index 1 to index 0. A viewer that kept the index instead of the name
    // would now show BOTH_DEATH1.
    std::swap(again.legs[0], again.legs[1]);
    s.Replace(again);
    EXPECT_EQ(s.Pose().legs, "LEGS_WALK");
    EXPECT_FLOAT_EQ(s.Pose().seconds, 0.3f);
}

TEST(ViewerStateTest, ASingleModelPlaysItsFramesOrItsRows) {
    struct Case {
        const char* what;
        float seconds;
        float frame;
    };
    // Without rows: 10 frames a second, round the model's 4 frames, never
    // blending the last back into the first.
    const Case plain[] = {{"start", 0, 0}, {"between", 0.15f, 1.5f}, {"last", 0.35f, 3}, {"round", 0.42f, 0.2f}};
    // At 10 frames a second, 0.15 s is frame 1.5; 0.35 s is 3.5, held at 3 because there is no
    // frame 4 to blend towards; 0.42 s is 4.2, which wraps to 0.2.
    for (const Case& c : plain) {
        SCOPED_TRACE(c.what);
        ViewerState s;
        s.Start(Model(4), "", "", c.seconds, true);
        EXPECT_NEAR(s.Pose().frame, c.frame, 1e-4);
        EXPECT_TRUE(s.Pose().legs.empty());
    }
    ViewerState s;
    s.Start(Model(4), "", "", 0, true);
    s.Key(ViewerKey::Legs, false);  // no rows: nothing to walk
    EXPECT_EQ(s.Pose().frame, 0.0f);

    // With animation.cfg rows: the row's frames at its rate, held within the model.
    zyview::ViewerContent rows = Model(40);
    rows.legs = {{"LEGS_WALK", Row(10, 8, 10, 8)}, {"LEGS_RUN", Row(38, 6, 10, 0)}};
    s.Start(rows, "LEGS_WALK", "", 0.25f, true);
    // 0.25 s at 10 per second is 2.5 frames into a row that begins at 10.
    EXPECT_NEAR(s.Pose().frame, 12.5f, 1e-4);
    s.Key(ViewerKey::Legs, false);
    // Still paused, so this moves nothing; the clock runs only after the next key.
    s.Advance(10);
    s.Key(ViewerKey::Pause, false);
    s.Advance(10);
    // Ten seconds is 100 frames, far beyond the row's 38 to 43, and the model's own last frame is
    // 39.
    EXPECT_EQ(s.Pose().frame, 39.0f) << "a row past the model's frames shows its last";
}

TEST(ViewerStateTest, TheCameraStartsAsFramedAndFollowsTheMouse) {
    ViewerState s;
    const zyview::Box box{{-1, 0, -2}, {3, 5, 2}};
    s.Frame(box, 30, 12);
    const zyview::Camera framed = zyview::FrameBox(box, 30, 12, 4.0f / 3);
    EXPECT_TRUE(Same(s.CameraFor(4.0f / 3).view, framed.view));
    EXPECT_TRUE(Same(s.CameraFor(4.0f / 3).projection, framed.projection));
    EXPECT_FALSE(s.Moved());

    // A move without a button held changes nothing.
    s.MouseMove(10, 10);
    // Two moves are needed: the second gives a real difference in position, which must still be
    // ignored with no button down.
    s.MouseMove(50, 30);
    EXPECT_FALSE(s.Moved());
    // Left drag: orbit about the box, at the same distance.
    const float distance = s.Distance();
    s.MouseButton(zyview::ViewerButton::Orbit, true, 100, 100);
    s.MouseMove(150, 120);
    s.MouseButton(zyview::ViewerButton::Orbit, false, 150, 120);
    EXPECT_TRUE(s.Moved());
    // 50 pixels to the right at 0.4 degrees each lower the yaw from 30 to 10; 20 pixels down raise
    // the pitch from 12 to 20.
    EXPECT_FLOAT_EQ(s.Yaw(), 30 - 50 * 0.4f);
    EXPECT_FLOAT_EQ(s.Pitch(), 12 + 20 * 0.4f);
    EXPECT_FLOAT_EQ(s.Distance(), distance);
    const D3DXMATRIX orbited = s.CameraFor(1).view;
    EXPECT_FALSE(Same(orbited, framed.view));
    // Pitch stops short of the poles.
    s.MouseButton(zyview::ViewerButton::Orbit, true, 0, 0);
    // Unlimited, 10000 pixels would add 4000 degrees of pitch.
    s.MouseMove(0, 10000);
    s.MouseButton(zyview::ViewerButton::Orbit, false, 0, 10000);
    EXPECT_LT(s.Pitch(), 90.0f);
    // Pan keeps the direction; the wheel comes nearer.
    const float yaw = s.Yaw(), pitch = s.Pitch();
    const D3DXMATRIX before = s.CameraFor(1).view;
    s.MouseButton(zyview::ViewerButton::Pan, true, 0, 0);
    s.MouseMove(30, 0);
    s.MouseButton(zyview::ViewerButton::Pan, false, 30, 0);
    EXPECT_EQ(s.Yaw(), yaw);
    EXPECT_EQ(s.Pitch(), pitch);
    EXPECT_FALSE(Same(s.CameraFor(1).view, before));
    s.Scroll(2);
    // Each wheel step multiplies the distance by 0.9, so two give 0.81. Measuring against the
    // distance saved before the drags also shows that neither orbit nor pan changed it.
    EXPECT_FLOAT_EQ(s.Distance(), distance * 0.81f);
    // By the same factor, 1000 steps out would overflow a float, so the distance needs an upper
    // limit.
    s.Scroll(-1000);
    EXPECT_LE(s.Distance(), 1000.0f) << "zoomed out without end";
    // Framing again drops all of it.
    s.Frame(box, 30, 12);
    EXPECT_TRUE(Same(s.CameraFor(4.0f / 3).view, framed.view));
    EXPECT_FALSE(s.Moved());
}

TEST(ViewerStateTest, KeysSwitchAndAskOnce) {
    ViewerState s;
    s.Start(Player(), "LEGS_IDLE", "TORSO_STAND", 0, false);
    struct Case {
        ViewerKey key;
        bool (ViewerState::*shown)() const;
        bool initially;
    };
    const Case switches[] = {{ViewerKey::Normals, &ViewerState::ShowNormals, false},
                             {ViewerKey::Tags, &ViewerState::ShowTags, false},
                             {ViewerKey::Box, &ViewerState::ShowBox, false},
                             {ViewerKey::Wireframe, &ViewerState::ShowWireframe, false},
                             {ViewerKey::Overlay, &ViewerState::ShowOverlay, true}};
    // Each key is pressed twice, which puts the switch back and keeps the cases independent of
    // each other.
    for (const Case& c : switches) {
        EXPECT_EQ((s.*c.shown)(), c.initially);
        s.Key(c.key, false);
        EXPECT_EQ((s.*c.shown)(), !c.initially);
        s.Key(c.key, false);
        EXPECT_EQ((s.*c.shown)(), c.initially);
    }
    // Drops whatever is pending, so that the next take holds only the four keys below.
    s.TakeRequests();
    s.Key(ViewerKey::Level3, false);
    // The true argument reverses the step, hence -1 rather than 1.
    s.Key(ViewerKey::SkinSet, true);
    s.Key(ViewerKey::Picture, false);
    s.Key(ViewerKey::Reframe, false);
    zyview::ViewerRequests r = s.TakeRequests();
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ(r.skinSetStep, -1);
    EXPECT_TRUE(r.picture);
    EXPECT_TRUE(r.reframe);
    EXPECT_FALSE(r.quit);
    // Taking the requests also clears them; a level of 0 and a step of 0 mean nothing was asked.
    r = s.TakeRequests();
    EXPECT_FALSE(r.level || r.skinSetStep || r.picture || r.reframe) << "a request was carried out twice";
    s.Key(ViewerKey::Quit, false);
    EXPECT_TRUE(s.TakeRequests().quit);

    // One skin set: nothing to change to.
    ViewerState model;
    zyview::ViewerContent one = Model(1);
    one.skinSets = {"default"};
    model.Start(one, "", "", 0, false);
    model.Key(ViewerKey::SkinSet, false);
    EXPECT_EQ(model.TakeRequests().skinSetStep, 0);
}

TEST(ViewerStateTest, TheOverlaySaysWhatIsShown) {
    ViewerState s;
    s.Start(Player(), "LEGS_IDLE", "TORSO_STAND", 0.25f, true);
    // The index counts from zero, so 2 is "red", the last of the three sets.
    s.SetSkinSetIndex(2);
    s.SetLevel(1);
    std::vector<std::string> lines = s.OverlayLines(42.5f);
    EXPECT_EQ(lines[0], "models/players/test");
    // Frame numbers are cut, not rounded: the legs are at 30 + 2.5, shown as 32, and the torso at
    // 20 + 0.25 * 15 = 23.75, shown as 23.
    EXPECT_TRUE(Has(lines, "LEGS_IDLE  0.25 s  frame 32")) << lines[1];
    EXPECT_TRUE(Has(lines, "TORSO_STAND  0.25 s  frame 23"));
    EXPECT_TRUE(Has(lines, "skin set red"));
    EXPECT_TRUE(Has(lines, "level 1"));
    EXPECT_TRUE(Has(lines, "42.5 fps"));
    EXPECT_TRUE(Has(lines, "paused"));
    EXPECT_TRUE(Has(lines, "warning: image textures/x not found"));
    // A message lasts a few seconds of real time, paused or not; a problem until cleared.
    s.Say("wrote x.png");
    s.SetProblem("cannot load a.md3: truncated");
    EXPECT_TRUE(Has(s.OverlayLines(1), "wrote x.png"));
    // The state is paused, so the pose stands still, yet these five seconds still use up the
    // message's time.
    s.Advance(5);
    lines = s.OverlayLines(1);
    EXPECT_FALSE(Has(lines, "wrote x.png"));
    EXPECT_TRUE(Has(lines, "cannot load a.md3: truncated"));
    s.SetProblem("");
    EXPECT_FALSE(Has(s.OverlayLines(1), "cannot load"));

    ViewerState model;
    model.Start(Model(8), "", "", 0.35f, true);
    // 3.5 is shown as frame 3; the number counts from zero while the 8 is the total.
    EXPECT_TRUE(Has(model.OverlayLines(1), "frame 3 of 8"));
}

}  // namespace
