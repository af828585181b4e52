/*
 * Follows the names inside an MD3 model, its skin files and a player folder to the files they
 * stand for, and turns what does not fit into findings. CheckFile loads the bytes and hands them
 * to CheckBytes; CheckModel builds on that report, looks up the shader names through an
 * ImageFinder, and lets CheckSkins append to the same report using the surfaces gathered there.
 * CheckPlayer runs CheckModel on the parts and then compares the facts it kept from them. Image
 * lookups ask the file module's search path first when game folders are set, then the content
 * root. Finders are kept per root, so scanned scripts and cached results carry over from model to
 * model and do not notice files that change meanwhile.
 */
#include "check_content.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zyFileIO.h"
#include "zyPlayer.h"

namespace zymodel::check {

namespace fs = std::filesystem;

namespace {

// Larger files are not MD3 models, skin files or scripts worth reading.
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;
// Size of the buffers that receive resolved paths, terminator included. Callers that resolve a
// path on disk refuse text of this length or more before the call.
constexpr std::size_t kPathChars = 4096;
const char* const kImageExtensions[] = {".tga", ".jpg", ".png"};
// Kept in lower case because ImageFinder::Find compares them with the lower-cased shader name.
const char* const kWhiteNames[] = {"white", "*white", "$whiteimage"};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// '/' separators, no leading separator.
std::string Relative(std::string name) {
    // Separators are converted before the leading ones are stripped, so "\models\a.tga" also
    // becomes "models/a.tga".
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::size_t start = name.find_first_not_of('/');
    return start == std::string::npos ? std::string() : name.substr(start);
}

// Position of the dot that starts the extension, or npos. A dot before the last slash belongs to a
// folder: in "a.b/c" the dot is at 1 and the slash at 3, so there is no extension. Only '/' counts
// as a separator, so names go through Relative first.
std::size_t ExtensionAt(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

std::string WithoutExtension(const std::string& path) {
    const std::size_t dot = ExtensionAt(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// Compares whole path components, so "a..b" passes while "a/../b" is refused even though it would
// stay inside the root.
bool ReachesOut(const std::string& relative) {
    for (const fs::path& part : fs::path(relative))
        if (part == "..") return true;
    return false;
}

// Names of the search path matching `pattern` (a folder and a file pattern)
// that lie in that folder itself, not below it.
std::vector<std::string> SearchPathFiles(const std::string& folder, const std::string& filePattern) {
    // State for the listing callback, which has no captures so that it converts to a plain
    // function pointer; the struct travels through the void* parameter instead. `depth` is the
    // length of the folder and its slash, 8 for "scripts".
    struct Listing {
        std::size_t depth;
        std::vector<std::string> names;
    } listing{folder.empty() ? 0 : folder.size() + 1, {}};
    const std::string pattern = folder.empty() ? filePattern : folder + "/" + filePattern;
    vekFileIO_ListFiles(
        pattern.c_str(),
        [](const char* path, const char*, unsigned long long, int, void* param) {
            auto* l = static_cast<Listing*>(param);
            // A slash after the folder prefix means the file lies deeper: "scripts/a.shader"
            // leaves "a.shader" and is kept, "scripts/old/a.shader" leaves "old/a.shader" and is
            // dropped. The std::min keeps the offset inside a path shorter than the prefix.
            if (std::strchr(path + std::min(l->depth, std::strlen(path)), '/') == nullptr) l->names.push_back(path);
            return 1;
        },
        &listing);
    return listing.names;
}

// A file the search path holds under this name: the name itself for a pack
// entry (read through the file module), the real path for a loose file.
std::optional<fs::path> SearchPathFile(const std::string& name) {
    // With no game folders there is no search path to ask, and callers go on to the disk.
    if (vekFileIO_GameFolderCount() == 0) return std::nullopt;
    std::string disk(kPathChars, '\0');
    const int kind = vekFileIO_FindFile(name.c_str(), nullptr, 0, disk.data(), disk.size(), nullptr);
    if (kind == VEKFILEIO_IN_PACK) return fs::path(name);
    // Building the path from c_str() stops at the terminator; the string itself still has its full
    // 4096 characters.
    if (kind == VEKFILEIO_LOOSE && disk[0]) return fs::path(disk.c_str());
    return std::nullopt;
}

// The real path of `path` when a regular file is there, letter case aside; a
// name of the search path as above.
std::optional<fs::path> ExistingFile(const fs::path& path) {
    // The search path gets the first say, and only then is the name resolved on disk. A folder of
    // that name gives no value, because the last test wants a regular file.
    const std::string text = path.string();
    if (text.size() >= kPathChars) return std::nullopt;
    if (auto found = SearchPathFile(text)) return found;
    std::string resolved(kPathChars, '\0');
    if (vekFileIO_ResolvePath(text.c_str(), resolved.data(), resolved.size()) != 1) return std::nullopt;
    // Cuts the buffer to the text written into it; without this the trailing zero bytes would
    // become part of the path.
    resolved.resize(std::strlen(resolved.c_str()));
    std::error_code error;
    if (!fs::is_regular_file(resolved, error)) return std::nullopt;
    return fs::path(resolved);
}

// Returns the whole content as raw bytes, zero bytes included, so it serves binary models as well
// as text. `reason` must point to a string and is written only when no value is returned.
std::optional<std::string> ReadText(const fs::path& path, std::string* reason) {
    // A pack entry of the search path is read through the file module.
    if (vekFileIO_FindFile(path.c_str(), nullptr, 0, nullptr, 0, nullptr) == VEKFILEIO_IN_PACK) {
        void* data = nullptr;
        size_t size = 0;
        if (vekFileIO_ReadFile(path.c_str(), &data, &size, kMaxFileBytes) != 0) {
            *reason = vekFileIO_LastReadError();
            return std::nullopt;
        }
        // The bytes are copied into the string first, so the module's buffer can be released
        // before returning.
        std::string text(static_cast<const char*>(data), size);
        vekFileIO_FreeFile(data);
        return text;
    }
    // Folders are sorted out before the read so that the report can say so in plain words.
    std::error_code error;
    if (fs::is_directory(path, error)) {
        *reason = "it is a folder";
        return std::nullopt;
    }
    // Through the file module: only a regular file is read, so a FIFO or a
    // device with a model's or a skin file's name cannot stop the check.
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(path.string().c_str(), &data, &size, kMaxFileBytes) != 0) {
        // These comparisons depend on the exact wording of the file module's messages; a message
        // that matches neither is passed on unchanged. The limit is printed in bytes, 256 << 20 =
        // 268435456.
        const std::string why = vekFileIO_LastReadError();
        if (why == "larger than the limit")
            *reason = "it is larger than " + std::to_string(kMaxFileBytes) + " bytes";
        else if (why == "not a regular file")
            *reason = "it is not a regular file (a FIFO, device or socket)";
        else
            *reason = why;
        return std::nullopt;
    }
    std::string text(static_cast<const char*>(data), size);
    vekFileIO_FreeFile(data);
    return text;
}

// The file of a given name in a folder, letter case aside.
std::optional<fs::path> FileIn(const fs::path& folder, const std::string& name) {
    return ExistingFile(folder / name);
}

// The skin files' name pattern: the name lower-cased, the pattern as it is;
// empty matches all, and a '*' ends the test with a match.
bool MatchNamePattern(const std::string& name, const std::string& pattern) {
    // Only the name is lower-cased, so the pattern has to arrive in lower case; CheckSkins
    // lower-cases the whole skin file for that.
    const std::string lower = Lower(name);
    for (std::size_t i = 0;; ++i) {
        if (i < pattern.size() && pattern[i] == '*') return true;
        // Without a '*', name and pattern must end together. "Head" against "h*" matches at index
        // 1, while "head" against "hea" fails at index 3, where the pattern has ended and the name
        // has not.
        if (i == pattern.size() || i == lower.size()) return i == pattern.size() && i == lower.size();
        if (lower[i] != pattern[i]) return false;
    }
}

// Line ends are not blanks here; the skin reader splits off '\n' and '\r' itself.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string TrimEnd(std::string text) {
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    return text;
}

}  // namespace

// The path is made absolute and normalized first, so a model given as "x.md3" from inside the
// content tree still shows its "models" component.
fs::path ContentRootOf(const fs::path& file, const ContentOptions& options) {
    if (options.game) return fs::absolute(*options.game).lexically_normal();
    const fs::path absolute = fs::absolute(file).lexically_normal();
    fs::path root, walked;
    for (const fs::path& part : absolute) {
        // The test comes before the component is appended, so the root is the folder above
        // "models". For "/g/base/models/p/x.md3" `walked` is "/g/base" at that moment. A later
        // "models" overwrites an earlier one, which makes the last one count.
        if (Lower(part.string()) == "models") root = walked;
        walked /= part;
    }
    return root.empty() ? absolute.parent_path() : root;
}

// ---- Images ---------------------------------------------------------------------

void ImageFinder::ScanScripts() {
    // Set before any work, so a root without scripts also counts as scanned and is not searched
    // again on the next lookup.
    scanned_ = true;
    std::error_code error;
    // Resolves the root's "scripts" folder through the file module; no value when the path is too
    // long or does not resolve.
    const std::optional<fs::path> folder = [&]() -> std::optional<fs::path> {
        std::string resolved(kPathChars, '\0');
        const std::string text = (root_ / "scripts").string();
        if (text.size() >= kPathChars || vekFileIO_ResolvePath(text.c_str(), resolved.data(), resolved.size()) != 1)
            return std::nullopt;
        return fs::path(resolved.c_str());
    }();
    std::vector<fs::path> files;
    // The search path's scripts, merged over its packs and folders.
    if (vekFileIO_GameFolderCount() > 0)
        for (const std::string& name : SearchPathFiles("scripts", "*.shader")) files.push_back(name);
    if (files.empty() && !folder) return;
    // An empty path makes the iterator report an error and start at its end, so this loop is
    // skipped once the search path has supplied scripts. The root's own folder is read only when
    // it supplied none.
    for (const auto& entry : fs::directory_iterator(files.empty() ? *folder : fs::path(), error)) {
        const std::string name = Lower(entry.path().filename().string());
        // ".shader" has 7 characters, so the length test leaves out a file with nothing before the
        // extension.
        if (name.size() > 7 && name.ends_with(".shader") && entry.is_regular_file(error)) files.push_back(entry.path());
    }
    // A name defined twice keeps its first definition, in a fixed order.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return Lower(a.string()) < Lower(b.string()); });
    for (const fs::path& file : files) {
        std::string reason;
        const std::optional<std::string> text = ReadText(file, &reason);
        // A script that cannot be read is passed over without a finding; its shaders are then
        // looked up by their own names.
        if (!text) continue;
        // A scan for names and first maps: words outside comments, braces
        // counted; a word at depth 0 names the next block.
        int depth = 0;
        // `pending` is the last word seen outside blocks, `current` the name of the open block and
        // `map` its first image. They are declared per file, so a block left open in one script
        // cannot spill into the next.
        std::string pending, current, map;
        bool lineComment = false, blockComment = false;
        std::string word, previous;
        // Closes the word collected so far and gives it a meaning by depth: 0 is a shader name, 2
        // is inside a stage. Words at depth 1 are only remembered in `previous`.
        auto takeWord = [&] {
            if (word.empty()) return;
            if (depth == 0) {
                pending = word;
            } else if (depth == 2 && map.empty()) {
                // Names starting with '$' or '*' are no image files, so they leave `map` empty and
                // a later stage can still supply it. Once filled, `map` is not replaced.
                const std::string key = Lower(previous);
                if ((key == "map" || key == "clampmap") && word[0] != '$' && word[0] != '*') map = word;
            }
            // An animMap line has a number before its images. For "animMap 10 a.tga b.tga" the
            // "10" is stored as "map", so "a.tga" is then taken as if it followed a plain map
            // keyword.
            previous = depth == 2 && Lower(previous) == "animmap" ? std::string("map") : word;
            word.clear();
        };
        const std::string& t = *text;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            // The newline that ends a line comment falls through to the code below, so it also
            // clears `previous` like any other line end.
            if (lineComment) {
                if (c == '\n')
                    lineComment = false;
                else
                    continue;
            }
            if (blockComment) {
                if (c == '*' && i + 1 < t.size() && t[i + 1] == '/') {
                    blockComment = false;
                    ++i;
                }
                continue;
            }
            if (c == '/' && i + 1 < t.size() && (t[i + 1] == '/' || t[i + 1] == '*')) {
                takeWord();
                (t[i + 1] == '/' ? lineComment : blockComment) = true;
                ++i;
            } else if (c == '{' || c == '}' || std::isspace(static_cast<unsigned char>(c)) || c == '"') {
                takeWord();
                // A keyword and its value must share a line: a "map" at the end of a line does not
                // claim the first word of the next one.
                if (c == '\n') previous.clear();
                if (c == '{') {
                    if (depth == 0) {
                        current = pending;
                        map.clear();
                    }
                    ++depth;
                } else if (c == '}' && depth > 0) {
                    // The depth test before this keeps a stray '}' from pushing the count below
                    // zero, which would misplace the blocks that follow.
                    if (--depth == 0 && !current.empty()) {
                        // The key is built in the same steps as in Find, so "\Textures\A.tga" and
                        // "textures/a" meet at "textures/a". emplace leaves an existing entry
                        // alone, which is why the sort above decides between duplicates. An empty
                        // map is stored too, since Find gives it a meaning.
                        scripts_.emplace(WithoutExtension(Lower(Relative(current))), map);
                        current.clear();
                    }
                }
            } else {
                word += c;
            }
        }
    }
}

// Tries names from the most literal to the least and returns the first hit. A name with a ".."
// component is refused outright, so a shader cannot draw from above the root.
std::optional<fs::path> ImageFinder::FindImageFile(const std::string& name) const {
    const std::string relative = Relative(name);
    if (relative.empty() || ReachesOut(relative)) return std::nullopt;
    // With a search path the content is the search path's, whatever the root.
    if (vekFileIO_GameFolderCount() > 0) {
        if (auto found = SearchPathFile(relative)) return found;
        // The stem is the name up to its extension, or the whole name when it has none.
        // "textures/a.jpg" is tried as given, then as "textures/a" with .tga, .jpg and .png.
        const std::size_t at = ExtensionAt(relative);
        const std::string stem = at == std::string::npos ? relative : relative.substr(0, at);
        for (const char* extension : kImageExtensions)
            if (auto found = SearchPathFile(stem + extension)) return found;
    }
    // Also reached when game folders are set but the search path gave nothing, so the root on disk
    // is the fallback in that case.
    if (auto found = ExistingFile(root_ / relative)) return found;
    const std::size_t dot = ExtensionAt(relative);
    if (dot != std::string::npos) {
        // The name's own extension was covered by the lookup as given, so it is skipped here.
        const std::string own = Lower(relative.substr(dot));
        for (const char* extension : kImageExtensions)
            if (own != extension)
                if (auto found = ExistingFile(root_ / (relative.substr(0, dot) + extension))) return found;
    }
    // Covers names without an extension and those whose dot is part of the name: "wall.01" becomes
    // "wall.01.tga".
    for (const char* extension : kImageExtensions)
        if (auto found = ExistingFile(root_ / (relative + extension))) return found;
    return std::nullopt;
}

// The result has three states: no value for a missing image, an empty path for a name drawn
// without a file, and a real path. Callers must test for a value, not for an empty path.
std::optional<fs::path> ImageFinder::Find(const std::string& shader) {
    const auto cached = cache_.find(shader);
    if (cached != cache_.end()) return cached->second;
    if (!scanned_) ScanScripts();
    std::optional<fs::path> result;
    const std::string key = WithoutExtension(Lower(Relative(shader)));
    // Order matters. The script's map comes first; if that file is missing, the shader's own name
    // is tried. A script without a map, and then the white names, give the empty path only when no
    // file was found.
    const auto script = scripts_.find(key);
    if (script != scripts_.end() && !script->second.empty()) result = FindImageFile(script->second);
    if (!result) result = FindImageFile(shader);
    if (!result && script != scripts_.end() && script->second.empty()) result = fs::path();
    for (const char* white : kWhiteNames)
        if (!result && Lower(shader) == white) result = fs::path();
    // Misses are stored as well, so a missing image shared by many surfaces is searched for once.
    // The key is the name as spelled, so two spellings of one shader take two entries.
    cache_.emplace(shader, result);
    return result;
}

// ---- Files and models -------------------------------------------------------------

Report CheckFile(const fs::path& file) {
    // Letter case aside, as the file module opens files for the library.
    std::error_code error;
    // An exact path on disk wins over a lookup that ignores letter case. If neither finds the
    // file, the original path is kept so that ReadText can state the reason for it.
    const fs::path actual = fs::exists(file, error) ? file : ExistingFile(file).value_or(file);
    std::string reason;
    const std::optional<std::string> bytes = ReadText(actual, &reason);
    if (!bytes) {
        Report report;
        report.findings.push_back(Finding{Severity::Error, "FILE", "cannot read: " + reason, {}, true});
        return report;
    }
    return CheckBytes(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

// try_emplace builds a finder only for a new root. References into a std::map survive later
// insertions, so callers may hold the returned one while other roots are added.
ImageFinder& ContentChecker::FinderFor(const fs::path& root) {
    return finders_.try_emplace(root, root).first->second;
}

// The image checks need the surface list, so a report whose facts were not walked is returned as
// it is, without looking at shaders or skins.
Report ContentChecker::CheckModel(const fs::path& file) {
    Report report = CheckFile(file);
    if (!report.facts.walked) return report;
    const fs::path root = ContentRootOf(file, options_);
    ImageFinder& finder = FinderFor(root);
    // A name with a drive is drawn from the model's own folder, by its file
    // name (the library re-roots such names so).
    const std::string folder =
        fs::absolute(file).lexically_normal().parent_path().lexically_relative(root).generic_string();
    for (std::size_t i = 0; i < report.facts.surfaces.size(); ++i) {
        const SurfaceFacts& surface = report.facts.surfaces[i];
        for (std::size_t k = 0; k < surface.shaders.size(); ++k) {
            const std::string& name = surface.shaders[k];
            if (name.empty()) continue;
            std::string drawn = name;
            // For a model in "models/p" under the root, "C:\art\skin.tga" is looked up as
            // "models/p/skin.tga". The finding still quotes the name as the model has it.
            if (name.find(':') != std::string::npos) {
                const std::size_t cut = name.find_last_of("\\/");
                if (cut != std::string::npos) drawn = folder + "/" + name.substr(cut + 1);
            }
            if (!finder.Find(drawn))
                report.findings.push_back(
                    Finding{Severity::Warning,
                            "IMAGE_MISSING",
                            "surface " + std::to_string(i) + " (" + surface.name + "): no image for the shader \"" +
                                name + "\" under " + root.string(),
                            {{"surface", static_cast<long long>(i)}, {"shader", static_cast<long long>(k)}},
                            false});
        }
    }
    CheckSkins(file, root, report);
    return report;
}

void ContentChecker::CheckSkins(const fs::path& file, const fs::path& root, Report& report) {
    // "lower_1.md3" gives the stem "lower", so the lower detail levels share the skin files of
    // level 0. The length test keeps a stem that is nothing but "_1" from becoming empty.
    std::string stem = Lower(file.stem().string());
    if (stem.size() > 2 && stem[stem.size() - 2] == '_' && (stem.back() == '1' || stem.back() == '2'))
        stem.resize(stem.size() - 2);
    // The "$file" lines below are tested against the full name, level suffix and extension
    // included, not against the shortened stem.
    const std::string fileName = Lower(file.filename().string());
    std::vector<fs::path> skins;
    std::error_code error;
    // A model the search path holds has its skin files there too.
    const std::string given = file.generic_string();
    // An absolute path is not a name of the search path, so such a model gets its skins from the
    // folder beside it.
    const bool inSearchPath = vekFileIO_GameFolderCount() > 0 && file.is_relative() &&
                              vekFileIO_FindFile(given.c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND;
    if (inSearchPath) {
        const std::size_t slash = given.find_last_of("/\\");
        for (const std::string& skin :
             SearchPathFiles(slash == std::string::npos ? "" : given.substr(0, slash), "*.skin")) {
            const std::string leaf = Lower(fs::path(skin).filename().string());
            if (leaf == stem + ".skin" || leaf.starts_with(stem + "_")) skins.push_back(skin);
        }
    }
    // As in ScanScripts, the empty path yields no entries, so the skins come from one source and
    // are not listed twice.
    for (const auto& entry :
         fs::directory_iterator(inSearchPath ? fs::path() : fs::absolute(file).parent_path(), error)) {
        const std::string name = Lower(entry.path().filename().string());
        if (!name.ends_with(".skin") || !entry.is_regular_file(error)) continue;
        if (name == stem + ".skin" || name.starts_with(stem + "_")) skins.push_back(entry.path());
    }
    // Folder order is not fixed by the system; sorting keeps the findings in the same order from
    // run to run.
    std::sort(skins.begin(), skins.end(),
              [](const fs::path& a, const fs::path& b) { return Lower(a.string()) < Lower(b.string()); });
    ImageFinder& finder = FinderFor(root);
    for (const fs::path& skin : skins) {
        std::string reason;
        const std::optional<std::string> read = ReadText(skin, &reason);
        const std::string skinName = skin.filename().string();
        if (!read) {
            report.findings.push_back(Finding{
                Severity::Warning, "SKIN_IMAGE", "cannot read the skin file: " + reason, {{"file", skinName}}, false});
            continue;
        }
        // Lower-casing the whole file makes keywords, patterns and mesh names comparable at once.
        // The findings therefore quote mesh and shader names in lower case.
        const std::string text = Lower(*read);
        std::size_t start = 0;
        int lineNumber = 0;
        // `start` moves one past the line end, so the last line sets it to size + 1 and ends the
        // loop. Text ending in '\n' gives one more empty line, which is skipped. Blank and comment
        // lines are counted too, so the numbers match an editor's.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::size_t at = 0;
            while (at < line.size() && IsBlank(line[at])) ++at;
            line = line.substr(at);
            if (line.starts_with("$file")) {
                // 5 is the length of "$file"; blanks and an optional '!' come before the pattern.
                std::size_t p = 5;
                while (p < line.size() && IsBlank(line[p])) ++p;
                const bool invert = p < line.size() && line[p] == '!';
                if (invert) ++p;
                const std::string pattern = line.substr(p);
                // Stops reading the skin file when the condition fails. For "lower.md3", "$file
                // lower*" matches without '!' and reading goes on, while "$file !lower*" matches
                // with '!' and drops the rest of the file. Lines already read keep their findings.
                if (MatchNamePattern(fileName, pattern) == invert) break;
                line = pattern;
            }
            if (line.empty() || line[0] == ';') continue;
            // The comma is preferred and a space is used only when the line has none, so
            // "head,models/my skin.tga" keeps the space in its image name. A line with neither
            // names no image and is passed over.
            std::size_t separator = line.find(',');
            if (separator == std::string::npos) separator = line.find(' ');
            if (separator == std::string::npos) continue;
            const std::string mesh = line.substr(0, separator);
            std::size_t s = separator + 1;
            while (s < line.size() && IsBlank(line[s])) ++s;
            const std::string shader = TrimEnd(line.substr(s));
            // Tag lines name the tags of the model, with no image to draw.
            if (shader.empty() || mesh.starts_with("tag_")) continue;
            const std::vector<Where> where = {{"file", skinName}, {"line", lineNumber}};
            // The mesh name may itself be a pattern: "h_*" is known as soon as one surface name
            // starts with "h_".
            const bool known = std::any_of(report.facts.surfaces.begin(), report.facts.surfaces.end(),
                                           [&](const SurfaceFacts& sf) { return MatchNamePattern(sf.name, mesh); });
            if (!known)
                report.findings.push_back(Finding{Severity::Warning, "SKIN_MESH",
                                                  skinName + " line " + std::to_string(lineNumber) +
                                                      " names the mesh \"" + mesh + "\", which the model does not have",
                                                  where, false});
            // The image is looked up even when the mesh is unknown, so one line can produce both
            // findings.
            if (!finder.Find(shader))
                report.findings.push_back(Finding{Severity::Warning, "SKIN_IMAGE",
                                                  skinName + " line " + std::to_string(lineNumber) +
                                                      ": no image for \"" + shader + "\" under " + root.string(),
                                                  where, false});
        }
    }
}

// ---- Players ----------------------------------------------------------------------

std::vector<FileReport> ContentChecker::CheckPlayer(const fs::path& folder) {
    // Collects one entry per part file found, with the folder's own findings gathered in `player`
    // and appended last.
    std::vector<FileReport> out;
    Report player;
    const auto add = [&](Severity severity, const char* code, std::string message, std::vector<Where> where = {}) {
        player.findings.push_back(Finding{severity, code, std::move(message), std::move(where), false});
    };
    // Facts of one body part by detail level. A level stays empty when its file is missing or
    // could not be walked, and the comparisons below then leave it out.
    struct Part {
        const char* name;
        std::optional<ModelFacts> levels[3];
    };
    Part parts[] = {{"lower", {}}, {"upper", {}}, {"head", {}}};
    for (Part& part : parts) {
        for (int level = 0; level < 3; ++level) {
            const std::string name = std::string(part.name) + (level ? "_" + std::to_string(level) : "") + ".md3";
            const std::optional<fs::path> file = FileIn(folder, name);
            if (!file) {
                // Level 0 is required; "_1" and "_2" files are optional, so their absence is no
                // finding.
                if (level == 0) add(Severity::Error, "PLAYER_PART", "the player has no " + name, {{"file", name}});
                continue;
            }
            Report report = CheckModel(*file);
            // The facts are copied here because the next line moves the report away.
            if (report.facts.walked) part.levels[level] = report.facts;
            out.push_back(FileReport{file->string(), std::move(report)});
        }
    }
    const auto hasTag = [](const ModelFacts& facts, const char* tag) {
        return std::any_of(facts.tags.begin(), facts.tags.end(), [&](const std::string& t) { return Lower(t) == tag; });
    };
    // An absent value skips the tag test, so a missing part is not also reported for a missing
    // tag.
    const std::optional<ModelFacts>& lower = parts[0].levels[0];
    const std::optional<ModelFacts>& upper = parts[1].levels[0];
    if (lower && !hasTag(*lower, "tag_torso"))
        add(Severity::Error, "PLAYER_TAG", "lower.md3 has no tag_torso to carry the upper part",
            {{"file", "lower.md3"}});
    if (upper && !hasTag(*upper, "tag_head"))
        add(Severity::Error, "PLAYER_TAG", "upper.md3 has no tag_head to carry the head", {{"file", "upper.md3"}});

    // Levels 1 and 2 are compared with level 0 of the same part, and a part without level 0 has
    // nothing to compare with. A differing frame count hides a difference in tags, so a level gets
    // one finding at most.
    for (const Part& part : parts) {
        if (!part.levels[0]) continue;
        for (int level = 1; level < 3; ++level) {
            if (!part.levels[level]) continue;
            const ModelFacts& base = *part.levels[0];
            const ModelFacts& lod = *part.levels[level];
            const std::string name = std::string(part.name) + "_" + std::to_string(level) + ".md3";
            if (lod.frameCount != base.frameCount)
                add(Severity::Warning, "LOD_MISMATCH",
                    name + " has " + std::to_string(lod.frameCount) + " frames, level 0 " +
                        std::to_string(base.frameCount),
                    {{"file", name}});
            else if (lod.tags != base.tags)
                add(Severity::Warning, "LOD_MISMATCH", name + " has other tags than level 0", {{"file", name}});
        }
    }

    // A missing file and an unreadable one both end without text; whether `config` has a value
    // tells them apart in the message.
    const std::optional<fs::path> config = FileIn(folder, "animation.cfg");
    std::string reason;
    const std::optional<std::string> text = config ? ReadText(*config, &reason) : std::nullopt;
    if (!text) {
        add(Severity::Error, "ANIM_FILE",
            config ? "cannot read animation.cfg: " + reason : "the player has no animation.cfg",
            {{"file", "animation.cfg"}});
    } else {
        zyplayer::AnimationConfig cfg;
        std::string why;
        if (!zyplayer::ParseAnimationConfig(text->data(), text->size(), &cfg, &why)) {
            add(Severity::Error, "ANIM_FILE", "animation.cfg: " + why, {{"file", "animation.cfg"}});
        } else {
            // The player module has already applied the legs rule: each
            // first frame indexes the frames of the part it plays on.
            for (int r = 0; r < zyplayer::kAnimationCount; ++r) {
                const zyplayer::Animation& row = cfg.animations[r];
                // A row without frames plays nothing, so it has no range to test.
                if (row.frames <= 0) continue;
                const zyplayer::Part plays = zyplayer::PartOf(r);
                // Index 0 is the lower part and 1 the upper; the head is not tested. A row that is
                // neither torso nor legs alone plays on both and can give a finding for each.
                for (int p = 0; p < 2; ++p) {
                    const bool on = p == 0 ? plays != zyplayer::Part::kTorso : plays != zyplayer::Part::kLegs;
                    const std::optional<ModelFacts>& facts = parts[p].levels[0];
                    if (!on || !facts) continue;
                    // Widened before adding so that large numbers from the file cannot overflow an
                    // int. A row with first 90 and 30 frames ends at 119, so the model needs at
                    // least 120 frames.
                    const long long last = static_cast<long long>(row.first) + row.frames - 1;
                    if (row.first >= 0 && last < facts->frameCount) continue;
                    add(Severity::Warning, "ANIM_RANGE",
                        std::string(zyplayer::AnimationName(r)) + " plays frames " + std::to_string(row.first) +
                            " to " + std::to_string(last) + " on " + parts[p].name + ".md3, which has " +
                            std::to_string(facts->frameCount) + " frames",
                        {{"file", "animation.cfg"}, {"animation", std::string(zyplayer::AnimationName(r))}});
                }
            }
        }
    }
    // The folder's entry is added even when it has no findings, so the result is not empty for a
    // folder without any part.
    out.push_back(FileReport{folder.string(), std::move(player)});
    return out;
}

}  // namespace zymodel::check
