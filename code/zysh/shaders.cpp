// Shader names: the "*.shader" scripts of the base folder and the images a
// name and its stages resolve to.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "zyFileIO.h"
#include "zysh_internal.h"

namespace zysh {
namespace {

constexpr size_t kPathChars = 4096;
constexpr const char* kScriptFolder = "scripts";
constexpr const char* kScriptSuffix = ".shader";
const char* const kImageExtensions[] = {".tga", ".jpg", ".png"};
// Names that mean a plain white image to the engines this content comes from.
const char* const kWhiteNames[] = {"white", "*white", "$whiteimage"};

struct FileStamp {
    std::string path;
    std::uintmax_t size;
    long long modified;
    bool operator==(const FileStamp&) const = default;
};

struct ScriptIndex {
    std::vector<FileStamp> stamps;
    std::unordered_map<std::string, std::shared_ptr<const ShaderScript>> entries;
};

struct ShaderState {
    std::map<std::string, ScriptIndex> scripts;  // by base folder
    std::set<std::string> autospriteMarks;
    std::vector<std::string> warnings;  // not yet taken by the host
};

ShaderState& T() {
    static ShaderState state;
    return state;
}

// ASCII only, as the file module compares names, whatever the host's locale.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// '/' separators, no leading separator.
std::string Relative(const std::string& name) {
    std::string out = name;
    std::replace(out.begin(), out.end(), '\\', '/');
    const size_t start = out.find_first_not_of('/');
    return start == std::string::npos ? std::string() : out.substr(start);
}

// Position of the extension's '.' in the last component, or npos.
size_t ExtensionAt(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

std::string Key(const std::string& name) {
    return Lower(Relative(name));
}

std::string WithoutExtension(const std::string& path) {
    const size_t dot = ExtensionAt(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

bool ReachesOut(const std::string& relative) {
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool IsRegularFile(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The real path of base + relative when that is a file.
std::string Existing(const std::string& base, const std::string& relative) {
    const std::string full = base + relative;
    if (full.size() >= kPathChars) return {};
    // The game's search path first: a pack entry is named as it was looked up.
    if (vekFileIO_FindFile(full.c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND) return full;
    char resolved[kPathChars] = {};
    if (vekFileIO_ResolvePath(full.c_str(), resolved, sizeof resolved) != 1) return {};
    resolved[kPathChars - 1] = '\0';
    return IsRegularFile(resolved) ? std::string(resolved) : std::string();
}

// The image a name (or a script's map) stands for under the base folder: as
// given, then with each image extension in place of its own, then after it.
std::string FindImage(const std::string& base, const std::string& name) {
    const std::string relative = Relative(name);
    if (relative.empty() || ReachesOut(relative)) return {};
    std::string found = Existing(base, relative);
    if (!found.empty()) return found;
    const size_t dot = ExtensionAt(relative);
    if (dot != std::string::npos) {
        const std::string own = Lower(relative.substr(dot));
        for (const char* extension : kImageExtensions) {
            if (own == extension) continue;
            found = Existing(base, relative.substr(0, dot) + extension);
            if (!found.empty()) return found;
        }
    }
    for (const char* extension : kImageExtensions) {
        found = Existing(base, relative + extension);
        if (!found.empty()) return found;
    }
    return {};
}

std::vector<FileStamp> ScriptFiles(const std::string& base) {
    std::vector<FileStamp> files;
    const std::string folder = base + kScriptFolder;
    if (folder.size() >= kPathChars) return files;
    if (vekFileIO_GameFolderCount() > 0) {
        // The merged scripts folder of the search path; a pack entry changes
        // only with its pack, so its size stands for its stamp.
        const std::string pattern = folder + "/*" + kScriptSuffix;
        vekFileIO_RecurseTree(
            pattern.c_str(),
            [](const char*, const char* path, int, DWORD attributes, void* param) {
                unsigned long long size = 0;
                if (attributes != FILE_ATTRIBUTE_DIRECTORY &&
                    vekFileIO_FindFile(path, nullptr, 0, nullptr, 0, &size) != VEKFILEIO_NOT_FOUND) {
                    static_cast<std::vector<FileStamp>*>(param)->push_back(FileStamp{path, size, 0});
                }
                return 1;
            },
            &files);
        if (!files.empty()) return files;
    }
    char resolved[kPathChars] = {};
    if (vekFileIO_ResolvePath(folder.c_str(), resolved, sizeof resolved) != 1) return files;
    resolved[kPathChars - 1] = '\0';
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(resolved, error)) {
        const std::string path = item.path().string();
        const std::string name = Lower(item.path().filename().string());
        const size_t suffix = std::char_traits<char>::length(kScriptSuffix);
        if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kScriptSuffix) != 0) continue;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        files.push_back(FileStamp{path, static_cast<std::uintmax_t>(info.st_size),
                                  static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec});
    }
    // Later files win a name defined twice: a fixed order keeps that stable.
    std::sort(files.begin(), files.end(),
              [](const FileStamp& a, const FileStamp& b) { return Lower(a.path) < Lower(b.path); });
    return files;
}

// The scripts of a base folder, read again when a file has come, gone or
// changed. A definition read later replaces an earlier one of the same name.
const ScriptIndex& Scripts(const std::string& base) {
    std::vector<FileStamp> files = ScriptFiles(base);
    ScriptIndex& index = T().scripts[base];
    if (index.stamps == files) return index;
    index.entries.clear();
    for (const FileStamp& file : files) {
        void* data = nullptr;
        size_t size = 0;
        if (vekFileIO_ReadFile(file.path.c_str(), &data, &size, kMaxScriptBytes) != 0) {
            T().warnings.push_back("shader script " + file.path + " not read: " + vekFileIO_LastReadError());
            continue;
        }
        ScriptFile parsed = ParseScriptFile(static_cast<const char*>(data), size);
        vekFileIO_FreeFile(data);
        if (!parsed.error.empty())
            T().warnings.push_back("shader script " + file.path + ", " + parsed.error + "; the rest is skipped");
        for (ShaderScript& shader : parsed.shaders) {
            const std::string name = shader.name;
            index.entries[name] = std::make_shared<const ShaderScript>(std::move(shader));
        }
    }
    index.stamps = std::move(files);
    return index;
}

// Names as the warnings give them: without the extension, since every image
// extension was tried.
std::string ShownImageName(const std::string& name) {
    return WithoutExtension(Relative(name));
}

bool IsWhiteName(const std::string& key) {
    for (const char* white : kWhiteNames)
        if (key == white) return true;
    return false;
}

}  // namespace

void ResolveShader(Shader& shader) {
    if (shader.resolved) return;
    shader.resolved = true;
    const std::string key = Key(shader.name);
    const ScriptIndex& scripts = Scripts(shader.baseFolder);
    auto entry = scripts.entries.find(key);
    if (entry == scripts.entries.end()) entry = scripts.entries.find(WithoutExtension(key));
    if (entry != scripts.entries.end()) {
        shader.script = entry->second;
    } else {
        // No script: the name is the image of one lit, opaque stage.
        auto implicit = std::make_shared<ShaderScript>();
        implicit->name = key;
        Stage stage;
        stage.rgbGen = RgbGen::Lit;
        if (IsWhiteName(key) && FindImage(shader.baseFolder, shader.name).empty()) {
            stage.white = true;
            shader.plainWhite = true;
        } else {
            stage.images = {shader.name};
        }
        implicit->stages.push_back(std::move(stage));
        shader.script = std::move(implicit);
    }
    shader.scriptAutosprite = shader.script->autosprite;
    std::set<std::string> missing;
    shader.stageImages.clear();
    for (const Stage& stage : shader.script->stages) {
        std::vector<std::string> paths;
        for (const std::string& image : stage.images) {
            paths.push_back(FindImage(shader.baseFolder, image));
            if (paths.back().empty() && missing.insert(ShownImageName(image)).second)
                shader.missingImages.push_back(ShownImageName(image));
            if (shader.imagePath.empty()) shader.imagePath = paths.back();
        }
        shader.stageImages.push_back(std::move(paths));
    }
}

std::vector<std::string> TakeWarnings() {
    std::vector<std::string> out;
    out.swap(T().warnings);
    return out;
}

bool IsMarkedAutosprite(const std::string& name) {
    return T().autospriteMarks.count(WithoutExtension(Key(name))) != 0;
}

void MarkAutosprite(const char* name) {
    if (name) T().autospriteMarks.insert(WithoutExtension(Key(name)));
}

void ClearShaderState() {
    T().scripts.clear();
    T().autospriteMarks.clear();
    T().warnings.clear();
}

}  // namespace zysh
