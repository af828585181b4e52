// zyview/draw.h: drawing a scene - into whatever OpenGL target is current (a
// viewer's window each frame) or into an offscreen one read back as pixels
// (pictures, sheets, animations, thumbnails) - and the warnings a drawing
// leaves: shader script problems and images that shaders lack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zymd3/findings.h"
#include "zyview/framing.h"
#include "zyview/scene.h"

namespace zyview {

// The background of the tool's pictures unless told (0xAARRGGBB).
inline constexpr uint32_t kBackground = 0xFF39414Au;

// An offscreen target (the shader library's, zysh.h) for the life of the
// object: one at a time in a process.
class OffscreenTarget {
public:
    OffscreenTarget() = default;
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;
    // Makes a width x height target with `samples` per pixel. False, with an
    // error finding ("GL", "no OpenGL render target can be made here (EGL
    // with Mesa's llvmpipe is needed)"), when none can be made or the size
    // or samples are out of the shader library's range.
    bool Create(int width, int height, int samples, zymd3::Findings& findings);
    bool Made() const { return made_; }
    // Gives the target up before the object goes (nothing when none is made).
    void Destroy();

private:
    bool made_ = false;
};

// Draws the scene as posed with `camera` into the current target, every
// mesh with skin number `skin` when >= 0, else the skins chosen.
void Draw(Scene& scene, const Camera& camera, int skin = -1);

// What one call of RenderShot draws.
struct Shot {
    int width = 512, height = 512;  // of one cell
    int cols = 1, rows = 1;         // a sheet's grid
    bool sheet = false;             // spread the cells over the animation (SpreadPoses)
    bool animation = false;         // each pose a picture of its own (cells or, without a sheet, every frame)
    float at = 0.0f;                // a single picture's pose, and a player's first: frame or seconds
    uint32_t background = kBackground;
    float yaw = kDefaultYaw, pitch = kDefaultPitch;
    std::optional<float> distance;  // a camera at this distance from the origin, for every model alike
    bool fixedCamera = false;       // one camera fitting every pose (an animation always has one)
    int skin = -1;
};

struct Rendered {
    int width = 0, height = 0;
    // One picture holding every cell, or one for each pose of an animation.
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<float> poses;    // frames, or a player's seconds
    std::vector<float> seconds;  // how long each picture of an animation shows
    unsigned long triangles = 0;
};

// The poses a shot draws, in order.
std::vector<float> ShotPoses(const Scene& scene, const Shot& shot);

// The camera of each pose: framed on what that pose draws (PosedBox), or one
// for every pose (the union of the posed boxes) with fixedCamera or in an
// animation, or at the shot's distance. The scene is left at the last pose.
std::vector<Camera> ShotCameras(Scene& scene, const Shot& shot, const std::vector<float>& poses);

// Draws the shot into the current offscreen target, which must be of the
// whole picture's size (a sheet's cols x rows cells, or one cell for an
// animation), and reads it back. False, with an error finding ("GL"), when
// the target cannot be read; *out is then left as it was. The scene is left
// at the last pose drawn.
bool RenderShot(Scene& scene, const Shot& shot, Rendered* out, zymd3::Findings& findings);

// Appends a warning for each problem the shader library reported since it
// was last asked ("SHADER"), then one for each image that a drawn shader of
// the scene's models lacks ("IMAGE_MISSING", "image IMAGE not found for mesh
// MESH (shader SHADER)"), once per image (letter case ignored) however many
// meshes use it. Returns how many were appended.
int CollectWarnings(const Scene& scene, zymd3::Findings& findings);

}  // namespace zyview
