// The posed box through the tag chain, and the cameras framed on it.
#include "zyview/framing.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vekQModel.h"
#include "zysh.h"

namespace zyview {

namespace {

// Measures the scene as posed and derives cameras from the result. PosedBox carries each part's
// own box through the matrices that Places builds along the tag chain; FrameBox finds the least
// distance at which such a box fits the view, and FrameAtDistance takes the distance as given.
// CellProjection squeezes a finished projection into one cell of a sheet. Yaw and pitch are in
// degrees, and y points up.
constexpr float kFrameMargin = 1.08f;  // room around the framed corners
constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr std::size_t kTagNameBuffer = 256;

// The bits of i, 0 to 7, choose hi or lo for x, y and z: 5 is hi.x, lo.y, hi.z.
D3DXVECTOR3 Corner(const Box& box, int i) {
    return {i & 1 ? box.hi.x : box.lo.x, i & 2 ? box.hi.y : box.lo.y, i & 4 ? box.hi.z : box.lo.z};
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Where every part sits: the identity for the root, then each child's tag
// matrix (animated, in its parent's space) times its parent's place.
std::map<void*, D3DXMATRIX> Places(const Scene& scene) {
    std::map<void*, D3DXMATRIX> world;
    D3DXMatrixIdentity(&world[scene.Root()]);
    // Needs parents listed before their children: a child whose parent has no place yet is
    // skipped, and so is whatever hangs on it.
    for (const Hanging& h : scene.Hangings()) {
        char name[kTagNameBuffer] = {};
        D3DXMATRIX tag;
        if (!world.count(h.parent) || vekQModel_GetTagName(h.parent, h.tag, name) < 0 ||
            vekQModel_GetTagAnimated(h.parent, name, &tag) < 0)
            continue;
        // Vectors are rows here, so the tag's matrix comes first and the parent's place second.
        // Adding the child's entry leaves the reference to the parent's valid, as std::map does
        // not move its elements.
        D3DXMatrixMultiply(&world[h.child], &tag, &world[h.parent]);
    }
    return world;
}

}  // namespace

Box Box::Union(const Box& other) const {
    return Box{{std::min(lo.x, other.lo.x), std::min(lo.y, other.lo.y), std::min(lo.z, other.lo.z)},
               {std::max(hi.x, other.hi.x), std::max(hi.y, other.hi.y), std::max(hi.z, other.hi.z)}};
}

std::optional<Box> PosedBox(Scene& scene) {
    if (!scene.Root()) return std::nullopt;
    const std::vector<PartBox> parts = scene.PartBoxes();
    std::map<void*, D3DXMATRIX> world = Places(scene);
    // Starts inside out, so that the first corner sets both ends; if no part had a place it stays
    // so, and the test at the end returns nothing.
    Box out{{1e38f, 1e38f, 1e38f}, {-1e38f, -1e38f, -1e38f}};
    for (const PartBox& part : parts) {
        const auto place = world.find(part.part);
        if (place == world.end()) continue;
        // All eight corners are needed under rotation: a unit square turned by 45 degrees sends
        // (0,0) and (1,1) to the same x, while the other two corners reach 0.71 to either side.
        for (int i = 0; i < 8; ++i) {
            const D3DXVECTOR3 corner = Corner(Box{part.lo, part.hi}, i);
            D3DXVECTOR3 p;
            D3DXVec3TransformCoord(&p, &corner, &place->second);
            out = out.Union(Box{p, p});
        }
    }
    if (!(out.lo.x <= out.hi.x)) return std::nullopt;
    return out;
}

Camera FrameBox(const Box& box, float yaw, float pitch, float aspect) {
    const D3DXVECTOR3 centre = {(box.lo.x + box.hi.x) / 2, (box.lo.y + box.hi.y) / 2, (box.lo.z + box.hi.z) / 2};
    const float y = yaw * kDegrees, p = pitch * kDegrees;
    // From the camera towards the centre, and the picture's right and up.
    const D3DXVECTOR3 toward = {-std::cos(p) * std::cos(y), -std::sin(p), -std::cos(p) * std::sin(y)};
    const D3DXVECTOR3 worldUp = {0, 1, 0};
    D3DXVECTOR3 right = Cross(worldUp, toward);
    // The pitch has to stay short of 90 degrees either way, where `toward` runs along worldUp and
    // this length goes to 0.
    const float rightLength = std::sqrt(Dot(right, right));
    right = {right.x / rightLength, right.y / rightLength, right.z / rightLength};
    const D3DXVECTOR3 up = Cross(toward, right);
    const float tanY = std::tan(kFieldOfView / 2) / kFrameMargin;
    const float tanX = tanY * aspect;
    float distance = 1e-3f, nearest = 1e30f, farthest = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 k = Corner(box, i);
        const D3DXVECTOR3 c = {k.x - centre.x, k.y - centre.y, k.z - centre.z};
        const float depth = Dot(c, toward);
        // A corner is in view when its sideways offset is at most (distance + depth) * tan, solved
        // here for the distance. At 2 to the side, a tangent of 0.5 and a depth of -1, that is 2 /
        // 0.5 + 1 = 5. The small starting value keeps a box without size from a distance of 0.
        distance = std::max({distance, std::fabs(Dot(c, right)) / tanX - depth, std::fabs(Dot(c, up)) / tanY - depth});
    }
    // The corners' span along the view sets the clip planes; the near one is held to at least a
    // hundredth of the distance, so it stays above 0.
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 k = Corner(box, i);
        const D3DXVECTOR3 c = {k.x - centre.x, k.y - centre.y, k.z - centre.z};
        nearest = std::min(nearest, distance + Dot(c, toward));
        farthest = std::max(farthest, distance + Dot(c, toward));
    }
    const D3DXVECTOR3 eye = {centre.x - toward.x * distance, centre.y - toward.y * distance,
                             centre.z - toward.z * distance};
    Camera camera;
    zysh_LookAt(&eye, &centre, &worldUp, &camera.view);
    // Depth range around the box, with room for overlays that reach out of it.
    zysh_Perspective(kFieldOfView, aspect, std::max(nearest * 0.5f, distance * 0.01f), farthest * 2.0f + 1.0f,
                     &camera.projection);
    return camera;
}

// Looks at the origin from the same side as FrameBox, whatever the scene's size. The distance must
// be above 0, as both clip planes are multiples of it: 100 gives 1 to 400.
Camera FrameAtDistance(float distance, float yaw, float pitch, float aspect) {
    const float y = yaw * kDegrees, p = pitch * kDegrees;
    const D3DXVECTOR3 centre = {0, 0, 0}, worldUp = {0, 1, 0};
    const D3DXVECTOR3 eye = {std::cos(p) * std::cos(y) * distance, std::sin(p) * distance,
                             std::cos(p) * std::sin(y) * distance};
    Camera camera;
    zysh_LookAt(&eye, &centre, &worldUp, &camera.view);
    zysh_Perspective(kFieldOfView, aspect, distance * 0.01f, distance * 4.0f, &camera.projection);
    return camera;
}

D3DXMATRIX CellProjection(const D3DXMATRIX& projection, int col, int row, int cols, int rows) {
    D3DXMATRIX cell;
    D3DXMatrixIdentity(&cell);
    cell._11 = 1.0f / cols;
    cell._22 = 1.0f / rows;
    // In 2 columns, column 0 gets scale 0.5 and offset -0.5, so -1..1 becomes -1..0. Rows count
    // from the top while y points up, hence the opposite sign below.
    cell._41 = -1.0f + (2.0f * col + 1.0f) / cols;
    cell._42 = 1.0f - (2.0f * row + 1.0f) / rows;
    D3DXMATRIX out;
    // Applied after the projection, the offsets are multiplied by w and so still hold after the
    // perspective divide.
    D3DXMatrixMultiply(&out, &projection, &cell);
    return out;
}

}  // namespace zyview
