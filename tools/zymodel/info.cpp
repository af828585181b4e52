// zymodel info FILE... [--json] [--no-skins]: what each model file holds, as
// the library sees it after loading: frames, tags, meshes with their skins,
// totals and the model box.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "vekQModel.h"

namespace zymodel {
namespace {

// The library's name fields are 64 characters; a full one may lack its
// terminator, so every buffer is larger and zero-filled.
constexpr std::size_t kNameBuffer = 256;
constexpr std::size_t kNameChars = 64;

struct MeshReport {
    std::string name;
    int frames = 0;
    unsigned long vertices = 0;
    unsigned long triangles = 0;
    std::vector<std::string> skins;
};

struct Box {
    D3DXVECTOR3 min{};
    D3DXVECTOR3 max{};
};

struct Report {
    std::string path;
    std::optional<std::string> error;
    int frames = 0;
    std::vector<std::string> tags;
    std::vector<MeshReport> meshes;
    unsigned long vertices = 0;
    unsigned long triangles = 0;
    std::optional<Box> box;
};

struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool noSkins = false;
};

std::string NameOf(const char* buffer) {
    return std::string(buffer, strnlen(buffer, kNameChars));
}

// Skin files are searched in the folder before the path's last backslash, so
// the tool hands the library backslashes; the file module takes either.
std::string LibraryPath(const std::string& path, bool withSkins) {
    std::string out = path;
    if (withSkins) {
        for (char& c : out) {
            if (c == '/') c = '\\';
        }
    }
    return out;
}

Report Inspect(const std::string& path, bool withSkins) {
    Report r;
    r.path = path;
    Model model(LibraryPath(path, withSkins), withSkins);
    if (!model.Loaded()) {
        r.error = "cannot load " + path;
        return r;
    }
    void* h = model.Handle();
    r.frames = vekQModel_GetNumFrames(h);

    int tags = 0;
    vekQModel_GetNumTags(h, &tags);
    for (int t = 0; t < tags; ++t) {
        char name[kNameBuffer] = {};
        if (vekQModel_GetTagName(h, t, name) >= 0) r.tags.push_back(NameOf(name));
    }

    int meshes = 0;
    vekQModel_GetNumMeshes(h, &meshes);
    for (int m = 0; m < meshes; ++m) {
        MeshReport mesh;
        char name[kNameBuffer] = {};
        vekQModel_GetMeshName(h, m, name);
        mesh.name = NameOf(name);
        vekQModel_GetMeshInfo(h, m, &mesh.vertices, &mesh.triangles, &mesh.frames);
        int skins = 0;
        if (vekQModel_GetNumMeshSkins(h, m, &skins) < 0) skins = 0;
        for (int s = 0; s < skins; ++s) {
            char skin[kNameBuffer] = {};
            if (vekQModel_GetMeshSkinName(h, m, s, skin) >= 0) mesh.skins.push_back(NameOf(skin));
        }
        r.meshes.push_back(std::move(mesh));
    }

    // First output: triangles; second: vertices.
    vekQModel_GetModelInfo(h, &r.triangles, &r.vertices);

    // The library writes the box only when the model has surfaces; its result
    // does not tell. NaN marks the components it did not write.
    if (meshes > 0) {
        const float unset = std::numeric_limits<float>::quiet_NaN();
        Box box{{unset, unset, unset}, {unset, unset, unset}};
        if (vekQModel_GetModelBox(h, &box.min, &box.max) >= 0 && !std::isnan(box.min.x)) r.box = box;
    }
    return r;
}

std::string Vector(const D3DXVECTOR3& v) {
    return FormatFloat(v.x) + " " + FormatFloat(v.y) + " " + FormatFloat(v.z);
}

void PrintText(const Report& r) {
    std::printf("file: %s\n", r.path.c_str());
    std::printf("frames: %d\n", r.frames);
    std::printf("tags: %zu\n", r.tags.size());
    for (std::size_t t = 0; t < r.tags.size(); ++t) std::printf("  tag %zu: %s\n", t, r.tags[t].c_str());
    std::printf("meshes: %zu\n", r.meshes.size());
    for (std::size_t m = 0; m < r.meshes.size(); ++m) {
        const MeshReport& mesh = r.meshes[m];
        std::printf("  mesh %zu: %s (frames %d, vertices %lu, triangles %lu, skins %zu)\n", m, mesh.name.c_str(),
                    mesh.frames, mesh.vertices, mesh.triangles, mesh.skins.size());
        for (std::size_t s = 0; s < mesh.skins.size(); ++s) {
            std::printf("    skin %zu: %s\n", s, mesh.skins[s].c_str());
        }
    }
    std::printf("vertices: %lu\n", r.vertices);
    std::printf("triangles: %lu\n", r.triangles);
    if (r.box) {
        std::printf("box: min %s max %s\n", Vector(r.box->min).c_str(), Vector(r.box->max).c_str());
    } else {
        std::printf("box: none\n");
    }
}

Json JsonVector(const D3DXVECTOR3& v) {
    return Json::array({JsonFloat(v.x), JsonFloat(v.y), JsonFloat(v.z)});
}

Json ToJson(const Report& r) {
    Json j;
    j["path"] = r.path;
    if (r.error) {
        // Nothing is known of a file that did not load.
        for (const char* key : {"frames", "tags", "meshes", "vertices", "triangles", "box"}) j[key] = nullptr;
        j["error"] = *r.error;
        return j;
    }
    j["frames"] = r.frames;
    j["tags"] = r.tags;
    j["meshes"] = Json::array();
    for (const MeshReport& mesh : r.meshes) {
        j["meshes"].push_back({{"name", mesh.name},
                               {"frames", mesh.frames},
                               {"vertices", mesh.vertices},
                               {"triangles", mesh.triangles},
                               {"skins", mesh.skins}});
    }
    j["vertices"] = r.vertices;
    j["triangles"] = r.triangles;
    if (r.box) {
        j["box"] = {{"min", JsonVector(r.box->min)}, {"max", JsonVector(r.box->max)}};
    } else {
        j["box"] = nullptr;
    }
    j["error"] = nullptr;
    return j;
}

int RunInfo(const Options& options) {
    Library library;
    std::vector<Report> reports;
    int status = kExitOk;
    for (const std::string& file : options.files) {
        reports.push_back(Inspect(file, !options.noSkins));
        if (reports.back().error) {
            PrintError(*reports.back().error);
            status = kExitFailure;
        }
    }
    if (options.json) {
        Json all = Json::array();
        for (const Report& r : reports) all.push_back(ToJson(r));
        std::printf("%s\n", DumpJson(all).c_str());
    } else {
        bool first = true;
        for (const Report& r : reports) {
            if (r.error) continue;
            if (!first) std::printf("\n");
            first = false;
            PrintText(r);
        }
    }
    return status;
}

}  // namespace

void RegisterInfo(CLI::App& app, Action& run) {
    auto options = std::make_shared<Options>();
    CLI::App* info = app.add_subcommand("info", "Show the frames, tags, meshes, skins, totals and box of models");
    info->add_option("FILE", options->files, "MD3 files (\".md3\" is added to a name without any '.')")->required();
    info->add_flag("--json", options->json, "One JSON array, one object per file");
    info->add_flag("--no-skins", options->noSkins, "Leave out the skin files beside the models");
    info->callback([&run, options] { run = [options] { return RunInfo(*options); }; });
}

}  // namespace zymodel
