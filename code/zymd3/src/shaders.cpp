#include "zymd3/shaders.h"

#include <algorithm>

#include "zymd3/text.h"

namespace zymd3 {

namespace {

const char* const kImageExtensions[] = {".tga", ".jpg", ".png"};
const char* const kWhiteNames[] = {"white", "*white", "$whiteimage"};

// '/' separators, no leading separator, letter case kept.
std::string Relative(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    const std::size_t start = out.find_first_not_of('/');
    return start == std::string::npos ? std::string() : out.substr(start);
}

std::size_t ExtensionAt(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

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
    for (const char* extension : kImageExtensions) {
        const std::string added = relative + extension;
        if (source.Exists(added)) return added;
    }
    return std::nullopt;
}

void ShaderLibrary::Scan() {
    scanned_ = true;
    files_ = source_.List("scripts", "*.shader");
    // Name order, letter case aside; a later file replaces a definition of
    // an earlier one, as the renderer reads them.
    std::stable_sort(files_.begin(), files_.end(),
                     [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    for (const std::string& file : files_) {
        Findings read;
        const std::optional<std::vector<uint8_t>> bytes = source_.Read(file, zysh::kMaxScriptBytes, read);
        if (!bytes) {
            const std::string why = read.empty() ? std::string("cannot be read") : read.front().message;
            Warn(warnings_, "SHADER_SCRIPT", "shader script " + file + " not read: " + why, {{"file", file}});
            continue;
        }
        zysh::ScriptFile parsed = zysh::ParseScriptFile(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (!parsed.error.empty())
            Warn(warnings_, "SHADER_SCRIPT", "shader script " + file + ", " + parsed.error + "; the rest is skipped",
                 {{"file", file}});
        for (zysh::ShaderScript& shader : parsed.shaders) {
            const std::string key = shader.name;
            scripts_[key] = Entry{std::move(shader), file};
        }
    }
}

const zysh::ShaderScript* ShaderLibrary::Find(const std::string& shader) {
    if (!scanned_) Scan();
    // The name as given first, then without its extension, as the renderer
    // and the game look.
    const std::string key = GameName(shader);
    auto found = scripts_.find(key);
    if (found == scripts_.end()) found = scripts_.find(WithoutExtension(key));
    return found == scripts_.end() ? nullptr : &found->second.script;
}

std::string ShaderLibrary::DefinedIn(const std::string& shader) {
    if (!Find(shader)) return {};
    const std::string key = GameName(shader);
    auto found = scripts_.find(key);
    if (found == scripts_.end()) found = scripts_.find(WithoutExtension(key));
    return found->second.file;
}

std::optional<std::string> ShaderLibrary::FirstImage(const std::string& shader) {
    const zysh::ShaderScript* script = Find(shader);
    if (!script) return std::nullopt;
    for (const zysh::Stage& stage : script->stages)
        for (const std::string& image : stage.images)
            if (!image.empty() && image[0] != '$' && image[0] != '*') return image;
    return std::string();
}

std::optional<std::string> ShaderLibrary::ImageFor(const std::string& shader) {
    const auto cached = cache_.find(shader);
    if (cached != cache_.end()) return cached->second;
    const std::optional<std::string> first = FirstImage(shader);
    std::optional<std::string> result;
    if (first && !first->empty()) result = FindImageFile(source_, *first);
    if (!result) result = FindImageFile(source_, shader);
    if (!result && first && first->empty()) result = std::string();
    if (!result && IsWhiteName(shader)) result = std::string();
    cache_.emplace(shader, result);
    return result;
}

const Findings& ShaderLibrary::Warnings() {
    if (!scanned_) Scan();
    return warnings_;
}

const std::vector<std::string>& ShaderLibrary::Files() {
    if (!scanned_) Scan();
    return files_;
}

}  // namespace zymd3
