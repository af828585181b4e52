// What the tests and the benchmarks both know of the corpus, without either's
// framework: its game folders and the names the search path lists.
//
// ZYMODEL_CORPUS names the game folders (several separated by ':', in search
// order); without it the installed OpenArena game folder is used.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "zyFileIO.h"

namespace zycorpus {

inline constexpr const char kInstalledGame[] = "/usr/share/games/openarena/baseoa";

// The game folders of the corpus, in search order.
inline std::vector<std::string> Folders() {
    const char* env = std::getenv("ZYMODEL_CORPUS");
    if (!env || !*env) return {kInstalledGame};
    std::vector<std::string> folders;
    std::string rest = env;
    for (size_t colon; (colon = rest.find(':')) != std::string::npos; rest.erase(0, colon + 1))
        if (colon > 0) folders.push_back(rest.substr(0, colon));
    if (!rest.empty()) folders.push_back(rest);
    return folders;
}

// Paths of the files matching `pattern` in the search path that is set
// (sorted, case ignored, as the file module lists them).
inline std::vector<std::string> ListSearchPath(const char* pattern) {
    std::vector<std::string> names;
    vekFileIO_ListFiles(
        pattern,
        [](const char* path, const char*, unsigned long long, int, void* param) {
            static_cast<std::vector<std::string>*>(param)->push_back(path);
            return 1;
        },
        &names);
    return names;
}

}  // namespace zycorpus
