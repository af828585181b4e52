/*
 * Finds the script definition of a shader name and the image file that stands for it. The first
 * query lists and loads the scripts, but each is parsed only once a sought name turns up in its
 * text, or when the warnings are asked for. Definitions gather in one map together with the index
 * of their file, so the order of parsing does not affect which one wins. Image lookups start from
 * that map, fall back to the shader name itself as a path, and are cached, failures included.
 */
#include "zymd3/shaders.h"

#include <algorithm>

#include "zymd3/text.h"

namespace zymd3 {

namespace {

// Tried in this order, so a .tga is taken before a .jpg of the same name.
const char* const kImageExtensions[] = {".tga", ".jpg", ".png"};
const char* const kWhiteNames[] = {"white", "*white", "$whiteimage"};

// '/' separators, no leading separator, letter case kept.
std::string Relative(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    const std::size_t start = out.find_first_not_of('/');
    return start == std::string::npos ? std::string() : out.substr(start);
}

// A dot before the last '/' belongs to a folder: "a.b/head" has no extension, "a.b/head.tga" has
// one at 8.
std::size_t ExtensionAt(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

// Compares whole segments, so "a/../b" reaches out while "..a/b" does not.
bool ReachesOut(const std::string& relative) {
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end - start == 2 && relative.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool IsWhiteName(std::string_view name) {
    const std::string key = GameName(name);
    return std::any_of(std::begin(kWhiteNames), std::end(kWhiteNames), [&](const char* w) { return key == w; });
}

std::string ShaderKey(std::string_view shader) {
    return WithoutExtension(GameName(shader));
}

// Gives the path that exists, not the name asked for. For "a/b.jpg" the order is a/b.jpg, a/b.tga,
// a/b.png, then a/b.jpg.tga and so on. An empty path or one with a ".." segment is never looked
// up.
std::optional<std::string> FindImageFile(const ContentSource& source, const std::string& name) {
    const std::string relative = Relative(name);
    if (relative.empty() || ReachesOut(relative)) return std::nullopt;
    if (source.Exists(relative)) return relative;
    const std::size_t dot = ExtensionAt(relative);
    if (dot != std::string::npos) {
        const std::string own = Lower(relative.substr(dot));
        for (const char* extension : kImageExtensions) {
            if (own == extension) continue;
            const std::string other = relative.substr(0, dot) + extension;
            if (source.Exists(other)) return other;
        }
    }
    // The dot may be part of the name: "wall.01" gets here as "wall.01.tga", after "wall.tga" was
    // tried.
    for (const char* extension : kImageExtensions) {
        const std::string added = relative + extension;
        if (source.Exists(added)) return added;
    }
    return std::nullopt;
}

void ShaderLibrary::Read() {
    read_ = true;
    files_ = source_.List("scripts", "*.shader");
    // Name order, letter case aside; a later file replaces a definition of
    // an earlier one, as the renderer reads them.
    std::stable_sort(files_.begin(), files_.end(),
                     [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    // texts_[i] belongs to files_[i], and i is also the file's rank for overriding, so the sort
    // has to come first.
    texts_.resize(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) {
        Findings read;
        std::optional<std::vector<uint8_t>> bytes = source_.Read(files_[i], zysh::kMaxScriptBytes, read);
        Text& text = texts_[i];
        if (!bytes) {
            const std::string why = read.empty() ? std::string("cannot be read") : read.front().message;
            Warn(warnings_, "SHADER_SCRIPT", "shader script " + files_[i] + " not read: " + why, {{"file", files_[i]}});
            // Counts as parsed so that Lookup and Warnings pass over it; its text stays empty.
            text.parsed = true;
            continue;
        }
        // Folded as the parser folds names.
        text.folded.assign(bytes->begin(), bytes->end());
        for (char& c : text.folded) c = zysh::FoldNameByte(c);
        text.bytes = std::move(*bytes);
    }
}

// Call once per file, while its text is still held: the text is dropped here.
void ShaderLibrary::Parse(std::size_t file) {
    Text& text = texts_[file];
    zysh::ScriptFile parsed =
        zysh::ParseScriptFile(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size());
    // Releases both copies of the text and marks the file parsed; this has to follow the parse,
    // which reads text.bytes.
    text = Text{{}, {}, true};
    if (!parsed.error.empty())
        Warn(warnings_, "SHADER_SCRIPT",
             "shader script " + files_[file] + ", " + parsed.error + "; the rest is skipped", {{"file", files_[file]}});
    for (zysh::ShaderScript& shader : parsed.shaders) {
        // Files are parsed as names ask for them, not in order: the order
        // kept with each definition decides.
        const auto [at, fresh] = scripts_.try_emplace(shader.name, Entry{{}, file});
        // With file 3 parsed before file 1, the definition from 1 is dropped. The equal case lets
        // a later definition in the same file replace an earlier one.
        if (fresh || at->second.file <= file) at->second = Entry{std::move(shader), file};
    }
}

const ShaderLibrary::Entry* ShaderLibrary::Lookup(const std::string& shader) {
    if (!read_) Read();
    // The name as given first, then without its extension, as the renderer
    // and the game look. Both begin with the shorter, so the files holding
    // it are all that can define either.
    const std::string key = GameName(shader);
    const std::string stem = WithoutExtension(key);
    // Each stem is searched for once. All files containing it are parsed, even if it is only
    // mentioned there, because a later file may override an earlier one. "Models\A.tga" gives the
    // key "models/a.tga" and the stem "models/a".
    if (sought_.insert(stem).second)
        for (std::size_t i = 0; i < texts_.size(); ++i)
            if (!texts_[i].parsed && texts_[i].folded.find(stem) != std::string::npos) Parse(i);
    auto found = scripts_.find(key);
    if (found == scripts_.end()) found = scripts_.find(stem);
    return found == scripts_.end() ? nullptr : &found->second;
}

const zysh::ShaderScript* ShaderLibrary::Find(const std::string& shader) {
    const Entry* entry = Lookup(shader);
    return entry ? &entry->script : nullptr;
}

std::string ShaderLibrary::DefinedIn(const std::string& shader) {
    const Entry* entry = Lookup(shader);
    return entry ? files_[entry->file] : std::string();
}

// No value means no script defines the shader; an empty string means one does but names no image
// file, only entries such as "$whiteimage" or none.
std::optional<std::string> ShaderLibrary::FirstImage(const std::string& shader) {
    const zysh::ShaderScript* script = Find(shader);
    if (!script) return std::nullopt;
    for (const zysh::Stage& stage : script->stages)
        for (const std::string& image : stage.images)
            if (!image.empty() && image[0] != '$' && image[0] != '*') return image;
    return std::string();
}

// An empty string means the shader is known but has no image file; no value means nothing was
// found.
std::optional<std::string> ShaderLibrary::ImageFor(const std::string& shader) {
    const auto cached = cache_.find(shader);
    if (cached != cache_.end()) return cached->second;
    const std::optional<std::string> first = FirstImage(shader);
    std::optional<std::string> result;
    if (first && !first->empty()) result = FindImageFile(source_, *first);
    // Also reached when the script names an image the source does not have.
    if (!result) result = FindImageFile(source_, shader);
    // Only for a script that names no image file. One whose named image is missing keeps no value,
    // unless the shader is a white name.
    if (!result && first && first->empty()) result = std::string();
    if (!result && IsWhiteName(shader)) result = std::string();
    cache_.emplace(shader, result);
    return result;
}

// Parses what the lookups have left, so that errors in scripts nobody asked for are reported too.
const Findings& ShaderLibrary::Warnings() {
    if (!read_) Read();
    for (std::size_t i = 0; i < texts_.size(); ++i)
        if (!texts_[i].parsed) Parse(i);
    return warnings_;
}

const std::vector<std::string>& ShaderLibrary::Files() {
    if (!read_) Read();
    return files_;
}

}  // namespace zymd3
