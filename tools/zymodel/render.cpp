// zymodel render: draws a model, a model with others hung on its tags, a
// player assembled from its three parts, or one level of a level-of-detail
// set, headless, to a picture: PNG for OUT.png (and for "-o -", on standard
// output), JPEG for OUT.jpg or OUT.jpeg, an animated PNG for OUT.apng; other
// names are refused.
//
//   zymodel render FILE -o OUT.png [--size WxH] [--frame F] [--skins] [--skin N]
//                  [--attach TAG=FILE]... [--disable-mesh NAME]... [--show-tags] [--show-normals]
//                  [--yaw DEG] [--pitch DEG] [--sheet COLSxROWS] [--fixed-camera]
//                  [--distance D] [--background RRGGBB | --transparent]
//                  [--samples N] [--strict] [--allow-empty]
//   zymodel render -o OUT.png --player DIR [--skin-set NAME] [--legs NAME] [--torso NAME]
//                  [--time SECONDS] [--level N] ...
//   zymodel render [ROOT] -o OUT.png --lod NAME --folder F --level N ...
//
// The animation stays frozen at the frame asked for (no clock advance), so the
// same command gives the same picture. Each cell's camera is framed on the
// posed box of the instance with its attachments.
//
// Paths: texture and shader names in model and skin files are relative to
// the content root (the folder above "models"); the tool finds that root and
// works relative to it. The library adds ".md3" only to names holding no '.'
// at all, and the level-of-detail class puts the base folder in front of
// every level's name: so the tool changes to the root's parent folder and
// makes the base folder the root's own dot-free name, whatever dots the path
// leading to it holds (such as "~/.cache"). With game folders (--game), names
// are looked up in the search path first and the tool stays where it is.
//
// A player is loaded and posed by the player module: the legs and the torso
// each by animation name, at --time seconds into them (a sheet spreads its
// cells over the longer of the two).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

#include "check.h"
#include "common.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyKernel.h"
#include "zyPlayer.h"
#include "zysh.h"

// The implementation of stb_image_write is compiled once, with the glTF
// exporter that the tool links.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#if __has_include(<stb/stb_image_write.h>)
#include <stb/stb_image_write.h>
#else
#include <stb_image_write.h>
#endif
#pragma GCC diagnostic pop

namespace zymodel {
namespace {

namespace fs = std::filesystem;

constexpr int kDefaultSide = 512;
constexpr float kDefaultYaw = 30.0f;    // degrees around the vertical; 0: in front (MD3 models face +x)
constexpr float kDefaultPitch = 12.0f;  // degrees above the horizontal
constexpr float kFieldOfView = 0.70f;   // radians, vertical
constexpr float kFrameMargin = 1.08f;   // room around the framed sphere
constexpr uint32_t kBackground = 0xFF39414Au;
constexpr int kDefaultSamples = 4;
// Animations play at the library's frame rate (its AnimFrameRate).
constexpr float kFramesPerSecond = 15.0f;
// An animation's frames are all kept in memory before it is written.
constexpr int kMaxAnimationFrames = 256;
constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr std::size_t kNameBuffer = 256;
constexpr std::size_t kNameChars = 64;
constexpr int kMaxLevel = 5;  // levels 0 to 4 and the _fp variant
constexpr const char* kTorsoTag = "tag_torso";
constexpr const char* kHeadTag = "tag_head";

struct Options {
    std::string file;
    std::string output;
    std::string size;
    float frame = 0.0f;
    bool skins = false;
    std::optional<int> skin;
    std::vector<std::string> attach;
    std::vector<std::string> disableMeshes;
    bool showTags = false;
    bool showNormals = false;
    float yaw = kDefaultYaw;
    float pitch = kDefaultPitch;
    std::string sheet;
    std::string player;
    std::string skinSet = "default";
    std::string legs = "LEGS_IDLE";
    std::string torso = "TORSO_STAND";
    float time = 0.0f;
    std::string lod;
    std::string folder;
    int level = 0;
    std::string background;
    bool transparent = false;
    bool strict = false;
    bool allowEmpty = false;
    int samples = kDefaultSamples;
    bool fixedCamera = false;
    std::optional<float> distance;
};

// "WxH" into two numbers of 1 ... max.
bool ParsePair(const std::string& text, int max, int* a, int* b) {
    int x = 0, y = 0;
    char sep = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &x, &sep, &y, &tail) != 3 || (sep != 'x' && sep != 'X')) return false;
    if (x < 1 || y < 1 || x > max || y > max) return false;
    *a = x;
    *b = y;
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The content root of a path: the folder above its last "models" component
// (in any letter case), else the folder the path lies in.
fs::path ContentRoot(const fs::path& path, bool isFolder) {
    const fs::path absolute = fs::absolute(path).lexically_normal();
    fs::path root;
    fs::path walked;
    for (const fs::path& part : absolute) {
        if (Lower(part.string()) == "models") root = walked;
        walked /= part;
    }
    if (!root.empty()) return root;
    return isFolder ? absolute : absolute.parent_path();
}

// Moves into the parent of `root` and names the root by its own name, so that
// every path the library builds holds no '.' before the file's extension.
// Returns the prefix that leads from the new current folder to the root.
std::optional<std::string> EnterRoot(const fs::path& root) {
    fs::path normal = root.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    const std::string name = normal.filename().string();
    std::error_code error;
    if (!name.empty() && name.find('.') == std::string::npos && normal.has_parent_path()) {
        fs::current_path(normal.parent_path(), error);
        if (error) return std::nullopt;
        vekFileIO_SetFolder((name + "/").c_str());
        return name + "/";
    }
    // A root whose own name holds a '.' (or the file system's root): work in
    // it with the absolute base folder; level-of-detail names then do not
    // load if that path holds a '.'.
    fs::current_path(normal, error);
    if (error) return std::nullopt;
    vekFileIO_SetFolder(nullptr);
    return std::string();
}

// A library path: the prefix, then the root-relative path.
std::string LibraryPath(const std::string& prefix, const fs::path& relative) {
    return prefix + relative.generic_string();
}

// The file to load for a name given on the command line: as given, or with
// ".md3" when only that exists.
std::optional<fs::path> ModelFile(const std::string& given) {
    const fs::path path(given);
    if (fs::is_regular_file(path)) return fs::absolute(path);
    fs::path withExtension = path;
    withExtension += ".md3";
    if (fs::is_regular_file(withExtension)) return fs::absolute(withExtension);
    return std::nullopt;
}

std::string NameOf(const char* buffer) {
    return std::string(buffer, strnlen(buffer, kNameChars));
}

void ChooseSkinSet(void* handle, const fs::path& skinFile) {
    zyplayer::ChooseSkinSet(handle, skinFile.string());
}

// The skin-set file of a model file: "NAME_SET.skin" beside it, NAME the
// file's name without extension and without a level suffix ("_1" ... "_4",
// "_fp"), since the levels of a model share its skin files.
fs::path SkinSetFile(const fs::path& model, const std::string& set) {
    std::string stem = model.stem().string();
    const std::size_t cut = stem.rfind('_');
    if (cut != std::string::npos) {
        const std::string suffix = Lower(stem.substr(cut + 1));
        if (suffix == "fp" || (suffix.size() == 1 && suffix[0] >= '1' && suffix[0] <= '4')) stem.erase(cut);
    }
    return model.parent_path() / (stem + "_" + set + ".skin");
}

// One drawing: the root instance (or the level-of-detail object) with
// everything that hangs on it, frozen at a frame.
class Scene {
public:
    ~Scene() {
        // Attachments are not owned by their parents: unhang them before the
        // handles go, children before parents.
        for (auto it = hung_.rbegin(); it != hung_.rend(); ++it)
            vekQModel_AttachModel(it->parent, it->tag, static_cast<void*>(nullptr));
        models_.clear();
        player_.reset();
        lod_.reset();
    }

    // The player's parts join the scene, hung as the player module hung them.
    void SetPlayer(std::unique_ptr<zyplayer::Player> player, int legs, int torso) {
        player_ = std::move(player);
        legs_ = legs;
        torso_ = torso;
        playerParts_ = {player_->Upper(), player_->Head()};
        const std::pair<void*, const char*> parents[] = {{player_->Lower(), kTorsoTag}, {player_->Upper(), kHeadTag}};
        for (int i = 0; i < 2; ++i) {
            std::string name = parents[i].second;
            int index = -1;
            if (vekQModel_FindTag(parents[i].first, name.data(), &index) >= 0)
                hung_.push_back(Hung{parents[i].first, index, playerParts_[static_cast<std::size_t>(i)]});
        }
    }
    const zyplayer::Player* Player() const { return player_.get(); }
    // Seconds of one play of the longer of the player's two animations.
    float PlayerSpan() const {
        const zyplayer::Animation& a = player_->Config().animations[legs_];
        const zyplayer::Animation& b = player_->Config().animations[torso_];
        return std::max(a.frames / a.fps, b.frames / b.fps);
    }

    void* Add(const std::string& path, bool skins) {
        models_.push_back(std::make_unique<Model>(path, skins));
        if (!models_.back()->Loaded()) {
            models_.pop_back();
            return nullptr;
        }
        void* handle = models_.back()->Handle();
        vekQModel_EnableAnimation(handle, 0);
        return handle;
    }
    // Hangs `child` on the first of the scene's models that has the tag: the
    // drawn level, then the models in load order.
    bool Hang(const std::string& tag, void* child) {
        std::vector<char> name(tag.begin(), tag.end());
        name.push_back('\0');
        std::vector<void*> parents;
        if (lod_) parents.push_back(lod_->GetLOD(level_));
        if (player_) parents.insert(parents.end(), {player_->Lower(), player_->Upper(), player_->Head()});
        for (const auto& model : models_) parents.push_back(model->Handle());
        for (void* parent : parents) {
            if (!parent || parent == child) continue;
            int index = -1;
            if (vekQModel_FindTag(parent, name.data(), &index) < 0) continue;
            if (vekQModel_AttachModel(parent, index, child) < 0) return false;
            hung_.push_back(Hung{parent, index, child});
            return true;
        }
        return false;
    }
    // Turns the mesh `name` off in every part that has it; false when none
    // has it.
    bool DisableMesh(const std::string& name) {
        std::vector<char> text(name.begin(), name.end());
        text.push_back('\0');
        bool found = false;
        std::vector<void*> parts;
        if (lod_) parts.push_back(lod_->GetLOD(level_));
        for (const auto& model : models_) parts.push_back(model->Handle());
        for (void* part : parts)
            if (part && vekQModel_EnableMesh(part, text.data(), 0) >= 0) found = true;
        return found;
    }
    bool SetLOD(std::unique_ptr<vekQLODModel> lod, int level) {
        lod_ = std::move(lod);
        level_ = level;
        return lod_->GetLOD(level) != nullptr;
    }

    // Every part at frame `frame`; a part with fewer frames shows its last.
    // With a player, `frame` is the time into its animations, in seconds.
    void Pose(float frame) {
        if (player_) {
            player_->Pose(legs_, torso_, frame);
            return;
        }
        if (lod_) lod_->Rewind(frame);
        for (const auto& model : models_) vekQModel_RewindAnimation(model->Handle(), frame);
    }
    int Frames() {
        void* root = Root();
        return root ? vekQModel_GetNumFrames(root) : 0;
    }
    // The box of everything drawn, in the drawing axes: each part measured
    // alone in its pose and placed by the chain of animated tag matrices
    // above it. (The library's instance box would take the attachments'
    // stored boxes, of their first frame, instead of their poses.)
    bool Box(D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
        void* root = Root();
        if (!root) return false;
        for (auto it = hung_.rbegin(); it != hung_.rend(); ++it)
            vekQModel_AttachModel(it->parent, it->tag, static_cast<void*>(nullptr));
        std::map<void*, std::pair<D3DXVECTOR3, D3DXVECTOR3>> boxes;
        std::vector<void*> parts = {root};
        parts.insert(parts.end(), playerParts_.begin(), playerParts_.end());
        for (const auto& model : models_)
            if (model->Handle() != root) parts.push_back(model->Handle());
        for (void* part : parts) {
            // Posed boxes are in the drawing axes (y up), as the camera; a
            // part without surfaces reports none and keeps the empty extents.
            D3DXVECTOR3 a = {1e38f, 1e38f, 1e38f}, b = {-1e38f, -1e38f, -1e38f};
            vekQModel_GetInstBoxI(part, &a, &b);
            if (a.x <= b.x) boxes[part] = {a, b};
        }
        for (const Hung& h : hung_) vekQModel_AttachModel(h.parent, h.tag, h.child);

        std::map<void*, D3DXMATRIX> world;
        D3DXMatrixIdentity(&world[root]);
        for (const Hung& h : hung_) {
            char name[kNameBuffer] = {};
            D3DXMATRIX tag;
            if (!world.count(h.parent) || vekQModel_GetTagName(h.parent, h.tag, name) < 0 ||
                vekQModel_GetTagAnimated(h.parent, name, &tag) < 0)
                continue;
            D3DXMatrixMultiply(&world[h.child], &tag, &world[h.parent]);
        }
        *lo = {1e38f, 1e38f, 1e38f};
        *hi = {-1e38f, -1e38f, -1e38f};
        for (const auto& [part, box] : boxes) {
            if (!world.count(part)) continue;
            for (int i = 0; i < 8; ++i) {
                const D3DXVECTOR3 corner = {i & 1 ? box.second.x : box.first.x, i & 2 ? box.second.y : box.first.y,
                                            i & 4 ? box.second.z : box.first.z};
                D3DXVECTOR3 p;
                D3DXVec3TransformCoord(&p, &corner, &world[part]);
                *lo = {std::min(lo->x, p.x), std::min(lo->y, p.y), std::min(lo->z, p.z)};
                *hi = {std::max(hi->x, p.x), std::max(hi->y, p.y), std::max(hi->z, p.z)};
            }
        }
        return lo->x <= hi->x;
    }
    // Every model handle the scene holds (each level of a level-of-detail set).
    std::vector<void*> Handles() const {
        std::vector<void*> out;
        for (int slot = 0; lod_ && slot < 6; ++slot)
            if (void* level = lod_->GetModel(slot)) out.push_back(level);
        if (player_) out.insert(out.end(), {player_->Lower(), player_->Upper(), player_->Head()});
        for (const auto& model : models_) out.push_back(model->Handle());
        return out;
    }
    void Draw(int skin) {
        if (lod_) {
            lod_->Render(level_, 0, nullptr, 1.0f);
            return;
        }
        vekQModel_Render(Root(), nullptr, -100.0f, 0, skin);
    }

private:
    void* Root() {
        if (lod_) return lod_->GetLOD(level_);
        if (player_) return player_->Lower();
        return models_.empty() ? nullptr : models_.front()->Handle();
    }

    std::vector<std::unique_ptr<Model>> models_;
    struct Hung {
        void* parent;
        int tag;
        void* child;
    };
    std::vector<Hung> hung_;
    std::unique_ptr<vekQLODModel> lod_;
    int level_ = 0;
    std::unique_ptr<zyplayer::Player> player_;
    std::vector<void*> playerParts_;  // upper and head: the player owns them
    int legs_ = 0, torso_ = 0;
};

// The search-path name of a model for the library: ".md3" completed as the
// library would, backslashes so that the skin files beside it are found; or
// nothing when the search path does not hold it.
std::optional<std::string> GameModel(const std::string& given) {
    if (!GameSet()) return std::nullopt;
    std::string name = given;
    if (!vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr)) {
        name += ".md3";
        if (given.find('.') != std::string::npos || !vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr))
            return std::nullopt;
    }
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

struct Camera {
    D3DXMATRIX view, projection;
};

// Looks at the box's centre from yaw and pitch, just far enough back for all
// eight corners to fit the picture with a small margin.
Camera Frame(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, float yaw, float pitch, float aspect) {
    const D3DXVECTOR3 centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const float y = yaw * kDegrees, p = pitch * kDegrees;
    // From the camera towards the centre, and the picture's right and up.
    const D3DXVECTOR3 toward = {-std::cos(p) * std::cos(y), -std::sin(p), -std::cos(p) * std::sin(y)};
    const D3DXVECTOR3 worldUp = {0, 1, 0};
    auto cross = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        return D3DXVECTOR3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto dot = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    D3DXVECTOR3 right = cross(worldUp, toward);
    const float rightLength = std::sqrt(dot(right, right));
    right = {right.x / rightLength, right.y / rightLength, right.z / rightLength};
    const D3DXVECTOR3 up = cross(toward, right);
    const float tanY = std::tan(kFieldOfView / 2) / kFrameMargin;
    const float tanX = tanY * aspect;
    float distance = 1e-3f, nearest = 1e30f, farthest = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 c = {(i & 1 ? hi.x : lo.x) - centre.x, (i & 2 ? hi.y : lo.y) - centre.y,
                               (i & 4 ? hi.z : lo.z) - centre.z};
        const float depth = dot(c, toward);
        distance = std::max({distance, std::fabs(dot(c, right)) / tanX - depth, std::fabs(dot(c, up)) / tanY - depth});
    }
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 c = {(i & 1 ? hi.x : lo.x) - centre.x, (i & 2 ? hi.y : lo.y) - centre.y,
                               (i & 4 ? hi.z : lo.z) - centre.z};
        nearest = std::min(nearest, distance + dot(c, toward));
        farthest = std::max(farthest, distance + dot(c, toward));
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

// Looks at the model's origin from yaw and pitch at `distance`: the same for
// every model, so that pictures before and after an edit compare.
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

// "RRGGBB" as an opaque 0xAARRGGBB colour.
bool ParseColour(const std::string& text, uint32_t* argb) {
    if (text.size() != 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    *argb = 0xFF000000u | static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// Writes `text` into the picture with its top left at (x, y): white letters
// of the small bitmap font, `scale` pixels a dot, on a dark box.
void DrawLabel(std::vector<uint8_t>* rgba, int width, int height, int x, int y, const std::string& text, int scale) {
    constexpr int kVertexBytes = 16;  // x, y, z floats and a colour
    std::vector<char> chars(text.begin(), text.end());
    chars.push_back('\0');
    std::vector<unsigned char> vertices(static_cast<std::size_t>(chars.size()) * 4 * 64 * kVertexBytes);
    const int quads =
        stb_easy_font_print(0, 0, chars.data(), nullptr, vertices.data(), static_cast<int>(vertices.size()));
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t value) {
        for (int py = std::max(0, y0); py < std::min(height, y1); ++py)
            for (int px = std::max(0, x0); px < std::min(width, x1); ++px) {
                uint8_t* p = &(*rgba)[(static_cast<std::size_t>(py) * width + px) * 4];
                p[0] = p[1] = p[2] = value;
                p[3] = 255;
            }
    };
    const int textWidth = stb_easy_font_width(chars.data()) * scale,
              textHeight = stb_easy_font_height(chars.data()) * scale;
    fill(x, y, x + textWidth + 2 * scale, y + textHeight + scale, 0x10);
    for (int q = 0; q < quads; ++q) {
        float corners[4][2];
        for (int v = 0; v < 4; ++v)
            std::memcpy(corners[v], &vertices[(static_cast<std::size_t>(q) * 4 + v) * kVertexBytes], sizeof corners[v]);
        const float qx0 = std::min({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
        const float qx1 = std::max({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
        const float qy0 = std::min({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
        const float qy1 = std::max({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
        fill(x + scale + static_cast<int>(qx0 * scale), y + scale + static_cast<int>(qy0 * scale),
             x + scale + static_cast<int>(qx1 * scale), y + scale + static_cast<int>(qy1 * scale), 0xFF);
    }
}

void PrintWarning(const std::string& message) {
    std::fprintf(stderr, "zymodel: warning: %s\n", message.c_str());
}

// One warning for each image that a drawn shader of the scene's models lacks,
// once per image however many meshes use it. Returns the count printed.
int WarnMissingImages(const std::vector<void*>& handles, std::set<std::string>* warned) {
    int count = 0;
    for (void* handle : handles) {
        std::vector<void*> shaders;
        vekQModel_EnumShaders(
            handle,
            [](void* shader, void* context) {
                static_cast<std::vector<void*>*>(context)->push_back(shader);
                return 1;
            },
            &shaders);
        // The shaders come mesh by mesh, each mesh's skins in order.
        int meshes = 0;
        vekQModel_GetNumMeshes(handle, &meshes);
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
                    if (!warned->insert(Lower(image)).second) continue;
                    PrintWarning("image " + image + " not found for mesh " + NameOf(mesh) + " (shader " + info.name +
                                 ")");
                    ++count;
                }
            }
        }
    }
    return count;
}

// The projection of cell (col, row) of a cols x rows sheet: clip space is
// scaled into the cell's part of the picture.
D3DXMATRIX CellProjection(const D3DXMATRIX& projection, int col, int row, int cols, int rows) {
    D3DXMATRIX cell;
    D3DXMatrixIdentity(&cell);
    cell._11 = 1.0f / cols;
    cell._22 = 1.0f / rows;
    cell._41 = -1.0f + (2.0f * col + 1.0f) / cols;
    cell._42 = 1.0f - (2.0f * row + 1.0f) / rows;
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &projection, &cell);
    return out;
}

// Each cell of a sheet says which frame it shows, in its top left corner.
void LabelCells(std::vector<uint8_t>* rgba, int width, int height, int cols, const std::vector<float>& frames,
                const char* label = "frame ", const char* unit = "") {
    const int rows = static_cast<int>((frames.size() + cols - 1) / cols);
    const int cellWidth = width / cols, cellHeight = height / std::max(rows, 1);
    const int scale = std::max(1, cellHeight / 256);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int col = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
        DrawLabel(rgba, width, height, col * cellWidth + 2, row * cellHeight + 2, label + FormatFloat(frames[i]) + unit,
                  scale);
    }
}

int Fail(const std::string& message) {
    PrintError(message);
    return kExitFailure;
}

// What is drawn: one cell's size, the grid of a sheet, the background.
struct Picture {
    int width, height, cols, rows;
    uint32_t background;
};

enum class PictureFormat { Png, Jpeg, Apng };
constexpr const char kPictureExtensions[] = ".png, .jpg, .jpeg or .apng";
constexpr int kJpegQuality = 92;

std::optional<PictureFormat> FormatOf(const std::string& name) {
    const std::string extension = Lower(fs::path(name).extension().string());
    if (extension == ".png") return PictureFormat::Png;
    if (extension == ".jpg" || extension == ".jpeg") return PictureFormat::Jpeg;
    if (extension == ".apng") return PictureFormat::Apng;
    return std::nullopt;
}

bool IsAnimation(const fs::path& output) {
    return FormatOf(output.string()) == PictureFormat::Apng;
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Writes one picture to `output` (standard output when empty) in the format
// its name asks for. Files go through a temporary beside them, so a failed
// write leaves an earlier picture whole.
bool WritePicture(const fs::path& output, const uint8_t* rgba, int width, int height) {
    const std::optional<PictureFormat> format = output.empty() ? PictureFormat::Png : FormatOf(output.string());
    if (!output.empty() && format == PictureFormat::Png)
        return zysh_WritePNG(output.string().c_str(), rgba, width, height);
    std::vector<uint8_t> encoded;
    const int ok = format == PictureFormat::Jpeg
                       ? stbi_write_jpg_to_func(AppendBytes, &encoded, width, height, 4, rgba, kJpegQuality)
                       : stbi_write_png_to_func(AppendBytes, &encoded, width, height, 4, rgba, width * 4);
    if (!ok) return false;
    if (output.empty()) {
        const bool written = std::fwrite(encoded.data(), 1, encoded.size(), stdout) == encoded.size();
        return std::fflush(stdout) == 0 && written;
    }
    HANDLE file = vekFileIO_CreateTemporary(output.string().c_str());
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    if (!vekWriteFile(file, encoded.data(), static_cast<DWORD>(encoded.size()), &written, nullptr) ||
        written != encoded.size()) {
        vekCloseHandle(file);  // deletes the temporary
        return false;
    }
    return vekFileIO_CommitTemporary(file) != FALSE;
}

// The frames drawn: one; spread over the animation for a sheet; for an
// animation, those of the sheet or else every frame (spread over
// kMaxAnimationFrames when there are more).
std::vector<float> FramesDrawn(Scene& scene, const Options& o, const Picture& p, bool animation) {
    if (scene.Player()) {
        // A player's are times: spread over one play of the longer of its
        // two animations.
        const float span = scene.PlayerSpan();
        if (o.sheet.empty() && !animation) return {o.time};
        const int cells = !o.sheet.empty()
                              ? p.cols * p.rows
                              : std::clamp(static_cast<int>(span * kFramesPerSecond) + 1, 2, kMaxAnimationFrames);
        std::vector<float> times;
        for (int i = 0; i < cells; ++i) times.push_back(cells == 1 ? o.time : o.time + span * i / (cells - 1));
        return times;
    }
    const int count = std::max(scene.Frames(), 1);
    int cells = p.cols * p.rows;
    if (o.sheet.empty() && !animation) return {o.frame};
    if (o.sheet.empty()) cells = std::min(count, kMaxAnimationFrames);
    std::vector<float> frames;
    for (int i = 0; i < cells; ++i)
        frames.push_back(cells == 1 ? 0.0f : std::floor(static_cast<float>(i) * (count - 1) / (cells - 1)));
    return frames;
}

// The camera of each frame: framed on what that frame draws, or one for
// every frame (the union of the posed boxes) with --fixed-camera or in an
// animation, or at a set distance from the origin.
std::vector<Camera> FrameCameras(Scene& scene, const Options& o, const std::vector<float>& frames, float aspect,
                                 bool shared) {
    std::vector<Camera> cameras;
    D3DXVECTOR3 all[2] = {{1e38f, 1e38f, 1e38f}, {-1e38f, -1e38f, -1e38f}};
    for (float f : frames) {
        scene.Pose(f);
        D3DXVECTOR3 a, b;
        if (!scene.Box(&a, &b)) a = b = {0, 0, 0};
        all[0] = {std::min(all[0].x, a.x), std::min(all[0].y, a.y), std::min(all[0].z, a.z)};
        all[1] = {std::max(all[1].x, b.x), std::max(all[1].y, b.y), std::max(all[1].z, b.z)};
        cameras.push_back(Frame(a, b, o.yaw, o.pitch, aspect));
    }
    if (o.distance) {
        for (Camera& c : cameras) c = FrameAtDistance(*o.distance, o.yaw, o.pitch, aspect);
    } else if (shared) {
        for (Camera& c : cameras) c = Frame(all[0], all[1], o.yaw, o.pitch, aspect);
    }
    return cameras;
}

// Prints the shader library's warnings and one per missing image; returns
// how many.
int Warn(Scene& scene) {
    int warnings = 0;
    for (const std::string& text : zysh_TakeWarnings()) {
        PrintWarning(text);
        ++warnings;
    }
    std::set<std::string> warned;
    return warnings + WarnMissingImages(scene.Handles(), &warned);
}

// Draws the frames into the target, as the cells of one picture or as the
// frames of an animation, and writes the file.
int DrawAndWrite(Scene& scene, const Options& o, const Picture& p, const fs::path& output) {
    const bool animation = IsAnimation(output);
    const std::vector<float> frames = FramesDrawn(scene, o, p, animation);
    const std::vector<Camera> cameras =
        FrameCameras(scene, o, frames, static_cast<float>(p.width) / p.height, o.fixedCamera || animation);
    std::vector<std::vector<uint8_t>> pictures;
    unsigned long triangles = 0;
    int w = 0, h = 0;
    zysh_Clear(p.background);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int col = animation ? 0 : static_cast<int>(i) % p.cols,
                  row = animation ? 0 : static_cast<int>(i) / p.cols;
        const D3DXMATRIX projection =
            animation ? cameras[i].projection : CellProjection(cameras[i].projection, col, row, p.cols, p.rows);
        zysh_SetCamera(&cameras[i].view, &projection);
        scene.Pose(frames[i]);
        scene.Draw(o.skin ? *o.skin : -1);
        if (animation || i + 1 == frames.size()) {
            pictures.emplace_back();
            zysh_ReadPixels(&pictures.back(), &w, &h);
            triangles += zysh_DrawnTriangles();
            zysh_Clear(p.background);
        }
    }
    const int warnings = Warn(scene);
    if (triangles == 0 && !o.allowEmpty)
        return Fail("nothing was drawn (no mesh with triangles is shown); --allow-empty writes the empty picture");
    bool written = false;
    if (animation) {
        std::vector<float> seconds;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const float step =
                i + 1 < frames.size() ? frames[i + 1] - frames[i] : (i > 0 ? frames[i] - frames[i - 1] : 1.0f);
            // A player's steps are seconds already.
            seconds.push_back(scene.Player() ? std::max(step, 1.0f / kFramesPerSecond)
                                             : std::max(step, 1.0f) / kFramesPerSecond);
        }
        written = zysh_WriteAPNG(output.string().c_str(), pictures, w, h, seconds);
    } else {
        // A player's cells say what the legs and the torso play, and when.
        const std::string label = scene.Player() ? o.legs + " " + o.torso + " " : "frame ";
        if (!o.sheet.empty())
            LabelCells(&pictures.back(), w, h, p.cols, frames, label.c_str(), scene.Player() ? " s" : "");
        written = WritePicture(output, pictures.back().data(), w, h);
    }
    if (!written)
        return Fail(output.empty() ? std::string("cannot write the picture to standard output")
                                   : CannotWrite(output.string()));
    if (o.strict && warnings > 0)
        return Fail("--strict: " + std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s"));
    return kExitOk;
}

int RunRender(const Options& o) {
    int width = kDefaultSide, height = kDefaultSide, cols = 1, rows = 1;
    if (!o.size.empty() && !ParsePair(o.size, kZyshMaxTargetSide, &width, &height))
        return Fail("--size wants WIDTHxHEIGHT, each 1 to " + std::to_string(kZyshMaxTargetSide) + ": " + o.size);
    if (!o.sheet.empty() && !ParsePair(o.sheet, 64, &cols, &rows)) return Fail("--sheet wants COLSxROWS: " + o.sheet);
    if (static_cast<long>(width) * cols > kZyshMaxTargetSide || static_cast<long>(height) * rows > kZyshMaxTargetSide)
        return Fail("the sheet is larger than " + std::to_string(kZyshMaxTargetSide) + " pixels on a side");
    const int modes = (!o.player.empty()) + (!o.lod.empty());
    if (modes > 1) return Fail("--player and --lod exclude each other");
    if (o.lod.empty() && o.player.empty() && o.file.empty())
        return Fail("a FILE, --player DIR or --lod NAME is needed");
    const std::string set = Lower(o.skinSet);
    // A player may have any set; the player module lists those it has.
    if (o.player.empty() && set != "default" && set != "red" && set != "blue")
        return Fail("--skin-set is default, red or blue: " + o.skinSet);
    const int legs = zyplayer::FindAnimation(o.legs), torso = zyplayer::FindAnimation(o.torso);
    if (legs < 0) return Fail("--legs names no animation: " + o.legs);
    if (torso < 0) return Fail("--torso names no animation: " + o.torso);
    if (!std::isfinite(o.time) || o.time < 0) return Fail("--time needs a number of seconds, 0 or more");

    // Inside the search path nothing moves: names are looked up as given.
    const bool playerInGame =
        !o.player.empty() && GameSet() &&
        vekFileIO_FindFile((o.player + "/lower.md3").c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND;
    const std::optional<std::string> gameFile = o.player.empty() && o.lod.empty() ? GameModel(o.file) : std::nullopt;
    const bool lodInGame = !o.lod.empty() && GameSet() && o.file.empty();

    // The library takes any float, but NaN or an infinity gives a blank or
    // meaningless picture, and a frame before the first is no pose.
    if (!std::isfinite(o.frame) || o.frame < 0.0f) return Fail("--frame needs a number of 0 or more");
    if (!std::isfinite(o.yaw)) return Fail("--yaw needs a finite number of degrees");
    if (!std::isfinite(o.pitch)) return Fail("--pitch needs a finite number of degrees");
    if (o.level < 0 || o.level > kMaxLevel)
        return Fail("--level is 0 to " + std::to_string(kMaxLevel - 1) + ", or " + std::to_string(kMaxLevel) +
                    " for the _fp variant: " + std::to_string(o.level));
    // The picture's format comes from the name; '-' is PNG on standard output.
    if (o.output != "-" && !FormatOf(o.output))
        return Fail("-o wants a picture name ending in " + std::string(kPictureExtensions) + ", or '-': " + o.output);

    // Everything the command line names, made absolute before the tool moves
    // (empty: standard output).
    const fs::path output = o.output == "-" ? fs::path() : fs::absolute(o.output);
    std::optional<fs::path> file;
    fs::path root;
    fs::path playerDir;
    if (playerInGame || gameFile || lodInGame) {
        root = fs::current_path();
    } else if (!o.lod.empty()) {
        root = fs::absolute(o.file.empty() ? fs::current_path() : fs::path(o.file));
        if (!fs::is_directory(root)) return Fail("the content root is no folder: " + root.string());
    } else if (!o.player.empty()) {
        playerDir = fs::absolute(o.player).lexically_normal();
        if (!fs::is_directory(playerDir)) return Fail("no such player folder: " + o.player);
        root = ContentRoot(playerDir, true);
    } else {
        file = ModelFile(o.file);
        if (!file) return Fail(CannotLoad(o.file));
        root = ContentRoot(*file, false);
    }
    std::vector<std::pair<std::string, fs::path>> attachments;
    for (const std::string& a : o.attach) {
        const std::size_t eq = a.find('=');
        if (eq == std::string::npos || eq == 0) return Fail("--attach wants TAG=FILE: " + a);
        if (std::optional<std::string> inGame = GameModel(a.substr(eq + 1))) {
            attachments.emplace_back(a.substr(0, eq), fs::path(*inGame));
            continue;
        }
        std::optional<fs::path> part = ModelFile(a.substr(eq + 1));
        if (!part) return Fail(CannotLoad(a.substr(eq + 1)));
        attachments.emplace_back(a.substr(0, eq), *part);
    }

    const bool inGame = playerInGame || gameFile || lodInGame;
    std::optional<std::string> prefix = inGame ? std::optional<std::string>("") : EnterRoot(root);
    if (!prefix) return Fail("cannot work in " + root.string());
    // Names of the search path are library paths already.
    auto relative = [&](const fs::path& p) { return p.is_absolute() ? fs::relative(p, root) : p; };

    uint32_t background = kBackground;
    if (!o.background.empty() && !ParseColour(o.background, &background))
        return Fail("--background wants RRGGBB in hexadecimal: " + o.background);
    if (o.transparent) background = 0x00000000u;
    if (o.samples < 1 || o.samples > kZyshMaxSamples)
        return Fail("--samples wants 1 to " + std::to_string(kZyshMaxSamples) + ": " + std::to_string(o.samples));
    if (o.distance && !(std::isfinite(*o.distance) && *o.distance > 0.0f))
        return Fail("--distance wants a positive number");

    // An animation draws its frames one at a time, each a whole picture.
    const bool animation = IsAnimation(output);
    if (animation && cols * rows > kMaxAnimationFrames)
        return Fail("an animation holds at most " + std::to_string(kMaxAnimationFrames) + " frames: --sheet " +
                    o.sheet);
    if (zysh_CreateTarget(animation ? width : width * cols, animation ? height : height * rows, o.samples) < 0)
        return Fail("no OpenGL render target can be made here (EGL with Mesa's llvmpipe is needed)");
    Library library;
    if (o.showTags) vekConsole_Execute("ShowDummies 1");
    if (o.showNormals) vekConsole_Execute("ShowNormals 1");

    int status = kExitOk;
    {
        Scene scene;
        if (!o.lod.empty()) {
            std::string name = o.lod, folder = o.folder;
            auto lod = std::make_unique<vekQLODModel>(name.data(), folder.data(), o.skins ? 1 : 0);
            if (lod->Create() < 0) {
                status = Fail("cannot load the level-of-detail model " + std::string(lod->GetModelName()) + " under " +
                              root.string());
            } else {
                if (o.skins) {
                    const fs::path skinFile = SkinSetFile(root / "models" / o.folder / (o.lod + ".md3"), set);
                    for (int slot = 0; slot < 6; ++slot)
                        if (lod->GetModel(slot)) ChooseSkinSet(lod->GetModel(slot), skinFile);
                }
                if (!scene.SetLOD(std::move(lod), o.level)) status = Fail("no level " + std::to_string(o.level));
            }
        } else if (!o.player.empty()) {
            auto player = std::make_unique<zyplayer::Player>();
            std::string error;
            const std::string folder = playerInGame ? o.player : LibraryPath(*prefix, relative(playerDir));
            if (!player->Load(folder, o.level, o.skinSet, &error)) {
                const std::string part = error.rfind("cannot load ", 0) == 0 ? error.substr(12) : std::string();
                status = Fail(part.empty() ? error : CannotLoad(part, part));
            } else {
                if (player->Level() != o.level)
                    std::fprintf(stderr, "zymodel: %s has no level %d for every part: drew level %d\n",
                                 o.player.c_str(), o.level, player->Level());
                scene.SetPlayer(std::move(player), legs, torso);
            }
        } else if (gameFile) {
            if (!scene.Add(*gameFile, o.skins)) status = Fail(CannotLoad(o.file, *gameFile));
            // Set files are read through the search path by the player module only.
        } else if (void* handle = scene.Add(LibraryPath(*prefix, relative(*file)), o.skins)) {
            if (o.skins) ChooseSkinSet(handle, SkinSetFile(*file, set));
        } else {
            status = Fail(CannotLoad(file->string(), LibraryPath(*prefix, relative(*file))));
        }
        for (const auto& [tag, part] : attachments) {
            if (status != kExitOk) break;
            void* child = scene.Add(part.is_absolute() ? LibraryPath(*prefix, relative(part)) : part.string(), o.skins);
            if (!child) {
                status = Fail(CannotLoad(part.string(), LibraryPath(*prefix, relative(part))));
            } else if (o.skins) {
                ChooseSkinSet(child, SkinSetFile(part, set));
            }
            if (child && !scene.Hang(tag, child)) {
                status = Fail("no model has the tag " + tag);
            }
        }

        for (const std::string& mesh : o.disableMeshes) {
            if (status == kExitOk && !scene.DisableMesh(mesh)) status = Fail("no model has the mesh " + mesh);
        }
        if (status == kExitOk) status = DrawAndWrite(scene, o, Picture{width, height, cols, rows, background}, output);
    }
    zysh_DestroyTarget();
    if (status == kExitOk && !output.empty()) std::printf("%s\n", output.string().c_str());
    return status;
}

}  // namespace

void RegisterRender(CLI::App& app, Action& run) {
    auto o = std::make_shared<Options>();
    CLI::App* render =
        app.add_subcommand("render", "Draw a model, a player or a level of detail to a picture (PNG, JPEG or APNG)");
    render->add_option("FILE", o->file,
                       "MD3 file (\".md3\" is added when only that exists); with --lod, the content root");
    render
        ->add_option("-o,--output", o->output,
                     "Picture to write, by its extension: OUT.png, OUT.jpg or OUT.jpeg, OUT.apng (animated); '-' "
                     "for PNG on standard output")
        ->required();
    render->add_option("--size", o->size, "Picture size WIDTHxHEIGHT (of one cell with --sheet), 512x512 if not given");
    render->add_option("--frame", o->frame, "Animation frame shown, frozen (fractions blend)");
    render->add_flag(
        "--skins", o->skins,
        "Apply the *.skin files beside the models; NAME_SET.skin (see --skin-set) chooses the skins drawn");
    render->add_option("--skin", o->skin, "Draw every mesh with this skin number");
    render->add_option("--attach", o->attach, "Hang FILE on the tag TAG (of the first model that has it): TAG=FILE");
    render->add_option("--disable-mesh", o->disableMeshes, "Leave the mesh NAME undrawn (repeatable)");
    render->add_flag("--show-tags", o->showTags, "Draw the tag markers");
    render->add_flag("--show-normals", o->showNormals, "Draw the vertex normals");
    render->add_option("--yaw", o->yaw, "Camera turn around the vertical, degrees (0: in front)");
    render->add_option("--pitch", o->pitch, "Camera height above the horizontal, degrees");
    render->add_option("--sheet", o->sheet, "A COLSxROWS grid of frames spread over the animation");
    render->add_option("--player", o->player,
                       "Player folder: lower.md3 with upper.md3 on tag_torso, head.md3 on tag_head");
    render->add_option("--skin-set", o->skinSet,
                       "Skin set of --player (any the folder has: lower_NAME.skin) and of --skins (default, red or "
                       "blue)");
    render->add_option("--legs", o->legs, "Animation of --player's legs (default LEGS_IDLE)");
    render->add_option("--torso", o->torso, "Animation of --player's torso (default TORSO_STAND)");
    render->add_option("--time", o->time, "Seconds into --player's animations (default 0)");
    render->add_option("--lod", o->lod, "Level-of-detail model name (draws through vekQLODModel)");
    render->add_option("--folder", o->folder, "Folder of the level-of-detail model under models/");
    render->add_option("--level", o->level,
                       "Level of detail drawn (0 to 4, 5 the _fp variant); with --player, of every part");
    render->add_option("--background", o->background, "Background colour RRGGBB (hexadecimal), 39414A if not given");
    render->add_flag("--transparent", o->transparent,
                     "Transparent background: alpha is the coverage of what was drawn");
    render->add_flag("--strict", o->strict, "Exit with status 1 when anything was warned about");
    render->add_flag("--allow-empty", o->allowEmpty, "Write the picture even when nothing was drawn");
    render->add_option("--samples", o->samples,
                       "Samples per pixel for smooth edges, 1 turns them off (4 if not given)");
    render->add_flag("--fixed-camera", o->fixedCamera,
                     "One camera for every cell of --sheet, fitting every frame (shows motion)");
    render->add_option("--distance", o->distance,
                       "Camera distance from the model's origin, the same for any model (pictures of edits compare)");
    render->callback([&run, o] { run = [o] { return RunRender(*o); }; });
}

}  // namespace zymodel
