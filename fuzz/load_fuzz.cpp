// Fuzzes the reader: every input is parsed from memory as a model file, and a
// model that parses gets its render resources, an instance, a few queries, a
// posed box and a draw, as a load through the registry gives it. A crash, a
// sanitizer report or a block left behind is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "instance.h"
#include "model.h"
#include "settings.h"
#include "vekQModel.h"
#include "zyMemLeak.h"
#include "zysh.h"

namespace {

void Exercise(void* handle) {
    int tags = 0, meshes = 0;
    char name[vekq::kNameSize];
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
    vekQModel_Render(handle, nullptr, vekq::kNoTime, 0, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        vekQModel_Initialize();
        return true;
    }();
    (void)ready;

    const unsigned long before = vekMemLeak_GetLiveCount();
    {
        // A shader name with a drive is re-rooted at this folder.
        vekq::vekQMD3Model model("models\\fuzz\\input.md3");
        model.SetRenderInputs(model.name, vekq::kDefaultShaderType, vekq::kWhite);
        if (model.Parse(data, size) == 0 && model.RebuildRenderData() == 0) {
            model.CountTotals();
            if (vekq::vekQInstanceBase* instance = model.CreateInstance()) Exercise(instance);
        }
    }
    if (vekMemLeak_GetLiveCount() != before) {
        std::fprintf(stderr, "blocks left after a parse of %zu bytes\n", size);
        vekMemLeak_ReportLeaks();
        std::abort();
    }
    return 0;
}
