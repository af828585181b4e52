// zymodel view: a window showing a model, a player or a level of detail as
// the library draws it (zyview's Scene and Draw over the shader library's
// window target), animated in real time, with an orbiting camera and an
// overlay; the state behind the keys and the mouse is zyview::ViewerState,
// this file only joins it to GLFW.
//
//   zymodel view [FILE | --player DIR | --lod NAME --folder F] [--game DIR]... [options]
//
// Files on disk are watched: a changed model (or any part, skin or
// animation.cfg of a player) is read again within a second, keeping the
// camera and the pose; one that no longer reads keeps the last good model and
// the overlay says why.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "load_failure.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyKernel.h"
#include "zyPlayer.h"
#include "zymd3/md3.h"
#include "zymd3/text.h"
#include "zysh.h"
#include "zyview/draw.h"
#include "zyview/picture.h"
#include "zyview/scene.h"
#include "zyview/viewer.h"

#if ZYMODEL_HAVE_GLFW
#include <dlfcn.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#if __has_include(<stb/stb_easy_font.h>)
#include <stb/stb_easy_font.h>
#else
#include <stb_easy_font.h>
#endif
#endif

namespace zymodel {
namespace {

namespace fs = std::filesystem;

// The largest count that RunView accepts for --grid; GridCols lays 64 copies out as 8 by 8.
constexpr int kMaxGrid = 64;
// Seconds between two looks at the watched files. Run adds up frame times against it, so the real
// gap is this plus at most about one frame.
constexpr double kWatchSeconds = 0.5;
// The frame rate is averaged over at least this long, and the overlay text is rebuilt at the same
// pace. With 30 frames in 0.5 s it shows 60.
constexpr double kFpsSeconds = 0.5;
// Pixels on the window for one pixel of the font. DrawText scales the text and the line height by
// it, while tag names are drawn unscaled.
constexpr int kOverlayScale = 2;

// The command line as given. RunView checks the ranges before anything is loaded, so the code
// after it relies on them. OpenDropped takes a copy and swaps the thing shown, which keeps the
// size, grid, start pose and camera angles for the next model.
struct Options {
    std::string file, player, lod, folder;
    std::string size = "1024x768";
    std::string legs = "LEGS_IDLE", torso = "TORSO_STAND";
    float time = 0.0f;
    bool paused = false;
    bool noOverlay = false;
    // Empty means that no set was asked for: LoadScene then picks "default" where it applies, and
    // Adopt looks for "default" in the list.
    std::string skinSet;
    int level = 0;
    float yaw = zyview::kDefaultYaw, pitch = zyview::kDefaultPitch;
    std::string background;
    int grid = 1;
    int frames = 0;  // measuring: quit after this many, printing the rate
    int samples = 1;
};

// Prints the message and hands back the failing exit code, so that a caller can report and return
// in one statement.
int Fail(const std::string& message) {
    PrintError(message);
    return kExitFailure;
}

// What is shown, resolved to names the library takes and files on disk.
struct Source {
    // Decides which Scene loader LoadScene calls, and with it which of the fields below are filled
    // in.
    enum class Kind { Model, Player, Levels } kind = Kind::Model;
    std::string shown;    // as the person named it
    std::string name;     // model or folder name for the library
    std::string file;     // the model file on disk (empty in a pack or search path)
    std::string folder;   // a player's folder on disk, a level set's models/ folder
    std::string lodName;  // a level set's name
    // Files whose change triggers a new load. It stays empty for anything found through the game's
    // search path, and Watch then returns at once.
    std::vector<fs::path> watched;
};

// The content root is entered once per process: later files (dropped ones)
// must lie below it, or are refused.
struct Root {
    // While entered is false the other fields mean nothing. Resolve fills all four together, after
    // the content root has been accepted.
    bool entered = false, inGame = false;
    fs::path root;
    std::string prefix;
};

// Turns the options into a Source. The return value is the error message, and nullopt means
// success; *out is written on success alone, so a refused drop leaves the caller's source
// untouched. Three things may be resolved (level set, player folder, single model), and for each
// one the game's search path is tried before the disk.
std::optional<std::string> Resolve(const Options& o, Root& root, Source* out, std::string* error) {
    Source s;
    // A player counts as the game's when a game is set and the search path has its lower.md3.
    // Otherwise the same text is read as a folder on disk.
    const bool inGamePlayer =
        !o.player.empty() && GameSet() &&
        vekFileIO_FindFile((o.player + "/lower.md3").c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND;
    std::optional<std::string> gameFile;
    if (o.player.empty() && o.lod.empty()) gameFile = zyview::SearchPathModel(o.file);
    // Giving FILE along with --lod names a content root on disk, which takes precedence over the
    // game that is set.
    const bool inGameLod = !o.lod.empty() && GameSet() && o.file.empty();
    const bool inGame = inGamePlayer || gameFile || inGameLod;
    fs::path rootPath;
    fs::path playerDir, file;
    if (inGame) {
        // The search path finds the files here, so no root has to be worked out from a file's
        // place. The current folder is recorded and the prefix stays empty.
        rootPath = fs::current_path();
    } else if (!o.lod.empty()) {
        // With --lod, FILE is not a model but the content root itself, and the current folder
        // stands in when it is left out.
        rootPath = fs::absolute(o.file.empty() ? fs::current_path() : fs::path(o.file));
        if (!fs::is_directory(rootPath)) return "the content root is no folder: " + rootPath.string();
    } else if (!o.player.empty()) {
        // Made absolute and normalised, so that the root worked out from it can later be compared
        // as a path with the one already entered.
        playerDir = fs::absolute(o.player).lexically_normal();
        if (!fs::is_directory(playerDir)) return "no such player folder: " + o.player;
        rootPath = zyview::ContentRootOf(playerDir.string(), true);
    } else {
        const std::optional<std::string> found = zyview::FindModelFile(o.file);
        if (!found) return CannotLoad(o.file);
        file = *found;
        rootPath = zyview::ContentRootOf(*found, false);
    }
    // The first successful call enters the root, and later calls may only agree with it. If the
    // first model gave /a/base, a dropped one whose root works out as /b/base is refused with a
    // message and the window keeps what it shows.
    if (!root.entered) {
        zymd3::Findings findings;
        std::optional<std::string> prefix =
            inGame ? std::optional<std::string>("") : zyview::EnterContentRoot(rootPath.string(), findings);
        if (!prefix) return zymd3::FirstError(findings)->message;
        root = {true, inGame, fs::path(rootPath).lexically_normal(), *prefix};
    } else if (!inGame) {
        // The paths are compared as text parts, so both sides have to be normalised: /a/x/../base
        // and /a/base would otherwise count as different roots.
        const fs::path normal = rootPath.lexically_normal();
        if (normal != root.root) return "not below the content root " + root.root.string() + ": " + rootPath.string();
    }
    const std::string rootText = root.root.string();
    if (!o.lod.empty()) {
        s.kind = Source::Kind::Levels;
        s.shown = o.lod;
        s.lodName = o.lod;
        s.folder = o.folder;
        // For a level set on disk, the file named exactly after the set is the one recorded and
        // watched. With the folder "guns" and the name "axe" it is models/guns/axe.md3 below the
        // root.
        if (!inGame) s.file = (root.root / "models" / o.folder / (o.lod + ".md3")).string();
        if (!s.file.empty()) s.watched.push_back(s.file);
    } else if (!o.player.empty()) {
        s.kind = Source::Kind::Player;
        s.shown = o.player;
        s.name = inGamePlayer ? o.player : zyview::LibraryName(root.prefix, rootText, playerDir.string());
        if (!inGamePlayer) {
            s.folder = playerDir.string();
            // With the error code, a folder that cannot be opened gives an empty range instead of
            // an exception, and there is then nothing to watch.
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(playerDir, ec)) {
                // Extensions and names are compared in lower case, so LOWER.MD3 and Animation.cfg
                // are watched too.
                const std::string ext = zymd3::Lower(entry.path().extension().string());
                if (ext == ".md3" || ext == ".skin" ||
                    zymd3::Lower(entry.path().filename().string()) == "animation.cfg")
                    s.watched.push_back(entry.path());
            }
        }
    } else if (gameFile) {
        // A model from the search path gets no file and no watch list. ContentOf and LoadScene
        // take the empty file as the sign to skip whatever needs a path on disk.
        s.shown = o.file;
        s.name = *gameFile;
    } else {
        s.shown = o.file;
        s.file = file.string();
        s.name = zyview::LibraryName(root.prefix, rootText, s.file);
        s.watched.push_back(file);
    }
    *out = std::move(s);
    (void)error;
    // No message means that the source was resolved.
    return std::nullopt;
}

// The animation rows a key walks: BOTH_ rows and those of `part`.
std::vector<zyview::ViewerAnimation> Rows(const zyplayer::AnimationConfig& config, zyplayer::Part part) {
    // The list keeps the table's order, since the keys step through it by position.
    std::vector<zyview::ViewerAnimation> rows;
    for (int i = 0; i < zyplayer::kAnimationCount; ++i) {
        // A row is kept when the configuration has it or when it is one of the required ones. The
        // rows that get skipped are the optional ones past the end of what was read.
        if (i >= config.rows && i >= zyplayer::kRequiredRows) continue;
        const zyplayer::Part p = zyplayer::PartOf(i);
        if (p != zyplayer::Part::kBoth && p != part) continue;
        rows.push_back({zyplayer::AnimationName(i), config.animations[i]});
    }
    return rows;
}

// The viewer's content: what the scene offers and what the load warned.
zyview::ViewerContent ContentOf(zyview::Scene& scene, const Source& s) {
    zyview::ViewerContent c;
    c.name = s.shown;
    c.player = scene.IsPlayer();
    // At least 1, so that a scene reporting no frames still leaves the viewer one frame to stand
    // on.
    c.frames = std::max(scene.Frames(), 1);
    zyplayer::AnimationConfig config;
    std::string error;
    if (s.kind == Source::Kind::Player) {
        // A player on disk is read by its folder. One from the search path has no folder, and its
        // library name is used in the same place.
        const std::string cfg = (s.folder.empty() ? s.name : s.folder) + "/animation.cfg";
        if (zyplayer::ReadAnimationConfig(cfg, &config, &error)) {
            c.legs = Rows(config, zyplayer::Part::kLegs);
            c.torso = Rows(config, zyplayer::Part::kTorso);
        }
        // Names are stored in lower case; Adopt lowers the name from --skin-set before looking it
        // up in this list.
        for (const std::string& set : zyplayer::SkinSets(s.folder.empty() ? s.name : s.folder))
            c.skinSets.push_back(zymd3::Lower(set));
        for (const std::string& w : config.warnings) c.warnings.push_back("animation.cfg: " + w);
    } else if (!s.file.empty()) {
        // A part of a player: its rows of the animation.cfg beside it.
        const fs::path cfg = fs::path(s.file).parent_path() / "animation.cfg";
        // The test below is for a prefix, not the whole stem, so lower_1.md3 gets the same rows as
        // lower.md3. Other stems, such as head, get no rows.
        const std::string stem = zymd3::Lower(fs::path(s.file).stem().string());
        if (fs::exists(cfg) && zyplayer::ReadAnimationConfig(cfg.string(), &config, &error)) {
            if (stem.rfind("lower", 0) == 0) c.legs = Rows(config, zyplayer::Part::kLegs);
            // A lone model has one list of animations and it lives in legs, so the torso rows of
            // an upper model go there as well.
            if (stem.rfind("upper", 0) == 0) c.legs = Rows(config, zyplayer::Part::kTorso);
        }
        // For a lone model these three names are probed, and a set is offered when its skin file
        // exists on disk.
        for (const char* set : {"default", "red", "blue"})
            if (fs::exists(zyview::SkinSetFile(s.file, set))) c.skinSets.push_back(set);
    }
    // Stays empty when no animation.cfg was looked for, so a plain model does not warn about a
    // missing one.
    if (!error.empty()) c.warnings.push_back("animation.cfg: " + error);
    zymd3::Findings warnings;
    zyview::CollectWarnings(scene, warnings);
    for (const zymd3::Finding& w : warnings) c.warnings.push_back(w.message);
    return c;
}

// Loads `s` into a new scene; null with *reason when it does not load.
std::unique_ptr<zyview::Scene> LoadScene(const Source& s, int level, const std::string& set, std::string* reason) {
    // The scene is local until it has loaded completely. On failure it is destroyed here, and the
    // caller sees a null pointer and a reason but no half-loaded scene.
    auto scene = std::make_unique<zyview::Scene>();
    zymd3::Findings findings;
    bool ok = false;
    switch (s.kind) {
        case Source::Kind::Player:
            ok = scene->LoadPlayer(s.name, level, set.empty() ? "default" : set, findings);
            break;
        case Source::Kind::Levels:
            ok = scene->LoadLevels(s.lodName, s.folder, level, true, s.file, findings);
            break;
        case Source::Kind::Model: {
            // The overlay names a set: the one drawn, default where there is one.
            std::string chosen = set;
            // Left empty when there is no default skin file: the model then keeps the skins it
            // loaded with, and SkinSet is not called for a file that is missing.
            if (chosen.empty() && !s.file.empty() && fs::exists(zyview::SkinSetFile(s.file, "default")))
                chosen = "default";
            ok = scene->LoadModel({s.name, s.file}, true, findings);
            // Choosing the set is part of the load. A set that cannot be applied makes the whole
            // load fail, with the message of that finding.
            if (ok && !chosen.empty() && !s.file.empty()) ok = scene->SkinSet(zymd3::Lower(chosen), findings);
            break;
        }
    }
    if (!ok) {
        const zymd3::Finding* e = zymd3::FirstError(findings);
        // A loader may fail without recording an error; the message is then made from the name the
        // person typed.
        std::string message = e ? e->message : "cannot load " + s.shown;
        // A plain "cannot load" for a single model is replaced by the explanation of CannotLoad,
        // which is given the path and the library name. Messages that begin otherwise already say
        // what is wrong and are kept.
        if (s.kind == Source::Kind::Model && message.rfind("cannot load", 0) == 0)
            message = CannotLoad(s.file.empty() ? s.shown : s.file, s.name);
        *reason = message;
        return nullptr;
    }
    return scene;
}

#if ZYMODEL_HAVE_GLFW

// GLFW is opened when a window is wanted, not linked: linked, it and the X11
// libraries below it would be loaded by every command of the tool.
struct GlfwLibrary {
    // decltype does not evaluate its operand, so these lines take the exact types from the GLFW
    // header without creating a reference for the linker. Calls through the pointers are therefore
    // checked by the compiler like direct ones.
    decltype(&::glfwInit) glfwInit = nullptr;
    decltype(&::glfwTerminate) glfwTerminate = nullptr;
    decltype(&::glfwSetErrorCallback) glfwSetErrorCallback = nullptr;
    decltype(&::glfwWindowHint) glfwWindowHint = nullptr;
    decltype(&::glfwCreateWindow) glfwCreateWindow = nullptr;
    decltype(&::glfwDestroyWindow) glfwDestroyWindow = nullptr;
    decltype(&::glfwMakeContextCurrent) glfwMakeContextCurrent = nullptr;
    decltype(&::glfwSwapInterval) glfwSwapInterval = nullptr;
    decltype(&::glfwSwapBuffers) glfwSwapBuffers = nullptr;
    decltype(&::glfwPollEvents) glfwPollEvents = nullptr;
    decltype(&::glfwWindowShouldClose) glfwWindowShouldClose = nullptr;
    decltype(&::glfwGetFramebufferSize) glfwGetFramebufferSize = nullptr;
    decltype(&::glfwSetWindowUserPointer) glfwSetWindowUserPointer = nullptr;
    decltype(&::glfwGetWindowUserPointer) glfwGetWindowUserPointer = nullptr;
    decltype(&::glfwSetKeyCallback) glfwSetKeyCallback = nullptr;
    decltype(&::glfwSetMouseButtonCallback) glfwSetMouseButtonCallback = nullptr;
    decltype(&::glfwSetCursorPosCallback) glfwSetCursorPosCallback = nullptr;
    decltype(&::glfwSetScrollCallback) glfwSetScrollCallback = nullptr;
    decltype(&::glfwSetDropCallback) glfwSetDropCallback = nullptr;
    std::string error;  // why it cannot be used; empty when every function was found
};

// Looks up one function and stores it with the type of the pointer passed in. The first missing
// name is the one kept in error; later misses leave the message alone, so a string of lookups can
// run without a test after each.
template <typename Function>
void Find(void* handle, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function && error.empty()) error = std::string("GLFW has no ") + name + ": it is older than 3.3";
}

// Opens the library and fills the table. A non-empty error means that some pointers are null, so
// Run tests it before making any call through the table.
GlfwLibrary OpenGlfw() {
    GlfwLibrary g;
    // Kept open for the life of the process: the window system's libraries
    // below it hold state until exit.
    void* handle = dlopen("libglfw.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror gives the reason for the latest failure and may return null, hence the fallback
        // text.
        const char* why = dlerror();
        g.error = std::string("GLFW cannot be loaded: ") + (why ? why : "libglfw.so.3 not found");
        return g;
    }
    Find(handle, "glfwInit", g.glfwInit, g.error);
    Find(handle, "glfwTerminate", g.glfwTerminate, g.error);
    Find(handle, "glfwSetErrorCallback", g.glfwSetErrorCallback, g.error);
    Find(handle, "glfwWindowHint", g.glfwWindowHint, g.error);
    Find(handle, "glfwCreateWindow", g.glfwCreateWindow, g.error);
    Find(handle, "glfwDestroyWindow", g.glfwDestroyWindow, g.error);
    Find(handle, "glfwMakeContextCurrent", g.glfwMakeContextCurrent, g.error);
    Find(handle, "glfwSwapInterval", g.glfwSwapInterval, g.error);
    Find(handle, "glfwSwapBuffers", g.glfwSwapBuffers, g.error);
    Find(handle, "glfwPollEvents", g.glfwPollEvents, g.error);
    Find(handle, "glfwWindowShouldClose", g.glfwWindowShouldClose, g.error);
    Find(handle, "glfwGetFramebufferSize", g.glfwGetFramebufferSize, g.error);
    Find(handle, "glfwSetWindowUserPointer", g.glfwSetWindowUserPointer, g.error);
    Find(handle, "glfwGetWindowUserPointer", g.glfwGetWindowUserPointer, g.error);
    Find(handle, "glfwSetKeyCallback", g.glfwSetKeyCallback, g.error);
    Find(handle, "glfwSetMouseButtonCallback", g.glfwSetMouseButtonCallback, g.error);
    Find(handle, "glfwSetCursorPosCallback", g.glfwSetCursorPosCallback, g.error);
    Find(handle, "glfwSetScrollCallback", g.glfwSetScrollCallback, g.error);
    Find(handle, "glfwSetDropCallback", g.glfwSetDropCallback, g.error);
    return g;
}

// The functions, found once: the callbacks reach them without a viewer.
const GlfwLibrary& Glfw() {
    // A local static is initialised on first use and once only. A failed attempt is remembered
    // too, so later calls return the same error and do not try again.
    static const GlfwLibrary library = OpenGlfw();
    return library;
}

// The reason a watched model file will not read now, empty when it reads.
std::string CheckOnDisk(const std::vector<fs::path>& files) {
    for (const fs::path& f : files) {
        // Skins and configuration files are passed over here; they come into play when the scene
        // is loaded and its content is gathered.
        if (zymd3::Lower(f.extension().string()) != ".md3") continue;
        std::ifstream in(f, std::ios::binary);
        if (!in) return "cannot load " + f.string() + ": it cannot be read";
        // The whole file is read and parsed, so one caught half-written by an exporter is reported
        // here, before the scenes on screen are touched.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        zymd3::Findings findings;
        if (!zymd3::Read(bytes, findings)) {
            const zymd3::Finding* e = zymd3::FirstError(findings);
            return "cannot load " + f.string() + ": " + (e ? e->message : std::string("not an MD3 model"));
        }
    }
    return {};
}

// What is compared to notice a change on disk. Size is kept beside the time so that a rewrite
// within the clock's resolution is still seen when the length differs. A file that vanishes or
// appears counts as a change through exists.
struct Stamp {
    fs::file_time_type time{};
    std::uintmax_t size = 0;
    bool exists = false;
    bool operator==(const Stamp&) const = default;
};

// Gives one stamp per file in the order of the list, so two results for the same list can be
// compared as whole vectors. A missing file raises no error: it gets exists = false, and two such
// stamps are equal.
std::vector<Stamp> Stamps(const std::vector<fs::path>& files) {
    std::vector<Stamp> out;
    for (const fs::path& f : files) {
        std::error_code ec;
        Stamp s;
        s.time = fs::last_write_time(f, ec);
        // The error code belongs to the time just read. It has to be tested before file_size uses
        // it again.
        s.exists = !ec;
        if (s.exists) s.size = fs::file_size(f, ec);
        out.push_back(s);
    }
    return out;
}

// A picture name of the current folder that no file has yet.
std::string PictureName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = std::string("zymodel-view-") + stamp + ".png";
    // The stamp has a resolution of one second, so a second picture within it gets "-2" before the
    // extension, the next one "-3", and so on until a name is free.
    for (int n = 2; fs::exists(name); ++n)
        name = std::string("zymodel-view-") + stamp + "-" + std::to_string(n) + ".png";
    return name;
}

// Everything the loop and the GLFW callbacks share. The window holds a plain pointer to it, so the
// object must not move or go away while the window exists; RunView keeps it on the heap and Run
// destroys the window before returning.
struct Viewer {
    Options options;
    Root root;
    Source source;
    std::vector<std::unique_ptr<zyview::Scene>> scenes;  // one, or the grid's
    zyview::ViewerState state;
    zyview::ViewerContent content;
    // The state of source.watched at the last load or the last noticed change, against which Watch
    // compares.
    std::vector<Stamp> stamps;
    uint32_t background = zyview::kBackground;
    int width = 0, height = 0;  // of the window's framebuffer
    // Set once the first render target exists, so that Run destroys a target only if there was
    // one.
    bool targetMade = false;
    // Vertices written by stb_easy_font: 16 bytes each and four to a quad, so 65536 bytes hold
    // 1024 quads for one line of text.
    std::vector<char> fontBuffer = std::vector<char>(1 << 16);
    std::vector<std::string> overlay;  // made again at the rate's pace, not every frame
    // Filled by OnDrop while events are polled and emptied by OpenDropped later in the same pass
    // of the loop.
    std::vector<std::string> dropped;
    // The last position reported by OnMove, which OnButton uses as the place of the click.
    double pointerX = 0, pointerY = 0;
};

// Valid once Run has set the user pointer, which it does before it installs the callbacks.
Viewer* ViewerOf(GLFWwindow* window) {
    return static_cast<Viewer*>(Glfw().glfwGetWindowUserPointer(window));
}

// Translates a GLFW key to a viewer key and leaves its meaning to the state. Nothing is loaded or
// drawn from here: whatever needs the scenes comes back to the loop through TakeRequests.
void OnKey(GLFWwindow* window, int key, int, int action, int mods) {
    if (action != GLFW_PRESS && action != GLFW_REPEAT) return;
    Viewer& v = *ViewerOf(window);
    const bool shift = (mods & GLFW_MOD_SHIFT) != 0;
    using K = zyview::ViewerKey;
    std::optional<K> k;
    switch (key) {
        case GLFW_KEY_SPACE:
            k = K::Pause;
            break;
        case GLFW_KEY_RIGHT:
            k = K::StepNext;
            break;
        case GLFW_KEY_LEFT:
            k = K::StepBack;
            break;
        case GLFW_KEY_L:
            k = K::Legs;
            break;
        case GLFW_KEY_T:
            k = K::Torso;
            break;
        case GLFW_KEY_LEFT_BRACKET:
            k = K::Slower;
            break;
        case GLFW_KEY_RIGHT_BRACKET:
            k = K::Faster;
            break;
        case GLFW_KEY_K:
            k = K::SkinSet;
            break;
        case GLFW_KEY_0:
        case GLFW_KEY_1:
        case GLFW_KEY_2:
        case GLFW_KEY_3:
        case GLFW_KEY_4:
            // Relies on Level0 and the four keys after it being consecutive in ViewerKey, as the
            // digits are in GLFW. Key 3 gives an offset of 3 from Level0.
            k = static_cast<K>(static_cast<int>(K::Level0) + key - GLFW_KEY_0);
            break;
        case GLFW_KEY_N:
            k = K::Normals;
            break;
        case GLFW_KEY_G:
            k = K::Tags;
            break;
        case GLFW_KEY_B:
            k = K::Box;
            break;
        case GLFW_KEY_W:
            k = K::Wireframe;
            break;
        case GLFW_KEY_H:
            k = K::Overlay;
            break;
        case GLFW_KEY_R:
            k = K::Reframe;
            break;
        case GLFW_KEY_P:
            k = K::Picture;
            break;
        case GLFW_KEY_ESCAPE:
        case GLFW_KEY_Q:
            k = K::Quit;
            break;
        default:
            break;
    }
    // Key repeat steps frames and walks lists, but never toggles a switch.
    if (k && (action == GLFW_PRESS || *k == K::StepNext || *k == K::StepBack)) v.state.Key(*k, shift);
}

void OnButton(GLFWwindow* window, int button, int action, int) {
    // Where the last motion event put the pointer: asking the window system
    // now would give where it is after events still queued.
    Viewer& v = *ViewerOf(window);
    // Left orbits, and any other button pans.
    const zyview::ViewerButton b =
        button == GLFW_MOUSE_BUTTON_LEFT ? zyview::ViewerButton::Orbit : zyview::ViewerButton::Pan;
    v.state.MouseButton(b, action == GLFW_PRESS, v.pointerX, v.pointerY);
}

void OnMove(GLFWwindow* window, double x, double y) {
    Viewer& v = *ViewerOf(window);
    v.pointerX = x;
    v.pointerY = y;
    v.state.MouseMove(x, y);
}

void OnScroll(GLFWwindow* window, double, double dy) {
    ViewerOf(window)->state.Scroll(dy);
}

void OnDrop(GLFWwindow* window, int count, const char** paths) {
    // The strings belong to GLFW and are gone when the callback returns, so they are copied into
    // the list. The loading waits for the loop, where no event is being handled.
    for (int i = 0; i < count; ++i) ViewerOf(window)->dropped.push_back(paths[i]);
}

// Text of stb_easy_font in the window's pixels (y down), each line with a
// dark band behind it so that it reads over any model.
void DrawText(Viewer& v, const std::vector<std::string>& lines) {
    glViewport(0, 0, v.width, v.height);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_COLOR_LOGIC_OP);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is the height and top is 0, which puts the origin in the upper left corner with one
    // unit per pixel.
    glOrtho(0, v.width, v.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float lineHeight = 12.0f * kOverlayScale;
    for (size_t i = 0; i < lines.size(); ++i) {
        // stb_easy_font takes a char pointer that is not const, hence the cast.
        char* text = const_cast<char*>(lines[i].c_str());
        // With the scale of 2 a line is 24 pixels high, so the lines start at y = 8, 32, 56 and so
        // on. The bands are exactly as high and meet without a gap.
        const float x = 8, y = 8 + lineHeight * static_cast<float>(i);
        const float w = static_cast<float>(stb_easy_font_width(text) * kOverlayScale);
        glColor4f(0, 0, 0, 0.55f);
        glBegin(GL_QUADS);
        glVertex2f(x - 4, y - 2);
        glVertex2f(x + w + 4, y - 2);
        glVertex2f(x + w + 4, y + lineHeight - 2);
        glVertex2f(x - 4, y + lineHeight - 2);
        glEnd();
        const int quads =
            stb_easy_font_print(0, 0, text, nullptr, v.fontBuffer.data(), static_cast<int>(v.fontBuffer.size()));
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        const float* f = reinterpret_cast<const float*>(v.fontBuffer.data());
        // A vertex is x, y, z and four colour bytes, the size of four floats. The loop steps by
        // four and takes the first two, so the colour stays the white set above. The text was laid
        // out at the origin so that scaling does not shift it.
        for (int q = 0; q < quads * 4; ++q) glVertex2f(x + f[q * 4] * kOverlayScale, y + f[q * 4 + 1] * kOverlayScale);
        glEnd();
    }
    glDisable(GL_BLEND);
}

// Lines in the drawing axes through `camera`, over the picture (no depth).
void BeginLines(const zyview::Camera& camera, const D3DXMATRIX& cell) {
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_LOGIC_OP);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.view, &cell);
    // Row vectors times the matrix read as GL's column-major matrix times columns.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(reinterpret_cast<const float*>(&viewProjection));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Draws the 12 edges of the box. A corner is a number from 0 to 7 whose bits 1, 2 and 4 choose hi
// over lo in x, y and z.
void DrawBox(const zyview::Box& b) {
    glColor3f(1.0f, 0.85f, 0.2f);
    glBegin(GL_LINES);
    for (int i = 0; i < 8; ++i)
        for (int axis = 1; axis < 8; axis <<= 1) {
            // An edge is drawn from the end whose bit is clear, so that it comes out once. Corner
            // 1 skips axis 1 and draws its edges to corner 3 (axis 2) and corner 5 (axis 4).
            if (i & axis) continue;
            const int j = i | axis;
            for (int k : {i, j}) glVertex3f(k & 1 ? b.hi.x : b.lo.x, k & 2 ? b.hi.y : b.lo.y, k & 4 ? b.hi.z : b.lo.z);
        }
    glEnd();
}

// Each tag's name at its place, projected by hand into the window.
void DrawTagNames(Viewer& v, zyview::Scene& scene, const zyview::Camera& camera, const D3DXMATRIX& cell) {
    const std::vector<zyview::TagMark> marks = zyview::TagMarks(scene);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.view, &cell);
    std::vector<std::string> none;
    for (const zyview::TagMark& m : marks) {
        const D3DXMATRIX& M = viewProjection;
        const D3DXVECTOR3& q = m.place;
        // The fourth component of the row vector (x, y, z, 1) times the matrix. It is tested
        // before the division, since a point behind the camera would be mirrored into the picture
        // and zero cannot be divided by.
        const float w = q.x * M._14 + q.y * M._24 + q.z * M._34 + M._44;
        if (w <= 0) continue;  // behind the camera
        const float px = (q.x * M._11 + q.y * M._21 + q.z * M._31 + M._41) / w;
        const float py = (q.x * M._12 + q.y * M._22 + q.z * M._32 + M._42) / w;
        // From -1..1 to pixels, with y turned over because the window counts down. In a 1024x768
        // window the point (0, 0) lands at (512, 384), and y = 1 lands on the top row. The cell is
        // already part of the matrix, so the full window size is right for a grid as well.
        const float x = (px * 0.5f + 0.5f) * static_cast<float>(v.width);
        const float y = (0.5f - py * 0.5f) * static_cast<float>(v.height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, v.width, v.height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The font places the text itself here, 4 pixels right of and above the tag, so the
        // vertices below are used without offset or scale.
        const int quads = stb_easy_font_print(x + 4, y - 4, const_cast<char*>(m.name.c_str()), nullptr,
                                              v.fontBuffer.data(), static_cast<int>(v.fontBuffer.size()));
        glColor3f(0.6f, 1.0f, 0.6f);
        glBegin(GL_QUADS);
        const float* f = reinterpret_cast<const float*>(v.fontBuffer.data());
        for (int k = 0; k < quads * 4; ++k) glVertex2f(f[k * 4], f[k * 4 + 1]);
        glEnd();
    }
}

// The overlay's lines as they may be drawn (names from files made safe).
void MakeOverlay(Viewer& v, float fps) {
    v.overlay = v.state.OverlayLines(fps);
    for (std::string& line : v.overlay) line = TextSafe(line);
}

// The smallest square that holds n cells gives the columns: 4 copies take 2, 5 take 3 and 64 take
// 8.
int GridCols(int n) {
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
}

// The cell projection of scene `i` of the grid (the whole window for one).
D3DXMATRIX CellOf(const Viewer& v, const zyview::Camera& camera, int i) {
    const int n = static_cast<int>(v.scenes.size());
    if (n <= 1) return camera.projection;
    // The rows are rounded up. Five scenes make 3 columns and 2 rows, and scene 4 falls in column
    // 1 of row 1, counting from 0.
    const int cols = GridCols(n), rows = (n + cols - 1) / cols;
    return zyview::CellProjection(camera.projection, i % cols, i / cols, cols, rows);
}

// Loads the source into the viewer's scenes, replacing them only when it
// loads. False, with *reason, otherwise (the scenes as they were).
bool Load(Viewer& v, int level, const std::string& set, std::string* reason) {
    // Comes before the old scenes are let go, so a file that no longer parses returns here with
    // the picture on screen intact.
    const std::string problem = CheckOnDisk(v.source.watched);
    if (!problem.empty()) {
        *reason = problem;
        return false;
    }
    // The library shares one model object per file name: the old scenes go
    // first so the file is read again rather than found in memory.
    std::vector<std::unique_ptr<zyview::Scene>> old;
    old.swap(v.scenes);
    old.clear();
    for (int i = 0; i < v.options.grid; ++i) {
        std::unique_ptr<zyview::Scene> scene = LoadScene(v.source, level, set, reason);
        if (!scene) {
            // A failure part way also drops the copies already made, so v.scenes never holds a
            // partly filled grid.
            v.scenes.clear();
            return false;
        }
        v.scenes.push_back(std::move(scene));
    }
    return true;
}

// The two switches are sent to the library as console commands and are not kept per scene. They
// are sent at the start, after a reload and whenever a key changes them.
void ApplyConsole(const Viewer& v) {
    vekConsole_Execute(v.state.ShowNormals() ? "ShowNormals 1" : "ShowNormals 0");
    vekConsole_Execute(v.state.ShowTags() ? "ShowDummies 1" : "ShowDummies 0");
}

// Puts the state's current pose on the scenes. It has to run before anything that measures or
// draws them: DrawFrame and Reframe both call it first.
void PoseScenes(Viewer& v) {
    const zyview::ViewerPose pose = v.state.Pose();
    zymd3::Findings ignored;
    for (size_t i = 0; i < v.scenes.size(); ++i) {
        zyview::Scene& scene = *v.scenes[i];
        // The grid's players start apart, so that the cells differ as real ones would.
        const float offset = 0.37f * static_cast<float>(i);
        if (scene.IsPlayer())
            scene.PoseAt(pose.legs, pose.torso, pose.seconds + offset, ignored);
        else
            scene.SetFrame(pose.frame);
    }
}

// Fits the camera to the first scene in its present pose and turns it back to the angles from the
// options. Without a box to fit, the camera stays where it is.
void Reframe(Viewer& v) {
    if (v.scenes.empty()) return;
    PoseScenes(v);
    if (const std::optional<zyview::Box> box = zyview::PosedBox(*v.scenes[0]))
        v.state.Frame(*box, v.options.yaw, v.options.pitch);
}

// After a load: the state takes the new content, keeping pose and view.
void Adopt(Viewer& v, bool fresh) {
    v.content = ContentOf(*v.scenes[0], v.source);
    if (fresh) {
        v.state.Start(v.content, v.options.legs, v.options.torso, v.options.time, v.options.paused);
        v.state.SetOverlayShown(!v.options.noOverlay);
        // The state wants a position in the list, not a name. A set that is not listed falls back
        // to the first entry.
        const auto it = std::find(v.content.skinSets.begin(), v.content.skinSets.end(),
                                  zymd3::Lower(v.options.skinSet.empty() ? "default" : v.options.skinSet));
        v.state.SetSkinSetIndex(it == v.content.skinSets.end() ? 0 : static_cast<int>(it - v.content.skinSets.begin()));
    } else {
        v.state.Replace(v.content);
    }
    // Taken from the scene, not from what was asked for, because the load may have settled on
    // another level.
    v.state.SetLevel(v.scenes[0]->Level());
    // The new baseline: from here on Watch reports differences from what was just loaded.
    v.stamps = Stamps(v.source.watched);
}

// The name of the set now shown, for loading the same source again. When the list is empty or the
// index lies outside it, the name from the options is used.
std::string CurrentSet(const Viewer& v) {
    const int i = v.state.SkinSetIndex();
    if (i < 0 || i >= static_cast<int>(v.content.skinSets.size())) return v.options.skinSet;
    return v.content.skinSets[static_cast<size_t>(i)];
}

// Does the part of the key requests that needs the scenes. Run handles quitting and pictures
// itself, since those depend on the place in the loop.
void Carry(Viewer& v, const zyview::ViewerRequests& r) {
    zymd3::Findings findings;
    if (r.consoleChanged) ApplyConsole(v);
    if (r.skinSetStep && !v.content.skinSets.empty()) {
        const int n = static_cast<int>(v.content.skinSets.size());
        // Wraps in both directions. In C++ the remainder of a negative number is negative: with 3
        // sets, stepping back from 0 gives -1, adding 3 makes 2, and the outer remainder brings 3
        // or more back into range.
        const int next = ((v.state.SkinSetIndex() + r.skinSetStep) % n + n) % n;
        const std::string set = v.content.skinSets[static_cast<size_t>(next)];
        bool ok = true;
        // The call stands before "&& ok" so that it is made for every scene. The other way round,
        // one failure would leave the remaining copies untouched.
        for (auto& scene : v.scenes) ok = scene->SkinSet(set, findings) && ok;
        if (ok) {
            v.state.SetSkinSetIndex(next);
            v.state.Say("skin set " + set);
        } else {
            v.state.Say(zymd3::FirstError(findings)->message);
        }
    }
    if (r.level && !v.scenes.empty()) {
        const int before = v.scenes[0]->Level();
        bool ok = true;
        for (auto& scene : v.scenes) ok = scene->SetLevel(*r.level, findings) && ok;
        const int now = v.scenes[0]->Level();
        // Success alone is not enough: the scene may have settled on another level than the one
        // asked for. In either case all copies go back to the level they had.
        if (!ok || now != *r.level) {
            for (auto& scene : v.scenes) scene->SetLevel(before, findings);
            v.state.Say("no level " + std::to_string(*r.level) + ": kept level " + std::to_string(before));
        } else {
            v.state.SetLevel(now);
            v.state.Say("level " + std::to_string(now));
        }
    }
    if (r.reframe) Reframe(v);
}

// Saves the frame as it stands in the back buffer, so it must be called after the drawing and
// before the swap, which leaves the back buffer undefined. The overlay is in the picture when it
// is shown.
void WritePicture(Viewer& v) {
    std::vector<uint8_t> bottomUp(static_cast<size_t>(v.width) * static_cast<size_t>(v.height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, v.width, v.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    const size_t row = static_cast<size_t>(v.width) * 4;
    std::vector<uint8_t> rgba(bottomUp.size());
    // OpenGL returns the bottom row first and the picture wants the top one. For a height of 768,
    // row 0 is copied from row 767.
    for (int y = 0; y < v.height; ++y)
        std::copy_n(bottomUp.data() + static_cast<size_t>(v.height - 1 - y) * row, row,
                    rgba.data() + static_cast<size_t>(y) * row);
    // The window's alpha is whatever blending left there, so it is set to opaque.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    const std::string name = PictureName();
    zymd3::Findings findings;
    if (zyview::WritePicture(name, rgba, v.width, v.height, zyview::PictureFormat::Png, findings)) {
        v.state.Say("wrote " + name);
        // The bare name goes to standard output and is flushed at once, so that a script reading
        // it does not wait for the window to close.
        std::printf("%s\n", name.c_str());
        std::fflush(stdout);
    } else {
        v.state.Say(zymd3::FirstError(findings)->message);
    }
}

void Watch(Viewer& v) {
    if (v.source.watched.empty()) return;
    std::vector<Stamp> now = Stamps(v.source.watched);
    if (now == v.stamps) return;
    // Recorded before the load is tried. A file that does not read is therefore tried once per
    // change, not again at every look, and the next save starts a new attempt.
    v.stamps = now;
    std::string reason;
    if (Load(v, v.state.Level(), CurrentSet(v), &reason)) {
        Adopt(v, false);
        // Clears the message that an earlier failed attempt left on the overlay.
        v.state.SetProblem("");
        v.state.Say("read again");
        // The switches are sent again, so that the scenes just made are drawn with what the state
        // shows.
        ApplyConsole(v);
    } else {
        v.state.SetProblem(reason);
    }
}

void OpenDropped(Viewer& v) {
    std::vector<std::string> dropped;
    // The list is taken over whole, leaving v.dropped empty for the next events. Several paths are
    // opened in turn, and the last one that loads stays on screen.
    dropped.swap(v.dropped);
    for (const std::string& path : dropped) {
        Options o = v.options;
        // At most one of the three may be set for Resolve, so all are cleared before the dropped
        // path is filed under one of them. The rest of the options carries over.
        o.file.clear();
        o.player.clear();
        o.lod.clear();
        const bool folder = fs::is_directory(path);
        // The name is searched for ".md3" anywhere, not just at the end. Whatever does not contain
        // it is treated as a player folder, and Resolve refuses it with a message if it is none.
        if (folder || zymd3::Lower(fs::path(path).filename().string()).find(".md3") == std::string::npos)
            o.player = path;
        else
            o.file = path;
        Source s;
        std::string ignored;
        if (const std::optional<std::string> error = Resolve(o, v.root, &s, &ignored)) {
            v.state.Say(*error);
            continue;
        }
        const Source before = v.source;
        // Load reads v.source, so the new source has to be in place first; the copy in before
        // allows the way back.
        v.source = s;
        std::string reason;
        if (!Load(v, 0, "", &reason)) {
            v.source = before;
            std::string again;
            // Load may already have let the old scenes go, so the former source is loaded again.
            // The state has not been changed yet and still gives the level and skin set that were
            // shown.
            Load(v, v.state.Level(), CurrentSet(v), &again);
            v.state.Say(reason);
            continue;
        }
        v.options = o;
        Adopt(v, true);
        Reframe(v);
    }
}

// Draws one picture: clear, pose, the scenes, the wireframe over them, then the copy to the
// window, and last the boxes and tag names drawn on the window itself. The width and height must
// not be zero, which the size test in Run sees to on a resize.
void DrawFrame(Viewer& v) {
    const float aspect = static_cast<float>(v.width) / static_cast<float>(v.height);
    const int n = static_cast<int>(v.scenes.size());
    const int cols = n > 1 ? GridCols(n) : 1, rows = n > 1 ? (n + cols - 1) / cols : 1;
    // The shape of one cell, not of the window. At 1024x768 with 3 columns and 2 rows it is 1.333
    // * 2 / 3 = 0.889, the same as 341 by 384 pixels.
    const float cellAspect = aspect * static_cast<float>(rows) / static_cast<float>(cols);
    const zyview::Camera camera = v.state.CameraFor(cellAspect);
    zysh_Clear(v.background);
    PoseScenes(v);
    for (int i = 0; i < n; ++i) {
        zyview::Camera c = camera;
        c.projection = CellOf(v, camera, i);
        zyview::Draw(*v.scenes[static_cast<size_t>(i)], c);
    }
    if (v.state.ShowWireframe()) {
        // Every edge inverts what lies under it: seen on any texture.
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_INVERT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        for (int i = 0; i < n; ++i) {
            zyview::Camera c = camera;
            c.projection = CellOf(v, camera, i);
            zyview::Draw(*v.scenes[static_cast<size_t>(i)], c);
        }
        // Both settings are global to the context. Left on, they would spoil the present step and
        // the next frame.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_COLOR_LOGIC_OP);
    }
    // The scenes were drawn into the library's target. The lines and text that follow go to
    // framebuffer 0, so they have to come after this copy or it would cover them.
    zysh_PresentTarget(0, 0, v.width, v.height);
    for (int i = 0; i < n && (v.state.ShowBox() || v.state.ShowTags()); ++i) {
        zyview::Scene& scene = *v.scenes[static_cast<size_t>(i)];
        const D3DXMATRIX cell = CellOf(v, camera, i);
        // Set up again for each scene, because the cell differs and DrawTagNames leaves a pixel
        // projection behind. That is also why the box comes before the names.
        BeginLines(camera, cell);
        if (v.state.ShowBox())
            if (const std::optional<zyview::Box> box = zyview::PosedBox(scene)) DrawBox(*box);
        if (v.state.ShowTags()) DrawTagNames(v, scene, camera, cell);
    }
}

// Opens the window, runs the loop until the window is closed, a quit key is pressed or the frame
// count is reached, and takes everything down again. v must already hold loaded scenes and an
// adopted state. On return the scenes are gone once a window had been opened.
int Run(Viewer& v) {
    if (!Glfw().error.empty()) return Fail(Glfw().error);
    // GLFW allows this before glfwInit, and only so are the reasons for a failing start printed
    // too.
    Glfw().glfwSetErrorCallback([](int, const char* text) { PrintError(std::string("GLFW: ") + text); });
    if (!Glfw().glfwInit()) return Fail("the window system cannot be opened (GLFW would not start)");
    ParsePair(v.options.size, kZyshMaxTargetSide, &v.width, &v.height);
    // No core profile is requested: DrawText, BeginLines and DrawBox use glBegin and the matrix
    // stack, which a core profile does not have.
    Glfw().glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    Glfw().glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window =
        Glfw().glfwCreateWindow(v.width, v.height, ("zymodel view - " + v.source.shown).c_str(), nullptr, nullptr);
    if (!window) {
        Glfw().glfwTerminate();
        return Fail("no OpenGL 3.0 window can be opened here");
    }
    Glfw().glfwMakeContextCurrent(window);
    // When measuring, the swap does not wait for the display, as the rate would otherwise be that
    // of the monitor.
    Glfw().glfwSwapInterval(v.options.frames > 0 ? 0 : 1);
    // Set before the callbacks are installed, because they all reach the viewer through it.
    Glfw().glfwSetWindowUserPointer(window, &v);
    Glfw().glfwSetKeyCallback(window, OnKey);
    Glfw().glfwSetMouseButtonCallback(window, OnButton);
    Glfw().glfwSetCursorPosCallback(window, OnMove);
    Glfw().glfwSetScrollCallback(window, OnScroll);
    Glfw().glfwSetDropCallback(window, OnDrop);
    int status = kExitOk;
    // The framebuffer can differ from the window size asked for, as on a scaled display, and it is
    // the pixels that the target and the overlay need.
    Glfw().glfwGetFramebufferSize(window, &v.width, &v.height);
    if (zysh_CreateWindowTarget(v.width, v.height, v.options.samples) < 0) {
        status = Fail("no OpenGL render target can be made in the window");
    } else {
        v.targetMade = true;
        ApplyConsole(v);
        // Done before the first frame, so that the camera already fits the posed model when the
        // window shows it.
        Reframe(v);
        auto last = std::chrono::steady_clock::now();
        const auto first = last;
        double sinceWatch = 0, sinceRate = 0;
        int framesForRate = 0;
        float fps = 0;
        long frames = 0;
        MakeOverlay(v, fps);
        while (!Glfw().glfwWindowShouldClose(window)) {
            Glfw().glfwPollEvents();
            const auto now = std::chrono::steady_clock::now();
            const double dt = std::chrono::duration<double>(now - last).count();
            last = now;
            // Follows the polling, so the events of this pass and the time gone by are both in the
            // state before its requests are taken.
            v.state.Advance(dt);
            const zyview::ViewerRequests r = v.state.TakeRequests();
            if (r.quit) break;
            Carry(v, r);
            if (!v.dropped.empty()) OpenDropped(v);
            // After a look the sum starts from zero again. One slow frame therefore causes a
            // single look, not several to catch up.
            if ((sinceWatch += dt) >= kWatchSeconds) {
                sinceWatch = 0;
                Watch(v);
            }
            int w = 0, h = 0;
            Glfw().glfwGetFramebufferSize(window, &w, &h);
            // A minimised window reports a size of 0. The last size and target are then kept,
            // which also keeps the division for the aspect in DrawFrame from meeting a zero.
            if (w > 0 && h > 0 && (w != v.width || h != v.height)) {
                v.width = w;
                v.height = h;
                if (zysh_CreateWindowTarget(w, h, v.options.samples) < 0) {
                    status = Fail("no OpenGL render target can be made in the window");
                    break;
                }
            }
            DrawFrame(v);
            ++framesForRate;
            if ((sinceRate += dt) >= kFpsSeconds) {
                // Divided by the time really gone by, not by the nominal interval: 40 frames in
                // 0.8 s make 50.
                fps = static_cast<float>(framesForRate / sinceRate);
                sinceRate = 0;
                framesForRate = 0;
                MakeOverlay(v, fps);
            } else if (r.picture || r.level || r.skinSetStep || r.reframe) {
                // A key that puts a message on the overlay should not wait up to half a second for
                // the next rate update.
                MakeOverlay(v, fps);
            }
            if (v.state.ShowOverlay()) DrawText(v, v.overlay);
            if (r.picture) {
                WritePicture(v);
                // The picture is already taken, so the "wrote" message is not in it; the new text
                // appears from the next frame on.
                MakeOverlay(v, fps);
            }
            Glfw().glfwSwapBuffers(window);
            // Frames are counted only when a limit was set, because the left side is tested first.
            // The count comes after the swap, so the last frame is shown and included in the time.
            if (v.options.frames > 0 && ++frames >= v.options.frames) {
                const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
                std::printf("%ld frames in %.3f s: %.2f frames per second\n", frames, all,
                            static_cast<double>(frames) / all);
                break;
            }
        }
    }
    // The order matters: scenes first, then the target, then the window. Destroying the window
    // also destroys its OpenGL context, and terminating GLFW comes last.
    v.scenes.clear();
    if (v.targetMade) zysh_DestroyTarget();
    Glfw().glfwDestroyWindow(window);
    Glfw().glfwTerminate();
    return status;
}

#endif

// Checks the options before anything is opened, then resolves, loads and adopts the source and
// hands over to Run. Its result is the exit code of the command.
int RunView(Options o) {
    int w = 0, h = 0;
    uint32_t background = zyview::kBackground;
    if (!ParsePair(o.size, kZyshMaxTargetSide, &w, &h))
        return Fail("--size wants WIDTHxHEIGHT, each 1 to " + std::to_string(kZyshMaxTargetSide) + ": " + o.size);
    if (!o.background.empty() && !ParseColour(o.background, &background))
        return Fail("--background wants RRGGBB in hexadecimal: " + o.background);
    if (!o.player.empty() && !o.lod.empty()) return Fail("--player and --lod exclude each other");
    if (o.lod.empty() && o.player.empty() && o.file.empty())
        return Fail("a FILE, --player DIR or --lod NAME is needed");
    // Both names are checked even for a plain model; the defaults in Options pass.
    if (zyplayer::FindAnimation(o.legs) < 0) return Fail("--legs names no animation: " + o.legs);
    if (zyplayer::FindAnimation(o.torso) < 0) return Fail("--torso names no animation: " + o.torso);
    // Tested for being finite as well, because a NaN is not less than 0 and would get past the
    // second test alone.
    if (!std::isfinite(o.time) || o.time < 0) return Fail("--time needs a number of seconds, 0 or more");
    if (!std::isfinite(o.yaw) || !std::isfinite(o.pitch)) return Fail("--yaw and --pitch need finite degrees");
    if (o.level < 0 || o.level > zyplayer::kMaxDetailLevel) return Fail("--level is 0 to 4");
    if (o.grid < 1 || o.grid > kMaxGrid) return Fail("--grid is 1 to " + std::to_string(kMaxGrid));
    if (o.samples < 1 || o.samples > kZyshMaxSamples) return Fail("--samples is 1 to 16");
#if ZYMODEL_HAVE_GLFW
    auto v = std::make_unique<Viewer>();
    v->options = o;
    v->background = background;
    std::string ignored;
    if (const std::optional<std::string> error = Resolve(o, v->root, &v->source, &ignored)) return Fail(*error);
    Library library;
    int status = kExitOk;
    {
        std::string reason;
        // The model is loaded before a display is looked for, so a bad file is reported as such on
        // a machine without one.
        if (!Load(*v, o.level, o.skinSet, &reason)) {
            status = Fail(reason);
        } else {
            Adopt(*v, true);
            // The load may settle for another level than the one asked for, and the overlay then
            // says which one is drawn.
            if (v->scenes[0]->Level() != o.level)
                v->state.Say("no level " + std::to_string(o.level) + ": drew level " +
                             std::to_string(v->scenes[0]->Level()));
            const char* x = std::getenv("DISPLAY");
            const char* wl = std::getenv("WAYLAND_DISPLAY");
            // A variable that is set but empty counts as not set. Either of the two is enough.
            if ((!x || !*x) && (!wl || !*wl))
                status = Fail("no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
            else
                status = Run(*v);
        }
        // Members declared earlier are destroyed later, so library would go before v and the
        // scenes in it. Clearing them here lets them go while library still exists; after Run it
        // finds the list already empty.
        v->scenes.clear();
    }
    return status;
#else
    return Fail("this zymodel was built without GLFW: no window can be opened");
#endif
}

}  // namespace

// Declares the subcommand. The option object is shared because the parser writes to it after this
// function has returned, and the callback keeps it alive until then.
void RegisterView(CLI::App& app, Action& run) {
    auto o = std::make_shared<Options>();
    CLI::App* view = app.add_subcommand("view", "Show a model, a player or a level of detail in a window");
    view->footer(zyview::kViewerKeysHelp);
    view->add_option("FILE", o->file,
                     "MD3 file (\".md3\" is added when only that exists); with --lod, the content root");
    view->add_option("--player", o->player, "Player folder: lower.md3, upper.md3 and head.md3");
    view->add_option("--lod", o->lod, "Level-of-detail model name");
    view->add_option("--folder", o->folder, "Folder of the level-of-detail model under models/");
    view->add_option("--size", o->size, "Window size WIDTHxHEIGHT (1024x768 if not given)");
    view->add_option("--legs", o->legs, "Legs animation to start with (LEGS_IDLE)");
    view->add_option("--torso", o->torso, "Torso animation to start with (TORSO_STAND)");
    view->add_option("--time", o->time, "Seconds into the animation to start at");
    view->add_flag("--paused", o->paused, "Start paused");
    view->add_flag("--no-overlay", o->noOverlay, "Start with the overlay hidden (H shows it)");
    view->add_option("--skin-set", o->skinSet, "Skin set to start with (default)");
    view->add_option("--level", o->level, "Level of detail to start with (0 to 4)");
    view->add_option("--yaw", o->yaw, "Camera turn around the vertical, degrees");
    view->add_option("--pitch", o->pitch, "Camera height above the horizontal, degrees");
    view->add_option("--background", o->background, "Background colour RRGGBB (39414A if not given)");
    view->add_option("--samples", o->samples, "Samples per pixel for smooth edges (1 if not given)");
    view->add_option("--grid", o->grid, "Draw N copies at once in a grid (for measuring)");
    view->add_option("--frames", o->frames, "Quit after N frames and print the frames per second (for measuring)");
    // Parsing only stores the action; the caller runs it later. run is captured by reference, so
    // it has to outlive the parsing, while the stored action holds its own share of the options.
    view->callback([&run, o] { run = [o] { return RunView(*o); }; });
}

}  // namespace zymodel
