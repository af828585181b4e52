// zymodel info FILE... [--json] [--skins] [--frame F]: what each model file
// holds, as the library sees it after loading: frames, tags with their
// matrices, meshes with their skins, totals, the model box and the boxes of
// the instance.
//
// The instance is at frame 0 unless --frame rewinds it (the float rewind: a
// fraction blends toward the next frame; a frame at or beyond the last one
// shows the last frame). The tag matrices are the animated ones for that pose,
// in the drawing axes (second and third components exchanged, translation in
// the fourth row); the boxes are in the file's axes: "box" is the stored one
// (frame 0), "instBox" the instance's stored box, "posedBox" the box of the
// pose. Nothing is attached to the instance, so the instance boxes hold the
// model alone.
#include <strings.h>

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
constexpr int kMatrixRows = 4;
constexpr int kMatrixColumns = 4;

// What the numbers mean, for --help.
constexpr const char kInfoHelp[] =
    "Boxes, each a minimum and a maximum corner, in the file's axes (x forward, y left, z up):\n"
    "  box            the model's stored box, of frame 0\n"
    "  instance box   the instance's stored box (the model alone: nothing is attached)\n"
    "  posed box      the box of the pose that --frame chose (frame 0 without it)\n"
    "Tag matrices are the animated ones of that pose, in the drawing axes (y up: the file's y and z\n"
    "exchanged), row by row, the translation in the fourth row.";

struct Box {
    D3DXVECTOR3 min{};
    D3DXVECTOR3 max{};
};

struct TagReport {
    std::string name;
    // The animated matrix for the instance's pose; none when the library
    // gives none (a model without frames, a name it cannot find) or when an
    // earlier tag has the same name (the library's lookup by name finds that
    // one, so its matrix would be shown under this tag's index).
    std::optional<D3DXMATRIX> matrix;
    std::optional<std::size_t> sameNameAs;
};

struct MeshReport {
    std::string name;
    int frames = 0;
    unsigned long vertices = 0;
    unsigned long triangles = 0;
    std::vector<std::string> skins;
};

struct Report {
    std::string path;
    std::optional<std::string> error;
    int frames = 0;
    std::vector<TagReport> tags;
    std::vector<MeshReport> meshes;
    unsigned long vertices = 0;
    unsigned long triangles = 0;
    std::optional<Box> box;
    std::optional<Box> instBox;
    std::optional<Box> posedBox;
};

struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool skins = false;
    std::optional<float> frame;
};

std::string NameOf(const char* buffer) {
    return std::string(buffer, strnlen(buffer, kNameChars));
}

// Skin files are searched in the folder before the path's last backslash, so
// the tool hands the library backslashes (the file module takes either). A
// bare file name lies in the current folder: it gets ".\" in front, and the
// ".md3" the library would have added itself to a name without any '.',
// which it no longer adds once the "." is there.
std::string LibraryPath(const std::string& path, bool withSkins) {
    if (!withSkins) return path;
    std::string out = path;
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    if (out.find('\\') == std::string::npos) {
        if (out.find('.') == std::string::npos) out += ".md3";
        out = ".\\" + out;
    }
    return out;
}

// The library writes a box only when there is one and its result does not
// tell: NaN marks the components it did not write.
template <typename Query>
std::optional<Box> AskBox(Query query) {
    const float unset = std::numeric_limits<float>::quiet_NaN();
    Box box{{unset, unset, unset}, {unset, unset, unset}};
    if (query(&box.min, &box.max) < 0 || std::isnan(box.min.x)) return std::nullopt;
    return box;
}

Report Inspect(const std::string& path, const Options& options) {
    Report r;
    r.path = path;
    Model model(LibraryPath(path, options.skins), options.skins);
    if (!model.Loaded()) {
        r.error = CannotLoad(path);
        return r;
    }
    void* h = model.Handle();
    r.frames = vekQModel_GetNumFrames(h);
    if (options.frame) vekQModel_RewindAnimation(h, *options.frame);

    int tags = 0;
    vekQModel_GetNumTags(h, &tags);
    for (int t = 0; t < tags; ++t) {
        char name[kNameBuffer] = {};
        if (vekQModel_GetTagName(h, t, name) < 0) continue;
        TagReport tag;
        tag.name = NameOf(name);
        // The library finds tags by name without regard to case.
        for (std::size_t earlier = 0; earlier < r.tags.size(); ++earlier) {
            if (strcasecmp(r.tags[earlier].name.c_str(), tag.name.c_str()) == 0) {
                tag.sameNameAs = earlier;
                break;
            }
        }
        D3DXMATRIX m;
        if (!tag.sameNameAs && vekQModel_GetTagAnimated(h, name, &m) >= 0) tag.matrix = m;
        r.tags.push_back(std::move(tag));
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

    r.box = AskBox([h](D3DXVECTOR3* min, D3DXVECTOR3* max) { return vekQModel_GetModelBox(h, min, max); });
    r.instBox = AskBox([h](D3DXVECTOR3* min, D3DXVECTOR3* max) { return vekQModel_GetInstBox(h, min, max); });
    r.posedBox = AskBox([h](D3DXVECTOR3* min, D3DXVECTOR3* max) { return vekQModel_GetInstBoxI(h, min, max); });
    return r;
}

std::string Vector(const D3DXVECTOR3& v) {
    return FormatFloat(v.x) + " " + FormatFloat(v.y) + " " + FormatFloat(v.z);
}

void PrintBox(const char* label, const std::optional<Box>& box) {
    if (box) {
        std::printf("%s: min %s max %s\n", label, Vector(box->min).c_str(), Vector(box->max).c_str());
    } else {
        std::printf("%s: none\n", label);
    }
}

void PrintText(const Report& r) {
    std::printf("file: %s\n", TextSafe(r.path).c_str());
    std::printf("frames: %d\n", r.frames);
    std::printf("tags: %zu\n", r.tags.size());
    for (std::size_t t = 0; t < r.tags.size(); ++t) {
        const TagReport& tag = r.tags[t];
        std::printf("  tag %zu: %s\n", t, TextSafe(tag.name).c_str());
        if (tag.sameNameAs) {
            std::printf("    matrix: none (the name of tag %zu)\n", *tag.sameNameAs);
        } else if (!tag.matrix) {
            std::printf("    matrix: none\n");
        } else {
            for (int row = 0; row < kMatrixRows; ++row) {
                std::string text;
                for (int column = 0; column < kMatrixColumns; ++column) {
                    if (column) text += ' ';
                    text += FormatFloat(tag.matrix->m[row][column]);
                }
                std::printf("    %s\n", text.c_str());
            }
        }
    }
    std::printf("meshes: %zu\n", r.meshes.size());
    for (std::size_t m = 0; m < r.meshes.size(); ++m) {
        const MeshReport& mesh = r.meshes[m];
        std::printf("  mesh %zu: %s (frames %d, vertices %lu, triangles %lu, skins %zu)\n", m,
                    TextSafe(mesh.name).c_str(), mesh.frames, mesh.vertices, mesh.triangles, mesh.skins.size());
        for (std::size_t s = 0; s < mesh.skins.size(); ++s) {
            std::printf("    skin %zu: %s\n", s, TextSafe(mesh.skins[s]).c_str());
        }
    }
    std::printf("vertices: %lu\n", r.vertices);
    std::printf("triangles: %lu\n", r.triangles);
    PrintBox("box", r.box);
    PrintBox("instance box", r.instBox);
    PrintBox("posed box", r.posedBox);
}

Json JsonVector(const D3DXVECTOR3& v) {
    return Json::array({JsonFloat(v.x), JsonFloat(v.y), JsonFloat(v.z)});
}

Json JsonBox(const std::optional<Box>& box) {
    if (!box) return nullptr;
    return {{"min", JsonVector(box->min)}, {"max", JsonVector(box->max)}};
}

Json JsonMatrix(const std::optional<D3DXMATRIX>& m) {
    if (!m) return nullptr;
    Json numbers = Json::array();
    for (int row = 0; row < kMatrixRows; ++row) {
        for (int column = 0; column < kMatrixColumns; ++column) numbers.push_back(JsonFloat(m->m[row][column]));
    }
    return numbers;
}

Json ToJson(const Report& r) {
    Json j;
    j["path"] = r.path;
    if (r.error) {
        // Nothing is known of a file that did not load.
        for (const char* key : {"frames", "tags", "meshes", "vertices", "triangles", "box", "instBox", "posedBox"}) {
            j[key] = nullptr;
        }
        j["error"] = *r.error;
        return j;
    }
    j["frames"] = r.frames;
    j["tags"] = Json::array();
    for (const TagReport& tag : r.tags) j["tags"].push_back({{"name", tag.name}, {"matrix", JsonMatrix(tag.matrix)}});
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
    j["box"] = JsonBox(r.box);
    j["instBox"] = JsonBox(r.instBox);
    j["posedBox"] = JsonBox(r.posedBox);
    j["error"] = nullptr;
    return j;
}

int RunInfo(const Options& options) {
    // The library takes any float, but a frame before the first one or one
    // that is no number stands for no pose of the file.
    if (options.frame && !(std::isfinite(*options.frame) && *options.frame >= 0.0f)) {
        PrintError("--frame needs a number of 0 or more");
        return kExitFailure;
    }
    Library library;
    std::vector<Report> reports;
    int status = kExitOk;
    for (const std::string& file : options.files) {
        // One file that goes wrong in any way is reported as that file's
        // error; the others are reported all the same.
        try {
            reports.push_back(Inspect(file, options));
        } catch (const std::exception& error) {
            Report failed;
            failed.path = file;
            failed.error = "cannot inspect " + file + ": " + error.what();
            reports.push_back(std::move(failed));
        }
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
    auto frame = std::make_shared<float>(0.0f);
    CLI::App* info = app.add_subcommand(
        "info", "Show the frames, pose, tags with their matrices, meshes, skins, totals and boxes of models");
    info->add_option("FILE", options->files, "MD3 files (\".md3\" is added to a name without any '.')")->required();
    info->add_flag("--json", options->json, "One JSON array, one object per file");
    info->add_flag("--skins", options->skins, "Apply the \"*.skin\" files of each model's own folder");
    CLI::Option* frameOption = info->add_option(
        "--frame", *frame, "Pose the instance at frame F (0 or more; a fraction blends toward the next frame)");
    info->footer(std::string(kInfoHelp) + "\n\n" + kExitStatusHelp);
    info->callback([&run, options, frame, frameOption] {
        if (frameOption->count() > 0) options->frame = *frame;
        run = [options] { return RunInfo(*options); };
    });
}

}  // namespace zymodel
