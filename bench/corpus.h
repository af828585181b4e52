// The real-model corpus for the benchmarks: the game packs as installed, read
// in place through the file module's search path. ZYMODEL_CORPUS names the
// game folders (several separated by ':', in search order); without it the
// installed OpenArena game folder is used.
//
// A benchmark whose reference reads loose files by path (a raw read, another
// importer) makes a LooseCorpus: the entries it needs written out into a
// temporary folder for the run, and removed after.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "corpus_names.h"
#include "zyFileIO.h"

namespace zybench {

inline std::vector<std::string> CorpusFolders() {
    return zycorpus::Folders();
}

// Puts the corpus folders on the search path unless one is set already.
// False, with a message, when a folder is missing or none is given.
inline bool UseCorpus() {
    if (vekFileIO_GameFolderCount() > 0) return true;
    const std::vector<std::string> folders = CorpusFolders();
    for (const std::string& folder : folders) {
        if (vekFileIO_AddGameFolder(folder.c_str()) < 0) {
            std::fprintf(stderr, "corpus absent at %s: run scripts/corpus.sh\n", folder.c_str());
            vekFileIO_ClearSearchPath();
            return false;
        }
    }
    return !folders.empty();
}

// Names in the search path of the corpus files matching `pattern`, sorted
// (case ignored); empty when the corpus is absent.
inline std::vector<std::string> CorpusFiles(const char* pattern) {
    if (!UseCorpus()) return {};
    return zycorpus::ListSearchPath(pattern);
}

// The corpus models by their names in the game ("models/players/sergei/upper.md3"),
// loadable through the search path it leaves set; empty (with a message) when
// the corpus is absent.
inline std::vector<std::string> CorpusModels() {
    std::vector<std::string> out = CorpusFiles("*.md3");
    if (out.empty()) std::fprintf(stderr, "no corpus models: run scripts/corpus.sh\n");
    return out;
}

// The corpus entries matching `patterns` written out as loose files into a
// new temporary folder, which becomes the current folder; the search path is
// cleared, so that everything is read from those files as from any folder.
// The destructor goes back to the previous folder and removes the copies.
class LooseCorpus {
public:
    explicit LooseCorpus(std::initializer_list<const char*> patterns) {
        std::error_code ec;
        previous_ = std::filesystem::current_path(ec);
        // No '.' in the folder's path: the loader adds ".md3" only to names without one.
        std::string templ = (std::filesystem::temp_directory_path(ec) / "zybench_corpus_XXXXXX").string();
        if (!mkdtemp(templ.data())) return;
        root_ = templ;
        for (const char* pattern : patterns) {
            for (const std::string& name : CorpusFiles(pattern)) {
                void* data = nullptr;
                size_t size = 0;
                if (vekFileIO_ReadFile(name.c_str(), &data, &size, size_t{256} << 20) != 0) {
                    std::fprintf(stderr, "corpus: %s: %s\n", name.c_str(), vekFileIO_LastReadError());
                    continue;
                }
                const std::filesystem::path file = root_ / name;
                std::filesystem::create_directories(file.parent_path(), ec);
                std::ofstream out(file, std::ios::binary);
                out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
                vekFileIO_FreeFile(data);
                if (out) names_.push_back(name);
            }
        }
        vekFileIO_ClearSearchPath();
        if (chdir(root_.c_str()) != 0) names_.clear();
    }
    ~LooseCorpus() {
        if (root_.empty()) return;
        std::error_code ec;
        if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(root_, ec);
    }
    LooseCorpus(const LooseCorpus&) = delete;
    LooseCorpus& operator=(const LooseCorpus&) = delete;

    // The files written, by their names in the game, relative to the folder
    // (empty: the corpus is absent or nothing could be written).
    const std::vector<std::string>& names() const { return names_; }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path previous_, root_;
    std::vector<std::string> names_;
};

}  // namespace zybench
