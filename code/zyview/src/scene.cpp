// The scene: models, a player or a level-of-detail set, what hangs on what,
// and their pose.
#include "zyview/scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyPlayer.h"
#include "zymd3/content.h"
#include "zymd3/players.h"
#include "zymd3/text.h"

namespace zyview {

namespace fs = std::filesystem;
using zymd3::Findings;

namespace {

// Holds what is viewed: a root, which is a single model, a player of three parts or a
// level-of-detail set, and the models hung on its tags. The loading functions fill an empty scene,
// and Attach adds to it. hung_ records every hanging, parents before children, so that the scene
// can be taken apart, measured and put together again. Changes of level or player find tags again
// by name, and the frame and skin set are remembered for models loaded later. EnterContentRoot
// moves the process's working directory, so relative names depend on it having run.
constexpr int kLevelSlots = 6;  // levels 0 to 4 and the "_fp" variant
constexpr int kFirstPersonSlot = 5;
constexpr std::size_t kTagNameBuffer = 256;
constexpr const char* kTorsoTag = "tag_torso";
constexpr const char* kHeadTag = "tag_head";

// The exported interface takes mutable names; each call gets a copy.
std::vector<char> Mutable(const std::string& text) {
    std::vector<char> out(text.begin(), text.end());
    out.push_back('\0');
    return out;
}

// Gives -1 both when the tag is missing and when the call fails; callers test for 0 or more.
int FindTag(void* handle, const std::string& tag) {
    std::vector<char> name = Mutable(tag);
    int index = -1;
    return vekQModel_FindTag(handle, name.data(), &index) >= 0 ? index : -1;
}

std::string TagName(void* handle, int tag) {
    char name[kTagNameBuffer] = {};
    if (vekQModel_GetTagName(handle, tag, name) < 0) return {};
    return zymd3::FieldName(std::string_view(name, sizeof name));
}

}  // namespace

// ---- Where names on disk are resolved ----------------------------------------------

std::string ContentRootOf(const std::string& path, bool isFolder) {
    // Works on the text of the path alone, so links are not followed.
    const fs::path absolute = fs::absolute(path).lexically_normal();
    return zymd3::SplitAtContentRoot(absolute.string(), isFolder).root;
}

// Returns the prefix that LibraryName puts before names: for "/data/base" it works in "/data",
// sets the folder "base/" and returns "base/". An empty prefix is a success too; only no value
// means failure.
std::optional<std::string> EnterContentRoot(const std::string& root, Findings& findings) {
    fs::path normal = fs::path(root).lexically_normal();
    // With a slash at the end, as in "/data/base/", the last element is empty; its parent path is
    // the same folder without the slash.
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    const std::string name = normal.filename().string();
    std::error_code error;
    // A relative root of one element, such as "base", has no parent path and so takes the other
    // branch as well.
    if (!name.empty() && name.find('.') == std::string::npos && normal.has_parent_path()) {
        fs::current_path(normal.parent_path(), error);
        if (!error) {
            vekFileIO_SetFolder((name + "/").c_str());
            return name + "/";
        }
    } else {
        // A root whose own name holds a '.' (or the file system's root): work
        // in it with no base folder; level-of-detail names then do not load
        // if the path above holds a '.'.
        fs::current_path(normal, error);
        if (!error) {
            vekFileIO_SetFolder(nullptr);
            return std::string();
        }
    }
    zymd3::Fail(findings, "ROOT", "cannot work in " + root, {{"file", root}});
    return std::nullopt;
}

// An absolute file is first made relative to the root: "/data/base/models/a.md3" under
// "/data/base" with prefix "base/" becomes "base/models/a.md3". A relative one is taken as lying
// under the root already.
std::string LibraryName(const std::string& prefix, const std::string& root, const std::string& file) {
    const fs::path path(file);
    return prefix + (path.is_absolute() ? fs::relative(path, root) : path).generic_string();
}

// The name as given goes first; then ".md3" is added, not put in place of an extension, so "a.b"
// tries "a.b.md3". The result is absolute and so outlives a later change of the working directory.
std::optional<std::string> FindModelFile(const std::string& given) {
    const fs::path path(given);
    std::error_code error;
    if (fs::is_regular_file(path, error)) return fs::absolute(path).string();
    fs::path withExtension = path;
    withExtension += ".md3";
    if (fs::is_regular_file(withExtension, error)) return fs::absolute(withExtension).string();
    return std::nullopt;
}

std::optional<std::string> SearchPathModel(const std::string& given) {
    if (vekFileIO_GameFolderCount() <= 0) return std::nullopt;
    std::string name = given;
    if (!vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr)) {
        name += ".md3";
        // The extension is only tried for a name without a dot, so "gun" may become "gun.md3" but
        // "gun.x" is left as it is.
        if (given.find('.') != std::string::npos || !vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr))
            return std::nullopt;
    }
    // The lookup uses the name as given; only the result has its slashes turned: "models/gun.md3"
    // is returned as "models\gun.md3".
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The variants of a model share one skin file, so a level or "_fp" ending is cut before the set's
// name goes on: "gun_fp.md3" with "red" gives "gun_red.skin". Any other ending after an underscore
// is part of the name and stays.
std::string SkinSetFile(const std::string& modelFile, const std::string& set) {
    const fs::path model(modelFile);
    std::string stem = model.stem().string();
    const std::size_t cut = stem.rfind('_');
    if (cut != std::string::npos &&
        (zymd3::EqualsNoCase(stem.substr(cut + 1), "fp") || zymd3::SplitLevel(stem).level > 0))
        stem.erase(cut);
    return (model.parent_path() / (stem + "_" + set + ".skin")).string();
}

// ---- The scene's parts -------------------------------------------------------------

struct Scene::Loaded {
    // Owned by this struct and destroyed with it; null as long as nothing was loaded.
    void* handle = nullptr;
    std::string file;  // beside which its set files lie; empty for none
    bool skins = false;
    ~Loaded() {
        if (handle) vekQModel_DestroyModel(&handle);
    }
};

struct Scene::Levels {
    std::unique_ptr<vekQLODModel> set;
    // The level that is drawn and that attachments hang from. It must be one GetLOD has a model
    // for, as Root returns that model.
    int level = 0;
    std::string file;
    bool skins = false;
};

struct Scene::PlayerState {
    std::unique_ptr<zyplayer::Player> player;
    std::string folder, set;
    // The level asked for, kept so that a change of skin set reloads the same one; Scene::Level
    // reports the player's own answer instead.
    int askedLevel = 0;
    int legs = zyplayer::LEGS_IDLE, torso = zyplayer::TORSO_STAND;
    float seconds = 0.0f;
    // The hangings the player module made, as the scene records them.
    std::vector<Hanging> Chain() const {
        // A tag that is missing leaves its link out, so the chain has 0 to 2 entries. ReloadPlayer
        // counts on that number to tell the player's own links from attachments.
        std::vector<Hanging> out;
        const std::pair<void*, const char*> parents[] = {{player->Lower(), kTorsoTag}, {player->Upper(), kHeadTag}};
        void* children[] = {player->Upper(), player->Head()};
        for (int i = 0; i < 2; ++i) {
            const int tag = FindTag(parents[i].first, parents[i].second);
            if (tag >= 0) out.push_back(Hanging{parents[i].first, tag, children[i]});
        }
        return out;
    }
    std::vector<void*> Parts() const { return {player->Lower(), player->Upper(), player->Head()}; }
};

// Defined here because unique_ptr can only delete Loaded, Levels and PlayerState where they are
// complete types.
Scene::Scene() = default;

Scene::~Scene() {
    // Attachments are not owned by their parents: unhang them before the
    // handles go, children before parents.
    Unhang();
    models_.clear();
    player_.reset();
    lod_.reset();
}

// Goes from the last hanging to the first and leaves hung_ as it is, so that Rehang can restore
// the same state.
void Scene::Unhang() {
    for (auto it = hung_.rbegin(); it != hung_.rend(); ++it)
        vekQModel_AttachModel(it->parent, it->tag, static_cast<void*>(nullptr));
}

// Runs forwards, parents first. It undoes Unhang only if hung_ and its handles are unchanged in
// between.
void Scene::Rehang() {
    for (const Hanging& h : hung_) vekQModel_AttachModel(h.parent, h.tag, h.child);
}

// The new model goes to the end of models_, which owns it; the pointer returned is only borrowed.
// Attach relies on that place when it has to take the model out again.
void* Scene::Load(const ModelSource& source, bool skins, Findings& findings) {
    auto model = std::make_unique<Loaded>();
    std::vector<char> name = Mutable(source.name);
    if (vekQModel_LoadModel(name.data(), &model->handle, skins ? 1 : 0, 0) < 0 || !model->handle) {
        // Cleared so that the destructor of Loaded does not pass the handle of a failed load to
        // the library.
        model->handle = nullptr;
        zymd3::Fail(findings, "LOAD", "cannot load " + source.name, {{"file", source.name}});
        return nullptr;
    }
    vekQModel_EnableAnimation(model->handle, 0);
    // A newcomer takes the scene's present frame, so it matches what is already posed.
    vekQModel_RewindAnimation(model->handle, frame_);
    model->file = source.file;
    model->skins = skins;
    // A skin set chosen earlier applies to models loaded after it too, if they have skins and a
    // file beside which to look.
    if (skins && !set_.empty() && !model->file.empty())
        zyplayer::ChooseSkinSet(model->handle, SkinSetFile(model->file, set_));
    models_.push_back(std::move(model));
    return models_.back()->handle;
}

bool Scene::LoadModel(const ModelSource& source, bool skins, Findings& findings) {
    if (Root()) return zymd3::Fail(findings, "LOAD", "the scene holds a model already");
    return Load(source, skins, findings) != nullptr;
}

bool Scene::LoadPlayer(const std::string& folder, int level, const std::string& skinSet, Findings& findings) {
    if (Root()) return zymd3::Fail(findings, "PLAYER", "the scene holds a model already");
    // Built up aside and moved into player_ at the very end, so a failed load leaves the scene
    // empty.
    auto state = std::make_unique<PlayerState>();
    state->player = std::make_unique<zyplayer::Player>();
    std::string error;
    if (!state->player->Load(folder, level, skinSet, &error))
        return zymd3::Fail(findings, "PLAYER", error, {{"file", folder}});
    state->folder = folder;
    state->set = skinSet;
    state->askedLevel = level;
    state->player->Pose(state->legs, state->torso, state->seconds);
    // Only recorded, not attached, as the player module has hung its parts itself. These entries
    // have to stay at the front of hung_, where ReloadPlayer skips them.
    hung_ = state->Chain();
    player_ = std::move(state);
    return true;
}

bool Scene::LoadLevels(const std::string& name, const std::string& folder, int level, bool skins,
                       const std::string& file, Findings& findings) {
    if (Root()) return zymd3::Fail(findings, "LOD", "the scene holds a model already");
    std::vector<char> base = Mutable(name), under = Mutable(folder);
    auto levels = std::make_unique<Levels>();
    levels->set = std::make_unique<vekQLODModel>(base.data(), under.data(), skins ? 1 : 0);
    if (levels->set->Create() < 0)
        return zymd3::Fail(findings, "LOD",
                           "cannot load the level-of-detail model " + std::string(levels->set->GetModelName()),
                           {{"file", levels->set->GetModelName()}});
    // Tested before the set is taken over: with a level that has no model, Root would be null and
    // the scene would pass for empty.
    if (!levels->set->GetLOD(level))
        return zymd3::Fail(findings, "LEVEL", "no level " + std::to_string(level), {{"level", level}});
    levels->level = level;
    levels->file = file;
    levels->skins = skins;
    lod_ = std::move(levels);
    if (skins && !set_.empty() && !file.empty()) {
        // Every slot gets the skin set, not just the level shown, so SetLevel has no skins to
        // change. Slots without a model are null and passed over.
        for (int slot = 0; slot < kLevelSlots; ++slot)
            if (void* model = lod_->set->GetModel(slot)) zyplayer::ChooseSkinSet(model, SkinSetFile(file, set_));
    }
    lod_->set->Rewind(frame_);
    return true;
}

// The first model with the tag becomes the parent, in this order: the level shown, the player's
// lower, upper and head, then single models as they were loaded. In an empty scene the child finds
// no parent and the call fails.
bool Scene::Attach(const std::string& tag, const ModelSource& source, bool skins, Findings& findings) {
    void* child = Load(source, skins, findings);
    if (!child) return false;
    std::vector<void*> parents;
    if (lod_) parents.push_back(lod_->set->GetLOD(lod_->level));
    if (player_) {
        const std::vector<void*> parts = player_->Parts();
        parents.insert(parents.end(), parts.begin(), parts.end());
    }
    for (const auto& model : models_) parents.push_back(model->handle);
    for (void* parent : parents) {
        // The child is in models_ by now, so it would otherwise be offered itself as a parent.
        if (!parent || parent == child) continue;
        const int index = FindTag(parent, tag);
        if (index < 0) continue;
        // A parent that refuses ends the search, and the failure is reported like a missing tag.
        if (vekQModel_AttachModel(parent, index, child) < 0) break;
        hung_.push_back(Hanging{parent, index, child});
        return true;
    }
    // Takes out and destroys the child, which is the last entry because Load has just put it
    // there.
    models_.pop_back();
    return zymd3::Fail(findings, "TAG", "no model has the tag " + tag, {{"tag", tag}});
}

// Switches the mesh off in every model that has it, and one is enough for success. Of a level set
// only the level now shown is touched, and a player's own parts are not searched.
bool Scene::DisableMesh(const std::string& name, Findings& findings) {
    std::vector<char> text = Mutable(name);
    bool found = false;
    std::vector<void*> parts;
    if (lod_) parts.push_back(lod_->set->GetLOD(lod_->level));
    for (const auto& model : models_) parts.push_back(model->handle);
    for (void* part : parts)
        if (part && vekQModel_EnableMesh(part, text.data(), 0) >= 0) found = true;
    if (!found) return zymd3::Fail(findings, "MESH", "no model has the mesh " + name, {{"part", name}});
    return true;
}

// ---- Changes -----------------------------------------------------------------------

bool Scene::SkinSet(const std::string& set, Findings& findings) {
    // The one step that can fail comes first, so a failure leaves set_ and all the skins as they
    // were. A player changes its set by being loaded again; the same name in other letter case
    // does not reload it.
    if (player_ && !zymd3::EqualsNoCase(set, player_->set)) {
        if (!ReloadPlayer(player_->askedLevel, set, findings)) return false;
    }
    set_ = set;
    for (const auto& model : models_)
        if (model->skins && !model->file.empty()) zyplayer::ChooseSkinSet(model->handle, SkinSetFile(model->file, set));
    if (lod_ && lod_->skins && !lod_->file.empty()) {
        for (int slot = 0; slot < kLevelSlots; ++slot)
            if (void* model = lod_->set->GetModel(slot)) zyplayer::ChooseSkinSet(model, SkinSetFile(lod_->file, set));
    }
    return true;
}

// Loads the player again and moves every hanging from its old parts to the
// new ones, by tag name: the levels of a part need not number tags alike.
bool Scene::ReloadPlayer(int level, const std::string& set, Findings& findings) {
    // Loaded beside the old player, which stays in use untouched if this fails.
    auto fresh = std::make_unique<zyplayer::Player>();
    std::string error;
    if (!fresh->Load(player_->folder, level, set, &error))
        return zymd3::Fail(findings, "PLAYER", error, {{"file", player_->folder}});
    const std::vector<void*> oldParts = player_->Parts();
    // The first entries of hung_ are the player's own links, and Chain makes those anew. With 2
    // links and 3 hangings, only the one at index 2 is moved.
    const std::size_t chain = player_->Chain().size();
    std::vector<std::pair<std::string, Hanging>> moved;
    for (std::size_t i = chain; i < hung_.size(); ++i)
        moved.emplace_back(TagName(hung_[i].parent, hung_[i].tag), hung_[i]);
    // Has to come before the old player is replaced, so that nothing hangs on its parts when they
    // go. The tag names were read above for the same reason: they come from the old parts.
    Unhang();
    player_->player = std::move(fresh);
    player_->set = set;
    player_->askedLevel = level;
    player_->player->Pose(player_->legs, player_->torso, player_->seconds);
    hung_ = player_->Chain();
    const std::vector<void*> newParts = player_->Parts();
    for (auto& [tag, h] : moved) {
        // Parts lists lower, upper and head in the same order for both players, so the index
        // carries over. A parent that is not found here is itself an attachment and keeps its
        // handle and tag.
        const auto at = std::find(oldParts.begin(), oldParts.end(), h.parent);
        if (at != oldParts.end()) {
            h.parent = newParts[static_cast<std::size_t>(at - oldParts.begin())];
            h.tag = FindTag(h.parent, tag);
        }
        // A hanging whose tag the new part lacks is dropped from hung_. Its model stays loaded but
        // is no longer drawn, and a later change of level does not bring it back.
        if (h.tag >= 0 && vekQModel_AttachModel(h.parent, h.tag, h.child) >= 0) hung_.push_back(h);
    }
    return true;
}

// A player is loaded again at the new level, while a level set holds its models already and only
// moves the hangings. A single model has no levels, so even 0 fails for it.
bool Scene::SetLevel(int level, Findings& findings) {
    if (player_) {
        if (level < 0 || level > zymd3::MaxPlayerLevel())
            return zymd3::Fail(findings, "LEVEL", "a player's level is 0 to " + std::to_string(zymd3::MaxPlayerLevel()),
                               {{"level", level}});
        return ReloadPlayer(level, player_->set, findings);
    }
    // The upper limit is included, so 5 chooses the "_fp" variant.
    if (!lod_ || level < 0 || level > kFirstPersonSlot || !lod_->set->GetLOD(level))
        return zymd3::Fail(findings, "LEVEL", "no level " + std::to_string(level), {{"level", level}});
    void* from = lod_->set->GetLOD(lod_->level);
    void* to = lod_->set->GetLOD(level);
    // Only hangings on the level shown move; those on other attachments stay and come along with
    // their parent. The child is taken off the old level before it is hung on the new one.
    for (Hanging& h : hung_) {
        if (h.parent != from) continue;
        const std::string tag = TagName(from, h.tag);
        vekQModel_AttachModel(from, h.tag, static_cast<void*>(nullptr));
        // Levels may number their tags differently, so the index is looked up by name. It is -1
        // where the new level lacks the tag, and such entries are removed after the loop.
        h.tag = FindTag(to, tag);
        h.parent = to;
        if (h.tag >= 0) vekQModel_AttachModel(to, h.tag, h.child);
    }
    hung_.erase(std::remove_if(hung_.begin(), hung_.end(), [](const Hanging& h) { return h.tag < 0; }), hung_.end());
    lod_->level = level;
    return true;
}

int Scene::Level() const {
    if (player_) return player_->player->Level();
    return lod_ ? lod_->level : 0;
}

// A player is driven by seconds, so a frame means nothing to it and the call does nothing.
// Otherwise attachments take the same frame as the root, and frame_ keeps it for models loaded
// later.
void Scene::SetFrame(float frame) {
    if (player_) return;
    frame_ = frame;
    if (lod_) lod_->set->Rewind(frame);
    for (const auto& model : models_) vekQModel_RewindAnimation(model->handle, frame);
}

// Everything is checked before anything is stored, so a refused call leaves the pose as it was.
bool Scene::PoseAt(const std::string& legs, const std::string& torso, float seconds, Findings& findings) {
    if (!player_) return zymd3::Fail(findings, "ANIMATION", "the scene holds no player");
    const int a = zyplayer::FindAnimation(legs), b = zyplayer::FindAnimation(torso);
    if (a < 0) return zymd3::Fail(findings, "ANIMATION", "no animation is named " + legs, {{"part", "legs"}});
    if (b < 0) return zymd3::Fail(findings, "ANIMATION", "no animation is named " + torso, {{"part", "torso"}});
    // The test for finite is needed beside the other, since a NaN is not below 0 and would pass
    // it.
    if (!std::isfinite(seconds) || seconds < 0.0f)
        return zymd3::Fail(findings, "ANIMATION", "a time of 0 seconds or more is needed");
    player_->legs = a;
    player_->torso = b;
    Pose(seconds);
    return true;
}

// `at` is a frame for models and level sets but seconds for a player, whose chosen animations stay
// as PoseAt or the load left them.
void Scene::Pose(float at) {
    if (!player_) {
        SetFrame(at);
        return;
    }
    player_->seconds = at;
    player_->player->Pose(player_->legs, player_->torso, at);
}

// ---- Queries -----------------------------------------------------------------------

bool Scene::IsPlayer() const {
    return player_ != nullptr;
}

// The longer of the two animations played once: 20 frames at 10 a second against 6 at 15 gives 2
// seconds, not 0.4.
float Scene::PlayerSpan() const {
    if (!player_) return 0.0f;
    const zyplayer::Animation& a = player_->player->Config().animations[player_->legs];
    const zyplayer::Animation& b = player_->player->Config().animations[player_->torso];
    return std::max(a.frames / a.fps, b.frames / b.fps);
}

const zyplayer::AnimationConfig* Scene::PlayerAnimations() const {
    return player_ ? &player_->player->Config() : nullptr;
}

int Scene::Frames() const {
    void* root = Root();
    return root ? vekQModel_GetNumFrames(root) : 0;
}

// Null stands for an empty scene, which is what the loading functions test. A single model is the
// first entry of models_ with its attachments behind it; beside a level set or a player, models_
// holds attachments only.
void* Scene::Root() const {
    if (lod_) return lod_->set->GetLOD(lod_->level);
    if (player_) return player_->player->Lower();
    return models_.empty() ? nullptr : models_.front()->handle;
}

// Lists all levels of a set, not just the one shown.
std::vector<void*> Scene::Handles() const {
    std::vector<void*> out;
    for (int slot = 0; lod_ && slot < kLevelSlots; ++slot)
        if (void* level = lod_->set->GetModel(slot)) out.push_back(level);
    if (player_) {
        const std::vector<void*> parts = player_->Parts();
        out.insert(out.end(), parts.begin(), parts.end());
    }
    for (const auto& model : models_) out.push_back(model->handle);
    return out;
}

// Gives each part's box in that part's own space; placing them is left to the caller. The scene is
// taken apart for the measuring and so cannot be const.
std::vector<PartBox> Scene::PartBoxes() {
    std::vector<PartBox> out;
    void* root = Root();
    if (!root) return out;
    // The library's instance box would take the attachments' stored boxes,
    // of their first frame, instead of their poses: each part alone.
    Unhang();
    std::vector<void*> parts = {root};
    if (player_) parts.insert(parts.end(), {player_->player->Upper(), player_->player->Head()});
    // A single model is both the root and the first entry of models_, so it is passed over here
    // and not measured twice.
    for (const auto& model : models_)
        if (model->handle != root) parts.push_back(model->handle);
    for (void* part : parts) {
        PartBox box{part, {1e38f, 1e38f, 1e38f}, {-1e38f, -1e38f, -1e38f}};
        vekQModel_GetInstBoxI(part, &box.lo, &box.hi);
        // The box starts inside out and is left out if the library did not fill it.
        if (box.lo.x <= box.hi.x) out.push_back(box);
    }
    // Every path after Unhang has to come through here, or the attachments would be gone from the
    // next drawing. The early return for an empty scene lies before it.
    Rehang();
    return out;
}

// Only the root is rendered, and what hangs on it is drawn along with it. `skin` applies to a
// single model or a player; a level set is rendered without it.
void Scene::Draw(int skin) {
    if (lod_) {
        lod_->set->Render(lod_->level, 0, nullptr, 1.0f);
        return;
    }
    if (void* root = Root()) vekQModel_Render(root, nullptr, -100.0f, 0, skin);
}

}  // namespace zyview
