// The real-model corpus of the tests: the game packs as the game installs
// them, read in place through the file module's search path.
//
// ZYMODEL_CORPUS names the game folders (several separated by ':', in search
// order); without it the installed OpenArena game folder is used. When
// ZYMODEL_CORPUS is set the corpus is required: a folder without packs or a
// corpus that lists no model fails the test instead of skipping it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus_names.h"
#include "zyFileIO.h"

namespace zytest {

inline bool CorpusRequired() {
    const char* env = std::getenv("ZYMODEL_CORPUS");
    return env && *env;
}

// The game folders of the corpus, in search order.
inline std::vector<std::string> CorpusFolders() {
    return zycorpus::Folders();
}

// The folders as one line for messages.
inline std::string CorpusDescription() {
    std::string text;
    for (const std::string& f : CorpusFolders()) text += (text.empty() ? "" : ":") + f;
    return text;
}

// True when every corpus folder exists and holds at least one pack.
inline bool HaveCorpus() {
    const std::vector<std::string> folders = CorpusFolders();
    if (folders.empty()) return false;
    for (const std::string& folder : folders) {
        std::error_code ec;
        bool pack = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            std::string ext = entry.path().extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext == ".pk3") pack = true;
        }
        if (ec || !pack) return false;
    }
    return true;
}

// "--game DIR" for every corpus folder, quoted for the shell.
inline std::string CorpusGameArgs() {
    std::string args;
    for (const std::string& folder : CorpusFolders()) {
        std::string quoted = "'";
        for (char c : folder) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        args += (args.empty() ? "--game " : " --game ") + quoted + "'";
    }
    return args;
}

// Puts the corpus folders on the search path for the life of the object and
// clears the search path after. ok() is false when a folder would not be
// added or one of its packs would not open.
class CorpusSearchPath {
public:
    CorpusSearchPath() {
        vekFileIO_ClearSearchPath();
        for (const std::string& folder : CorpusFolders())
            if (vekFileIO_AddGameFolder(folder.c_str()) != 0) ok_ = false;
    }
    ~CorpusSearchPath() { vekFileIO_ClearSearchPath(); }
    CorpusSearchPath(const CorpusSearchPath&) = delete;
    CorpusSearchPath& operator=(const CorpusSearchPath&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
};

// Paths in the search path of the files matching `pattern` (sorted, case
// ignored, as the file module lists them). Uses the search path that is set;
// without one, the corpus's for the call.
inline std::vector<std::string> CorpusFiles(const char* pattern) {
    if (vekFileIO_GameFolderCount() > 0) return zycorpus::ListSearchPath(pattern);
    if (!HaveCorpus()) return {};
    CorpusSearchPath search;
    return zycorpus::ListSearchPath(pattern);
}

// Every corpus MD3 file by its name in the game ("models/players/sergei/upper.md3").
inline std::vector<std::string> CorpusModels() {
    return CorpusFiles("*.md3");
}

// The player folders ("models/players/NAME") that hold all three parts.
inline std::vector<std::string> CorpusPlayers() {
    const std::vector<std::string> models = CorpusModels();
    auto has = [&](const std::string& name) {
        for (const std::string& m : models)
            if (m.size() == name.size() && std::equal(m.begin(), m.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return true;
        return false;
    };
    const std::string prefix = "models/players/", suffix = "/lower.md3";
    std::vector<std::string> players;
    for (const std::string& m : models) {
        if (m.size() <= prefix.size() + suffix.size() || m.compare(0, prefix.size(), prefix) != 0 ||
            m.compare(m.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string folder = m.substr(0, m.size() - suffix.size());
        if (folder.find('/', prefix.size()) != std::string::npos) continue;
        if (has(folder + "/upper.md3") && has(folder + "/head.md3")) players.push_back(folder);
    }
    return players;
}

// The bytes of `name` as the search path (or the disk) gives them; empty, with
// a failure recorded, when it does not read.
inline std::vector<uint8_t> ReadGameFile(const std::string& name) {
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(name.c_str(), &data, &size, size_t{256} << 20) != 0) {
        ADD_FAILURE() << name << ": " << vekFileIO_LastReadError();
        return {};
    }
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    vekFileIO_FreeFile(data);
    return bytes;
}

}  // namespace zytest

// Skips the calling test when the corpus is absent, or fails it when
// ZYMODEL_CORPUS asked for one that is absent.
#define ZYTEST_NEED_CORPUS()                                                                       \
    do {                                                                                           \
        if (!::zytest::HaveCorpus()) {                                                             \
            if (::zytest::CorpusRequired())                                                        \
                FAIL() << "ZYMODEL_CORPUS names no game packs: " << ::zytest::CorpusDescription(); \
            GTEST_SKIP() << "no game packs at " << ::zytest::CorpusDescription()                   \
                         << " (scripts/corpus.sh installs them)";                                  \
        }                                                                                          \
    } while (0)
