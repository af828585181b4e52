// zymodel check FILE... [--player DIR...] [--game DIR...] [--json] [--strict]:
// every finding in each file, one line each (severity, code, where, message)
// and a summary line per file; or, with --json, a list of
// {"path", "issues": [{"severity", "code", "message", "where"}], "errors",
// "warnings", "infos"}. Exit status 1 when an error was found, or a warning
// under --strict.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "zyFileIO.h"
#include "zymd3/content_check.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;
using zymd3::FileReport;
using zymd3::Finding;
using zymd3::Severity;

struct Options {
    std::vector<std::string> files;
    std::vector<std::string> players;
    std::vector<std::string> games;
    bool json = false;
    bool strict = false;
};

std::string WhereText(const Finding& finding) {
    std::string text;
    for (const zymd3::Where& w : finding.where) {
        text += text.empty() ? " [" : " ";
        text += w.key + "=";
        if (const long long* n = std::get_if<long long>(&w.value))
            text += std::to_string(*n);
        else
            text += TextSafe(std::get<std::string>(w.value));
    }
    return text.empty() ? text : text + "]";
}

Json ReportJson(const FileReport& file) {
    Json issues = Json::array();
    for (const Finding& f : file.report.findings) {
        Json where = Json::object();
        for (const zymd3::Where& w : f.where) {
            if (const long long* n = std::get_if<long long>(&w.value))
                where[w.key] = *n;
            else
                where[w.key] = std::get<std::string>(w.value);
        }
        issues.push_back(Json{
            {"severity", zymd3::SeverityName(f.severity)}, {"code", f.code}, {"message", f.message}, {"where", where}});
    }
    return Json{{"path", file.name},
                {"issues", issues},
                {"errors", file.report.Count(Severity::Error)},
                {"warnings", file.report.Count(Severity::Warning)},
                {"infos", file.report.Count(Severity::Info)}};
}

int RunCheck(const Options& options) {
    zymd3::CheckRequest request;
    // Every folder is on the search path; the last one, which wins its
    // lookups, is also the root of loose content outside it.
    for (const std::string& game : options.games) {
        std::error_code error;
        if (!fs::is_directory(game, error)) {
            PrintError("--game " + game + " is not a folder");
            return kExitFailure;
        }
        request.game = game;
    }
    // Names as the other subcommands take them: ".md3" added to a name
    // without any '.'.
    for (const std::string& file : options.files)
        request.files.push_back(file.find('.') == std::string::npos ? file + ".md3" : file);
    request.players = options.players;
    const std::vector<FileReport> reports = zymd3::CheckPaths(request);

    bool failed = false;
    Json list = Json::array();
    for (const FileReport& file : reports) {
        const int errors = file.report.Count(Severity::Error);
        const int warnings = file.report.Count(Severity::Warning);
        failed = failed || errors > 0 || (options.strict && warnings > 0);
        if (options.json) {
            list.push_back(ReportJson(file));
            continue;
        }
        // Names in paths, locations and messages come from the files and packs
        // checked: a control byte in one must not rewrite the terminal or
        // forge a line.
        const std::string name = TextSafe(file.name);
        for (const Finding& f : file.report.findings)
            std::printf("%s: %s %s%s: %s\n", name.c_str(), zymd3::SeverityName(f.severity), TextSafe(f.code).c_str(),
                        WhereText(f).c_str(), TextSafe(f.message).c_str());
        std::printf("%s: %d errors, %d warnings, %d infos\n", name.c_str(), errors, warnings,
                    file.report.Count(Severity::Info));
    }
    if (options.json) std::printf("%s\n", DumpJson(list).c_str());
    return failed ? kExitFailure : kExitOk;
}

}  // namespace

void RegisterCheck(CLI::App& app, Action& run) {
    CLI::App* command = app.add_subcommand("check", "Report what is wrong with MD3 files and player folders");
    auto options = std::make_shared<Options>();
    command->add_option("files", options->files, "MD3 files to check (\".md3\" is added to a name without any '.')");
    command->add_option("--player", options->players, "player folders (lower, upper, head, animation.cfg)");
    command
        ->add_option("--game", options->games,
                     "Game folder of the search path (repeatable, in search order; default: the colon-separated "
                     "ZYMODEL_GAME); the last is the content root for images and scripts")
        // One folder per --game, so that FILE may follow it.
        ->allow_extra_args(false);
    command->add_flag("--json", options->json, "JSON output");
    command->add_flag("--strict", options->strict, "exit status 1 for warnings too");
    command->callback([&run, options, command] {
        if (options->files.empty() && options->players.empty())
            throw CLI::ValidationError(command->get_name(), "give a file or a --player folder");
        run = [options] { return RunCheck(*options); };
    });
}

}  // namespace zymodel
