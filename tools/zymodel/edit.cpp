// zymodel edit FILE [-o OUT.md3] [operations...]: loads the model, applies
// the operations in the order given, and saves it (over FILE, safely, when no
// OUT is given).
//
// Operations:
//   --recompute-normals         normals rebuilt from the geometry
//   --recompute-bounds          each frame's bounds, local origin and radius
//                               rebuilt from its vertices
//   --transform "16 numbers"    a D3DXMATRIX row by row (translation in numbers
//                               13 to 15), separated by spaces or commas
//   --translate X,Y,Z           moved, in the drawing axes (Y is the file's z)
//   --scale S | SX,SY,SZ        scaled
//   --rotate YAW,PITCH,ROLL     turned, degrees (D3DXMatrixRotationYawPitchRoll)
//   --keep-frames LIST          only these frames: indices and ranges such as
//                               0,2,5-9, a set (order and repeats do not matter)
//   --resample FIRST:COUNT:NEW  COUNT frames from FIRST replaced by NEW
//   --optimize                  static meshes with the same shaders merged
//   --optimize-cache            triangles in vertex cache order, vertices in
//                               the order they are fetched (zymesh), after
//                               every other operation
//
// Options: --force (do an operation that collapses the model: a matrix whose
// upper 3x3 has determinant zero), --no-backup (an edit in place first makes
// the library's dated backup of FILE; this skips it).
//
// The model is saved only when every argument was good and every operation
// went through; otherwise one line on standard error and exit status 1 (2 for
// a command line not understood, no operation included), and nothing is
// written: FILE stays as it was and OUT is not made.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common.h"
#include "load_failure.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zymd3/md3.h"
#include "zymd3/save.h"
#include "zymesh/cache.h"

namespace zymodel {
namespace {

constexpr int kMatrixNumbers = 16;

enum class Kind { RecomputeNormals, RecomputeBounds, Matrix, KeepFrames, Resample, Optimize, OptimizeCache };

struct Operation {
    Kind kind;
    std::string text;                        // the argument as given, for messages
    D3DXMATRIX matrix{};                     // Matrix
    std::string list;                        // KeepFrames (checked against the frames once loaded), DisableMesh
    int first = 0, count = 0, newCount = 0;  // Resample
    std::string summary;                     // what was done, for the closing message
};

struct Request {
    std::string file;
    std::string out;  // empty: over FILE
    std::vector<Operation> operations;
    bool force = false;
    bool backup = true;
};

// A failure of the command: its one line for standard error.
struct Refusal {
    std::string message;
};

// Numbers separated by commas or blanks, each a whole finite float.
std::vector<float> Numbers(const std::string& option, const std::string& text) {
    std::vector<float> numbers;
    std::string token;
    auto flush = [&] {
        if (token.empty()) return;
        errno = 0;
        char* end = nullptr;
        const float value = std::strtof(token.c_str(), &end);
        if (*end != 0 || errno == ERANGE || !std::isfinite(value))
            throw Refusal{option + ": \"" + token + "\" is not a number"};
        numbers.push_back(value);
        token.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t')
            flush();
        else
            token += c;
    }
    flush();
    return numbers;
}

std::vector<float> ExactlyN(const std::string& option, const std::string& text, size_t n, const char* what) {
    std::vector<float> v = Numbers(option, text);
    if (v.size() != n) throw Refusal{option + " takes " + what + ", got \"" + text + "\""};
    return v;
}

int WholeNumber(const std::string& option, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw Refusal{option + ": \"" + text + "\" is not a whole number"};
    return static_cast<int>(value);
}

Operation ParseOperation(const std::string& option, const std::string& value) {
    Operation op{};
    op.text = option + (value.empty() ? "" : " " + value);
    if (option == "--transform") {
        const std::vector<float> v = ExactlyN(option, value, kMatrixNumbers, "16 numbers");
        op.kind = Kind::Matrix;
        op.summary = "transform";
        for (int i = 0; i < kMatrixNumbers; ++i) op.matrix.m[i / 4][i % 4] = v[static_cast<size_t>(i)];
    } else if (option == "--translate") {
        const std::vector<float> v = ExactlyN(option, value, 3, "X,Y,Z");
        op.kind = Kind::Matrix;
        op.summary = "translate " + value;
        D3DXMatrixTranslation(&op.matrix, v[0], v[1], v[2]);
    } else if (option == "--scale") {
        std::vector<float> v = Numbers(option, value);
        if (v.size() == 1) v = {v[0], v[0], v[0]};
        if (v.size() != 3) throw Refusal{option + " takes S or SX,SY,SZ, got \"" + value + "\""};
        op.kind = Kind::Matrix;
        op.summary = "scale " + value;
        D3DXMatrixScaling(&op.matrix, v[0], v[1], v[2]);
    } else if (option == "--rotate") {
        const std::vector<float> v = ExactlyN(option, value, 3, "YAW,PITCH,ROLL");
        op.kind = Kind::Matrix;
        op.summary = "rotate " + value;
        D3DXMatrixRotationYawPitchRoll(&op.matrix, D3DXToRadian(v[0]), D3DXToRadian(v[1]), D3DXToRadian(v[2]));
    } else if (option == "--keep-frames") {
        if (value.empty()) throw Refusal{option + " takes a list such as 0,2,5-9"};
        op.kind = Kind::KeepFrames;
        op.summary = "frames " + value + " kept";
        op.list = value;
    } else if (option == "--resample") {
        const size_t a = value.find(':');
        const size_t b = a == std::string::npos ? a : value.find(':', a + 1);
        if (b == std::string::npos || value.find(':', b + 1) != std::string::npos)
            throw Refusal{option + " takes FIRST:COUNT:NEW, got \"" + value + "\""};
        op.kind = Kind::Resample;
        op.summary = "resampled " + value;
        op.first = WholeNumber(option, value.substr(0, a));
        op.count = WholeNumber(option, value.substr(a + 1, b - a - 1));
        op.newCount = WholeNumber(option, value.substr(b + 1));
    } else if (option == "--recompute-normals") {
        op.kind = Kind::RecomputeNormals;
        op.summary = "normals recomputed";
    } else if (option == "--recompute-bounds") {
        op.kind = Kind::RecomputeBounds;
        op.summary = "bounds recomputed";
    } else if (option == "--optimize-cache") {
        op.kind = Kind::OptimizeCache;
        op.summary = "in vertex cache order";
    } else if (option == "--optimize") {
        op.kind = Kind::Optimize;
        op.summary = "optimized";
    }
    return op;
}

// The operations edit parses itself, in the order of its help.
struct OperationName {
    const char* name;
    bool takesValue;
};
constexpr OperationName kOperations[] = {
    {"--recompute-normals", false},
    {"--recompute-bounds", false},
    {"--transform", true},
    {"--translate", true},
    {"--scale", true},
    {"--rotate", true},
    {"--keep-frames", true},
    {"--resample", true},
    {"--optimize", false},
    {"--optimize-cache", false},
};

bool TakesValue(const std::string& option) {
    for (const OperationName& op : kOperations)
        if (option == op.name) return op.takesValue;
    return false;
}

bool IsFlag(const std::string& option) {
    for (const OperationName& op : kOperations)
        if (option == op.name) return !op.takesValue;
    return false;
}

Request ParseArguments(const std::vector<std::string>& args) {
    Request r;
    bool haveOut = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        if (arg == "--disable-mesh") {
            // Nothing of it would be saved: the file has no place for it.
            throw Refusal{"--disable-mesh is no edit (the file cannot store it); it is an option of render"};
        } else if (arg == "--force" || arg == "--no-backup") {
            if (inlineValue) throw Refusal{arg + " takes no value"};
            (arg == "--force" ? r.force : r.backup) = arg == "--force";
        } else if (arg == "-o" || arg == "--output") {
            if (!inlineValue) {
                if (i + 1 >= args.size()) throw Refusal{arg + " takes the name of the file to write"};
                value = args[++i];
            }
            if (value.empty() || haveOut) throw Refusal{"one output file, please: " + arg + " " + value};
            r.out = value;
            haveOut = true;
        } else if (TakesValue(arg)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) throw Refusal{arg + " takes a value"};
                value = args[++i];
            }
            r.operations.push_back(ParseOperation(arg, value));
        } else if (IsFlag(arg)) {
            if (inlineValue) throw Refusal{arg + " takes no value"};
            r.operations.push_back(ParseOperation(arg, ""));
        } else if (!arg.empty() && arg[0] == '-') {
            throw Refusal{"unknown option " + arg};
        } else {
            if (!r.file.empty()) throw Refusal{"one model file, please: " + r.file + " and " + arg};
            r.file = arg;
        }
    }
    if (r.file.empty()) throw Refusal{"no model file given"};
    if (r.operations.empty())
        throw Refusal{"no operation given: nothing to do to " + r.file + " (see zymodel edit --help)"};
    return r;
}

// The keep-list of a frame list: indices and inclusive ranges, each inside
// the model's frames.
std::vector<int> KeepList(const std::string& list, int frames) {
    std::vector<int> keep(static_cast<size_t>(frames), 0);
    const std::string option = "--keep-frames";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        const size_t dash = item.find('-', 1);
        const int lo = WholeNumber(option, dash == std::string::npos ? item : item.substr(0, dash));
        const int hi = dash == std::string::npos ? lo : WholeNumber(option, item.substr(dash + 1));
        if (lo > hi) throw Refusal{option + ": the range " + item + " runs backwards"};
        if (lo < 0 || hi >= frames)
            throw Refusal{option + ": frame " + std::to_string(lo < 0 ? lo : hi) + " is outside the model's " +
                          std::to_string(frames) + " frames"};
        for (int f = lo; f <= hi; ++f) keep[static_cast<size_t>(f)] = 1;
        start = end + 1;
    }
    return keep;
}

// The operations and options of edit, one a line, for its --help.
constexpr const char kEditHelp[] =
    "Operations (at least one; applied in the order given; the matrices work in the drawing axes, y up,\n"
    "so the file's z is their Y):\n"
    "  --recompute-normals           rebuild the vertex normals from the geometry\n"
    "  --recompute-bounds            rebuild each frame's bounds, local origin and radius from its vertices\n"
    "  --transform \"16 NUMBERS\"      multiply by a D3DXMATRIX given row by row (spaces or commas),\n"
    "                                translation in numbers 13 to 15\n"
    "  --translate X,Y,Z             move by X,Y,Z model units (Y up)\n"
    "  --scale S | SX,SY,SZ          scale by S on every axis, or per axis\n"
    "  --rotate YAW,PITCH,ROLL       turn by degrees, as D3DXMatrixRotationYawPitchRoll (yaw about Y up)\n"
    "  --keep-frames LIST            keep only these frames: indices and ranges such as 0,2,5-9\n"
    "  --resample FIRST:COUNT:NEW    replace COUNT frames from FIRST by NEW frames (2 <= NEW <= COUNT)\n"
    "  --optimize                    merge static meshes that share their shaders\n"
    "  --optimize-cache              reorder triangles for the vertex cache and vertices for fetching, after\n"
    "                                every other operation (the model draws the same pixels)\n"
    "Options:\n"
    "  -o,--output OUT.md3           write OUT.md3 instead of FILE\n"
    "  --force                       do an operation that collapses the model (a scale by 0, a matrix\n"
    "                                whose 3x3 part has determinant 0)\n"
    "  --no-backup                   edit FILE in place without first making its dated backup\n"
    "                                (backup_<day>/<name>.<hh_mm_ss> beside it, as zymodel backup)\n"
    "Hiding a mesh (--disable-mesh) is no edit, the file cannot store it: see zymodel render --help.";

// Whether a matrix flattens the model: its upper 3x3, the part that acts on
// positions, has determinant zero (or is no number).
bool Collapses(const D3DXMATRIX& m) {
    const double det =
        static_cast<double>(m._11) * (static_cast<double>(m._22) * m._33 - static_cast<double>(m._23) * m._32) -
        static_cast<double>(m._12) * (static_cast<double>(m._21) * m._33 - static_cast<double>(m._23) * m._31) +
        static_cast<double>(m._13) * (static_cast<double>(m._21) * m._32 - static_cast<double>(m._22) * m._31);
    return !std::isfinite(det) || det == 0.0;
}

// The library's dated backup of the model's file (vekQModel_BackupModel),
// beside `file`, the model's file on disk, which the library knows by the
// name `loaded`: the base folder is the current one, as `zymodel backup`
// without --base makes it, or for a file found through the search path the
// game folder it lies in. The path of the copy made; none when it failed.
std::optional<std::string> BackUp(void* handle, const std::string& loaded, const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::path(file).parent_path();
    const fs::path day = folder.empty() ? fs::path(".") : folder;
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(day, ec))
        if (e.path().filename().string().rfind("backup_", 0) == 0)
            for (const auto& f : fs::directory_iterator(e.path(), ec)) before.insert(f.path().string());
    std::string name = loaded;
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.rfind("./", 0) == 0) name.erase(0, 2);
    const std::string disk = fs::path(file).generic_string();
    const bool elsewhere = GameSet() && disk != name && disk.size() > name.size() &&
                           disk.compare(disk.size() - name.size(), name.size(), name) == 0 &&
                           disk[disk.size() - name.size() - 1] == '/';
    vekFileIO_SetFolder(elsewhere ? disk.substr(0, disk.size() - name.size()).c_str() : nullptr);
    const long backedUp = vekQModel_BackupModel(handle);
    vekFileIO_SetFolder(nullptr);
    if (backedUp < 0) return std::nullopt;
    for (const auto& e : fs::directory_iterator(day, ec))
        if (e.path().filename().string().rfind("backup_", 0) == 0)
            for (const auto& f : fs::directory_iterator(e.path(), ec))
                if (!before.count(f.path().string())) return f.path().lexically_normal().string();
    return std::nullopt;
}

// The library adds ".md3" to a name without any '.', so the file on disk is
// that name.
std::string FileOnDisk(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".md3" : name;
}

// Runs the operations in order on the loaded model; a Refusal names the one
// the library refused (the model is then not saved).
void Apply(void* h, const Request& request) {
    // A frame list is checked against the frames it meets, which earlier
    // operations may have changed.
    for (const Operation& op : request.operations) {
        switch (op.kind) {
            case Kind::RecomputeNormals:
                vekQModel_RecomputeNormals(h);
                break;
            case Kind::RecomputeBounds:
                if (vekQModel_RecomputeBounds(h) < 0) throw Refusal{op.text + " was refused"};
                break;
            case Kind::Matrix: {
                D3DXMATRIX m = op.matrix;
                if (!request.force && Collapses(m))
                    throw Refusal{op.text +
                                  " would collapse the model (its 3x3 part has determinant 0); --force does it"};
                if (vekQModel_Transform(h, &m) < 0) throw Refusal{op.text + " was refused"};
                break;
            }
            case Kind::KeepFrames: {
                std::vector<int> keep = KeepList(op.list, vekQModel_GetNumFrames(h));
                if (vekQModel_Compress(h, keep.data(), static_cast<int>(keep.size())) < 0)
                    throw Refusal{op.text + " was refused"};
                break;
            }
            case Kind::Resample:
                if (vekQModel_Resample(h, op.first, op.count, op.newCount) < 0)
                    throw Refusal{op.text + " was refused (the model has " + std::to_string(vekQModel_GetNumFrames(h)) +
                                  " frames; COUNT and NEW must be at least 2, NEW at most COUNT)"};
                break;
            case Kind::Optimize:
                if (vekQModel_OptimizeModel(h) < 0) throw Refusal{op.text + " was refused"};
                break;
            case Kind::OptimizeCache:
                // An order of what the other operations made: done as the
                // model is saved.
                break;
        }
    }
}

// Saves the model in vertex cache order: the library's bytes go to a private
// temporary folder, are put in order as zymd3 data (zymesh; vertices no
// triangle uses kept after the others) and written to `target` through the
// kit's safe writer, so the target is written once, whole, or not at all.
void SaveInCacheOrder(void* handle, const std::string& target) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "zymodel-edit-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        throw Refusal{"cannot make a temporary folder for --optimize-cache: " + std::string(std::strerror(errno)) +
                      "; nothing written"};
    struct Removed {
        fs::path path;
        ~Removed() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removed{folder};
    std::string saved = (fs::path(folder) / "model.md3").string();
    if (vekQModel_SaveModel(handle, saved.data()) < 0) throw Refusal{CannotWrite(target)};
    std::ifstream in(saved, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zymd3::Findings findings;
    std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    if (!model || !zymesh::OptimizeCache(*model, zymesh::Unused::Keep, findings)) {
        const zymd3::Finding* error = zymd3::FirstError(findings);
        throw Refusal{"--optimize-cache was refused: " +
                      (error ? error->message : std::string("the saved model does not read back")) + "; " + target +
                      " is left as it was"};
    }
    if (!zymd3::SaveFile(target, zymd3::Write(*model), findings)) throw Refusal{CannotWrite(target)};
}

int RunEdit(const std::vector<std::string>& args) {
    // A command line that is not understood is a usage error, as CLI11's
    // are for the other subcommands.
    Request request;
    try {
        request = ParseArguments(args);
    } catch (const Refusal& refusal) {
        PrintError(refusal.message);
        return kExitUsage;
    }
    try {
        // A model read from a pack is never saved over: the pack stays as it is.
        const std::string pack = GameSet() ? PackOf(request.file) : std::string();
        if (request.out.empty() && !pack.empty()) throw Refusal{LivesInPack(request.file, pack)};
        Library library;
        // The library backs up only a file named with its folder: a bare
        // name is named in the current one.
        const bool bare = request.file.find_first_of("/\\") == std::string::npos;
        const std::string loaded = bare ? "./" + FileOnDisk(request.file) : request.file;
        Model model(loaded, false);
        if (!model.Loaded()) throw Refusal{CannotLoad(request.file)};
        void* h = model.Handle();
        Apply(h, request);
        std::string target = request.out.empty() ? DiskPathOf(FileOnDisk(request.file)) : request.out;
        int meshes = 0;
        vekQModel_GetNumMeshes(h, &meshes);
        if (vekQModel_GetNumFrames(h) == 0 && meshes == 0)
            throw Refusal{"refused: the model would have neither frames nor meshes, a file that does not load; " +
                          target + " is left as it was"};
        std::string backedUp;
        if (request.out.empty() && request.backup) {
            // An edit in place keeps the old file: the dated backup of the
            // library, beside it, before anything is written.
            const std::optional<std::string> copy = BackUp(h, loaded, target);
            if (!copy) throw Refusal{"cannot back up " + target + " (--no-backup edits without one); nothing written"};
            backedUp = *copy;
        }
        const bool cacheOrder = std::any_of(request.operations.begin(), request.operations.end(),
                                            [](const Operation& op) { return op.kind == Kind::OptimizeCache; });
        if (cacheOrder)
            SaveInCacheOrder(h, target);
        else if (vekQModel_SaveModel(h, target.data()) < 0)
            throw Refusal{CannotWrite(target)};
        const int frames = vekQModel_GetNumFrames(h);
        std::string done;
        for (const Operation& op : request.operations) done += (done.empty() ? "" : ", ") + op.summary;
        std::printf("wrote %s: %d frame%s (%s)%s\n", target.c_str(), frames, frames == 1 ? "" : "s", done.c_str(),
                    backedUp.empty() ? "" : ("; the old file is in " + backedUp).c_str());
        return kExitOk;
    } catch (const Refusal& refusal) {
        PrintError(refusal.message);
        return kExitFailure;
    }
}

}  // namespace

std::vector<std::string> EditOptionNames() {
    std::vector<std::string> names = {"-o", "--output", "--force", "--no-backup"};
    for (const OperationName& op : kOperations) names.push_back(op.name);
    return names;
}

void RegisterEdit(CLI::App& app, Action& run) {
    CLI::App* edit = app.add_subcommand("edit", "Apply editing operations in the order given and save the model");
    edit->formatter(
        std::make_shared<UsageFormatter>("zymodel edit FILE [-o OUT.md3] [--force] [--no-backup] OPERATION..."));
    edit->footer(std::string(kEditHelp) + "\n\n" + kExitStatusHelp);
    // The operations are read in the order given, so the arguments are taken
    // as they stand and parsed here, each error in one line of its own.
    edit->prefix_command();
    edit->callback([&run, edit] {
        const std::vector<std::string> args = edit->remaining();
        run = [args] { return RunEdit(args); };
    });
}

}  // namespace zymodel
