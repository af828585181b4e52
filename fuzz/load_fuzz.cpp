// Fuzzes loading: every input is written as an MD3 file and loaded through the
// exported interface, drawn with a few queries, and destroyed. A crash, a
// sanitizer report or a block left behind is a finding.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vekQModel.h"
#include "zyMemLeak.h"
#include "zysh.h"

namespace {

// An absolute path: libFuzzer reads its corpus files by relative paths while
// it runs, so the current folder must stay. Lower case, no '.' in the folder,
// as the loader wants.
std::string InputPath() {
    static std::string path = [] {
        std::string folder = "/tmp/zymodelfuzz" + std::to_string(getpid());
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
        vekQModel_Initialize();
        return folder + "/fuzzinput.md3";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = InputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    const unsigned long before = vekMemLeak_GetLiveCount();
    void* handle = nullptr;
    if (vekQModel_LoadModel(path.data(), &handle, 0, 0) == 0) {
        int tags = 0, meshes = 0;
        char name[64];
        vekQModel_GetNumTags(handle, &tags);
        for (int i = 0; i < tags; ++i) vekQModel_GetTagName(handle, i, name);
        vekQModel_GetNumMeshes(handle, &meshes);
        for (int i = 0; i < meshes; ++i) {
            unsigned long v = 0, t = 0;
            int frames = 0, skins = 0;
            vekQModel_GetMeshName(handle, i, name);
            vekQModel_GetMeshInfo(handle, i, &v, &t, &frames);
            vekQModel_GetNumMeshSkins(handle, i, &skins);
            for (int k = 0; k < skins; ++k) vekQModel_GetMeshSkinName(handle, i, k, name);
        }
        D3DXVECTOR3 lo, hi;
        vekQModel_GetModelBox(handle, &lo, &hi);
        vekQModel_RewindAnimation(handle, 1.5f);
        vekQModel_GetInstBoxI(handle, &lo, &hi);
        vekQModel_Render(handle, nullptr, -100.0f, 0, -1);
        if (vekQModel_DestroyModel(&handle) != 0) std::abort();
    }
    if (vekMemLeak_GetLiveCount() != before) {
        std::fprintf(stderr, "blocks left after a load of %zu bytes\n", size);
        vekMemLeak_ReportLeaks();
        std::abort();
    }
    return 0;
}
