// zyview/scene.h: one drawing - a model with others hung on its tags, a
// player assembled from its three parts by the player module, or one level
// of a level-of-detail set - posed at a frame or, for a player, by animation
// names and a time. The tool's pictures, a viewer's window and a thumbnailer
// all draw a Scene.
//
// The model library must be initialised (vekQModel_Initialize) while a Scene
// lives. Names given to Load and Attach are as the model library takes them:
// a search-path name, or a path below the folder EnterContentRoot entered
// (with the prefix it returned). Every failure is an error finding
// (zymd3/findings.h); nothing throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vekD3DX.h"
#include "zymd3/findings.h"

namespace zyplayer {
struct AnimationConfig;
}

namespace zyview {

// ---- Where names on disk are resolved ----------------------------------------------

// The content root of a file or folder on disk, absolute: the folder above its
// last whole "models" component (zymd3::SplitAtContentRoot), else the file's
// own folder or the folder itself.
std::string ContentRootOf(const std::string& path, bool isFolder);

// Makes `root` the folder the model library's names start from, for the rest
// of the process: the library adds ".md3" only to names holding no '.' and
// the level-of-detail class puts a base folder in front of every level's
// name, so the current folder becomes the root's parent and the base folder
// the root's own name (when that holds no '.'; else the root itself is
// entered and the base folder cleared). Returns the prefix that leads from
// the new current folder to the root ("content/" or ""). No value, with an
// error finding ("ROOT", "cannot work in ROOT"), when the folder cannot be
// entered; the current folder is then unchanged.
std::optional<std::string> EnterContentRoot(const std::string& root, zymd3::Findings& findings);

// The library name of `file` (absolute, below `root`): the prefix, then the
// root-relative path with '/' separators.
std::string LibraryName(const std::string& prefix, const std::string& root, const std::string& file);

// The model file for a name a person gave: as given, or with ".md3" when only
// that exists, made absolute. No value when neither is a regular file.
std::optional<std::string> FindModelFile(const std::string& given);

// The search-path name of a model: ".md3" completed as the library would
// (only for a name without any '.'), '\\' separators so that the skin files
// beside it are found. No value when no game folder is set or the search path
// does not hold it.
std::optional<std::string> SearchPathModel(const std::string& given);

// "NAME_SET.skin" beside a model file, NAME its file name without extension
// and without a level suffix ("_1" to the player module's highest, "_fp"):
// the levels of a model share its skin files.
std::string SkinSetFile(const std::string& modelFile, const std::string& set);

// ---- The scene ---------------------------------------------------------------------

// How a model enters a scene: the name the model library loads, and the file
// on disk beside which its skin-set files lie (empty: none, as for a
// search-path name, whose set files only the player module reads).
struct ModelSource {
    std::string name;
    std::string file;
};

// A model hung on a tag of another: `parent`'s tag number `tag` carries
// `child`.
struct Hanging {
    void* parent = nullptr;
    int tag = -1;
    void* child = nullptr;
};

// One part measured alone in its pose, in the drawing axes (y up).
struct PartBox {
    void* part = nullptr;
    D3DXVECTOR3 lo = {0, 0, 0}, hi = {0, 0, 0};
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // ---- What is drawn: one of the three Loads, then attachments.

    // Loads the scene's root model, animation frozen at the scene's frame;
    // with `skins` the skin files of its folder are applied and, once SkinSet
    // has chosen a set, that set's file beside source.file. False, with an error
    // finding ("LOAD", "cannot load NAME"), when it does not load or the scene
    // already holds a root; the scene is then unchanged.
    bool LoadModel(const ModelSource& source, bool skins, zymd3::Findings& findings);
    // Loads the player of `folder` through the player module at `level` with
    // the skin set `skinSet`, posed by LEGS_IDLE and TORSO_STAND at 0 s. False,
    // with an error finding ("PLAYER", the player module's reason, such as
    // "cannot load FILE"), when it does not load; the scene is then unchanged.
    // Level() tells the level drawn when a part lacks the one asked for.
    bool LoadPlayer(const std::string& folder, int level, const std::string& skinSet, zymd3::Findings& findings);
    // Loads the level-of-detail set `name` of models/`folder` below the
    // content root and draws `level` (0 to 4, 5 the "_fp" variant); `file` is
    // its first level's file on disk, beside which SkinSet finds the set
    // files (empty: none). False, with an error
    // finding ("LOD", "cannot load the level-of-detail model NAME" or "LEVEL",
    // "no level N"), when the set does not load or lacks the level; the scene
    // is then unchanged.
    bool LoadLevels(const std::string& name, const std::string& folder, int level, bool skins, const std::string& file,
                    zymd3::Findings& findings);
    // Loads `source` and hangs it on `tag` of the first model that has the
    // tag: the drawn level, the player's parts, then the models in load order
    // (attachments too). False, with an error finding ("LOAD", "cannot load
    // NAME" or "TAG", "no model has the tag TAG"), when it does not load or no
    // model has the tag; the scene is then unchanged.
    bool Attach(const std::string& tag, const ModelSource& source, bool skins, zymd3::Findings& findings);
    // Turns the mesh `name` off in every model of the scene that has it (the
    // drawn level and the loaded models; a player's parts are the player
    // module's). False, with an error finding ("MESH", "no model has the mesh
    // NAME"), when none has it.
    bool DisableMesh(const std::string& name, zymd3::Findings& findings);

    // ---- What changes from frame to frame.

    // Chooses the skin set `set` on every model: the set files beside the
    // models loaded from disk, or the player's set (the player is loaded
    // again, keeping its pose and what hangs on it). False, with an error
    // finding, when the player has no such set; the scene is then unchanged.
    bool SkinSet(const std::string& set, zymd3::Findings& findings);
    // Draws another level: of the level-of-detail set, or the player loaded
    // again at that level (keeping pose, set and attachments). False, with an
    // error finding ("LEVEL"), for a level the scene cannot draw or a scene
    // of a single model; the scene is then unchanged.
    bool SetLevel(int level, zymd3::Findings& findings);
    // The level drawn (0 for a single model).
    int Level() const;

    // Freezes every model at `frame`; a model with fewer frames shows its
    // last, fractions blend. Nothing for a player.
    void SetFrame(float frame);
    // Poses a player: the legs by `legs` and the torso by `torso` (player
    // module names, letter case ignored), `seconds` after they started. False,
    // with an error finding ("ANIMATION"), for a name of no animation, a
    // negative or not finite time, or a scene that is no player; the pose is
    // then unchanged.
    bool PoseAt(const std::string& legs, const std::string& torso, float seconds, zymd3::Findings& findings);
    // Poses by one number: seconds into the player's animations (the ones
    // last given to PoseAt), else the frame of SetFrame.
    void Pose(float at);

    // ---- What the scene holds.

    bool IsPlayer() const;
    // Seconds of one play of the longer of the player's two animations (0
    // without a player).
    float PlayerSpan() const;
    // The player's animations as its animation.cfg gives them (null without
    // a player), for telling which frame of each part a time shows.
    const zyplayer::AnimationConfig* PlayerAnimations() const;
    // Frames of the root model (the drawn level, the player's legs); 0 for an
    // empty scene.
    int Frames() const;
    // The model drawn first, on which the others hang; null for an empty
    // scene.
    void* Root() const;
    // Every model handle the scene holds (each level of a level-of-detail
    // set), for warnings and queries.
    std::vector<void*> Handles() const;
    // What hangs on what, parents before their children.
    const std::vector<Hanging>& Hangings() const { return hung_; }
    // Every drawn part (the root first) measured alone in its pose; a part
    // without surfaces is left out. The attachments are taken off for the
    // measurement and hung back after it.
    std::vector<PartBox> PartBoxes();

    // Draws the scene as posed with the camera last set: with `skin` >= 0
    // every mesh with that skin number, else the skins chosen. Nothing for an
    // empty scene.
    void Draw(int skin = -1);

private:
    struct Loaded;
    void Unhang();
    void Rehang();
    void* Load(const ModelSource& source, bool skins, zymd3::Findings& findings);
    bool ReloadPlayer(int level, const std::string& set, zymd3::Findings& findings);

    std::vector<std::unique_ptr<Loaded>> models_;
    std::vector<Hanging> hung_;
    struct Levels;
    std::unique_ptr<Levels> lod_;
    struct PlayerState;
    std::unique_ptr<PlayerState> player_;
    std::string set_;  // the skin set SkinSet chose; empty before
    float frame_ = 0.0f;
};

}  // namespace zyview
