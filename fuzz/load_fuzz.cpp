// Fuzzes the reader: every input is parsed from memory as a model file, and a
// model that parses gets its render resources, an instance, a few queries, a
// posed box and a draw, as a load through the registry gives it. The same
// bytes are parsed again from a file read at offsets, as the registry reads
// them; the two must agree. A crash, a sanitizer report, a disagreement or a
// block left behind is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instance.h"
#include "model.h"
#include "settings.h"
#include "vekQModel.h"
#include "zyFileIO.h"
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

// The surface layout a parse gave, to compare two parses of the same bytes.
std::string Layout(const vekq::vekQMD3Model& m) {
    std::string out = std::to_string(m.header.frameCount) + "/" + std::to_string(m.header.tagCount);
    for (int i = 0; i < m.header.surfaceCount; ++i) {
        const vekq::vekQSurface& s = m.surfaces[i];
        const size_t records = static_cast<size_t>(s.header.frameCount) * static_cast<size_t>(s.header.vertexCount);
        out += " " + std::to_string(s.header.vertexCount) + "," + std::to_string(s.header.triangleCount);
        if (s.vertices) out.append(reinterpret_cast<const char*>(s.vertices), records * sizeof(vekq::vekQMD3Vertex));
        if (s.triangles)
            out.append(reinterpret_cast<const char*>(s.triangles),
                       static_cast<size_t>(s.header.triangleCount) * sizeof(vekq::vekQMD3Triangle));
    }
    return out;
}

// Parses the bytes from a file read at offsets: the layout, or "fail".
std::string ParseFromFile(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/load_fuzz_" + std::to_string(::getpid()) + ".md3";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    void* file = nullptr;
    unsigned long long length = 0;
    if (vekFileIO_OpenRead(path.c_str(), SIZE_MAX, &file, &length) != 0) std::abort();
    vekq::vekQMD3Model model("models\\fuzz\\file.md3");
    const std::string result = model.Parse(file, length) == 0 ? Layout(model) : "fail";
    vekFileIO_CloseRead(file);
    std::remove(path.c_str());
    return result;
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
        const bool parsed = model.Parse(data, size) == 0;
        if (ParseFromFile(data, size) != (parsed ? Layout(model) : "fail")) {
            std::fprintf(stderr, "a parse from a file disagrees with the parse from memory\n");
            std::abort();
        }
        if (parsed && model.RebuildRenderData() == 0) {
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
