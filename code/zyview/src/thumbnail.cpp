// Thumbnails: what a file shows, drawn on a transparent ground, cut to the
// subject and scaled to the size asked for.
#include "zyview/thumbnail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "zyFileIO.h"
#include "zymd3/players.h"
#include "zymd3/save.h"
#include "zymd3/text.h"
#include "zysh.h"
#include "zyview/draw.h"
#include "zyview/scene.h"

// A system header: its own warnings are not ours. Both are kept static, so
// they do not clash with the copies the shader library and glTF link.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if __has_include(<stb/stb_image.h>)
#include <stb/stb_image.h>
#else
#include <stb_image.h>
#endif
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#if __has_include(<stb/stb_image_resize.h>)
#include <stb/stb_image_resize.h>
#else
#include <stb_image_resize.h>
#endif
#pragma GCC diagnostic pop

namespace zyview {

namespace {

namespace fs = std::filesystem;

constexpr int kSamples = 4;
// Drawn at twice the size asked for and scaled down after the cut: the cut
// keeps most of the picture, so edges stay smooth and no pixel is made up.
constexpr int kOversample = 2;
// 16 MiB, the limit handed to the file reader for one level shot.
constexpr std::size_t kMaxLevelShot = 16u << 20;

// Each public entry that takes a size checks it here before doing other work. FrameTight repeats
// the test, but without a finding.
bool SizeInRange(int size, zymd3::Findings& findings) {
    if (size >= 1 && size <= kMaxThumbnailSize) return true;
    return zymd3::Fail(findings, "SIZE",
                       "the thumbnail size is 1 to " + std::to_string(kMaxThumbnailSize) + ": " + std::to_string(size));
}

// `tail` must be given in lower case, as only the text is lowered. The length test comes first
// because the subtraction would wrap for a shorter text.
bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && zymd3::Lower(text.substr(text.size() - tail.size())) == tail;
}

// Accepts both kinds of slash and drops the last part: "a/b.md3" gives "a". A name without a slash
// gives an empty string, which PlayerFolders takes as no folder.
std::string ParentOf(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

bool InSearchPath(const std::string& name) {
    return vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND;
}

// A file as the search path lists it. The size lets DrawPack choose the largest model.
struct Listed {
    std::string path;
    unsigned long long size = 0;
};

std::vector<Listed> ListSearchPath(const std::string& pattern) {
    std::vector<Listed> found;
    // The callback is a plain function pointer and cannot capture, so the result vector travels
    // through `param`. Entries keep the listing's order, which DrawPack relies on to settle ties.
    vekFileIO_ListFiles(
        pattern.c_str(),
        [](const char* path, const char*, unsigned long long size, int, void* param) {
            static_cast<std::vector<Listed>*>(param)->push_back({path, size});
            return 1;
        },
        &found);
    return found;
}

// Player folders of the search path: those holding all three parts.
std::vector<std::string> PlayerFolders() {
    std::vector<std::string> folders;
    // The lower part leads the search: each one found names a candidate folder, which then has to
    // hold the other two parts as well.
    for (const Listed& lower : ListSearchPath(zymd3::PlayerPartFile(0, 0))) {
        const std::string folder = ParentOf(lower.path);
        // A part at the top of the search path has no folder that could be loaded as a player.
        if (folder.empty()) continue;
        if (InSearchPath(folder + "/" + zymd3::PlayerPartFile(1, 0)) &&
            InSearchPath(folder + "/" + zymd3::PlayerPartFile(2, 0)))
            folders.push_back(folder);
    }
    return folders;
}

// Whether a model of the search path has anything to draw: a hand model
// holds only a tag to hang a weapon on. A file that cannot be read counts,
// so that the batch reports it.
bool HasTriangles(const std::string& name) {
    void* data = nullptr;
    size_t bytes = 0;
    if (vekFileIO_ReadFile(name.c_str(), &data, &bytes, zymd3::kMaxContentFile) < 0 || !data) return true;
    zymd3::Findings findings;
    const std::optional<zymd3::Model> model =
        zymd3::Read(std::span<const uint8_t>(static_cast<const uint8_t*>(data), bytes), findings);
    // The buffer goes before the model is looked at, so the model must hold its own data and not
    // point into it. Freeing here also covers the early return below.
    vekFileIO_FreeFile(data);
    if (!model) return true;
    return std::any_of(model->surfaces.begin(), model->surfaces.end(),
                       [](const zymd3::Surface& s) { return !s.triangles.empty(); });
}

// Draws what `load` puts in a scene into a target of its own and frames it.
bool DrawThumbnail(const std::function<bool(Scene&, zymd3::Findings&)>& load, int size, Thumbnail* out,
                   zymd3::Findings& findings) {
    zysh_SetMissingImageGrey(true);
    Shot shot;
    // The oversampled side is capped at the largest target allowed: size 256 draws at 512, while a
    // big size may be drawn at less than double. FrameTight brings either to the size asked for.
    shot.width = shot.height = std::min(size * kOversample, kZyshMaxTargetSide);
    // The ground must have zero alpha, since FrameTight finds the subject by looking for pixels
    // whose alpha is not zero.
    shot.background = 0x00000000u;
    shot.yaw = kThumbnailYaw;
    shot.pitch = kThumbnailPitch;
    OffscreenTarget target;
    if (!target.Create(shot.width, shot.height, kSamples, findings)) return false;
    Rendered rendered;
    bool drawn = false;
    {
        // The scene lives in a scope of its own so that it is gone before the target is destroyed.
        // The picture outlasts both in `rendered`.
        Scene scene;
        if (!load(scene, findings)) return false;
        if (!RenderShot(scene, shot, &rendered, findings)) return false;
        zysh_TakeWarnings();  // a thumbnail has nobody to tell
        drawn = rendered.triangles > 0;
    }
    target.Destroy();
    Thumbnail framed;
    // Two cases count as nothing drawn: no triangles were sent, or some were but left no visible
    // pixel.
    if (!drawn || !FrameTight(rendered.pictures.back(), rendered.width, rendered.height, size, &framed))
        return zymd3::Fail(findings, "DRAW", "nothing was drawn");
    // The kind is carried over because the whole of `out` is replaced next. A subject set before
    // the call would be lost, so callers fill it in afterwards. On failure `out` stays as it was.
    framed.kind = out->kind;
    *out = std::move(framed);
    return true;
}

// Names of the search path are read from its top: a base folder that an
// earlier thumbnail entered (EnterContentRoot) would be put in front of them.
void ReadFromSearchPath() {
    vekFileIO_SetFolder(nullptr);
}

// A model of the search path, `name` as the search path spells it.
bool DrawGameModel(const std::string& name, int size, Thumbnail* out, zymd3::Findings& findings) {
    const std::optional<std::string> model = SearchPathModel(name);
    if (!model) return zymd3::Fail(findings, "LOAD", "cannot load " + name);
    Thumbnail made;
    made.kind = ThumbnailKind::Model;
    const bool done = DrawThumbnail(
        [&](Scene& scene, zymd3::Findings& f) {
            // The loader's own findings stay here, and the caller gets a single LOAD error with
            // the name instead.
            zymd3::Findings loading;
            if (!scene.LoadModel({*model, ""}, true, loading)) return zymd3::Fail(f, "LOAD", "cannot load " + name);
            scene.SetFrame(0.0f);
            return true;
        },
        size, &made, findings);
    if (!done) return false;
    // Set only now, because DrawThumbnail replaces the whole thumbnail and keeps just its kind.
    made.subject = name;
    *out = std::move(made);
    return true;
}

// Differs from DrawGameModel in that the loader writes to the caller's findings, so its own
// messages are kept. `out` changes only on success.
bool DrawPlayer(const std::string& folder, int size, Thumbnail* out, zymd3::Findings& findings) {
    Thumbnail made;
    made.kind = ThumbnailKind::Player;
    const bool done =
        DrawThumbnail([&](Scene& scene, zymd3::Findings& f) { return scene.LoadPlayer(folder, 0, "default", f); }, size,
                      &made, findings);
    if (!done) return false;
    made.subject = folder;
    *out = std::move(made);
    return true;
}

// Needs no scene: the picture is decoded, made opaque and scaled by FrameTight. A 640 by 480 shot
// at size 256 becomes 256 by 192.
bool DrawLevelShot(const std::string& name, int size, Thumbnail* out, zymd3::Findings& findings) {
    void* data = nullptr;
    size_t bytes = 0;
    if (vekFileIO_ReadFile(name.c_str(), &data, &bytes, kMaxLevelShot) < 0 || !data)
        return zymd3::Fail(findings, "PACK", "cannot read " + name);
    int width = 0, height = 0, channels = 0;
    // The decoder takes its length as an int, so a longer file counts as one that cannot be
    // decoded. The final 4 asks for RGBA whatever the file holds, which the copy below depends on.
    stbi_uc* pixels = bytes <= static_cast<size_t>(INT32_MAX)
                          ? stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(bytes), &width,
                                                  &height, &channels, 4)
                          : nullptr;
    // Released before the result is tested, so that the failure path does not leak the file.
    vekFileIO_FreeFile(data);
    if (!pixels) return zymd3::Fail(findings, "PACK", "cannot decode " + name);
    std::vector<uint8_t> rgba(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    // A level shot fills its frame: every pixel opaque, so nothing is cut.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
    Thumbnail made;
    if (!FrameTight(rgba, width, height, size, &made)) return zymd3::Fail(findings, "PACK", "cannot scale " + name);
    made.kind = ThumbnailKind::LevelShot;
    made.subject = name;
    *out = std::move(made);
    return true;
}

// Picks what stands for a pack: the first player that draws, then the first level shot, then the
// largest model. The process-wide search path is replaced by this pack and left that way, so a
// caller needing the old one must set it up again.
bool DrawPack(const std::string& path, int size, Thumbnail* out, zymd3::Findings& findings) {
    vekFileIO_ClearSearchPath();
    if (vekFileIO_AddPack(path.c_str()) < 0) return zymd3::Fail(findings, "PACK", "cannot read the pack " + path);
    ReadFromSearchPath();
    // Failures of players and level shots collect here, and are dropped if a later candidate
    // succeeds.
    zymd3::Findings tried;
    for (const std::string& folder : PlayerFolders())
        if (DrawPlayer(folder, size, out, tried)) return true;
    for (const Listed& shot : ListSearchPath("levelshots/*")) {
        // The listing takes in whatever lies in the folder, so other kinds of file are passed over
        // without an error.
        if (!EndsWithNoCase(shot.path, ".jpg") && !EndsWithNoCase(shot.path, ".tga")) continue;
        if (DrawLevelShot(shot.path, size, out, tried)) return true;
    }
    std::vector<Listed> models = ListSearchPath("*.md3");
    // The largest first; of equal ones the first by name (the listing's order).
    std::stable_sort(models.begin(), models.end(), [](const Listed& a, const Listed& b) { return a.size > b.size; });
    if (!models.empty()) {
        // Only the largest model is tried. Its error goes straight to the caller, and the findings
        // in `tried` are not passed on.
        if (DrawGameModel(models.front().path, size, out, findings)) return true;
        return false;
    }
    // Reached only when the pack lists no model. The first error from the earlier tries goes in
    // ahead of the general message, so the reader learns why a player or shot was refused.
    if (const zymd3::Finding* error = zymd3::FirstError(tried)) findings.push_back(*error);
    return zymd3::Fail(findings, "PACK", "the pack holds no player, level shot or model that can be drawn: " + path);
}

// Loads a loose model in one of two ways: by its name in the game folder it lies in, or, failing
// that, with its content root entered as the base folder. Either way the earlier search path is
// dropped.
bool DrawModelFile(const std::string& path, int size, Thumbnail* out, zymd3::Findings& findings) {
    vekFileIO_ClearSearchPath();
    std::error_code error;
    // Made absolute before EnterContentRoot, which changes the current folder and would give a
    // relative path another meaning.
    const fs::path absolute = fs::absolute(path, error);
    if (error) return zymd3::Fail(findings, "LOAD", "cannot load " + path);
    const std::string file = absolute.lexically_normal().string();
    const std::string root = ContentRootOf(file, false);
    const std::string name = zymd3::SplitAtContentRoot(file).name;
    // Only a file below a "models" folder, in any case, is tried as part of a game folder.
    const bool gameFolder = zymd3::Lower(name).rfind("models/", 0) == 0;
    std::string library;
    if (gameFolder && vekFileIO_AddGameFolder(root.c_str()) >= 0) {
        // The folder's packs serve the images the loose model names.
        ReadFromSearchPath();
        const std::optional<std::string> inGame = SearchPathModel(name);
        if (inGame) library = *inGame;
    }
    // Still empty when the file is not below "models", the game folder could not be added, or the
    // model was not found through it. The path is cleared again so that a folder added above does
    // not take part in the fallback.
    if (library.empty()) {
        vekFileIO_ClearSearchPath();
        const std::optional<std::string> prefix = EnterContentRoot(root, findings);
        if (!prefix) return false;
        library = LibraryName(*prefix, root, file);
    }
    Thumbnail made;
    made.kind = ThumbnailKind::Model;
    const bool done = DrawThumbnail(
        [&](Scene& scene, zymd3::Findings& f) {
            zymd3::Findings loading;
            // The model gets both its library name and its file on disk; DrawGameModel, which has
            // no loose file, passes an empty string for the second.
            if (!scene.LoadModel({library, file}, true, loading)) return zymd3::Fail(f, "LOAD", "cannot load " + path);
            // A model need not have a "default" skin set, so what this reports is thrown away and
            // the drawing goes on.
            zymd3::Findings noSet;
            scene.SkinSet("default", noSet);
            scene.SetFrame(0.0f);
            return true;
        },
        size, &made, findings);
    if (!done) return false;
    made.subject = path;
    *out = std::move(made);
    return true;
}

// ---- The built-in model ----------------------------------------------------------

void AddFace(zymd3::Surface* s, const zymd3::Vec3& a, const zymd3::Vec3& b, const zymd3::Vec3& c) {
    const zymd3::Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of two edges. Corners running counter-clockwise as seen from outside give
    // an outward normal: (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
    const zymd3::Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const uint16_t normal = zymd3::EncodeNormal(n);
    // Both windings, each with the outward normal: drawn whichever faces
    // are culled, and shaded alike where both are.
    for (int side = 0; side < 2; ++side) {
        // Index of the first of three new vertices. Corners are not shared between faces, so each
        // face keeps its own flat normal. Positions and texture coordinates must grow together,
        // and the caller must have made frame 0 beforehand.
        const int32_t first = static_cast<int32_t>(s->texCoords.size());
        for (const zymd3::Vec3* p : {&a, &b, &c}) {
            s->frames[0].push_back(
                {zymd3::EncodeCoord(p->x), zymd3::EncodeCoord(p->y), zymd3::EncodeCoord(p->z), normal});
            // The texture is laid on from above, with x and y from -32 to 32 covering 0 to 1; z
            // plays no part.
            s->texCoords.push_back({p->x / 64.0f + 0.5f, p->y / 64.0f + 0.5f});
        }
        if (side == 0)
            s->triangles.push_back({first, first + 1, first + 2});
        else
            s->triangles.push_back({first, first + 2, first + 1});
    }
}

}  // namespace

// Tells files apart by their first four bytes and not by their extension. A file that cannot be
// opened or is shorter than that is Other.
FileKind SniffFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    if (!in.read(head, sizeof head)) return FileKind::Other;
    const std::string magic(head, sizeof head);
    if (magic == "IDP3") return FileKind::Md3;
    // The first mark opens a zip archive with entries; the second is the end record, with which an
    // empty archive starts.
    if (magic == std::string("PK\3\4", 4) || magic == std::string("PK\5\6", 4)) return FileKind::Pack;
    return FileKind::Other;
}

bool ThumbnailOfFile(const std::string& path, int size, Thumbnail* out, zymd3::Findings& findings) {
    if (!SizeInRange(size, findings)) return false;
    std::error_code error;
    // A folder, a missing path and a file of another kind all give the same KIND error.
    if (!fs::is_regular_file(path, error)) return zymd3::Fail(findings, "KIND", "not an MD3 model or a pack: " + path);
    switch (SniffFile(path)) {
        case FileKind::Md3:
            return DrawModelFile(path, size, out, findings);
        case FileKind::Pack:
            return DrawPack(path, size, out, findings);
        case FileKind::Other:
            break;
    }
    return zymd3::Fail(findings, "KIND", "not an MD3 model or a pack: " + path);
}

// Draws from the search path as the caller has set it up, unlike ThumbnailOfFile, which replaces
// it. A name ending in ".md3" is a model; any other is taken as a player folder.
bool ThumbnailOfGameName(const std::string& name, int size, Thumbnail* out, zymd3::Findings& findings) {
    if (!SizeInRange(size, findings)) return false;
    ReadFromSearchPath();
    if (EndsWithNoCase(name, ".md3")) return DrawGameModel(name, size, out, findings);
    // One trailing slash is dropped so that the part's name can be joined on. The length test
    // keeps a lone "/" from becoming empty.
    const std::string folder =
        name.size() > 1 && (name.back() == '/' || name.back() == '\\') ? name.substr(0, name.size() - 1) : name;
    // Checking for the lower part gives a clear error early; whether the other parts are there is
    // left to the loading.
    if (!InSearchPath(folder + "/" + zymd3::PlayerPartFile(0, 0)))
        return zymd3::Fail(findings, "LOAD", "no model or player folder " + name + " in the search path");
    return DrawPlayer(folder, size, out, findings);
}

// Lists names that ThumbnailOfGameName accepts: player folders first, then models. It opens each
// model that gets past the player test, so the cost grows with the search path.
std::vector<std::string> ThumbnailSubjects() {
    if (vekFileIO_GameFolderCount() == 0) return {};
    const std::vector<std::string> players = PlayerFolders();
    std::set<std::string> playerSet;
    // Lowered for comparing only; the list returned keeps the spelling of the search path.
    for (const std::string& folder : players) playerSet.insert(zymd3::Lower(folder));
    std::vector<std::string> subjects = players;
    for (const Listed& model : ListSearchPath("*.md3")) {
        const std::string folder = zymd3::Lower(ParentOf(model.path));
        if (playerSet.count(folder)) {
            // A player's three parts are already covered by its folder. Another model in the same
            // folder, a weapon for instance, is still listed.
            const std::string stem = zymd3::Lower(zymd3::SplitLevel(model.path).stem);
            if (stem == "lower" || stem == "upper" || stem == "head") continue;
        }
        if (HasTriangles(model.path)) subjects.push_back(model.path);
    }
    return subjects;
}

// Builds the model in code, so it needs no file to start from. It has two surfaces and a single
// frame.
zymd3::Model BuiltinModel() {
    zymd3::Model model;
    model.name = "zymodel_gem";
    zymd3::Surface gem;
    gem.name = "gem";
    gem.shaders.push_back({"models/zymodel/gem", 0});
    gem.frames.resize(1);
    constexpr int kSides = 8;
    constexpr float kPi = 3.14159265f;
    const float radius = 14.0f, crown = 6.0f, top = 12.0f, bottom = -20.0f;
    // A point on a circle at height z. Index kSides comes round to index 0 again, which closes the
    // shape without a special case for the last side.
    auto rim = [&](int i, float r, float z) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kSides;
        return zymd3::Vec3{r * std::cos(a), r * std::sin(a), z};
    };
    for (int i = 0; i < kSides; ++i) {
        const zymd3::Vec3 a = rim(i, radius, 0), b = rim(i + 1, radius, 0);
        const zymd3::Vec3 ta = rim(i, radius * 0.6f, crown), tb = rim(i + 1, radius * 0.6f, crown);
        // Each of the eight sides takes four faces: two for the sloping wall from the girdle to
        // the crown, whose radius is 14 * 0.6 = 8.4, one up to the top point and one down to the
        // bottom.
        AddFace(&gem, a, b, tb);
        AddFace(&gem, a, tb, ta);
        AddFace(&gem, ta, tb, {0, 0, top});
        // Here b comes before a: the point lies below the girdle, and the order used above would
        // turn the normal inwards.
        AddFace(&gem, b, a, {0, 0, bottom});
    }
    // The ring: a flat band round the gem's girdle, tilted so that the
    // three-quarter view shows it as an ellipse.
    zymd3::Surface ring;
    ring.name = "ring";
    ring.shaders.push_back({"models/zymodel/ring", 0});
    ring.frames.resize(1);
    constexpr int kSegments = 24;
    const float inner = 19.0f, outer = 25.0f, tilt = 0.5f;
    // A point of the flat circle, turned by 0.5 radians about the x axis and lowered by 4. On the
    // outer edge z then runs from about -16 to 8, within the gem's own height.
    auto band = [&](int i, float r) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kSegments;
        const float x = r * std::cos(a), y = r * std::sin(a);
        return zymd3::Vec3{x, y * std::cos(tilt), y * std::sin(tilt) - 4.0f};
    };
    for (int i = 0; i < kSegments; ++i) {
        // Each segment is a four-sided piece split along the diagonal from its inner start to its
        // outer end.
        AddFace(&ring, band(i, inner), band(i, outer), band(i + 1, outer));
        AddFace(&ring, band(i, inner), band(i + 1, outer), band(i + 1, inner));
    }
    model.surfaces = {gem, ring};
    zymd3::Frame frame;
    frame.name = "gem";
    // The box covers both surfaces: the ring sets the width and the gem's two points set the
    // height.
    frame.mins = {-outer, -outer, bottom};
    frame.maxs = {outer, outer, top};
    // Distance from the origin to the farthest corner of the box, sqrt(625 + 625 + 400), about
    // 40.6. The bottom is used because it lies farther out than the top.
    frame.radius = std::sqrt(outer * outer * 2 + bottom * bottom);
    model.frames.push_back(frame);
    model.tags.resize(1);
    return model;
}

// Writes the model to a temporary folder and sends it through ThumbnailOfFile, so it is drawn like
// a file of the user's. That also replaces the search path.
bool BuiltinThumbnail(int size, Thumbnail* out, zymd3::Findings& findings) {
    if (!SizeInRange(size, findings)) return false;
    std::error_code error;
    // mkdtemp writes the folder's real name over the six X's, so the string must be one that can
    // be changed.
    std::string pattern = (fs::temp_directory_path(error) / "zymodel-builtin-XXXXXX").string();
    if (error || !::mkdtemp(pattern.data()))
        return zymd3::Fail(findings, "WRITE", "cannot make a temporary folder for the built-in model");
    const fs::path folder = pattern;
    const fs::path file = folder / "gem.md3";
    const std::vector<uint8_t> bytes = zymd3::Write(BuiltinModel());
    // Remembered before drawing, because loading the model changes the current folder.
    const std::string cwd = fs::current_path(error).string();
    bool done = zymd3::SaveFile(file.string(), bytes, findings) && ThumbnailOfFile(file.string(), size, out, findings);
    if (done) {
        // An icon is square: the gem centred on a transparent ground.
        std::vector<uint8_t> square(static_cast<size_t>(size) * size * 4, 0);
        // Neither offset can be negative, as FrameTight keeps both sides within `size`. A picture
        // of 256 by 180 in a square of 256 gets left 0 and top 38.
        const int left = (size - out->width) / 2, top = (size - out->height) / 2;
        for (int y = 0; y < out->height; ++y)
            std::copy_n(&out->rgba[static_cast<size_t>(y) * out->width * 4], static_cast<size_t>(out->width) * 4,
                        &square[(static_cast<size_t>(y + top) * size + left) * 4]);
        // The old pixels and sides are needed by the copy above, so they are replaced only once it
        // is done.
        out->rgba = std::move(square);
        out->width = out->height = size;
        // Takes the place of the temporary file's path, which would mean nothing to the caller.
        out->subject = "built-in";
    }
    // The folder was entered to load the model from: leave it before it goes.
    if (!cwd.empty()) fs::current_path(cwd, error);
    // Runs after a failure as well. An error in clearing up is ignored and does not alter the
    // result.
    fs::remove_all(folder, error);
    return done;
}

// Cuts the picture to its visible pixels and scales the cut so that its longer side equals `size`,
// enlarging if need be. It fills only the pixels and sides of `out`; kind and subject are the
// caller's.
bool FrameTight(const std::vector<uint8_t>& rgba, int width, int height, int size, Thumbnail* out) {
    if (width < 1 || height < 1 || size < 1 || size > kMaxThumbnailSize ||
        rgba.size() != static_cast<size_t>(width) * height * 4)
        return false;
    // The box starts inside out, so the first visible pixel sets all four edges. An x1 still at -1
    // afterwards means there was none.
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // An alpha of 1 is enough to count, so faint edge pixels are kept in the cut.
            if (rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return false;
    const int cutW = x1 - x0 + 1, cutH = y1 - y0 + 1;
    // One factor for both sides keeps the proportions: a cut of 300 by 150 at size 256 becomes 256
    // by 128.
    const double scale = static_cast<double>(size) / std::max(cutW, cutH);
    // The lower limit saves very thin subjects: 1000 by 1 at size 100 would round to a height of 0
    // and is held at 1.
    const int outW = std::clamp(static_cast<int>(std::lround(cutW * scale)), 1, size);
    const int outH = std::clamp(static_cast<int>(std::lround(cutH * scale)), 1, size);
    std::vector<uint8_t> scaled(static_cast<size_t>(outW) * outH * 4);
    // Nothing is copied for the cut: the resizer starts at its top left pixel and steps by the
    // full picture's row length, width * 4, to reach the next row.
    const uint8_t* first = &rgba[(static_cast<size_t>(y0) * width + x0) * 4];
    // Alpha channel 3: the resizer weights colours by alpha, so the
    // transparent ground's colour does not darken the edges.
    if (!stbir_resize_uint8_generic(first, cutW, cutH, width * 4, scaled.data(), outW, outH, outW * 4, 4, 3, 0,
                                    STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr))
        return false;
    out->width = outW;
    out->height = outH;
    out->rgba = std::move(scaled);
    return true;
}

}  // namespace zyview
