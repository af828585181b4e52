// zymodel analyze FILE: the library's vertex analysis of the model, its
// console prints each on a line of its own.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common.h"
#include "load_failure.h"
#include "vekQModel.h"
#include "zyKernel.h"

namespace zymodel {
namespace {

void PrintLine(const char* text, void* /*context*/) {
    if (!text) return;
    // Mesh names from the file are escaped, so that they cannot drive the
    // terminal.
    const std::string safe = TextSafe(text, true);
    std::fputs(safe.c_str(), stdout);
    if (safe.empty() || safe.back() != '\n') std::fputc('\n', stdout);
}

int RunAnalyze(const std::string& file) {
    Library library;
    Model model(file, false);
    if (!model.Loaded()) {
        PrintError(CannotLoad(file));
        return kExitFailure;
    }
    vekConsole_SetOutput(PrintLine, nullptr);
    const long result = vekQModel_Analyze(model.Handle());
    vekConsole_SetOutput(nullptr, nullptr);
    std::fflush(stdout);
    if (result < 0) {
        PrintError("analysis of " + file + " failed");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

void RegisterAnalyze(CLI::App& app, Action& run) {
    auto file = std::make_shared<std::string>();
    CLI::App* analyze =
        app.add_subcommand("analyze", "Print the library's vertex analysis: total, unique and percentage");
    analyze->add_option("FILE", *file, "MD3 file (\".md3\" is added to a name without any '.')")->required();
    analyze->callback([&run, file] { run = [file] { return RunAnalyze(*file); }; });
}

}  // namespace zymodel
