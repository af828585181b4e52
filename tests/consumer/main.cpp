// Links the installed package and drives it as an outside project would:
// the runtime through its exported interface (start, a failed load of a
// missing file, stop), then the content kit through its headers alone: an
// MD3 made as plain data, written to bytes, read back, checked, and exported
// to a .glb in memory.
#include <vekQModel.h>
#include <zygltf/export.h>
#include <zymd3/check.h>
#include <zymd3/md3.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

bool Runtime() {
    if (vekQModel_Initialize() != 0) return false;
    void* handle = reinterpret_cast<void*>(1);
    char name[] = "no_such_folder_for_consumer/none";
    const long loaded = vekQModel_LoadModel(name, &handle, 0, 0);
    return loaded == E_FAIL && handle == nullptr && vekQModel_Finalize() == 0;
}

// One triangle over two frames, with a tag.
zymd3::Model Triangle() {
    zymd3::Model m;
    m.name = "consumer";
    zymd3::Surface s;
    s.name = "tri";
    s.shaders = {{"textures/consumer/tri", 0}};
    s.triangles = {{0, 2, 1}};
    s.texCoords = {{0, 0}, {1, 0}, {0, 1}};
    for (int f = 0; f < 2; ++f) {
        const int16_t z = static_cast<int16_t>(64 * f);
        const uint16_t up = zymd3::EncodeNormal({0, 0, 1});
        s.frames.push_back({{0, 0, z, up}, {640, 0, z, up}, {0, 640, z, up}});
        m.frames.push_back(zymd3::Frame{{0, 0, 0}, {10, 10, 1}, {}, 15, "frame" + std::to_string(f)});
        m.tags.push_back({zymd3::Tag{"tag_top", {0, 0, static_cast<float>(f)}, {}}});
    }
    m.surfaces = {s};
    return m;
}

bool Kit() {
    const std::vector<uint8_t> bytes = zymd3::Write(Triangle());
    zymd3::Findings findings;
    const std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    if (!model || model->surfaces.size() != 1 || model->frames.size() != 2 || model->tags[1][0].name != "tag_top")
        return false;
    const zymd3::Report report = zymd3::Check(bytes);
    if (report.Count(zymd3::Severity::Error) != 0 || report.Refusal()) return false;
    // A cut file is refused with the reason.
    const std::optional<zymd3::Finding> refusal =
        zymd3::LoadRefusal(std::span<const uint8_t>(bytes.data(), bytes.size() - 20));
    if (!refusal || refusal->code != "TRUNCATED") return false;

    zygltf::ExportOutput out;
    if (!zygltf::ExportModel(*model, {}, out, findings)) return false;
    return out.main.size() > 12 && std::memcmp(out.main.data(), "glTF", 4) == 0;
}

}  // namespace

int main() {
    const bool runtime = Runtime();
    const bool kit = Kit();
    std::printf("consumer: runtime %s, kit %s\n", runtime ? "ok" : "failed", kit ? "ok" : "failed");
    return runtime && kit ? 0 : 1;
}
