// zyview/framing.h: the box of what a scene draws, and cameras framed on it.
// Everything is in the drawing axes (y up), D3DX row-vector convention, as
// the shader library's camera (zysh.h).
#pragma once

#include <optional>

#include "vekD3DX.h"
#include "zyview/scene.h"

namespace zyview {

// Degrees around the vertical (0: in front; MD3 models face +x) and above the
// horizontal that the tool's pictures use unless told.
inline constexpr float kDefaultYaw = 30.0f;
inline constexpr float kDefaultPitch = 12.0f;
// The vertical field of view of every camera here, radians.
inline constexpr float kFieldOfView = 0.70f;

struct Box {
    D3DXVECTOR3 lo = {0, 0, 0}, hi = {0, 0, 0};
    // The box holding both.
    Box Union(const Box& other) const;
};

// The box of everything the scene draws as posed: each part measured alone
// (Scene::PartBoxes) and placed by the chain of animated tag matrices above
// it. A part whose chain is broken (a tag the parent cannot give) is left
// out. No value for an empty scene or one whose parts have no surfaces.
std::optional<Box> PosedBox(Scene& scene);

struct Camera {
    D3DXMATRIX view, projection;
};

// Looks at the box's centre from `yaw` and `pitch` (degrees), just far
// enough back for all eight corners to fit a picture of width / height
// `aspect` with a small margin; the depth range holds the box with room for
// overlays reaching out of it. A box of no size is framed as a tiny one.
Camera FrameBox(const Box& box, float yaw, float pitch, float aspect);

// Looks at the origin from `yaw` and `pitch` at `distance`: the same for
// every model, so that pictures before and after an edit compare.
Camera FrameAtDistance(float distance, float yaw, float pitch, float aspect);

// The projection of cell (col, row) of a cols x rows sheet drawn into one
// target: clip space scaled into the cell's part of the picture (row 0 at
// the top).
D3DXMATRIX CellProjection(const D3DXMATRIX& projection, int col, int row, int cols, int rows);

}  // namespace zyview
