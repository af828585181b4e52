/*
 * Maps the three parts of a player model and their detail levels to file names and back.
 * PlayerPartFile builds a name, SplitLevel takes the level off one, and ListPlayer uses SplitLevel
 * to sort a folder's models by part and level.
 */
#include "zymd3/players.h"

#include "zyPlayer.h"
#include "zymd3/text.h"

namespace zymd3 {

namespace {

constexpr const char* kParts[kPlayerPartCount] = {"lower", "upper", "head"};
static_assert(zyplayer::kMaxDetailLevel < 8, "PlayerFiles holds levels 0 to 7");

}  // namespace

const char* PlayerPartName(int part) {
    return part >= 0 && part < kPlayerPartCount ? kParts[part] : nullptr;
}

int MaxPlayerLevel() {
    return zyplayer::kMaxDetailLevel;
}

std::string PlayerPartFile(int part, int level) {
    if (!PlayerPartName(part) || level < 0 || level > MaxPlayerLevel()) return {};
    std::string name = kParts[part];
    if (level > 0) {
        name += '_';
        name += std::to_string(level);
    }
    return name + ".md3";
}

LevelName SplitLevel(std::string_view fileName) {
    const std::size_t cut = fileName.find_last_of("/\\");
    std::string stem = WithoutExtension(cut == std::string_view::npos ? fileName : fileName.substr(cut + 1));
    LevelName out;
    // The size test keeps at least one character before the suffix, so "_1" stays whole. "lower_1"
    // splits into "lower" and 1, while a digit above the highest level stays in the stem and then
    // matches no part.
    if (stem.size() > 2 && stem[stem.size() - 2] == '_' && stem.back() >= '1' &&
        stem.back() <= static_cast<char>('0' + MaxPlayerLevel())) {
        out.level = stem.back() - '0';
        stem.resize(stem.size() - 2);
    }
    out.stem = std::move(stem);
    return out;
}

// One part at level 0 is enough; a folder with reduced levels alone does not count.
bool PlayerFiles::IsPlayer() const {
    for (const auto& part : parts)
        if (!part[0].empty()) return true;
    return false;
}

PlayerFiles ListPlayer(const ContentSource& source, const std::string& folder) {
    PlayerFiles out;
    out.folder = folder;
    for (const std::string& file : source.List(folder, "*.md3")) {
        const std::size_t cut = file.find_last_of('/');
        const std::string leaf = cut == std::string::npos ? file : file.substr(cut + 1);
        if (!EqualsNoCase(leaf.substr(leaf.size() - 4), ".md3")) continue;
        // The first file listed for a part and level wins, so "Head.md3" after "head.md3" is
        // passed over.
        const LevelName split = SplitLevel(leaf);
        // "lower_0.md3" is no level: the full part has no suffix.
        for (int part = 0; part < kPlayerPartCount; ++part)
            if (EqualsNoCase(split.stem, kParts[part]) && out.parts[part][split.level].empty())
                out.parts[part][split.level] = file;
    }
    // Here the last match stays, unlike the parts above.
    for (const std::string& file : source.List(folder, "animation.cfg")) out.animation = file;
    out.skins = source.List(folder, "*.skin");
    return out;
}

}  // namespace zymd3
