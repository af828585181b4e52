// zymodel info FILE... [--json] [--skins] [--frame F]: what each model file
// holds, as the library sees it after loading: frames, tags with their
// matrices, meshes with their skins, totals, the model box and the boxes of
// the instance.
//
// The instance is at frame 0 unless --frame rewinds it (the float rewind: a
// fraction blends toward the next frame; a frame at or beyond the last one
// shows the last frame). The tag matrices are the animated ones for that pose,
// in the drawing axes (second and third components exchanged, translation in
// the fourth row). Each box is labelled with its axes: "box", the stored one
// (frame 0), and "instBox", the instance's stored box, are in the file's axes
// (z up); "posedBox", the box of the pose, is in the drawing axes (y up).
// Nothing is attached to the instance, so the instance boxes hold the model
// alone.
//
// With --skins, each skin (a shader name) of each mesh is also resolved as
// the shader library would draw it: the image found, and the pack or folder
// it came from, or that it is missing.
//
// zymodel info --player DIR [--json]: the player of a folder as the player
// module loads it: parts, sex, footsteps, head offset, skin sets and the
// animation table with the first frames as they index each part's frames.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "load_failure.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyPlayer.h"
#include "zymd3/md3.h"
#include "zysh.h"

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

// A frame record as the file holds it (the library keeps them but offers no
// query for them).
struct FrameRecord {
    std::string name;
    D3DXVECTOR3 min{}, max{}, origin{};
    float radius = 0.0f;
};

// What the file says of its format: "IDP3 version 15", with the blocks of
// the library's own when present.
struct FileFormat {
    std::string text;
    std::vector<FrameRecord> frames;
};

struct MeshReport {
    std::string name;
    int frames = 0;
    unsigned long vertices = 0;
    unsigned long triangles = 0;
    std::vector<std::string> skins;
};

// The image the shader library draws for a shader name, and its source.
struct TextureReport {
    std::string mesh, shader, image;
    std::optional<std::string> source;  // pack or folder; none when missing
};

struct Report {
    std::vector<TextureReport> textures;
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
    std::optional<FileFormat> format;
};

struct Options {
    std::string player;
    int level = 0;
    std::vector<std::string> files;
    bool json = false;
    bool skins = false;
    bool frames = false;
    std::optional<float> frame;
};

// As large a file as the library loads.
constexpr std::size_t kMaxFormatBytes = std::size_t{1} << 30;
constexpr float kDegreesPerRadian = 57.2957795f;

D3DXVECTOR3 Vector3(const zymd3::Vec3& v) {
    return {v.x, v.y, v.z};
}

// The format and frame records of a file the library has loaded, read again
// through the file module as the library read it (a pack entry of the search
// path too); none when it cannot be read again.
std::optional<FileFormat> ReadFormat(const std::string& path) {
    const std::string name = path.find('.') == std::string::npos ? path + ".md3" : path;
    // Only a regular file is read: one swapped for a FIFO since the load must
    // not stop the report.
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(name.c_str(), &data, &size, kMaxFormatBytes) != 0) return std::nullopt;
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    vekFileIO_FreeFile(data);
    zymd3::Findings findings;
    const std::optional<zymd3::Summary> summary = zymd3::Summarize(bytes, findings);
    if (!summary) return std::nullopt;
    FileFormat format;
    format.text = zymd3::FormatLine(*summary);
    // The frame records as the library takes them; none when the file
    // changed since the load into one it would refuse.
    const std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    for (const zymd3::Frame& f : model ? model->frames : std::vector<zymd3::Frame>{})
        format.frames.push_back(FrameRecord{f.name, Vector3(f.mins), Vector3(f.maxs), Vector3(f.origin), f.radius});
    return format;
}

// Yaw, pitch and roll in degrees of the rotation in a tag matrix, in the
// convention of D3DXMatrixRotationYawPitchRoll (and of edit --rotate): yaw
// about the vertical y, pitch about x, roll about z. Each axis row is
// normalised first, so a scaled tag gives the angles of its rotation.
D3DXVECTOR3 Angles(const D3DXMATRIX& m) {
    float rows[3][3];
    for (int r = 0; r < 3; ++r) {
        const float length = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        for (int c = 0; c < 3; ++c) rows[r][c] = length > 0.0f ? m.m[r][c] / length : 0.0f;
    }
    const float pitch = std::asin(std::clamp(-rows[2][1], -1.0f, 1.0f));
    float yaw, roll;
    if (std::fabs(rows[2][1]) < 0.99999f) {
        yaw = std::atan2(rows[2][0], rows[2][2]);
        roll = std::atan2(rows[0][1], rows[1][1]);
    } else {
        // Looking straight up or down: yaw and roll turn about one axis;
        // all of it is given as yaw.
        yaw = std::atan2(-rows[0][2], rows[0][0]);
        roll = 0.0f;
    }
    // + 0.0f: a turn of zero prints as 0, not -0.
    return {yaw * kDegreesPerRadian + 0.0f, pitch * kDegreesPerRadian + 0.0f, roll * kDegreesPerRadian + 0.0f};
}

std::string NameOf(const char* buffer) {
    return std::string(buffer, strnlen(buffer, kNameChars));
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

// The tags of a loaded model with their animated matrices for its pose.
std::vector<TagReport> InspectTags(void* h) {
    std::vector<TagReport> tags;
    int count = 0;
    vekQModel_GetNumTags(h, &count);
    for (int t = 0; t < count; ++t) {
        char name[kNameBuffer] = {};
        if (vekQModel_GetTagName(h, t, name) < 0) continue;
        TagReport tag;
        tag.name = NameOf(name);
        // The library finds tags by name without regard to case.
        for (std::size_t earlier = 0; earlier < tags.size(); ++earlier) {
            if (strcasecmp(tags[earlier].name.c_str(), tag.name.c_str()) == 0) {
                tag.sameNameAs = earlier;
                break;
            }
        }
        D3DXMATRIX m;
        if (!tag.sameNameAs && vekQModel_GetTagAnimated(h, name, &m) >= 0) tag.matrix = m;
        tags.push_back(std::move(tag));
    }
    return tags;
}

std::vector<MeshReport> InspectMeshes(void* h) {
    std::vector<MeshReport> meshes;
    int count = 0;
    vekQModel_GetNumMeshes(h, &count);
    for (int m = 0; m < count; ++m) {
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
        meshes.push_back(std::move(mesh));
    }
    return meshes;
}

// Each skin of each mesh as the shader library draws it.
std::vector<TextureReport> ResolveTextures(const std::vector<MeshReport>& meshes) {
    std::vector<TextureReport> textures;
    char base[kNameBuffer] = {};
    vekFileIO_GetFolder(base, nullptr);
    const std::string baseFolder = base;
    for (const MeshReport& mesh : meshes) {
        for (const std::string& skin : mesh.skins) {
            TextureReport t{mesh.name, skin, "", std::nullopt};
            void* shader = nullptr;
            zyshShaderInfo shaderInfo;
            if (vekQShader_CreateShader(skin.c_str(), 0, 0, &shader, 0) == 0 &&
                zysh_GetShaderInfo(shader, &shaderInfo) && !shaderInfo.imagePath.empty()) {
                std::string image = shaderInfo.imagePath;
                char source[4096];
                if (vekFileIO_FindFile(image.c_str(), source, sizeof source, nullptr, 0, nullptr))
                    t.source = source;
                else
                    t.source = image.substr(0, image.find_last_of('/') + 1);
                if (image.compare(0, baseFolder.size(), baseFolder) == 0) image.erase(0, baseFolder.size());
                t.image = image;
            }
            vekQShader_DestroyShader(&shader);
            textures.push_back(std::move(t));
        }
    }
    return textures;
}

Report Inspect(const std::string& path, const Options& options) {
    Report r;
    r.path = path;
    Model model(path, options.skins);
    if (!model.Loaded()) {
        r.error = CannotLoad(path);
        return r;
    }
    void* h = model.Handle();
    r.frames = vekQModel_GetNumFrames(h);
    if (options.frame) vekQModel_RewindAnimation(h, *options.frame);
    r.tags = InspectTags(h);
    r.meshes = InspectMeshes(h);
    if (options.skins) r.textures = ResolveTextures(r.meshes);

    // First output: triangles; second: vertices.
    vekQModel_GetModelInfo(h, &r.triangles, &r.vertices);

    r.box = AskBox([h](D3DXVECTOR3* min, D3DXVECTOR3* max) { return vekQModel_GetModelBox(h, min, max); });
    r.instBox = AskBox([h](D3DXVECTOR3* min, D3DXVECTOR3* max) { return vekQModel_GetInstBox(h, min, max); });
    r.posedBox = AskBox([h](D3DXVECTOR3* min, D3DXVECTOR3* max) { return vekQModel_GetInstBoxI(h, min, max); });
    r.format = ReadFormat(path);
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

void PrintText(const Report& r, bool frames) {
    std::printf("file: %s\n", TextSafe(r.path).c_str());
    if (r.format) std::printf("format: %s\n", TextSafe(r.format->text).c_str());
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
            const D3DXVECTOR3 angles = Angles(*tag.matrix);
            std::printf("    origin: %s\n", Vector({tag.matrix->_41, tag.matrix->_42, tag.matrix->_43}).c_str());
            std::printf("    angles: yaw %s pitch %s roll %s (degrees)\n", FormatFloat(angles.x).c_str(),
                        FormatFloat(angles.y).c_str(), FormatFloat(angles.z).c_str());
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
    if (frames && r.format) {
        std::printf("frame records: %zu\n", r.format->frames.size());
        for (std::size_t f = 0; f < r.format->frames.size(); ++f) {
            const FrameRecord& fr = r.format->frames[f];
            std::printf("  frame %zu: %s min %s max %s origin %s radius %s\n", f, TextSafe(fr.name).c_str(),
                        Vector(fr.min).c_str(), Vector(fr.max).c_str(), Vector(fr.origin).c_str(),
                        FormatFloat(fr.radius).c_str());
        }
    }
    std::printf("vertices: %lu\n", r.vertices);
    std::printf("triangles: %lu\n", r.triangles);
    PrintBox("box (file axes)", r.box);
    PrintBox("instance box (file axes)", r.instBox);
    PrintBox("posed box (drawing axes)", r.posedBox);
    if (!r.textures.empty()) std::printf("textures: %zu\n", r.textures.size());
    for (const TextureReport& t : r.textures) {
        if (t.source)
            std::printf("  %s: %s -> %s (%s)\n", t.mesh.c_str(), t.shader.c_str(), t.image.c_str(), t.source->c_str());
        else
            std::printf("  %s: %s -> missing\n", t.mesh.c_str(), t.shader.c_str());
    }
}

Json JsonVector(const D3DXVECTOR3& v) {
    return Json::array({JsonFloat(v.x), JsonFloat(v.y), JsonFloat(v.z)});
}

Json JsonBox(const std::optional<Box>& box, const char* axes) {
    if (!box) return nullptr;
    return {{"min", JsonVector(box->min)}, {"max", JsonVector(box->max)}, {"axes", axes}};
}

Json JsonMatrix(const std::optional<D3DXMATRIX>& m) {
    if (!m) return nullptr;
    Json numbers = Json::array();
    for (int row = 0; row < kMatrixRows; ++row) {
        for (int column = 0; column < kMatrixColumns; ++column) numbers.push_back(JsonFloat(m->m[row][column]));
    }
    return numbers;
}

Json ToJson(const Report& r, bool frames) {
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
    for (const TagReport& tag : r.tags) {
        Json origin = nullptr, angles = nullptr;
        if (tag.matrix) {
            origin = JsonVector({tag.matrix->_41, tag.matrix->_42, tag.matrix->_43});
            angles = JsonVector(Angles(*tag.matrix));
        }
        j["tags"].push_back(
            {{"name", tag.name}, {"matrix", JsonMatrix(tag.matrix)}, {"origin", origin}, {"angles", angles}});
    }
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
    j["box"] = JsonBox(r.box, "file");
    j["instBox"] = JsonBox(r.instBox, "file");
    j["posedBox"] = JsonBox(r.posedBox, "drawing");
    if (!r.textures.empty()) {
        j["textures"] = Json::array();
        for (const TextureReport& t : r.textures) {
            j["textures"].push_back({{"mesh", t.mesh},
                                     {"shader", t.shader},
                                     {"image", t.source ? Json(t.image) : Json(nullptr)},
                                     {"source", t.source ? Json(*t.source) : Json(nullptr)}});
        }
    }
    if (frames) {
        j["frameRecords"] = Json::array();
        for (const FrameRecord& fr : r.format ? r.format->frames : std::vector<FrameRecord>{})
            j["frameRecords"].push_back({{"name", fr.name},
                                         {"min", JsonVector(fr.min)},
                                         {"max", JsonVector(fr.max)},
                                         {"origin", JsonVector(fr.origin)},
                                         {"radius", JsonFloat(fr.radius)}});
    }
    j["error"] = nullptr;
    return j;
}

// A part's file as the library was given it, shown with '/' separators.
std::string Shown(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

int RunPlayerInfo(const Options& options) {
    Library library;
    zyplayer::Player player;
    std::string error;
    // The skins shown are the default set's, or the first set's without one.
    const std::vector<std::string> sets = zyplayer::SkinSets(options.player);
    std::string set = sets.empty() ? "default" : sets.front();
    for (const std::string& s : sets)
        if (strcasecmp(s.c_str(), "default") == 0) set = s;
    if (!player.Load(options.player, options.level, set, &error)) {
        // A part that does not load is named as the other subcommands name a
        // model (with '/' and the library's reason); the report is printed
        // all the same, with its error, as for a FILE.
        const std::string prefix = "cannot load ";
        error = error.rfind(prefix, 0) == 0
                    ? CannotLoad(Shown(error.substr(prefix.size())), error.substr(prefix.size()))
                    : Shown(error);
        PrintError(error);
        if (options.json) {
            Json j;
            j["player"] = options.player;
            j["error"] = error;
            std::printf("%s\n", DumpJson(j).c_str());
        }
        return kExitFailure;
    }
    const zyplayer::AnimationConfig& c = player.Config();
    void* parts[3] = {player.Lower(), player.Upper(), player.Head()};
    const char* names[3] = {"lower", "upper", "head"};
    if (options.json) {
        Json j;
        j["player"] = options.player;
        j["level"] = player.Level();
        j["parts"] = Json::object();
        for (int i = 0; i < 3; ++i)
            j["parts"][names[i]] = {{"path", Shown(player.PartPath(i))}, {"frames", vekQModel_GetNumFrames(parts[i])}};
        j["sex"] = std::string(1, c.sex);
        j["footsteps"] = c.footsteps;
        j["headoffset"] =
            Json::array({JsonFloat(c.headOffset[0]), JsonFloat(c.headOffset[1]), JsonFloat(c.headOffset[2])});
        j["fixedlegs"] = c.fixedLegs;
        j["fixedtorso"] = c.fixedTorso;
        j["skinSets"] = sets;
        j["animations"] = Json::array();
        for (int i = 0; i < zyplayer::kAnimationCount; ++i) {
            const zyplayer::Animation& a = c.animations[i];
            j["animations"].push_back({{"name", zyplayer::AnimationName(i)},
                                       {"first", a.first},
                                       {"frames", a.frames},
                                       {"loop", a.loop},
                                       {"fps", JsonFloat(a.fps)},
                                       {"reversed", a.reversed},
                                       {"fits", a.fits}});
        }
        j["warnings"] = c.warnings;
        std::printf("%s\n", DumpJson(j).c_str());
        return kExitOk;
    }
    std::printf("player: %s\n", TextSafe(options.player).c_str());
    if (player.Level() != options.level) std::printf("level: %d (no level %d)\n", player.Level(), options.level);
    for (int i = 0; i < 3; ++i)
        std::printf("%s: %s (%d frames)\n", names[i], TextSafe(Shown(player.PartPath(i))).c_str(),
                    vekQModel_GetNumFrames(parts[i]));
    std::printf("sex: %s\nfootsteps: %s\n", TextSafe(std::string(1, c.sex)).c_str(), TextSafe(c.footsteps).c_str());
    std::printf("headoffset: %s %s %s\n", FormatFloat(c.headOffset[0]).c_str(), FormatFloat(c.headOffset[1]).c_str(),
                FormatFloat(c.headOffset[2]).c_str());
    std::printf("fixedlegs: %s\nfixedtorso: %s\n", c.fixedLegs ? "yes" : "no", c.fixedTorso ? "yes" : "no");
    std::string setList;
    for (const std::string& s : sets) setList += " " + TextSafe(s);
    std::printf("skin sets:%s\n", setList.empty() ? " none" : setList.c_str());
    std::printf("animations: %d\n", zyplayer::kAnimationCount);
    for (int i = 0; i < zyplayer::kAnimationCount; ++i) {
        const zyplayer::Animation& a = c.animations[i];
        std::printf("  %-18s first %d frames %d loop %d fps %s%s%s\n", zyplayer::AnimationName(i), a.first, a.frames,
                    a.loop, FormatFloat(a.fps).c_str(), a.reversed ? " reversed" : "", a.fits ? "" : " (does not fit)");
    }
    for (const std::string& w : c.warnings) std::printf("warning: %s\n", TextSafe(w).c_str());
    return kExitOk;
}

int RunInfo(const Options& options) {
    if (!options.player.empty()) {
        if (!options.files.empty()) {
            PrintError("--player takes no FILE");
            return kExitFailure;
        }
        return RunPlayerInfo(options);
    }
    if (options.files.empty()) {
        PrintError("a FILE or --player DIR is needed");
        return kExitUsage;
    }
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
        for (const Report& r : reports) all.push_back(ToJson(r, options.frames));
        std::printf("%s\n", DumpJson(all).c_str());
    } else {
        bool first = true;
        for (const Report& r : reports) {
            if (r.error) continue;
            if (!first) std::printf("\n");
            first = false;
            PrintText(r, options.frames);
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
    info->add_option("FILE", options->files, "MD3 files (\".md3\" is added to a name without any '.')");
    info->add_option("--player", options->player,
                     "Player folder: its parts, animation.cfg and skin sets (instead of FILE)");
    info->add_option("--level", options->level, "Level of detail of --player's parts (0: the full one)");
    info->add_flag("--json", options->json, "One JSON array, one object per file");
    info->add_flag("--skins", options->skins, "Apply the \"*.skin\" files of each model's own folder");
    info->add_flag("--frames", options->frames, "Also list the frame records: name, bounds, local origin, radius");
    CLI::Option* frameOption = info->add_option(
        "--frame", *frame, "Pose the instance at frame F (0 or more; a fraction blends toward the next frame)");
    info->footer(std::string(kInfoHelp) + "\n\n" + kExitStatusHelp);
    info->callback([&run, options, frame, frameOption] {
        if (frameOption->count() > 0) options->frame = *frame;
        run = [options] { return RunInfo(*options); };
    });
}

}  // namespace zymodel
