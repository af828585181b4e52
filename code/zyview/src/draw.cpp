// Drawing a scene into a target, a shot's cells and cameras, and the
// warnings a drawing leaves.
#include "zyview/draw.h"

#include <algorithm>
#include <set>

#include "vekQModel.h"
#include "zymd3/text.h"
#include "zysh.h"
#include "zyview/sheet.h"

namespace zyview {

namespace {

// Renders a scene into the offscreen target and gathers the complaints the drawing leaves.
// RenderShot settles the poses, then one camera for each pose, and then poses, draws and reads
// back: the cells of a sheet share one target and one read-back, while an animation is read once
// for each pose. The pose is state of the scene itself, so it is set again before each draw and
// the scene is left in the last one. CollectWarnings belongs after the drawing, because it passes
// over shaders that have not drawn.
constexpr std::size_t kNameBuffer = 256;

std::string NameOf(const char (&buffer)[kNameBuffer]) {
    return zymd3::FieldName(std::string_view(buffer, kNameBuffer));
}

// The vector travels through the context pointer, since a lambda that captures cannot become a
// plain function pointer.
std::vector<void*> ShadersOf(void* handle) {
    std::vector<void*> shaders;
    vekQModel_EnumShaders(
        handle,
        [](void* shader, void* context) {
            static_cast<std::vector<void*>*>(context)->push_back(shader);
            return 1;
        },
        &shaders);
    return shaders;
}

// One warning per image a drawn shader of `handle` lacks and none warned yet.
int WarnMissingImages(void* handle, std::set<std::string>* warned, zymd3::Findings& findings) {
    const std::vector<void*> shaders = ShadersOf(handle);
    // The shaders come mesh by mesh, each mesh's skins in order.
    int meshes = 0, count = 0;
    vekQModel_GetNumMeshes(handle, &meshes);
    // `next` runs on across meshes while k starts again: with 2 skins on mesh 0, the first skin of
    // mesh 1 is shaders[2]. The bound on `next` holds if fewer shaders were listed than skins
    // counted.
    std::size_t next = 0;
    for (int m = 0; m < meshes; ++m) {
        int skins = 0;
        vekQModel_GetNumMeshSkins(handle, m, &skins);
        char mesh[kNameBuffer] = {};
        vekQModel_GetMeshName(handle, m, mesh);
        for (int k = 0; k < skins && next < shaders.size(); ++k, ++next) {
            zyshShaderInfo info{};
            if (!zysh_GetShaderInfo(shaders[next], &info) || info.draws == 0) continue;
            for (const std::string& image : info.missingImages) {
                // The set is shared by all handles of one collection, so an image lacking in two
                // models, even in other letter case, is reported once, for the first mesh met.
                if (!warned->insert(zymd3::Lower(image)).second) continue;
                zymd3::Warn(findings, "IMAGE_MISSING",
                            "image " + image + " not found for mesh " + NameOf(mesh) + " (shader " + info.name + ")",
                            {{"file", image}, {"part", NameOf(mesh)}});
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

OffscreenTarget::~OffscreenTarget() {
    Destroy();
}

// `made_` makes a second call do nothing, so Create and the destructor can both call it without
// asking.
void OffscreenTarget::Destroy() {
    if (made_) zysh_DestroyTarget();
    made_ = false;
}

bool OffscreenTarget::Create(int width, int height, int samples, zymd3::Findings& findings) {
    Destroy();
    made_ = zysh_CreateTarget(width, height, samples) >= 0;
    if (!made_)
        return zymd3::Fail(findings, "GL",
                           "no OpenGL render target can be made here (EGL with Mesa's llvmpipe is needed)");
    return true;
}

void Draw(Scene& scene, const Camera& camera, int skin) {
    zysh_SetCamera(&camera.view, &camera.projection);
    scene.Draw(skin);
}

// A sheet of 4 by 3 asks for 12 poses; an animation passes 0 and leaves the number to SpreadPoses.
std::vector<float> ShotPoses(const Scene& scene, const Shot& shot) {
    if (shot.sheet) return SpreadPoses(scene, shot.cols * shot.rows, shot.at);
    if (shot.animation) return SpreadPoses(scene, 0, shot.at);
    return {shot.at};
}

// Boxes can only be measured on a posed scene, so this walks through the poses and leaves the last
// one set. A pose with nothing to measure gets a default box, which keeps cameras and poses
// matched by index.
std::vector<Camera> ShotCameras(Scene& scene, const Shot& shot, const std::vector<float>& poses) {
    const float aspect = static_cast<float>(shot.width) / static_cast<float>(shot.height);
    std::vector<Camera> cameras;
    std::optional<Box> all;
    for (float pose : poses) {
        scene.Pose(pose);
        const Box box = PosedBox(scene).value_or(Box{});
        all = all ? all->Union(box) : box;
        cameras.push_back(FrameBox(box, shot.yaw, shot.pitch, aspect));
    }
    // A given distance wins over any framing. A fixed camera or an animation frames the union of
    // all poses, so the subject neither jumps nor changes size from one picture to the next.
    if (shot.distance) {
        for (Camera& c : cameras) c = FrameAtDistance(*shot.distance, shot.yaw, shot.pitch, aspect);
    } else if ((shot.fixedCamera || shot.animation) && all) {
        for (Camera& c : cameras) c = FrameBox(*all, shot.yaw, shot.pitch, aspect);
    }
    return cameras;
}

bool RenderShot(Scene& scene, const Shot& shot, Rendered* out, zymd3::Findings& findings) {
    Rendered rendered;
    rendered.poses = ShotPoses(scene, shot);
    const std::vector<Camera> cameras = ShotCameras(scene, shot, rendered.poses);
    zysh_Clear(shot.background);
    const std::size_t count = rendered.poses.size();
    for (std::size_t i = 0; i < count; ++i) {
        const int cols = std::max(shot.cols, 1);
        // With 4 columns, pose 5 lands in column 1 of row 1.
        const int col = shot.animation ? 0 : static_cast<int>(i) % cols;
        const int row = shot.animation ? 0 : static_cast<int>(i) / cols;
        Camera camera = cameras[i];
        if (!shot.animation) camera.projection = CellProjection(camera.projection, col, row, cols, shot.rows);
        scene.Pose(rendered.poses[i]);
        Draw(scene, camera, shot.skin);
        // A sheet goes on drawing into the same target until its last cell is done: of 12 cells
        // only i = 11 is read back.
        if (!shot.animation && i + 1 < count) continue;
        rendered.pictures.emplace_back();
        if (!zysh_ReadPixels(&rendered.pictures.back(), &rendered.width, &rendered.height))
            return zymd3::Fail(findings, "GL", "the picture cannot be read from the OpenGL target");
        rendered.triangles += zysh_DrawnTriangles();
        // Without this the next frame of an animation would be drawn over the last one.
        zysh_Clear(shot.background);
    }
    if (shot.animation) rendered.seconds = PoseDurations(scene, rendered.poses);
    *out = std::move(rendered);
    return true;
}

int CollectWarnings(const Scene& scene, zymd3::Findings& findings) {
    int count = 0;
    for (const std::string& text : zysh_TakeWarnings()) {
        zymd3::Warn(findings, "SHADER", text);
        ++count;
    }
    std::set<std::string> warned;
    for (void* handle : scene.Handles()) count += WarnMissingImages(handle, &warned, findings);
    return count;
}

}  // namespace zyview
