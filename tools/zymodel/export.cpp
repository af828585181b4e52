// zymodel export: a model, a model with others hung on its tags, or a whole
// player, as glTF 2.0 (.glb, or .gltf with its buffer and images beside it).
//
//   zymodel export FILE -o OUT.glb|OUT.gltf [--attach TAG=FILE]... [--skins]
//                  [--skin-set NAME] [--fps F] [--float] [--compress]
//   zymodel export --player DIR -o OUT.glb [--skin-set NAME] [--float] [--compress]
#include "zygltf/export.h"

#include <filesystem>
#include <iostream>
#include <memory>

#include "common.h"
#include "export_all.h"
#include "zymd3/content.h"
#include "zymd3/save.h"
#include "zymd3/text.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;

// The values the command line is parsed into. RegisterExport binds its options straight to these
// fields, so the initialisers here are the defaults that hold when an option is absent.
struct ExportCommand {
    std::string file;
    std::string output;
    std::string player;
    std::vector<std::string> attach;
    bool skins = false;
    std::string skinSet = "default";
    float fps = 15.0f;
    bool floats = false;
    bool compress = false;
    bool everything = false;  // --all: the whole search path (export_all.cpp)
    // Filled by --jobs, --players-only, --force and --worker directly; its output and floats are
    // copied from the fields above when --all is dispatched.
    ExportAllCommand all;
};

// Returns the failure status so that a check can print its one line and leave with a single return
// statement.
int Fail(const std::string& message) {
    PrintError(message);
    return kExitFailure;
}

// A path argument as content: the search path itself when it holds the
// path, else the disk split at the path's content root (the folder above
// "models"), the search path still first for the names it holds.
struct Content {
    // Owns the source that ExportOptions and Attachment refer to by raw pointer, so a Content has
    // to outlive the export call that uses it.
    std::unique_ptr<zymd3::ContentSource> source;
    std::string name;
};

// A folder counts as held by the search path when listing it gives at least one entry, a file when
// it exists there. An empty folder therefore falls through to the split at the content root.
Content ContentOf(const std::string& path, bool folder) {
    if (GameSet()) {
        auto search = zymd3::SearchPathSource();
        if (folder ? !search->List(path, "*").empty() : search->Exists(path)) return {std::move(search), path};
    }
    const zymd3::ContentPath split = zymd3::SplitAtContentRoot(path, folder);
    return {zymd3::SearchPathSource(split.root), split.name};
}

// Prints the warnings, then the first error when the call failed.
int Report(bool ok, const zymd3::Findings& findings) {
    // Warnings are printed whether or not the call succeeded, so they come out ahead of the error
    // line.
    for (const zymd3::Finding& f : findings)
        if (f.severity == zymd3::Severity::Warning) std::cerr << "zymodel: warning: " << TextSafe(f.message) << '\n';
    if (ok) return kExitOk;
    const zymd3::Finding* error = zymd3::FirstError(findings);
    // The fixed text covers a call that failed without recording an error.
    return Fail(error ? error->message : "export failed");
}

// Writes the files beside the output first and the main file last, so a failure among them returns
// before the main file is touched. Files already written by then are left in place.
int Save(const fs::path& out, const zygltf::ExportOutput& result) {
    zymd3::Findings findings;
    // A bare name such as tank.gltf has no parent path; its companions then go to the current
    // folder.
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    for (const auto& [name, bytes] : result.beside)
        if (!zymd3::SaveFile((folder / name).string(), bytes, findings)) return Report(false, findings);
    if (!zymd3::SaveFile(out.string(), result.main, findings)) return Report(false, findings);
    return kExitOk;
}

int RunExport(const ExportCommand& o) {
    // Equal emptiness means both were given or neither was; exactly one of them is accepted.
    if (o.file.empty() == o.player.empty()) return Fail("export takes a FILE or --player DIR");
    const fs::path out(o.output);
    const std::string ext = zymd3::Lower(out.extension().string());
    if (ext != ".glb" && ext != ".gltf") return Fail("the output is a .glb or a .gltf: " + o.output);
    // Written as a negated comparison so that NaN is refused too. 0 is refused, 1000 is accepted.
    if (!(o.fps > 0.0f) || o.fps > 1000.0f) return Fail("--fps is between 0 and 1000: " + FormatFloat(o.fps));
    if (!o.player.empty() && !o.attach.empty()) return Fail("--attach does not go with --player");
    zygltf::ExportOptions options;
    options.binary = ext == ".glb";
    options.quantized = !o.floats;
    options.compress = o.compress;
    options.fps = o.fps;
    options.stem = out.stem().string();
    options.skins = o.skins;
    options.skinSet = o.skinSet;
    zygltf::ExportOutput result;
    zymd3::Findings findings;
    bool ok = false;
    if (!o.player.empty()) {
        const Content player = ContentOf(o.player, true);
        options.content = player.source.get();
        ok = zygltf::ExportPlayer(player.name, options, result, findings);
    } else {
        const Content model = ContentOf(o.file, false);
        options.content = model.source.get();
        // Keeps every attachment's source alive until ExportFile returns. Growth of the vector
        // moves the owning pointers but not the sources themselves, so the raw pointers taken
        // below stay valid.
        std::vector<Content> sources;
        std::vector<zygltf::Attachment> attachments;
        for (const std::string& a : o.attach) {
            const auto eq = a.find('=');
            // Splits at the first '=', so the file name may itself contain one. For
            // tag_weapon=a.md3 eq is 10: the tag is the first 10 characters and the file starts at
            // 11. An empty tag or an empty file is refused.
            if (eq == std::string::npos || eq == 0 || eq + 1 == a.size()) return Fail("--attach wants TAG=FILE: " + a);
            sources.push_back(ContentOf(a.substr(eq + 1), false));
            attachments.push_back({a.substr(0, eq), sources.back().name, sources.back().source.get()});
        }
        ok = zygltf::ExportFile(model.name, attachments, options, result, findings);
    }
    // Checked before Save, so a failed export writes nothing.
    if (const int status = Report(ok, findings); status != kExitOk) return status;
    return Save(out, result);
}

}  // namespace

void RegisterExport(CLI::App& app, Action& run) {
    // Shared because parsing fills it and the stored action reads it after this function has
    // returned; the lambdas below hold copies of the pointer.
    auto o = std::make_shared<ExportCommand>();
    CLI::App* cmd = app.add_subcommand("export", "Write a model or a player as glTF 2.0 (.glb or .gltf)");
    cmd->add_option("FILE", o->file, "The MD3 file");
    // Not marked required, since --player or --all can stand in for it; RunExport checks the
    // combination.
    cmd->add_option("-o,--output", o->output, "OUT.glb or OUT.gltf")->required();
    cmd->add_option("--player", o->player, "A player folder: lower.md3, upper.md3, head.md3, animation.cfg");
    cmd->add_option("--attach", o->attach, "TAG=FILE: hang FILE on the model's tag (repeatable)");
    cmd->add_flag("--skins", o->skins, "Take the shaders from NAME_SET.skin beside the models");
    cmd->add_option("--skin-set", o->skinSet, "The skin set (default, red, blue, or any the folder has)");
    cmd->add_option("--fps", o->fps, "Frames per second of a model without animation.cfg (15)");
    cmd->add_flag("--float", o->floats, "Float accessors instead of quantized ones");
    cmd->add_flag("--compress", o->compress,
                  "Smallest: EXT_meshopt_compression, lossless (readers must decode it, three.js with MeshoptDecoder)");
    cmd->add_flag("--all", o->everything, "Every model and player of the search path, as FOLDER/NAME.glb (-o FOLDER)");
    cmd->add_option("--jobs", o->all.jobs, "With --all: processes at once (default: every core)");
    cmd->add_flag("--players-only", o->all.playersOnly, "With --all: the player folders only");
    cmd->add_flag("--force", o->all.force, "With --all: export files that are up to date too");
    // The empty group name keeps this option out of the help text.
    cmd->add_flag("--worker", o->all.worker, "")->group("");
    // Only stores the work in run; nothing is exported while the arguments are still being parsed.
    cmd->callback([&run, o] {
        run = [o] {
            if (!o->everything) return RunExport(*o);
            if (!o->file.empty() || !o->player.empty() || !o->attach.empty())
                return Fail("--all exports the whole search path: no FILE, --player or --attach with it");
            // Works on a copy, leaving the parsed command unchanged. Here the output is a folder,
            // so the .glb or .gltf check in RunExport does not apply.
            ExportAllCommand all = o->all;
            all.output = o->output;
            all.floats = o->floats;
            return RunExportAll(all);
        };
    });
}

}  // namespace zymodel
