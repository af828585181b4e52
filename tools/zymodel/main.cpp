// zymodel: inspects MD3 models through the model library.
//
//   zymodel info FILE... [--json] [--skins] [--frame F]
//   zymodel console FILE LINE...
//   zymodel render FILE -o OUT.png [options]   (see render.cpp)
//   zymodel edit FILE [-o OUT.md3] [operations...]   (see edit.cpp)
//   zymodel analyze FILE
//   zymodel backup FILE [--base DIR]
//   zymodel ls [PATTERN...] [--json]
//   zymodel check FILE... [--player DIR...] [--game DIR...] [--json] [--strict]
//   zymodel export FILE|--player DIR -o OUT.glb|OUT.gltf [options]   (see export.cpp)
//   zymodel import IN.glb|IN.gltf -o OUT.md3 [--fps F] [--scale S]   (see import.cpp)
//   zymodel gallery -o SITE [--jobs N] | --serve SITE [--port N]   (see gallery.cpp)
//   zymodel lod FILE|--player DIR [--levels N] [--ratio R] [--max-error E] [-o FOLDER] [--force]
//   zymodel thumbnail IN OUT [--size N] | --game DIR --all -o FOLDER [--jobs N]   (see thumbnail.cpp)
//   zymodel view FILE | --player DIR | --lod NAME --folder F [options]   (see view.cpp)
//
// Every subcommand also takes --game DIR (repeatable; see common.h).
//
// Each subcommand lives in a source file of its own and registers itself
// from the table below.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "zyKernel.h"

namespace {

constexpr const char kCompletionFlag[] = "--bash-completion";

constexpr zymodel::Registration kSubcommands[] = {
    zymodel::RegisterInfo,    zymodel::RegisterConsole, zymodel::RegisterRender, zymodel::RegisterEdit,
    zymodel::RegisterAnalyze, zymodel::RegisterBackup,  zymodel::RegisterLs,     zymodel::RegisterCheck,
    zymodel::RegisterExport,  zymodel::RegisterImport,  zymodel::RegisterLod,    zymodel::RegisterThumbnail,
    zymodel::RegisterView,    zymodel::RegisterGallery,
};

// The library's rare messages (a skin file skipped, say) are warnings for the
// user, not output: standard error, so that standard output (JSON, say)
// holds only what the tool was asked for.
void ConsoleToStandardError(const char* text, void* /*context*/) {
    if (text) std::fputs(zymodel::TextSafe(text, true).c_str(), stderr);
}

// A first word that names no subcommand, refused before parsing: the parser
// would call it a missing subcommand, and with --help after it would show the
// general help and succeed.
std::optional<std::string> UnknownSubcommand(const CLI::App& app, const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1].empty() || args[1][0] == '-') return std::nullopt;
    std::string names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->check_name(args[1])) return std::nullopt;
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    return "unknown subcommand \"" + args[1] + "\": the subcommands are " + names + " (see zymodel --help)";
}

// The pack reader converts each entry's date to local time as it indexes a
// pack. With TZ unset, glibc checks the zone file again on every conversion
// (a stat of /etc/localtime per entry: about 1,700 for the game's packs);
// naming that same file reads it once. What the time means does not change.
void ZoneReadOnce() {
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace

int main(int argc, char** argv) {
    ZoneReadOnce();
    CLI::App app{"zymodel: inspect MD3 models through the zyModel library", "zymodel"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("zymodel ") + ZYMODEL_VERSION);
    app.footer(zymodel::kExitStatusHelp);
    zymodel::Action run;
    for (zymodel::Registration registration : kSubcommands) registration(app, run);
    // --game is taken out before parsing, so that it may stand anywhere; it is
    // declared on each subcommand only for the help text. A subcommand that
    // declares it itself (check: its content root) reads it as it says, and
    // the search path is set from what it was given.
    std::vector<std::string> args(argv, argv + argc);
    CLI::Option* ownGame = nullptr;
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (args.size() > 1 && sub->check_name(args[1])) ownGame = sub->get_option_no_throw("--game");
    std::vector<std::string> games = ownGame ? std::vector<std::string>{} : zymodel::TakeGameFolders(&args);
    std::vector<std::string> unused;
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (!sub->get_option_no_throw("--game"))
            sub->add_option("--game", unused,
                            "Game folder of the search path (repeatable, in search order; "
                            "default: the colon-separated ZYMODEL_GAME)");
    // For the build, which installs the script: not an option of the tool's
    // users, so not in its help.
    if (argc == 2 && std::string(argv[1]) == kCompletionFlag) {
        std::fputs(zymodel::BashCompletion(app).c_str(), stdout);
        return zymodel::kExitOk;
    }
    if (const std::optional<std::string> unknown = UnknownSubcommand(app, args)) {
        zymodel::PrintError(*unknown);
        return zymodel::kExitUsage;
    }
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        // One line, as every other refusal of the tool.
        zymodel::PrintError(std::string(error.what()) + " (see zymodel --help)");
        return zymodel::kExitUsage;
    }
    if (!run) return zymodel::kExitFailure;
    if (ownGame) games = ownGame->results();
    if (!zymodel::UseGameFolders(games)) return zymodel::kExitFailure;
    vekConsole_SetOutput(ConsoleToStandardError, nullptr);
    try {
        return run();
    } catch (const std::exception& error) {
        zymodel::PrintError(error.what());
        return zymodel::kExitFailure;
    }
}
