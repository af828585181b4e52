// The player: three parts loaded through the model library's exported
// interface, hung on each other, skinned by set and posed by animation.
#define ZYPLAYER_API VEK_EXPORT
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyPlayer.h"

namespace zyplayer {
namespace {

const char* const kParts[3] = {"lower", "upper", "head"};
constexpr const char* kTorsoTag = "tag_torso";
constexpr const char* kHeadTag = "tag_head";
constexpr size_t kNameBuffer = 256;
constexpr size_t kNameChars = 64;
constexpr size_t kPathBuffer = 4096;
constexpr int kMaxLevel = kMaxDetailLevel;

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The folder with '\\' separators and none at the end: the library looks
// for skin files before a path's last backslash.
std::string LibraryFolder(const std::string& folder) {
    std::string text = folder;
    std::replace(text.begin(), text.end(), '/', '\\');
    while (text.size() > 1 && text.back() == '\\') text.pop_back();
    return text;
}

bool Exists(const std::string& path) {
    if (vekFileIO_FindFile(path.c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND) return true;
    char resolved[kPathBuffer];
    return vekFileIO_ResolvePath(path.c_str(), resolved, sizeof resolved) == 1;
}

std::string PartFile(const std::string& folder, int part, int level) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain
    // of operator+ that starts from a literal.
    std::string name = folder;
    name += '\\';
    name += kParts[part];
    // Level 0 has no suffix: part 1 gives "upper.md3" at level 0 and "upper_2.md3" at level 2.
    if (level > 0) {
        name += '_';
        name += std::to_string(level);
    }
    name += ".md3";
    return name;
}

std::string NameOf(const char* buffer) {
    // Stops after kNameChars even if no terminator was found.
    return std::string(buffer, strnlen(buffer, kNameChars));
}

int CollectSet(const char* name, const char*, int, DWORD attributes, void* param) {
    const std::string file = name;
    const size_t prefix = std::strlen("lower_"), suffix = std::strlen(".skin");
    // "lower_red.skin" yields "red". The length must exceed 11, so "lower_.skin", with no set
    // name, is left out.
    if (attributes != FILE_ATTRIBUTE_DIRECTORY && file.size() > prefix + suffix)
        static_cast<std::vector<std::string>*>(param)->push_back(file.substr(prefix, file.size() - prefix - suffix));
    return 1;
}

}  // namespace

std::vector<std::string> SkinSets(const std::string& folder) {
    std::vector<std::string> sets;
    const std::string pattern = LibraryFolder(folder) + "\\lower_*.skin";
    vekFileIO_RecurseTree(pattern.c_str(), CollectSet, &sets);
    // Makes the order independent of the one in which the files were found.
    std::sort(sets.begin(), sets.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    return sets;
}

Player::~Player() {
    Release();
}

void Player::Release() {
    // Set only once both attachments have succeeded; Load undoes a lone first one itself.
    if (hung_) {
        // Attachments are not owned by their parents: unhang before the
        // handles go, children before parents.
        char head[] = "tag_head", torso[] = "tag_torso";
        vekQModel_AttachModel(parts_[1], head, static_cast<void*>(nullptr));
        vekQModel_AttachModel(parts_[0], torso, static_cast<void*>(nullptr));
        hung_ = false;
    }
    for (int i = 2; i >= 0; --i) {
        // Empty slots are passed over, so this also works after a load that stopped halfway, and
        // when called twice.
        if (parts_[i]) vekQModel_DestroyModel(&parts_[i]);
        parts_[i] = nullptr;
        paths_[i].clear();
    }
    config_ = AnimationConfig();
    level_ = 0;
}

bool Player::Load(const std::string& folderName, int level, const std::string& skinSet, std::string* error) {
    // The earlier player goes first, so a failed load leaves none at all.
    Release();
    std::string why;
    const std::string folder = LibraryFolder(folderName);
    if (level < 0 || level > kMaxLevel) {
        why = "no level of detail " + std::to_string(level) + " (0 to " + std::to_string(kMaxLevel) + ")";
    }
    int chosen = level;
    // Steps down until all three parts exist at one level: asked for 3 with full sets only at 0
    // and 1, it settles on 1. Level 0 is not tested; a file missing there fails in the load below.
    while (why.empty() && chosen > 0 &&
           !(Exists(PartFile(folder, 0, chosen)) && Exists(PartFile(folder, 1, chosen)) &&
             Exists(PartFile(folder, 2, chosen))))
        --chosen;

    // The skin set asked for must be one the folder has; a folder without
    // any set files takes "default" as meaning its plain skins.
    const std::vector<std::string> sets = SkinSets(folder);
    std::string set;
    // Keeps the folder's own spelling, from which the skin file names are built.
    for (const std::string& s : sets)
        if (strcasecmp(s.c_str(), skinSet.c_str()) == 0) set = s;
    if (why.empty() && set.empty() && !(sets.empty() && strcasecmp(skinSet.c_str(), "default") == 0)) {
        why = "no skin set \"" + skinSet + "\" in " + folderName + " (sets there:";
        for (const std::string& s : sets) why += " " + s;
        why += sets.empty() ? " none)" : ")";
    }

    for (int i = 0; i < 3 && why.empty(); ++i) {
        paths_[i] = PartFile(folder, i, chosen);
        std::vector<char> name(paths_[i].begin(), paths_[i].end());
        name.push_back('\0');
        if (vekQModel_LoadModel(name.data(), &parts_[i], 1, 0) < 0 || !parts_[i]) {
            // Cleared so that Release does not try to destroy a handle from a failed load.
            parts_[i] = nullptr;
            why = "cannot load " + paths_[i];
            break;
        }
        vekQModel_EnableAnimation(parts_[i], 0);
        if (!set.empty()) ChooseSkinSet(parts_[i], folder + "\\" + kParts[i] + "_" + set + ".skin");
    }
    if (why.empty()) {
        char torso[] = "tag_torso", head[] = "tag_head";
        if (vekQModel_AttachModel(parts_[0], torso, parts_[1]) < 0) {
            why = paths_[0] + " has no " + kTorsoTag;
        } else if (vekQModel_AttachModel(parts_[1], head, parts_[2]) < 0) {
            // hung_ is still false here, so Release would not undo the first attachment.
            vekQModel_AttachModel(parts_[0], torso, static_cast<void*>(nullptr));
            why = paths_[1] + " has no " + kHeadTag;
        } else {
            hung_ = true;
        }
    }
    AnimationConfig config;
    // The result can be ignored because each failure leaves a message in `why`.
    if (why.empty()) ReadAnimationConfig(folder + "\\animation.cfg", &config, &why);
    if (!why.empty()) {
        Release();
        if (error) *error = why;
        return false;
    }
    // Has to wait for the loaded parts, whose frame counts it compares with the rows. Rows that do
    // not fit add warnings and do not fail the load.
    CheckFrames(&config, vekQModel_GetNumFrames(parts_[0]), vekQModel_GetNumFrames(parts_[1]));
    config_ = std::move(config);
    level_ = chosen;
    return true;
}

bool Player::Pose(int legs, int torso, float seconds) {
    // Testing one part is enough, as Load keeps either all three or none.
    if (!parts_[0] || legs < 0 || legs >= kAnimationCount || torso < 0 || torso >= kAnimationCount) return false;
    const auto apply = [](void* part, const FramePose& pose) {
        // A row that runs past the part's frames shows its last frame rather
        // than nothing.
        const int last = std::max(vekQModel_GetNumFrames(part) - 1, 0);
        // `last` is held at 0 or more because std::clamp requires its upper bound not to be below
        // the lower one.
        vekQModel_RewindAnimation(part, std::clamp(pose.a, 0, last), std::clamp(pose.b, 0, last), pose.lerp);
    };
    apply(parts_[0], PoseAt(config_.animations[legs], seconds));
    apply(parts_[1], PoseAt(config_.animations[torso], seconds));
    return true;
}

void ChooseSkinSet(void* handle, const std::string& skinFile) {
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(skinFile.c_str(), &data, &size, kMaxSkinFileBytes) != 0) return;
    const std::string text(static_cast<const char*>(data), size);
    vekFileIO_FreeFile(data);
    // Names are looked up in maps made once, so that a long skin file costs
    // one probe a line rather than a walk of every mesh's every skin. The
    // last line naming a mesh and one of its skins wins, as does the last
    // skin of that name.
    int meshes = 0;
    vekQModel_GetNumMeshes(handle, &meshes);
    std::unordered_map<std::string, std::vector<int>> meshesNamed;
    std::vector<std::unordered_map<std::string, int>> skinsNamed(static_cast<size_t>(std::max(meshes, 0)));
    for (int m = 0; m < meshes; ++m) {
        char name[kNameBuffer] = {};
        vekQModel_GetMeshName(handle, m, name);
        meshesNamed[Lower(NameOf(name))].push_back(m);
        int skins = 0;
        vekQModel_GetNumMeshSkins(handle, m, &skins);
        for (int s = 0; s < skins; ++s) {
            char skin[kNameBuffer] = {};
            if (vekQModel_GetMeshSkinName(handle, m, s, skin) >= 0)
                skinsNamed[static_cast<size_t>(m)][Lower(NameOf(skin))] = s;
        }
    }
    std::vector<int> chosen(skinsNamed.size(), -1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string mesh = Lower(line.substr(0, comma));
        std::string shader = line.substr(comma + 1);
        shader.erase(0, shader.find_first_not_of(" \t"));
        shader.erase(shader.find_last_not_of(" \t") + 1);
        if (mesh.empty() || shader.empty()) continue;
        const auto named = meshesNamed.find(mesh);
        if (named == meshesNamed.end()) continue;
        const std::string skin = Lower(shader);
        for (const int m : named->second) {
            const auto& names = skinsNamed[static_cast<size_t>(m)];
            if (const auto it = names.find(skin); it != names.end()) chosen[static_cast<size_t>(m)] = it->second;
        }
    }
    for (int m = 0; m < meshes; ++m)
        if (chosen[static_cast<size_t>(m)] >= 0) vekQModel_SetMeshSkin(handle, m, chosen[static_cast<size_t>(m)]);
}

}  // namespace zyplayer
