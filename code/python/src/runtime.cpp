// The process-wide parts: the lock, the model library, the file module's
// search path and listing, reading named files, the library's tag matrices
// and drawing through zyview.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "binding.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyPlayer.h"
#include "zymd3/save.h"
#include "zymd3/text.h"
#include "zysh.h"
#include "zyview/draw.h"
#include "zyview/framing.h"
#include "zyview/scene.h"

namespace zypy {

namespace fs = std::filesystem;

namespace {

// As large a file as the library loads.
constexpr std::size_t kMaxModelBytes = std::size_t{1} << 30;
// Floats in one 4 by 4 tag matrix, stored row by row.
constexpr int kMatrixSize = 16;

// The folders given to add_game_folder, in order (the file module keeps no
// list it would give back).
std::vector<std::string>& GameFolders() {
    // Read and changed only under RuntimeLock, together with the file module's search path, so
    // that the two stay in step.
    static std::vector<std::string> folders;
    return folders;
}

// A folder of the binding's own under the temporary folder, for the model
// library, which loads files by name only. Lower-case letters only: the
// library lower-cases the names it is given.
class Scratch {
public:
    // Up to 16 random names are tried. When none can be created `folder_` stays empty, and Write
    // then returns an empty path, which callers report as an error.
    Scratch() {
        std::random_device random;
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 16 && folder_.empty(); ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "zymodel-py-%08x", static_cast<unsigned>(random()));
            std::error_code error;
            // create_directory returns false for a folder that already exists, so a folder
            // belonging to another process is not adopted. That matters because the destructor
            // deletes the whole folder.
            if (fs::create_directory(base / name, error)) folder_ = (base / name).string();
        }
    }
    ~Scratch() {
        // The error_code form, so that a file that cannot be deleted does not throw out of a
        // destructor.
        std::error_code error;
        if (!folder_.empty()) fs::remove_all(folder_, error);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // The bytes written to a new file of the folder; its path, or empty.
    std::string Write(const std::vector<uint8_t>& bytes) {
        if (folder_.empty()) return {};
        // The counter grows with each attempt, so files are m0.md3, m1.md3 and so on. The library
        // knows models by name, and a name reused for other bytes could be mistaken for the
        // earlier model.
        const std::string path = folder_ + "/m" + std::to_string(counter_++) + ".md3";
        zymd3::Findings findings;
        if (!zymd3::SaveFile(path, bytes, findings)) return {};
        return path;
    }

private:
    std::string folder_;
    unsigned long counter_ = 0;
};

// Stops at the first NUL or at `width`, whichever comes first, so a name filling its whole field
// needs no terminator.
std::string FromBuffer(const char* buffer, std::size_t width) {
    std::size_t n = 0;
    while (n < width && buffer[n]) ++n;
    return std::string(buffer, n);
}

// Listing callback. `param` must point to exactly this vector type, as the cast is unchecked; both
// strings are copied into the row.
int CollectRow(const char* path, const char* source, unsigned long long size, int, void* param) {
    static_cast<std::vector<std::tuple<std::string, std::string, unsigned long long>>*>(param)->emplace_back(
        path, source, size);
    return 1;
}

// RRGGBB, a 0xRRGGBB number or (r, g, b) as an opaque colour.
uint32_t Colour(py::handle value) {
    // Tested before the sequence case, because a Python str is a sequence too.
    if (py::isinstance<py::str>(value)) {
        std::string text = value.cast<std::string>();
        if (!text.empty() && text[0] == '#') text.erase(0, 1);
        // Length and digits are checked before stoul, which by itself would accept spaces, a sign
        // or a 0x prefix. "#FF8000" loses its '#' and gives 0xFFFF8000.
        if (text.size() == 6 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
            return 0xFF000000u | static_cast<uint32_t>(std::stoul(text, nullptr, 16));
        throw py::value_error("background wants RRGGBB in hexadecimal: " + value.cast<std::string>());
    }
    if (py::isinstance<py::int_>(value)) {
        const long long v = value.cast<long long>();
        if (v < 0 || v > 0xFFFFFF) throw py::value_error("background wants 0 to 0xFFFFFF");
        return 0xFF000000u | static_cast<uint32_t>(v);
    }
    if (py::isinstance<py::sequence>(value) && py::len(value) == 3) {
        uint32_t argb = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            const int c = py::cast<int>(py::reinterpret_borrow<py::sequence>(value)[i]);
            if (c < 0 || c > 255) throw py::value_error("background components are 0 to 255");
            // The shifts are 16, 8 and 0, so (255, 128, 0) gives 0xFFFF8000, the same as "FF8000".
            argb |= static_cast<uint32_t>(c) << (16 - 8 * i);
        }
        return argb;
    }
    throw py::type_error("background is \"RRGGBB\", an int or (r, g, b)");
}

// What render was asked, checked while the GIL is held.
struct RenderRequest {
    std::string name;                           // search-path name or path on disk
    std::optional<std::vector<uint8_t>> bytes;  // a Model's bytes instead
    bool player = false;
    std::string legs = "LEGS_IDLE", torso = "TORSO_STAND", skinSet = "default";
    bool skins = false;
    int level = 0;
    zyview::Shot shot;
    int samples = 4;
};

// The search path's player folder, or none.
bool PlayerInGame(const std::string& folder) {
    // Without game folders the answer is no at once, and the name is then taken as a folder on
    // disk. Otherwise a folder counts as a player when its lower.md3 is found.
    return vekFileIO_GameFolderCount() > 0 &&
           vekFileIO_FindFile((folder + "/lower.md3").c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND;
}

// Restores the current folder and the file module's base folder, which
// EnterContentRoot changes for the rest of the process: a binding's caller
// keeps working where it was.
struct KeepFolder {
    // Both members are captured at construction, so the object must exist before anything calls
    // EnterContentRoot. The current folder belongs to the whole process, hence the need to hold
    // RuntimeLock for its lifetime.
    fs::path folder = fs::current_path();
    std::string base = BaseFolder();
    static std::string BaseFolder() {
        char buffer[256] = {};
        vekFileIO_GetFolder(buffer, nullptr);
        return buffer;
    }
    ~KeepFolder() {
        std::error_code error;
        // The current folder goes back first, since a default base folder follows it and then
        // already compares equal below. If the base still differs and was the current folder plus
        // "/", null restores the default instead of fixing it to that path.
        fs::current_path(folder, error);
        if (BaseFolder() == base) return;
        // The default base folder follows the current one; any other was set.
        vekFileIO_SetFolder(base == folder.string() + "/" ? nullptr : base.c_str());
    }
};

// Loads and poses what was asked; returns an empty string on success, else the failure text. The
// caller holds RuntimeLock. The unnamed KeepFolder makes callers own one, because EnterContentRoot
// may change the current folder here. `scratch` has to outlive the scene loaded from it.
std::string LoadScene(zyview::Scene& scene, const RenderRequest& r, Scratch& scratch, KeepFolder&) {
    zymd3::Findings findings;
    std::string name = r.name;
    // A Model's bytes become a scratch file, and from here on its path is handled like any path on
    // disk.
    if (r.bytes) {
        name = scratch.Write(*r.bytes);
        if (name.empty()) return "cannot write the model for the library";
    }
    if (r.player) {
        std::string folder = name;
        // The search path wins over a folder on disk of the same name.
        if (!PlayerInGame(name)) {
            // Made absolute before EnterContentRoot runs, while a relative name still refers to
            // the caller's current folder.
            const fs::path dir = fs::absolute(name).lexically_normal();
            if (!fs::is_directory(dir)) return "no such player folder: " + name;
            const std::string root = zyview::ContentRootOf(dir.string(), true);
            const std::optional<std::string> prefix = zyview::EnterContentRoot(root, findings);
            if (!prefix) return Reason(findings, "cannot work in " + root);
            // The library loads by name relative to its content root, so the absolute path is
            // translated through the root and the prefix.
            folder = zyview::LibraryName(*prefix, root, dir.string());
        }
        if (!scene.LoadPlayer(folder, r.level, r.skinSet, findings) ||
            !scene.PoseAt(r.legs, r.torso, r.shot.at, findings))
            return Reason(findings, "cannot load the player " + name);
        return {};
    }
    // Model bytes skip the search path, since their scratch file is already an exact path.
    if (const std::optional<std::string> inGame = r.bytes ? std::nullopt : zyview::SearchPathModel(name)) {
        if (!scene.LoadModel({*inGame, ""}, r.skins, findings)) return Reason(findings, "cannot load " + name);
    } else {
        const std::optional<std::string> file = zyview::FindModelFile(name);
        if (!file) return "cannot load " + name + ": no such file";
        const std::string root = zyview::ContentRootOf(*file, false);
        const std::optional<std::string> prefix = zyview::EnterContentRoot(root, findings);
        if (!prefix) return Reason(findings, "cannot work in " + root);
        if (!scene.LoadModel({zyview::LibraryName(*prefix, root, *file), *file}, r.skins, findings))
            return Reason(findings, "cannot load " + name);
    }
    // The set name is lower-cased before the lookup. With skins on and no set named, "default" is
    // used.
    if (r.skins && !scene.SkinSet(zymd3::Lower(r.skinSet), findings)) return Reason(findings, "no skin set");
    // For a model `at` is a frame number; the player branch above passed it to PoseAt as seconds.
    scene.Pose(r.shot.at);
    return {};
}

}  // namespace

// Guards the model library, the file module and, during a render, the current folder. The mutex is
// not recursive: code that holds it must call ReadNamedLocked, not ReadNamed. Code that gives up
// the GIL does so before locking, and unlocks before taking the GIL back.
std::mutex& RuntimeLock() {
    static std::mutex lock;
    return lock;
}

// The static's initialiser runs vekQModel_Initialize on the first call only; later calls cost a
// check.
void EnsureLibrary() {
    // Never finalised: models and players held by Python objects may be
    // released at any time up to the interpreter's exit.
    static const bool initialised = vekQModel_Initialize() >= 0;
    (void)initialised;
}

// Bytes outside 0x20 to 0x7e become a four-character escape, so a UTF-8 é turns into the text
// \xc3\xa9. Backslashes pass unchanged, so a second run over the result changes nothing; messages
// from Reason do go through it twice.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Through unsigned char, because a negative char would be widened and print as ffffffc3
        // instead of c3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

// Uses the first error among the findings, and the fallback when there is none, so the text says
// something even if a call failed without a finding.
std::string Reason(const zymd3::Findings& findings, const std::string& fallback) {
    const zymd3::Finding* error = zymd3::FirstError(findings);
    return Printable(error ? zymd3::Describe(*error) : fallback);
}

// Returns false for other types without raising, so each caller words its own TypeError. It calls
// into Python and needs the GIL.
bool AsPath(py::handle object, std::string* out) {
    if (py::isinstance<py::str>(object)) {
        *out = object.cast<std::string>();
        return true;
    }
    const py::module_ os = py::module_::import("os");
    if (py::isinstance(object, os.attr("PathLike"))) {
        py::object path = os.attr("fspath")(object);
        // fspath may return bytes; fsdecode turns them into str with the file system's encoding.
        if (!py::isinstance<py::str>(path)) path = os.attr("fsdecode")(path);
        *out = path.cast<std::string>();
        return true;
    }
    return false;
}

// Copies the data, so the result stays valid without the Python object or the GIL. False means the
// type or layout is not accepted.
bool AsBytes(py::handle object, std::vector<uint8_t>* out) {
    if (py::isinstance<py::bytes>(object)) {
        const std::string_view view = object.cast<std::string_view>();
        out->assign(view.begin(), view.end());
        return true;
    }
    if (py::isinstance<py::bytearray>(object) || py::isinstance<py::memoryview>(object)) {
        const py::buffer_info info = py::reinterpret_borrow<py::buffer>(object).request();
        // Only a contiguous row of single bytes can be copied in one go: memoryview(b)[::2] has a
        // stride of 2 and is refused. With zero or one element the stride does not matter.
        if (info.itemsize != 1 || info.ndim != 1 || (info.strides[0] != 1 && info.shape[0] > 1)) return false;
        const auto* data = static_cast<const uint8_t*>(info.ptr);
        out->assign(data, data + info.size);
        return true;
    }
    return false;
}

std::vector<uint8_t> ReadNamed(const std::string& given, bool addMd3) {
    const std::lock_guard<std::mutex> hold(RuntimeLock());
    return ReadNamedLocked(given, addMd3);
}

// The caller must hold RuntimeLock. Throws NotFound carrying the name as it was given, not the
// completed one.
std::vector<uint8_t> ReadNamedLocked(const std::string& given, bool addMd3) {
    void* data = nullptr;
    std::size_t size = 0;
    // As the library takes a name: ".md3" completes one without any '.'.
    std::string name = given;
    // "models/box" is tried as it stands and only then as "models/box.md3". A '.' anywhere counts,
    // also in a folder, so "../box" is not completed.
    if (addMd3 && name.find('.') == std::string::npos &&
        vekFileIO_ReadFile(name.c_str(), &data, &size, kMaxModelBytes) != 0)
        name += ".md3";
    // Skipped when the first attempt already filled `data`. The error text is fetched under the
    // same lock, before another thread's read could replace it.
    if (!data && vekFileIO_ReadFile(name.c_str(), &data, &size, kMaxModelBytes) != 0)
        throw NotFound("cannot read " + given + ": " + vekFileIO_LastReadError());
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    // The buffer came from the file module and goes back to it once its bytes are copied.
    vekFileIO_FreeFile(data);
    return bytes;
}

// Returns frames × tags × 16 floats, ordered by frame, then tag, then matrix row. The model goes
// through a scratch file so that the matrices come from the library itself. Takes RuntimeLock, so
// it must not be called with it held.
std::vector<float> TagMatrices(const zymd3::Model& model) {
    const std::size_t frames = model.frames.size();
    const std::size_t tags = model.tags.empty() ? 0 : model.tags.front().size();
    // Filled with NaN, so a tag the library gives no matrix for is distinguishable from one with
    // an identity or zero matrix.
    std::vector<float> out(frames * tags * kMatrixSize, std::nanf(""));
    if (frames == 0 || tags == 0) return out;
    // Serialised before locking, as this touches nothing shared.
    const std::vector<uint8_t> bytes = zymd3::Write(model);
    const std::lock_guard<std::mutex> hold(RuntimeLock());
    EnsureLibrary();
    // One folder for the whole process, made on first use and removed at exit; RuntimeLock guards
    // its counter.
    static Scratch scratch;
    const std::string path = scratch.Write(bytes);
    if (path.empty()) throw Error("FILE: cannot write the model for the library");
    // The library takes a mutable, NUL-terminated name, so the path is copied into a buffer of its
    // own.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    void* handle = nullptr;
    const long loaded = vekQModel_LoadModel(name.data(), &handle, 0, 0);
    std::error_code error;
    // Deleted as soon as the load returns and before its result is checked, so a refused model
    // leaves no file behind either.
    fs::remove(path, error);
    if (loaded < 0 || !handle) throw Error("LOAD: the model library does not load this model");
    // The library finds tags by name without regard to case: a repeated
    // name has no matrix of its own.
    std::vector<std::string> names;
    int count = 0;
    vekQModel_GetNumTags(handle, &count);
    for (int t = 0; t < count; ++t) {
        char buffer[256] = {};
        vekQModel_GetTagName(handle, t, buffer);
        // At most 64 characters are taken, though the buffer is larger.
        names.push_back(FromBuffer(buffer, 64));
    }
    for (std::size_t f = 0; f < frames; ++f) {
        // The float rewind, as `zymodel info --frame F` poses the instance.
        vekQModel_RewindAnimation(handle, static_cast<float>(f));
        for (std::size_t t = 0; t < tags && t < names.size(); ++t) {
            bool repeated = false;
            // With tags "tag_a" and "TAG_A" a lookup of the second would find the first, so the
            // second keeps its NaN in every frame.
            for (std::size_t e = 0; e < t; ++e) repeated = repeated || zymd3::EqualsNoCase(names[e], names[t]);
            if (repeated) continue;
            std::vector<char> tagName(names[t].begin(), names[t].end());
            tagName.push_back('\0');
            D3DXMATRIX m;
            if (vekQModel_GetTagAnimated(handle, tagName.data(), &m) < 0) continue;
            // With 3 tags, frame 2 and tag 1 start at (2 * 3 + 1) * 16 = 112.
            float* cell = out.data() + (f * tags + t) * kMatrixSize;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) cell[r * 4 + c] = m.m[r][c];
        }
    }
    vekQModel_DestroyModel(&handle);
    return out;
}

void RegisterRuntime(py::module_& m) {
    m.def(
        "add_game_folder",
        [](py::object folder) {
            std::string path;
            if (!AsPath(folder, &path)) throw py::type_error("add_game_folder takes a str or os.PathLike");
            long result = 0;
            {
                py::gil_scoped_release release;
                std::error_code error;
                if (!fs::is_directory(path, error)) throw NotFound("no such game folder: " + path);
                const std::lock_guard<std::mutex> hold(RuntimeLock());
                result = vekFileIO_AddGameFolder(path.c_str());
                // Recorded only when the file module accepted the folder, so game_folders lists no
                // refused ones.
                if (result >= 0) GameFolders().push_back(path);
            }
            if (result < 0) throw Error("FILE: the file module refuses the game folder " + path);
        },
        py::arg("path"));
    // Returns a copy made under the lock; pybind11 turns it into a list after the lock is
    // released.
    m.def("game_folders", [] {
        const std::lock_guard<std::mutex> hold(RuntimeLock());
        return GameFolders();
    });
    m.def("clear_game_folders", [] {
        py::gil_scoped_release release;
        const std::lock_guard<std::mutex> hold(RuntimeLock());
        // Both lists are emptied under one lock, so no other thread sees one cleared and the other
        // not.
        vekFileIO_ClearSearchPath();
        GameFolders().clear();
    });
    m.def(
        "ls",
        [](const std::string& pattern) {
            std::vector<std::tuple<std::string, std::string, unsigned long long>> rows;
            {
                py::gil_scoped_release release;
                const std::lock_guard<std::mutex> hold(RuntimeLock());
                vekFileIO_ListFiles(pattern.c_str(), CollectRow, &rows);
            }
            // Sorted by name alone and stably: entries with the same name from different sources
            // keep the order in which the file module listed them.
            std::stable_sort(rows.begin(), rows.end(),
                             [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
            return rows;
        },
        py::arg("pattern") = "*.md3");

    m.def(
        "render",
        [](py::object source, py::object size, py::kwargs options) {
            RenderRequest r;
            // A Model is recognised before AsPath is tried, and is serialised here while the GIL
            // still protects the Python object.
            if (py::isinstance<ModelData>(source)) {
                r.bytes = zymd3::Write(source.cast<const ModelData&>().model);
            } else if (!AsPath(source, &r.name)) {
                throw py::type_error("render takes a model name, a path, a player folder or a Model");
            }
            const auto pair = size.cast<std::pair<int, int>>();
            r.shot.width = pair.first;
            r.shot.height = pair.second;
            if (r.shot.width < 1 || r.shot.height < 1 || r.shot.width > kZyshMaxTargetSide ||
                r.shot.height > kZyshMaxTargetSide)
                throw py::value_error("size is (width, height), each 1 to " + std::to_string(kZyshMaxTargetSide));
            // Kept apart because keywords may come in any order, and `player` decides only after
            // the loop which of the two is used.
            float frame = 0.0f, time = 0.0f;
            // Keywords are applied in the order of the call, so where two set the same field the
            // later one wins: `background` and `transparent` share a colour, and `skin_set` also
            // switches `skins` on.
            for (const auto& [key, value] : options) {
                const std::string k = key.cast<std::string>();
                if (k == "player")
                    r.player = value.cast<bool>();
                else if (k == "legs")
                    r.legs = value.cast<std::string>();
                else if (k == "torso")
                    r.torso = value.cast<std::string>();
                else if (k == "time")
                    time = value.cast<float>();
                else if (k == "frame")
                    frame = value.cast<float>();
                else if (k == "yaw")
                    r.shot.yaw = value.cast<float>();
                else if (k == "pitch")
                    r.shot.pitch = value.cast<float>();
                else if (k == "skin_set")
                    r.skinSet = value.cast<std::string>(), r.skins = true;
                else if (k == "skins")
                    r.skins = value.cast<bool>();
                else if (k == "level")
                    r.level = value.cast<int>();
                else if (k == "samples")
                    r.samples = value.cast<int>();
                else if (k == "background")
                    r.shot.background = Colour(value);
                else if (k == "transparent") {
                    if (value.cast<bool>()) r.shot.background = 0x00000000u;
                } else
                    throw py::type_error("render() got an unexpected keyword argument '" + k + "'");
            }
            if (r.player && r.bytes) throw py::type_error("render with player=True takes a player folder");
            // This and the checks that follow run before the GIL is given up and before a render
            // target exists, so a bad argument costs nothing and changes no state.
            if (!std::isfinite(frame) || frame < 0) throw py::value_error("frame needs a number of 0 or more");
            if (!std::isfinite(time) || time < 0) throw py::value_error("time needs a number of seconds, 0 or more");
            if (!std::isfinite(r.shot.yaw) || !std::isfinite(r.shot.pitch))
                throw py::value_error("yaw and pitch need finite numbers of degrees");
            if (zyplayer::FindAnimation(r.legs) < 0) throw py::value_error("legs names no animation: " + r.legs);
            if (zyplayer::FindAnimation(r.torso) < 0) throw py::value_error("torso names no animation: " + r.torso);
            if (r.samples < 1 || r.samples > kZyshMaxSamples)
                throw py::value_error("samples is 1 to " + std::to_string(kZyshMaxSamples));
            if (r.level < 0 || r.level > zyplayer::kMaxDetailLevel)
                throw py::value_error("level is 0 to " + std::to_string(zyplayer::kMaxDetailLevel));
            r.shot.at = r.player ? time : frame;

            zyview::Rendered rendered;
            std::string failure;
            {
                py::gil_scoped_release release;
                const std::lock_guard<std::mutex> hold(RuntimeLock());
                // Declared after the lock and before the target, scratch folder and scene: it
                // restores the folders once those are gone, while the lock is still held.
                KeepFolder keep;
                zymd3::Findings findings;
                zyview::OffscreenTarget target;
                if (!target.Create(r.shot.width, r.shot.height, r.samples, findings)) {
                    failure = Reason(findings, "no render target");
                } else {
                    EnsureLibrary();
                    // Declared outside the scene's block, so the scratch file lasts as long as the
                    // scene that was loaded from it.
                    Scratch scratch;
                    {
                        // The inner block ends the scene's life before the target it draws to is
                        // destroyed.
                        zyview::Scene scene;
                        failure = LoadScene(scene, r, scratch, keep);
                        if (failure.empty() && !zyview::RenderShot(scene, r.shot, &rendered, findings))
                            failure = Reason(findings, "drawing failed");
                    }
                    target.Destroy();
                }
            }
            // Failures are carried out as text and thrown here, after the folders are restored,
            // the lock is released and the GIL is held again.
            if (!failure.empty()) throw Error(failure);
            const std::vector<uint8_t>& pixels = rendered.pictures.back();
            // Rows come first in numpy: size=(640, 480) gives shape (480, 640, 4). The copy needs
            // the picture to hold exactly height × width × 4 bytes.
            py::array_t<uint8_t> out({rendered.height, rendered.width, 4});
            std::copy(pixels.begin(), pixels.end(), out.mutable_data());
            return out;
        },
        py::arg("source"), py::arg("size") = std::make_pair(512, 512));
}

}  // namespace zypy
