// zymodel ls [PATTERN...] [--json]: the files of the search path matching
// shell-style patterns (default "*.md3", letter case ignored), each once as
// the search path resolves it, with the pack or folder it comes from. A
// pattern without '/' matches the file's name, one with '/' its whole path.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "zyFileIO.h"

namespace zymodel {
namespace {

struct Options {
    std::vector<std::string> patterns;
    bool json = false;
};

struct Row {
    std::string path, source;
    unsigned long long size;
};

int Collect(const char* path, const char* source, unsigned long long size, int, void* param) {
    static_cast<std::vector<Row>*>(param)->push_back({path, source, size});
    return 1;
}

int RunLs(const Options& options) {
    if (!GameSet()) {
        PrintError("ls lists a search path: give --game DIR or set ZYMODEL_GAME");
        return kExitFailure;
    }
    const std::vector<std::string> patterns =
        options.patterns.empty() ? std::vector<std::string>{"*.md3"} : options.patterns;
    // Each file once, in path order, though several patterns match it.
    std::vector<Row> rows;
    for (const std::string& pattern : patterns) {
        std::vector<Row> matched;
        vekFileIO_ListFiles(pattern.c_str(), Collect, &matched);
        rows.insert(rows.end(), matched.begin(), matched.end());
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.path < b.path; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.path == b.path; }),
               rows.end());
    if (options.json) {
        Json all = Json::array();
        for (const Row& r : rows) all.push_back({{"path", r.path}, {"source", r.source}, {"size", r.size}});
        std::printf("%s\n", DumpJson(all).c_str());
    } else {
        // Entry names come from packs: a line feed or a control byte in one
        // would forge a row or drive the terminal.
        for (const Row& r : rows)
            std::printf("%s\t%llu\t%s\n", TextSafe(r.path).c_str(), r.size, TextSafe(r.source).c_str());
    }
    return kExitOk;
}

}  // namespace

void RegisterLs(CLI::App& app, Action& run) {
    auto options = std::make_shared<Options>();
    CLI::App* ls = app.add_subcommand("ls", "List the files of the search path with the pack or folder of each");
    ls->add_option("PATTERN", options->patterns,
                   "Shell-style patterns, letter case ignored (default *.md3); with a '/', of the whole path");
    ls->add_flag("--json", options->json, "One JSON array of {\"path\", \"source\", \"size\"}");
    ls->callback([&run, options] { run = [options] { return RunLs(*options); }; });
}

}  // namespace zymodel
