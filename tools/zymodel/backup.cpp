// zymodel backup FILE [--base DIR]: the library's dated copy of the model's
// file, under the base folder DIR (default: the current folder):
// DIR/<folder of FILE>/backup_<YYYY>y<MM>m<DD>d/<name>.<hh>_<mm>_<ss>.
//
// The library names the copy after the model's path below the base folder,
// so FILE must lie inside DIR; a relative FILE is taken from the current
// folder, as everywhere else.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "common.h"
#include "load_failure.h"
#include "vekQModel.h"
#include "zyFileIO.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;

struct Options {
    std::string file;
    std::string base;
};

int RunBackup(const Options& given) {
    Options options = given;
    if (GameSet()) {
        // The copy would go beside the file, which for a pack entry is inside the pack.
        const std::string pack = PackOf(options.file);
        if (!pack.empty()) {
            PrintError(LivesInPack(options.file, pack));
            return kExitFailure;
        }
        options.file = DiskPathOf(options.file);
    }
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(options.base.empty() ? "." : options.base), ec);
    if (ec || !fs::is_directory(base)) {
        PrintError("no base folder " + options.base);
        return kExitFailure;
    }
    const fs::path file = fs::weakly_canonical(fs::absolute(options.file), ec);
    const fs::path relative = ec ? fs::path() : file.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") {
        PrintError(options.file + " is not inside the base folder " + base.string());
        return kExitFailure;
    }
    if (!relative.has_parent_path()) {
        PrintError(options.file + " must lie in a folder below the base folder (the copy goes beside it)");
        return kExitFailure;
    }
    // The model is loaded by its path below the base, from the base.
    fs::current_path(base, ec);
    if (ec) {
        PrintError("cannot enter " + base.string());
        return kExitFailure;
    }
    vekFileIO_SetFolder(base.string().c_str());
    Library library;
    Model model(relative.generic_string(), false);
    if (!model.Loaded()) {
        PrintError(CannotLoad(options.file, relative.generic_string()));
        return kExitFailure;
    }
    if (vekQModel_BackupModel(model.Handle()) < 0) {
        PrintError("backup of " + options.file + " failed");
        return kExitFailure;
    }
    std::printf("backed up %s under %s\n", relative.generic_string().c_str(),
                (base / relative.parent_path()).string().c_str());
    return kExitOk;
}

}  // namespace

void RegisterBackup(CLI::App& app, Action& run) {
    auto options = std::make_shared<Options>();
    CLI::App* backup = app.add_subcommand("backup", "Copy the model's file into a dated backup folder beside it");
    backup->add_option("FILE", options->file, "MD3 file inside the base folder")->required();
    backup->add_option("--base", options->base, "Base folder (default: the current folder)");
    backup->callback([&run, options] { run = [options] { return RunBackup(*options); }; });
}

}  // namespace zymodel
