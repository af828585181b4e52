/*
 * Reads skin files, which pair a model's surfaces with shaders, and works out which skin files go
 * with a model. ReadSkin fetches the bytes and turns failures into findings; ParseSkin folds the
 * text to lower case, splits it into lines, applies the "$file" directives and hands the other
 * lines to Pair. The remaining functions work on file names alone, matching them without regard to
 * letter case but returning them as the source spells them.
 */
#include "zymd3/skins.h"

#include <algorithm>

#include "zymd3/players.h"
#include "zymd3/text.h"

namespace zymd3 {

namespace {

// Field limits of the model library: a field beyond its limit is refused,
// never cut (a cut mesh pattern would name another mesh).
constexpr std::size_t kMeshPatternMax = 31;
constexpr std::size_t kShaderTextMax = 255;
constexpr std::size_t kDirectivePatternMax = 255;
constexpr std::string_view kDirective = "$file";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view SkipBlanks(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    return text.substr(at);
}

// The result points into `path` and is valid only as long as its characters are.
std::string_view LeafOf(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string FolderOf(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

// One pair line, or nothing for a line the library ignores.
std::optional<SkinEntry> Pair(std::string_view line, int number) {
    // A comma anywhere wins over a space, so "h_head,a b" splits at the comma and "h_head a" at
    // the space. A tab does not separate.
    std::size_t separator = line.find(',');
    if (separator == std::string_view::npos) separator = line.find(' ');
    // The separator's index is the pattern's length: 31 characters pass, 32 do not.
    if (separator == std::string_view::npos || separator > kMeshPatternMax) return std::nullopt;
    const std::string_view after = line.substr(separator + 1);
    // Measured before trimming, so blanks around the shader count towards the limit.
    if (after.size() > kShaderTextMax) return std::nullopt;
    std::string_view shader = SkipBlanks(after);
    while (!shader.empty() && IsBlank(shader.back())) shader.remove_suffix(1);
    if (shader.empty()) return std::nullopt;
    SkinEntry entry;
    entry.surface = std::string(line.substr(0, separator));
    entry.shader = std::string(shader);
    entry.line = number;
    // ParseSkin has folded the line already, so "TAG_HEAD" is a tag as well.
    entry.tag = entry.surface.starts_with("tag_");
    return entry;
}

}  // namespace

// Only the name is folded; the pattern must come in lower case. The first '*' accepts whatever is
// left and ends the comparison, so "head*x" matches "head_1". Without a '*' the two must be equal.
bool MatchSkinPattern(std::string_view name, std::string_view pattern) {
    const std::string lower = Lower(name);
    for (std::size_t i = 0;; ++i) {
        if (i < pattern.size() && pattern[i] == '*') return true;
        // Has to come before the characters are compared, since either index may be at its end
        // here.
        if (i == pattern.size() || i == lower.size()) return i == pattern.size() && i == lower.size();
        if (lower[i] != pattern[i]) return false;
    }
}

SkinFile ParseSkin(std::string_view text, std::string_view modelFile) {
    SkinFile out;
    // A zero byte ends the text, as it does for the library.
    text = text.substr(0, text.find('\0'));
    // The lines below are views into this copy; entries take strings of their own.
    const std::string lower = Lower(text);
    const std::string fileName = Lower(LeafOf(modelFile));
    std::size_t at = 0;
    int number = 1;
    while (at < lower.size()) {
        // Lines are separated by any run of '\n' and '\r'; a "\r\n" ends one
        // line, a lone '\r' one too.
        while (at < lower.size() && (lower[at] == '\n' || lower[at] == '\r')) {
            if (lower[at] == '\n' || at + 1 >= lower.size() || lower[at + 1] != '\n') ++number;
            ++at;
        }
        if (at >= lower.size()) break;
        std::size_t end = at;
        while (end < lower.size() && lower[end] != '\n' && lower[end] != '\r') ++end;
        std::string_view line = SkipBlanks(std::string_view(lower).substr(at, end - at));
        // Moved on before the line is examined, since `continue` below relies on it.
        at = end;
        if (line.starts_with(kDirective)) {
            std::string_view pattern = SkipBlanks(line.substr(kDirective.size()));
            bool invert = false;
            if (!pattern.empty() && pattern.front() == '!') {
                invert = true;
                pattern.remove_prefix(1);  // blanks after the '!' belong to the pattern
            }
            // Stops when the match is the opposite of what is asked. For "lower.md3", "$file
            // upper*" stops the parse and "$file !upper*" lets it go on. Entries read before the
            // stop are kept.
            if (pattern.size() > kDirectivePatternMax || MatchSkinPattern(fileName, pattern) == invert) {
                out.stoppedAt = number;
                break;
            }
            // The pattern of a directive that passed goes on as an ordinary line, so one with a
            // comma or space in it can still yield an entry.
            line = pattern;
        }
        if (line.empty() || line.front() == ';') continue;
        if (std::optional<SkinEntry> entry = Pair(line, number)) out.entries.push_back(std::move(*entry));
    }
    return out;
}

std::optional<SkinFile> ReadSkin(const ContentSource& source, const std::string& name, std::string_view modelFile,
                                 Findings& findings) {
    // Kept apart from `findings` so that the source's size message can be replaced by the warning
    // below.
    Findings read;
    std::optional<std::vector<uint8_t>> bytes = source.Read(name, kMaxSkinFile, read);
    if (!bytes) {
        // Every source says "larger than N bytes" for a file over the limit.
        const bool large = std::any_of(read.begin(), read.end(),
                                       [](const Finding& f) { return f.message.starts_with("larger than"); });
        if (large) {
            Warn(findings, "SKIN_SIZE",
                 std::string(LeafOf(name)) + " is larger than " + std::to_string(kMaxSkinFile) +
                     " bytes: the model library passes it over",
                 {{"file", std::string(LeafOf(name))}});
        } else {
            findings.insert(findings.end(), read.begin(), read.end());
            // A source that fails without saying why still leaves the caller an error.
            if (read.empty()) Fail(findings, "FILE", "no such file", {{"file", name}});
        }
        return std::nullopt;
    }
    return ParseSkin(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), modelFile);
}

std::string SkinStem(std::string_view model) {
    return Lower(SplitLevel(LeafOf(model)).stem);
}

std::vector<std::string> SkinFilesOf(const ContentSource& source, const std::string& model) {
    const std::string stem = SkinStem(model);
    std::vector<std::string> out;
    for (const std::string& skin : source.List(FolderOf(model), "*.skin")) {
        const std::string leaf = Lower(LeafOf(skin));
        // For "head" this takes "head.skin" and "head_red.skin" but not "header.skin".
        if (leaf == stem + ".skin" || leaf.starts_with(stem + "_")) out.push_back(skin);
    }
    return out;
}

std::vector<std::string> SkinSets(const ContentSource& source, const std::string& folder, std::string_view part) {
    const std::string prefix = Lower(part) + "_";
    constexpr std::string_view suffix = ".skin";
    std::vector<std::string> sets;
    for (const std::string& skin : source.List(folder, "*.skin")) {
        const std::string_view leaf = LeafOf(skin);
        // "head_.skin" is passed over because its set name would be empty; the test also keeps the
        // length below from wrapping round.
        if (leaf.size() <= prefix.size() + suffix.size() || !Lower(leaf).starts_with(prefix)) continue;
        sets.emplace_back(leaf.substr(prefix.size(), leaf.size() - prefix.size() - suffix.size()));
    }
    // Sorting by folded name puts "Red" and "red" side by side, which std::unique needs to merge
    // them.
    std::sort(sets.begin(), sets.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    sets.erase(std::unique(sets.begin(), sets.end(),
                           [](const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }),
               sets.end());
    return sets;
}

// An empty set stands for the default one: "head" gives "head_default.skin".
std::string SkinSetFile(std::string_view part, std::string_view set) {
    return std::string(part) + "_" + (set.empty() ? std::string("default") : std::string(set)) + ".skin";
}

}  // namespace zymd3
