// The real-model corpus for the benchmarks: every .md3 file below the corpus
// root (ZYMODEL_CORPUS, or ~/.cache/zymodel/corpus), as paths relative to the
// root, which the benchmark makes the current folder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zybench {

inline std::filesystem::path CorpusRoot() {
    if (const char* env = std::getenv("ZYMODEL_CORPUS"); env && *env) return env;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/root") / ".cache/zymodel/corpus";
}

// Relative paths of the corpus models, sorted; empty (with a message) when the
// corpus is absent. Changes the current folder to the corpus root.
inline std::vector<std::string> CorpusModels() {
    std::vector<std::string> out;
    const std::filesystem::path root = CorpusRoot();
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
        std::fprintf(stderr, "corpus absent at %s: run scripts/corpus.sh\n", root.c_str());
        return out;
    }
    for (auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".md3") out.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    std::sort(out.begin(), out.end());
    if (chdir(root.c_str()) != 0) out.clear();
    return out;
}

}  // namespace zybench
