// Shader names: the "*.shader" scripts of the base folder (read only as far
// as drawing needs: the first texture map and the autosprite deform) and the
// image a name resolves to.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "zyFileIO.h"
#include "zysh_internal.h"

namespace zysh {
namespace {

constexpr size_t kPathChars = 4096;
constexpr std::uintmax_t kMaxScriptBytes = 16u << 20;
constexpr const char* kScriptFolder = "scripts";
constexpr const char* kScriptSuffix = ".shader";
const char* const kImageExtensions[] = {".tga", ".jpg", ".png"};
// Names that mean a plain white image to the engines this content comes from.
const char* const kWhiteNames[] = {"white", "*white", "$whiteimage"};

struct ScriptEntry {
    bool autosprite = false;
    std::string map;
    AlphaTest alphaTest = AlphaTest::None;
};

struct FileStamp {
    std::string path;
    std::uintmax_t size;
    long long modified;
    bool operator==(const FileStamp&) const = default;
};

struct ScriptIndex {
    std::vector<FileStamp> stamps;
    std::unordered_map<std::string, ScriptEntry> entries;
};

struct ShaderState {
    std::map<std::string, ScriptIndex> scripts;  // by base folder
    std::set<std::string> autospriteMarks;
};

ShaderState& T() {
    static ShaderState state;
    return state;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

// ---- Script parsing -------------------------------------------------------------

// Words of one line: braces stand alone, quotes group, comments go; a block
// comment may run over lines.
std::vector<std::string> Words(const std::string& line, bool* inComment) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (*inComment) {
            if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                *inComment = false;
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            flush();
            *inComment = true;
            ++i;
        } else if (c == '"') {
            flush();
            const size_t end = line.find('"', i + 1);
            word = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            flush();
            if (end == std::string::npos) break;
            i = end;
        } else if (c == '{' || c == '}') {
            flush();
            words.emplace_back(1, c);
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            flush();
        } else {
            word += c;
        }
    }
    flush();
    return words;
}

AlphaTest AlphaFunc(const std::string& value) {
    const std::string v = Lower(value);
    if (v == "gt0") return AlphaTest::Gt0;
    if (v == "lt128") return AlphaTest::Lt128;
    if (v == "ge128") return AlphaTest::Ge128;
    return AlphaTest::None;
}

// Reads one script into `entries`; a name defined already keeps its first
// definition. Blocks are tracked by depth: 1 is the shader, 2 a stage.
void ParseScript(const std::string& text, std::unordered_map<std::string, ScriptEntry>* entries) {
    int depth = 0;
    bool inComment = false;
    std::string pending, current;
    ScriptEntry entry;
    std::string stageMap;
    AlphaTest stageAlpha = AlphaTest::None;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> words = Words(text.substr(start, end - start), &inComment);
        start = end + 1;
        for (size_t i = 0; i < words.size();) {
            const std::string& word = words[i];
            if (word == "{") {
                if (depth == 0) {
                    current = pending;
                    pending.clear();
                    entry = ScriptEntry{};
                } else if (depth == 1) {
                    stageMap.clear();
                    stageAlpha = AlphaTest::None;
                }
                ++depth;
                ++i;
                continue;
            }
            if (word == "}") {
                if (depth == 2 && entry.map.empty() && !stageMap.empty()) {
                    entry.map = stageMap;
                    entry.alphaTest = stageAlpha;
                } else if (depth == 1 && !current.empty()) {
                    entries->emplace(current, entry);
                    current.clear();
                }
                if (depth > 0) --depth;
                ++i;
                continue;
            }
            // A directive: the word and the rest of the line up to a brace.
            size_t next = i + 1;
            while (next < words.size() && words[next] != "{" && words[next] != "}") ++next;
            const std::vector<std::string> args(words.begin() + static_cast<long>(i) + 1,
                                                words.begin() + static_cast<long>(next));
            const std::string keyword = Lower(word);
            if (depth == 0) {
                pending = Key(word);
            } else if (depth == 1 && keyword == "deformvertexes" && !args.empty()) {
                const std::string kind = Lower(args[0]);
                if (kind == "autosprite" || kind == "autosprite2") entry.autosprite = true;
            } else if (depth == 2) {
                std::string image;
                if ((keyword == "map" || keyword == "clampmap") && !args.empty()) image = args[0];
                if (keyword == "animmap" && args.size() >= 2) image = args[1];
                // $lightmap, $whiteimage, *white and the like are no files.
                if (!image.empty() && image[0] != '$' && image[0] != '*' && stageMap.empty()) stageMap = image;
                if (keyword == "alphafunc" && !args.empty()) stageAlpha = AlphaFunc(args[0]);
            }
            i = next;
        }
    }
}

std::vector<FileStamp> ScriptFiles(const std::string& base) {
    std::vector<FileStamp> files;
    const std::string folder = base + kScriptFolder;
    if (folder.size() >= kPathChars) return files;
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
    // Earlier files win a name defined twice: a fixed order keeps that stable.
    std::sort(files.begin(), files.end(),
              [](const FileStamp& a, const FileStamp& b) { return Lower(a.path) < Lower(b.path); });
    return files;
}

// The scripts of a base folder, read again when a file has come, gone or changed.
const ScriptIndex& Scripts(const std::string& base) {
    std::vector<FileStamp> files = ScriptFiles(base);
    ScriptIndex& index = T().scripts[base];
    if (index.stamps == files) return index;
    index.entries.clear();
    for (const FileStamp& file : files) {
        if (file.size > kMaxScriptBytes) continue;
        // Through the file module: a script replaced by a FIFO since the
        // listing is refused, not waited on.
        void* data = nullptr;
        size_t size = 0;
        if (vekFileIO_ReadFile(file.path.c_str(), &data, &size, kMaxScriptBytes) != 0) continue;
        const std::string text(static_cast<const char*>(data), size);
        vekFileIO_FreeFile(data);
        ParseScript(text, &index.entries);
    }
    index.stamps = std::move(files);
    return index;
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
        shader.scriptAutosprite = entry->second.autosprite;
        shader.alphaTest = entry->second.alphaTest;
        if (!entry->second.map.empty()) shader.imagePath = FindImage(shader.baseFolder, entry->second.map);
    }
    if (shader.imagePath.empty()) shader.imagePath = FindImage(shader.baseFolder, shader.name);
    if (shader.imagePath.empty()) {
        for (const char* white : kWhiteNames) {
            if (key == white) shader.plainWhite = true;
        }
    }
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
}

}  // namespace zysh
