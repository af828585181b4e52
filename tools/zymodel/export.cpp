// zymodel export: a model, a model with others hung on its tags, or a whole
// player, as glTF 2.0 (.glb, or .gltf with its buffer and images beside it).
//
//   zymodel export FILE -o OUT.glb|OUT.gltf [--attach TAG=FILE]... [--skins]
//                  [--skin-set NAME] [--fps F] [--float]
//   zymodel export --player DIR -o OUT.glb [--skin-set NAME] [--float]
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "common.h"
#include "gltf.h"
#include "gltf_convert.h"
#include "md3parse.h"
#include "zyFileIO.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;

// Filled in by the command-line parser through references to its members, then read by RunExport.
// The initial values here are therefore what an option left off the command line means. Exactly
// one of `file` and `player` has to be set; RunExport checks that, the parser does not.
struct ExportCommand {
    std::string file;
    std::string output;
    std::string player;
    std::vector<std::string> attach;
    bool skins = false;
    std::string skinSet = "default";
    float fps = 15.0f;
    bool floats = false;
};

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// the negative values a plain char can hold.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Models, skins and animation.cfg are never this large; the search path
// refuses larger entries too.
constexpr std::size_t kContentLimit = std::size_t{1} << 28;

// Returns the failure status so that a caller can report and leave in one statement, `return
// Fail(...)`.
int Fail(const std::string& message) {
    PrintError(message);
    return kExitFailure;
}

// Where shader and image names start: the search path itself when it holds
// `file`, else the folder above "models" in the path.
std::optional<fs::path> ContentRootOf(const fs::path& path, const fs::path& file) {
    // An empty path and no value are different answers: empty means the search path itself holds
    // `file`, while nullopt means that no folder named "models" was found either.
    if (vekFileIO_FindFile(file.string().c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND)
        return fs::path();
    // Made absolute and normalized first, so that a relative path given from inside the models
    // folder still shows the folders above it, and ".." parts are resolved before the walk.
    const fs::path absolute = fs::absolute(path).lexically_normal();
    std::optional<fs::path> root;
    fs::path walked;
    for (const fs::path& part : absolute) {
        // `root` is taken before the part is appended, so it ends just above "models":
        // /game/base/models/players/a gives /game/base. A later "models" overwrites an earlier
        // one, so the deepest wins.
        if (Lower(part.string()) == "models") root = walked;
        walked /= part;
    }
    return root;
}

// Fills in only model, file and label; role, parent, parentTag and skinSets are left to the
// caller. On failure `part` is untouched and `why` names the file.
bool LoadPart(const fs::path& file, zygltf::ScenePart& part, std::string& why) {
    const std::optional<std::vector<uint8_t>> bytes = zygltf::ReadContent(file, kContentLimit, why);
    if (!bytes) {
        why = "cannot read " + file.string() + ": " + why;
        return false;
    }
    md3build::ParseResult r = md3build::Parse(*bytes);
    if (!r.model) {
        why = file.string() + ": " + r.error;
        return false;
    }
    part.model = std::move(*r.model);
    part.file = file;
    part.label = file.stem().string();
    return true;
}

// "mesh,shader" lines of a skin file, mesh names lower-cased; tag lines and
// empty shaders are skipped.
std::vector<std::pair<std::string, std::string>> ReadSkin(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<std::string, std::string>> map;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        auto trim = [](std::string s) {
            // A string of blanks only is emptied here, since npos as the count erases everything;
            // the next line then computes npos + 1, which wraps to 0, and erases nothing. The "\r"
            // takes care of files with CRLF line ends.
            s.erase(0, s.find_first_not_of(" \t\r"));
            s.erase(s.find_last_not_of(" \t\r") + 1);
            return s;
        };
        const std::string mesh = Lower(trim(line.substr(0, comma)));
        const std::string shader = trim(line.substr(comma + 1));
        // The mesh name is already in lower case here, so "TAG_Head," is recognized as a tag line
        // too. Repeated meshes are all kept, in file order.
        if (mesh.empty() || shader.empty() || mesh.rfind("tag_", 0) == 0) continue;
        map.emplace_back(mesh, shader);
    }
    return map;
}

// Skin sets of a model: `first` first, then the other NAME_SET.skin files
// beside it when `all`. False with `why` set for a skin that is there but
// will not read.
bool AddSkinSets(zygltf::ScenePart& part, const std::string& first, bool all, std::string& why) {
    // A skin that does not exist is passed over, so true can come back with no set added and with
    // text left in `why`. Callers have to go by the result, not by `why`.
    const fs::path folder = part.file.parent_path();
    const std::string stem = part.file.stem().string();
    std::vector<std::string> sets{first};
    // The comparison ignores case so that `first` is not added twice: "Red" gives Red, default,
    // blue. The spelling of `first` is kept and goes into the file name.
    if (all)
        for (const char* s : {"default", "red", "blue"})
            if (Lower(s) != Lower(first)) sets.emplace_back(s);
    for (const std::string& set : sets) {
        const fs::path skin = folder / (stem + "_" + set + ".skin");
        const std::optional<std::vector<uint8_t>> bytes = zygltf::ReadContent(skin, kContentLimit, why);
        if (bytes) {
            part.skinSets.emplace_back(set, ReadSkin(*bytes));
        } else if (!zygltf::NotThere(why)) {
            why = "cannot read " + skin.string() + ": " + why;
            return false;
        }
    }
    return true;
}

// A player folder on the disk or in the search path (where folders exist
// only as the paths of their files).
bool IsFolder(const fs::path& dir) {
    // With the error code overload a path that cannot be examined counts as no directory instead
    // of throwing, and the search path is tried next.
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    const std::string pattern = (dir / "*").string();
    return vekFileIO_RecurseTree(
               pattern.c_str(), [](const char*, const char*, int, DWORD, void*) { return 0; }, nullptr) > 0;
}

// Looks in the first tag list only and ignores case; the first match wins. -1 stands for a model
// without tags as well as for an unknown name.
int FindTagIndex(const md3build::Model& m, const std::string& name) {
    if (m.tags.empty()) return -1;
    for (std::size_t t = 0; t < m.tags[0].size(); ++t)
        if (Lower(m.tags[0][t].name) == Lower(name)) return static_cast<int>(t);
    return -1;
}

int RunExport(const ExportCommand& o) {
    // Equal means both empty or both given, and either is refused.
    if (o.file.empty() == o.player.empty()) return Fail("export takes a FILE or --player DIR");
    const fs::path out(o.output);
    const std::string ext = Lower(out.extension().string());
    if (ext != ".glb" && ext != ".gltf") return Fail("the output is a .glb or a .gltf: " + o.output);
    // Written as a negated comparison so that NaN is refused too; exactly 1000 is accepted.
    if (!(o.fps > 0.0f) || o.fps > 1000.0f) return Fail("--fps is between 0 and 1000: " + FormatFloat(o.fps));
    zygltf::ExportOptions options;
    options.binary = ext == ".glb";
    options.quantized = !o.floats;
    options.fps = o.fps;
    std::vector<zygltf::ScenePart> parts;
    std::string why;
    if (!o.player.empty()) {
        const fs::path dir(o.player);
        if (!IsFolder(dir)) return Fail("no such player folder: " + o.player);
        if (!o.attach.empty()) return Fail("--attach does not go with --player");
        const char* names[] = {"lower", "upper", "head"};
        const zygltf::Role roles[] = {zygltf::Role::Legs, zygltf::Role::Torso, zygltf::Role::Head};
        // The order matters: the parent links set after the loop rely on lower, upper and head
        // being parts 0, 1 and 2.
        for (int i = 0; i < 3; ++i) {
            zygltf::ScenePart part;
            if (!LoadPart(dir / (std::string(names[i]) + ".md3"), part, why)) return Fail(why);
            part.role = roles[i];
            // A player gets its skin sets whether or not --skins was given, and all of them, with
            // the chosen one first.
            if (!AddSkinSets(part, o.skinSet, true, why)) return Fail(why);
            parts.push_back(std::move(part));
        }
        parts[1].parent = 0;
        parts[1].parentTag = FindTagIndex(parts[0].model, "tag_torso");
        parts[2].parent = 1;
        parts[2].parentTag = FindTagIndex(parts[1].model, "tag_head");
        if (parts[1].parentTag < 0) return Fail("lower.md3 of " + o.player + " has no tag_torso");
        if (parts[2].parentTag < 0) return Fail("upper.md3 of " + o.player + " has no tag_head");
        const fs::path cfg = dir / "animation.cfg";
        // This read only tells a missing file, which is allowed and leaves the rows unset, from
        // one that is there but cannot be read, which is an error. The rows themselves come from
        // the call below.
        if (zygltf::ReadContent(cfg, kContentLimit, why)) {
            if (!zygltf::ReadAnimationRows(cfg, options.rows, why)) return Fail(why);
        } else if (!zygltf::NotThere(why)) {
            return Fail("cannot read " + cfg.string() + ": " + why);
        }
        options.contentRoot = ContentRootOf(dir, parts[0].file);
    } else {
        zygltf::ScenePart part;
        if (!LoadPart(o.file, part, why)) return Fail(why);
        if (o.skins && !AddSkinSets(part, o.skinSet, false, why)) return Fail(why);
        parts.push_back(std::move(part));
        options.contentRoot = ContentRootOf(o.file, o.file);
        // Each attachment hangs on the main model, parts[0], so a tag of another attached model
        // cannot be named.
        for (const std::string& a : o.attach) {
            const auto eq = a.find('=');
            // Split at the first '=', so the file name may contain more: tag_weapon=a=b.md3 hangs
            // a=b.md3 on tag_weapon. An empty tag or file is refused.
            if (eq == std::string::npos || eq == 0 || eq + 1 == a.size()) return Fail("--attach wants TAG=FILE: " + a);
            zygltf::ScenePart child;
            if (!LoadPart(a.substr(eq + 1), child, why)) return Fail(why);
            child.parent = 0;
            child.parentTag = FindTagIndex(parts[0].model, a.substr(0, eq));
            if (child.parentTag < 0) return Fail("no tag \"" + a.substr(0, eq) + "\" in " + o.file);
            if (o.skins && !AddSkinSets(child, o.skinSet, false, why)) return Fail(why);
            parts.push_back(std::move(child));
        }
    }
    zygltf::ExportOutput result;
    if (!zygltf::ExportScene(parts, options, out.stem().string(), result, why)) return Fail(why);
    for (const std::string& w : result.warnings) std::cerr << "zymodel: warning: " << w << '\n';
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    // The files beside the output go first and the main file last, so a failure among them leaves
    // the main output unwritten. Those already written stay.
    for (const auto& [name, bytes] : result.beside)
        if (!zygltf::WriteReplacing(folder / name, bytes, why)) return Fail(why);
    if (!zygltf::WriteReplacing(out, result.main, why)) return Fail(why);
    return kExitOk;
}

}  // namespace

// The options are bound to members of `o`, so the shared pointer held by the callback keeps them
// alive after this function returns. The callback only stores the work in `run`, which has to
// outlive parsing; nothing is exported during the parse.
void RegisterExport(CLI::App& app, Action& run) {
    auto o = std::make_shared<ExportCommand>();
    CLI::App* cmd = app.add_subcommand("export", "Write a model or a player as glTF 2.0 (.glb or .gltf)");
    cmd->add_option("FILE", o->file, "The MD3 file");
    cmd->add_option("-o,--output", o->output, "OUT.glb or OUT.gltf")->required();
    cmd->add_option("--player", o->player, "A player folder: lower.md3, upper.md3, head.md3, animation.cfg");
    cmd->add_option("--attach", o->attach, "TAG=FILE: hang FILE on the model's tag (repeatable)");
    cmd->add_flag("--skins", o->skins, "Take the shaders from NAME_SET.skin beside the models");
    cmd->add_option("--skin-set", o->skinSet, "The skin set (default, red, blue)");
    cmd->add_option("--fps", o->fps, "Frames per second of a model without animation.cfg (15)");
    cmd->add_flag("--float", o->floats, "Float accessors instead of quantized ones");
    cmd->callback([&run, o] { run = [o] { return RunExport(*o); }; });
}

}  // namespace zymodel
