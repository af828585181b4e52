// Fuzzes the pack reader: every input is written as the one ".pk3" of a game
// folder, which is added as the search path; every entry it lists is read
// whole, through vekFileIO_ReadFile and through a handle. A crash, a sanitizer
// report or a block left behind is a finding.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zyFileIO.h"

namespace {

// An absolute folder: libFuzzer reads its corpus by relative paths, so the
// current folder must stay.
const std::string& GameFolder() {
    static std::string folder = [] {
        std::string path = "/tmp/zymodelpackfuzz" + std::to_string(getpid());
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
        return path;
    }();
    return folder;
}

int Collect(const char* path, const char*, unsigned long long, int, void* param) {
    static_cast<std::vector<std::string>*>(param)->push_back(path);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string pack = GameFolder() + "/fuzz.pk3";
    FILE* out = std::fopen(pack.c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);

    vekFileIO_AddGameFolder(GameFolder().c_str());
    std::vector<std::string> names;
    vekFileIO_ListFiles("*", Collect, &names);
    for (const std::string& name : names) {
        if (name == "fuzz.pk3") continue;  // the loose copy of the input itself
        void* bytes = nullptr;
        size_t length = 0;
        if (vekFileIO_ReadFile(name.c_str(), &bytes, &length, 1 << 20) == 0) vekFileIO_FreeFile(bytes);
        HANDLE file = vekCreateFile(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char buffer[64];
            DWORD got = 0;
            vekReadFile(file, buffer, sizeof buffer, &got, nullptr);
            vekCloseHandle(file);
        }
    }
    vekFileIO_ClearSearchPath();
    return 0;
}
