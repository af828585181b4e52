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
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "load_failure.h"
#include "zyFileIO.h"
#include "zyKernel.h"
#include "zyPlayer.h"
#include "zymd3/players.h"
#include "zymd3/text.h"
#include "zysh.h"
#include "zyview/draw.h"
#include "zyview/picture.h"
#include "zyview/scene.h"
#include "zyview/sheet.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;

constexpr int kDefaultSide = 512;
constexpr int kDefaultSamples = 4;
constexpr int kMaxSheetSide = 64;
// The level-of-detail class's slots: levels 0 to 4, then the _fp variant.
constexpr int kFirstPersonLevel = 5;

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
    float yaw = zyview::kDefaultYaw;
    float pitch = zyview::kDefaultPitch;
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
    std::vector<std::string> given;  // the options on the command line, by their long names
};

// What is drawn: one model (with what hangs on it), a player, or a level of
// detail; each option applies to some of them.
enum Mode : unsigned { kModel = 1, kPlayer = 2, kLod = 4 };

// The options that apply to some modes only; any other applies to all.
struct OptionModes {
    const char* name;
    unsigned modes;
};
constexpr OptionModes kOptionModes[] = {
    {"FILE", kModel | kLod}, {"--frame", kModel | kLod},  {"--skins", kModel | kLod}, {"--attach", kModel | kLod},
    {"--legs", kPlayer},     {"--torso", kPlayer},        {"--time", kPlayer},        {"--lod", kLod},
    {"--folder", kLod},      {"--level", kPlayer | kLod},
};

unsigned ModeOf(const Options& o) {
    return !o.player.empty() ? kPlayer : !o.lod.empty() ? kLod : kModel;
}

std::string ModesText(unsigned modes) {
    std::string text;
    const std::pair<unsigned, const char*> names[] = {
        {kModel, "a single model"}, {kPlayer, "a player (--player)"}, {kLod, "a level of detail (--lod)"}};
    for (const auto& [mode, name] : names) {
        if (!(modes & mode)) continue;
        if (!text.empty()) text += " or ";
        text += name;
    }
    return text;
}

// How the mode at hand is posed or chosen, for a refusal to point at.
const char* ModeHint(unsigned mode) {
    switch (mode) {
        case kPlayer:
            return "a player is posed by --legs, --torso and --time";
        case kLod:
            return "a level of detail is chosen by --lod, --folder and --level and posed by --frame";
        default:
            return "a single model is posed by --frame";
    }
}

// An option given that does not apply to what is drawn is refused rather
// than ignored: a picture of another pose than asked for is worse than none.
std::optional<int> CheckApplies(const Options& o) {
    const unsigned mode = ModeOf(o);
    for (const OptionModes& entry : kOptionModes) {
        if (entry.modes & mode) continue;
        if (std::find(o.given.begin(), o.given.end(), entry.name) == o.given.end()) continue;
        PrintError(std::string(entry.name) + " applies to " + ModesText(entry.modes) + "; " + ModeHint(mode));
        return kExitUsage;
    }
    return std::nullopt;
}

int Fail(const std::string& message) {
    PrintError(message);
    return kExitFailure;
}

// The first error of a library call, as the tool says it.
int Fail(const zymd3::Findings& findings) {
    const zymd3::Finding* error = zymd3::FirstError(findings);
    return Fail(error ? error->message : std::string("failed"));
}

// What the command line names, resolved before the tool moves: where the
// content root is, the files on disk, and which names are the search path's.
struct Request {
    fs::path output;  // empty: standard output
    fs::path root, playerDir;
    std::optional<fs::path> file;
    std::optional<std::string> gameFile;
    bool playerInGame = false, lodInGame = false;
    std::vector<std::pair<std::string, fs::path>> attachments;
    bool InGame() const { return playerInGame || gameFile || lodInGame; }
};

// Everything checked that needs no file; the picture's size and grid set.
std::optional<int> CheckValues(const Options& o, zyview::Shot* shot) {
    if (!o.size.empty() && !ParsePair(o.size, kZyshMaxTargetSide, &shot->width, &shot->height))
        return Fail("--size wants WIDTHxHEIGHT, each 1 to " + std::to_string(kZyshMaxTargetSide) + ": " + o.size);
    if (!o.sheet.empty() && !ParsePair(o.sheet, kMaxSheetSide, &shot->cols, &shot->rows))
        return Fail("--sheet wants COLSxROWS: " + o.sheet);
    if (static_cast<long>(shot->width) * shot->cols > kZyshMaxTargetSide ||
        static_cast<long>(shot->height) * shot->rows > kZyshMaxTargetSide)
        return Fail("the sheet is larger than " + std::to_string(kZyshMaxTargetSide) + " pixels on a side");
    if (!o.player.empty() && !o.lod.empty()) return Fail("--player and --lod exclude each other");
    if (o.lod.empty() && o.player.empty() && o.file.empty())
        return Fail("a FILE, --player DIR or --lod NAME is needed");
    const std::string set = zymd3::Lower(o.skinSet);
    // A player may have any set; the player module lists those it has.
    if (o.player.empty() && set != "default" && set != "red" && set != "blue")
        return Fail("--skin-set is default, red or blue: " + o.skinSet);
    if (zyplayer::FindAnimation(o.legs) < 0) return Fail("--legs names no animation: " + o.legs);
    if (zyplayer::FindAnimation(o.torso) < 0) return Fail("--torso names no animation: " + o.torso);
    if (!std::isfinite(o.time) || o.time < 0) return Fail("--time needs a number of seconds, 0 or more");
    // The library takes any float, but NaN or an infinity gives a blank or
    // meaningless picture, and a frame before the first is no pose.
    if (!std::isfinite(o.frame) || o.frame < 0.0f) return Fail("--frame needs a number of 0 or more");
    if (!std::isfinite(o.yaw)) return Fail("--yaw needs a finite number of degrees");
    if (!std::isfinite(o.pitch)) return Fail("--pitch needs a finite number of degrees");
    if (!o.player.empty() && (o.level < 0 || o.level > zymd3::MaxPlayerLevel()))
        return Fail("--level of a player is 0 to " + std::to_string(zymd3::MaxPlayerLevel()) + ": " +
                    std::to_string(o.level));
    if (o.level < 0 || o.level > kFirstPersonLevel)
        return Fail("--level is 0 to " + std::to_string(kFirstPersonLevel - 1) + ", or " +
                    std::to_string(kFirstPersonLevel) + " for the _fp variant: " + std::to_string(o.level));
    // The picture's format comes from the name; '-' is PNG on standard output.
    if (o.output != "-" && !zyview::FormatOfName(o.output))
        return Fail("-o wants a picture name ending in " + std::string(zyview::kPictureExtensions) +
                    ", or '-': " + o.output);
    shot->animation = o.output != "-" && zyview::FormatOfName(o.output) == zyview::PictureFormat::Apng;
    shot->sheet = !o.sheet.empty();
    return std::nullopt;
}

// The drawing's options that need no file: colours, sampling, the camera.
std::optional<int> CheckDrawing(const Options& o, zyview::Shot* shot) {
    if (!o.background.empty() && !ParseColour(o.background, &shot->background))
        return Fail("--background wants RRGGBB in hexadecimal: " + o.background);
    if (o.transparent) shot->background = 0x00000000u;
    if (o.samples < 1 || o.samples > kZyshMaxSamples)
        return Fail("--samples wants 1 to " + std::to_string(kZyshMaxSamples) + ": " + std::to_string(o.samples));
    if (o.distance && !(std::isfinite(*o.distance) && *o.distance > 0.0f))
        return Fail("--distance wants a positive number");
    // An animation draws its frames one at a time, each a whole picture.
    if (shot->animation && shot->cols * shot->rows > zyview::kMaxAnimationFrames)
        return Fail("an animation holds at most " + std::to_string(zyview::kMaxAnimationFrames) + " frames: --sheet " +
                    o.sheet);
    shot->at = o.player.empty() ? o.frame : o.time;
    shot->yaw = o.yaw;
    shot->pitch = o.pitch;
    shot->distance = o.distance;
    shot->fixedCamera = o.fixedCamera;
    shot->skin = o.skin ? *o.skin : -1;
    return std::nullopt;
}

// Every path the command line names, made absolute before the tool moves.
std::optional<int> Resolve(const Options& o, Request* r) {
    // Inside the search path nothing moves: names are looked up as given.
    r->playerInGame =
        !o.player.empty() && GameSet() &&
        vekFileIO_FindFile((o.player + "/lower.md3").c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND;
    if (o.player.empty() && o.lod.empty()) r->gameFile = zyview::SearchPathModel(o.file);
    r->lodInGame = !o.lod.empty() && GameSet() && o.file.empty();
    r->output = o.output == "-" ? fs::path() : fs::absolute(o.output);
    if (r->InGame()) {
        r->root = fs::current_path();
    } else if (!o.lod.empty()) {
        r->root = fs::absolute(o.file.empty() ? fs::current_path() : fs::path(o.file));
        if (!fs::is_directory(r->root)) return Fail("the content root is no folder: " + r->root.string());
    } else if (!o.player.empty()) {
        r->playerDir = fs::absolute(o.player).lexically_normal();
        if (!fs::is_directory(r->playerDir)) return Fail("no such player folder: " + o.player);
        r->root = zyview::ContentRootOf(r->playerDir.string(), true);
    } else {
        const std::optional<std::string> file = zyview::FindModelFile(o.file);
        if (!file) return Fail(CannotLoad(o.file));
        r->file = *file;
        r->root = zyview::ContentRootOf(*file, false);
    }
    for (const std::string& a : o.attach) {
        const std::size_t eq = a.find('=');
        if (eq == std::string::npos || eq == 0) return Fail("--attach wants TAG=FILE: " + a);
        if (std::optional<std::string> inGame = zyview::SearchPathModel(a.substr(eq + 1))) {
            r->attachments.emplace_back(a.substr(0, eq), fs::path(*inGame));
            continue;
        }
        const std::optional<std::string> part = zyview::FindModelFile(a.substr(eq + 1));
        if (!part) return Fail(CannotLoad(a.substr(eq + 1)));
        r->attachments.emplace_back(a.substr(0, eq), fs::path(*part));
    }
    return std::nullopt;
}

// The root of the scene: a level-of-detail set, a player or one model.
int LoadRoot(zyview::Scene& scene, const Options& o, const Request& r, const std::string& prefix) {
    zymd3::Findings findings;
    const std::string root = r.root.string();
    if (!o.lod.empty()) {
        const fs::path first = r.root / "models" / o.folder / (o.lod + ".md3");
        if (scene.LoadLevels(o.lod, o.folder, o.level, o.skins, first.string(), findings)) return kExitOk;
        const zymd3::Finding* error = zymd3::FirstError(findings);
        if (error && error->code == "LOD") return Fail(error->message + " under " + root);
        return Fail(findings);
    }
    if (!o.player.empty()) {
        const std::string folder = r.playerInGame ? o.player : zyview::LibraryName(prefix, root, r.playerDir.string());
        if (!scene.LoadPlayer(folder, o.level, o.skinSet, findings)) {
            const std::string error = zymd3::FirstError(findings)->message;
            const std::string part = error.rfind("cannot load ", 0) == 0 ? error.substr(12) : std::string();
            return Fail(part.empty() ? error : CannotLoad(part, part));
        }
        if (scene.Level() != o.level)
            std::fprintf(stderr, "zymodel: %s has no level %d for every part: drew level %d\n", o.player.c_str(),
                         o.level, scene.Level());
        if (!scene.PoseAt(o.legs, o.torso, o.time, findings)) return Fail(findings);
        return kExitOk;
    }
    if (r.gameFile) {
        // Set files are read through the search path by the player module only.
        if (!scene.LoadModel({*r.gameFile, ""}, o.skins, findings)) return Fail(CannotLoad(o.file, *r.gameFile));
        return kExitOk;
    }
    const std::string name = zyview::LibraryName(prefix, root, r.file->string());
    if (!scene.LoadModel({name, r.file->string()}, o.skins, findings)) return Fail(CannotLoad(r.file->string(), name));
    return kExitOk;
}

// The scene: its root, what hangs on it, the skins and the meshes left out.
int LoadScene(zyview::Scene& scene, const Options& o, const Request& r, const std::string& prefix) {
    if (const int status = LoadRoot(scene, o, r, prefix); status != kExitOk) return status;
    zymd3::Findings findings;
    for (const auto& [tag, part] : r.attachments) {
        const std::string name =
            part.is_absolute() ? zyview::LibraryName(prefix, r.root.string(), part.string()) : part.string();
        if (scene.Attach(tag, {name, part.string()}, o.skins, findings)) continue;
        if (zymd3::FirstError(findings)->code == "LOAD") return Fail(CannotLoad(part.string(), name));
        return Fail(findings);
    }
    if (o.skins && o.player.empty() && !scene.SkinSet(zymd3::Lower(o.skinSet), findings)) return Fail(findings);
    for (const std::string& mesh : o.disableMeshes)
        if (!scene.DisableMesh(mesh, findings)) return Fail(findings);
    scene.Pose(o.player.empty() ? o.frame : o.time);
    return kExitOk;
}

// Draws, warns, labels a sheet's cells and writes the picture.
int DrawAndWrite(zyview::Scene& scene, const Options& o, const zyview::Shot& shot, const fs::path& output) {
    zymd3::Findings findings;
    zyview::Rendered rendered;
    if (!zyview::RenderShot(scene, shot, &rendered, findings)) return Fail(findings);
    zymd3::Findings warnings;
    const int warned = zyview::CollectWarnings(scene, warnings);
    for (const zymd3::Finding& w : warnings) std::fprintf(stderr, "zymodel: warning: %s\n", w.message.c_str());
    if (rendered.triangles == 0 && !o.allowEmpty)
        return Fail("nothing was drawn (no mesh with triangles is shown); --allow-empty writes the empty picture");
    bool written = false;
    if (shot.animation) {
        written = zyview::WriteAnimation(output.string(), rendered.pictures, rendered.width, rendered.height,
                                         rendered.seconds, findings);
    } else {
        std::vector<uint8_t>& picture = rendered.pictures.back();
        if (shot.sheet) {
            // A player's cells say what the legs and the torso play, when,
            // and which frames that shows.
            std::vector<std::string> texts;
            for (float pose : rendered.poses) texts.push_back(zyview::PoseLabel(scene, o.legs, o.torso, pose));
            zyview::LabelCells(&picture, rendered.width, rendered.height, shot.cols, texts);
        }
        if (output.empty()) {
            std::vector<uint8_t> bytes;
            written = zyview::EncodePicture(picture, rendered.width, rendered.height, zyview::PictureFormat::Png,
                                            &bytes, findings) &&
                      std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
            written = std::fflush(stdout) == 0 && written;
            if (!written) return Fail("cannot write the picture to standard output");
        } else {
            written = zyview::WritePicture(output.string(), picture, rendered.width, rendered.height,
                                           *zyview::FormatOfName(output.string()), findings);
        }
    }
    if (!written) return Fail(findings);
    if (o.strict && warned > 0)
        return Fail("--strict: " + std::to_string(warned) + " warning" + (warned == 1 ? "" : "s"));
    return kExitOk;
}

int RunRender(const Options& o) {
    zyview::Shot shot;
    shot.width = shot.height = kDefaultSide;
    // A number that is no value at all is told first, then an option that
    // does not apply; neither needs a file.
    if (const std::optional<int> status = CheckValues(o, &shot)) return *status;
    if (const std::optional<int> status = CheckApplies(o)) return *status;
    Request request;
    if (const std::optional<int> status = Resolve(o, &request)) return *status;
    zymd3::Findings findings;
    const std::optional<std::string> prefix =
        request.InGame() ? std::optional<std::string>("") : zyview::EnterContentRoot(request.root.string(), findings);
    if (!prefix) return Fail(findings);
    if (const std::optional<int> status = CheckDrawing(o, &shot)) return *status;

    zyview::OffscreenTarget target;
    const int width = shot.animation ? shot.width : shot.width * shot.cols;
    const int height = shot.animation ? shot.height : shot.height * shot.rows;
    if (!target.Create(width, height, o.samples, findings)) return Fail(findings);
    Library library;
    if (o.showTags) vekConsole_Execute("ShowDummies 1");
    if (o.showNormals) vekConsole_Execute("ShowNormals 1");
    int status = kExitOk;
    {
        zyview::Scene scene;
        status = LoadScene(scene, o, request, *prefix);
        if (status == kExitOk) status = DrawAndWrite(scene, o, shot, request.output);
    }
    target.Destroy();
    if (status == kExitOk && !request.output.empty()) std::printf("%s\n", request.output.string().c_str());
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
    render->callback([&run, o, render] {
        for (const OptionModes& entry : kOptionModes) {
            const CLI::Option* option = render->get_option_no_throw(entry.name);
            if (option && option->count() > 0) o->given.push_back(entry.name);
        }
        run = [o] { return RunRender(*o); };
    });
}

}  // namespace zymodel
