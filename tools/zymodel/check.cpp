// zymodel check FILE... [--player DIR...] [--game DIR...] [--json] [--strict]:
// every finding in each file, one line each (severity, code, where, message)
// and a summary line per file; or, with --json, a list of
// {"path", "issues": [{"severity", "code", "message", "where"}], "errors",
// "warnings", "infos"}. Exit status 1 when an error was found, or a warning
// under --strict.
#include "check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "check_content.h"
#include "check_rules.h"
#include "common.h"
#include "zyFileIO.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;
using check::FileReport;
using check::Finding;
using check::Severity;

struct Options {
    std::vector<std::string> files;
    std::vector<std::string> players;
    std::vector<std::string> games;
    bool json = false;
    bool strict = false;
};

std::string WhereText(const Finding& finding) {
    std::string text;
    for (const check::Where& w : finding.where) {
        text += text.empty() ? " [" : " ";
        text += w.key + "=";
        if (const long long* n = std::get_if<long long>(&w.value))
            text += std::to_string(*n);
        else
            text += std::get<std::string>(w.value);
    }
    return text.empty() ? text : text + "]";
}

Json ReportJson(const FileReport& file) {
    Json issues = Json::array();
    for (const Finding& f : file.report.findings) {
        Json where = Json::object();
        for (const check::Where& w : f.where) {
            if (const long long* n = std::get_if<long long>(&w.value))
                where[w.key] = *n;
            else
                where[w.key] = std::get<std::string>(w.value);
        }
        issues.push_back(Json{
            {"severity", check::SeverityName(f.severity)}, {"code", f.code}, {"message", f.message}, {"where", where}});
    }
    return Json{{"path", file.path},
                {"issues", issues},
                {"errors", file.report.Count(Severity::Error)},
                {"warnings", file.report.Count(Severity::Warning)},
                {"infos", file.report.Count(Severity::Info)}};
}

int RunCheck(const Options& options) {
    check::ContentOptions content;
    // Every folder is on the search path; the last one, which wins its
    // lookups, is also the root of loose content outside it.
    for (const std::string& game : options.games) {
        std::error_code error;
        if (!fs::is_directory(game, error)) {
            PrintError("--game " + game + " is not a folder");
            return kExitFailure;
        }
        content.game = game;
    }
    check::ContentChecker checker(content);
    std::vector<FileReport> reports;
    // Names as the other subcommands take them: ".md3" added to a name
    // without any '.'.
    for (const std::string& file : options.files) {
        const std::string name = file.find('.') == std::string::npos ? file + ".md3" : file;
        reports.push_back(FileReport{name, checker.CheckModel(name)});
    }
    for (const std::string& player : options.players) {
        std::error_code error;
        // A player folder of the search path lives in a pack as often as on the disk.
        std::string files = player;
        std::replace(files.begin(), files.end(), '\\', '/');
        while (files.size() > 1 && files.back() == '/') files.pop_back();
        files += "/*";
        const bool inSearchPath =
            vekFileIO_GameFolderCount() > 0 &&
            vekFileIO_ListFiles(
                files.c_str(), [](const char*, const char*, unsigned long long, int, void*) { return 0; }, nullptr) > 0;
        if (!inSearchPath && !fs::is_directory(player, error)) {
            check::Report report;
            report.findings.push_back(Finding{Severity::Error, "PLAYER_PART", "not a folder", {}, false});
            reports.push_back(FileReport{player, std::move(report)});
            continue;
        }
        for (FileReport& r : checker.CheckPlayer(player)) reports.push_back(std::move(r));
    }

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
        for (const Finding& f : file.report.findings)
            std::printf("%s: %s %s%s: %s\n", file.path.c_str(), check::SeverityName(f.severity), f.code.c_str(),
                        WhereText(f).c_str(), f.message.c_str());
        std::printf("%s: %d errors, %d warnings, %d infos\n", file.path.c_str(), errors, warnings,
                    file.report.Count(Severity::Info));
    }
    if (options.json) std::printf("%s\n", DumpJson(list).c_str());
    return failed ? kExitFailure : kExitOk;
}

}  // namespace

std::string DescribeLoadFailure(const std::string& path) {
    const std::string name = path.find('.') == std::string::npos ? path + ".md3" : path;
    if (vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr) == VEKFILEIO_IN_PACK) {
        // A pack entry has no path on disk: its bytes are checked as read.
        void* data = nullptr;
        size_t size = 0;
        if (vekFileIO_ReadFile(name.c_str(), &data, &size, SIZE_MAX) != 0) return vekFileIO_LastReadError();
        const check::Report report = check::CheckBytes(static_cast<const uint8_t*>(data), size);
        vekFileIO_FreeFile(data);
        const Finding* refusal = report.Refusal();
        return refusal ? refusal->code + ": " + refusal->message : std::string();
    }
    std::string resolved(4096, '\0');
    if (vekFileIO_ResolvePath(name.c_str(), resolved.data(), resolved.size()) != 1) return "no such file";
    resolved.resize(std::strlen(resolved.c_str()));
    const check::Report report = check::CheckFile(resolved);
    const Finding* refusal = report.Refusal();
    return refusal ? refusal->code + ": " + refusal->message : std::string();
}

std::string CannotLoad(const std::string& shown, const std::string& loaded) {
    const std::string reason = DescribeLoadFailure(loaded.empty() ? shown : loaded);
    return "cannot load " + shown + (reason.empty() ? "" : ": " + reason);
}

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
