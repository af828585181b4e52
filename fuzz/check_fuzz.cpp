// Fuzzes the checker of `zymodel check` (zymd3::Check): every input is checked as MD3
// bytes, and loaded through the library as well, since the checker must
// name a reason for exactly the files the library refuses. A crash, a
// sanitizer report or a disagreement is a finding.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "vekQModel.h"
#include "zymd3/check.h"

namespace {

// The folder of the input file, removed when the run ends so that runs
// leave nothing behind in the temporary folder.
std::string& InputFolder() {
    static std::string folder;
    return folder;
}

void RemoveInputFolder() {
    std::remove((InputFolder() + "/fuzzinput.md3").c_str());
    rmdir(InputFolder().c_str());
}

// An absolute path without a '.' in its folder, as the loader wants.
std::string InputPath() {
    static std::string path = [] {
        std::string folder = "/tmp/zymodelcheckfuzz" + std::to_string(getpid());
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
        InputFolder() = folder;
        std::atexit(RemoveInputFolder);
        vekQModel_Initialize();
        return folder + "/fuzzinput.md3";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zymd3::Report report = zymd3::Check(std::span<const uint8_t>(data, size));
    const bool refused = report.Refusal() != nullptr;
    if (refused != !report.facts.walked) std::abort();

    std::string path = InputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    void* handle = nullptr;
    const bool loaded = vekQModel_LoadModel(path.data(), &handle, 0, 0) == 0;
    if (handle) vekQModel_DestroyModel(&handle);
    // A crash report names the input by libFuzzer's own copy; this one need
    // not outlive the load.
    std::remove(path.c_str());
    if (loaded == refused) {
        std::fprintf(stderr, "the library %s a file of %zu bytes that the checker %s\n", loaded ? "loads" : "refuses",
                     size, refused ? ("refuses: " + report.Refusal()->message).c_str() : "accepts");
        std::abort();
    }
    return 0;
}
