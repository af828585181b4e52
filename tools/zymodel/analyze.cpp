// zymodel analyze FILE: the library's vertex analysis of the model, its
// console prints each on a line of its own; then the ACMR of its triangles
// as the file has them and in vertex cache order (what edit
// --optimize-cache makes of them).
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "load_failure.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyKernel.h"
#include "zymd3/content.h"
#include "zymd3/md3.h"
#include "zymesh/acmr.h"
#include "zymesh/cache.h"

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

// "ACMR: A as stored, B in vertex cache order ...", from the file read again
// through the file module as the library read it; nothing when it does not
// read as MD3 data.
void PrintCacheOrder(const std::string& file) {
    const std::string name = file.find('.') == std::string::npos ? file + ".md3" : file;
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(name.c_str(), &data, &size, zymd3::kMaxContentFile) != 0) return;
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    vekFileIO_FreeFile(data);
    zymd3::Findings findings;
    const std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    if (!model) return;
    const std::optional<double> stored = zymesh::ModelAcmr(*model, findings);
    zymd3::Model ordered = *model;
    if (!stored || !zymesh::OptimizeCache(ordered, zymesh::Unused::Keep, findings)) return;
    std::printf("ACMR: %.3f as stored, %.3f in vertex cache order (edit --optimize-cache)\n", *stored,
                zymesh::ModelAcmr(ordered, findings).value_or(0.0));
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
    PrintCacheOrder(file);
    return kExitOk;
}

}  // namespace

void RegisterAnalyze(CLI::App& app, Action& run) {
    auto file = std::make_shared<std::string>();
    CLI::App* analyze =
        app.add_subcommand("analyze",
                           "Print the library's vertex analysis (total, unique and percentage) and the ACMR "
                           "before and after edit --optimize-cache");
    analyze->add_option("FILE", *file, "MD3 file (\".md3\" is added to a name without any '.')")->required();
    analyze->callback([&run, file] { run = [file] { return RunAnalyze(*file); }; });
}

}  // namespace zymodel
