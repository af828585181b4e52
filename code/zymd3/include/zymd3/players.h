// zymd3/players.h: the files of a player folder, by the player module's
// rules (zyPlayer.h): the parts "lower", "upper" and "head", each with its
// levels of detail "_1" to "_N" (N the player module's kMaxDetailLevel), the
// skin sets "PART_NAME.skin" and "animation.cfg".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zymd3/content.h"

namespace zymd3 {

inline constexpr int kPlayerPartCount = 3;
// "lower", "upper", "head" for 0, 1, 2; null otherwise.
const char* PlayerPartName(int part);
// The highest level of detail a player part may have (level 0 is the full
// one).
int MaxPlayerLevel();

// "lower.md3" for (0, 0), "upper_2.md3" for (1, 2); empty for a part or a
// level out of range.
std::string PlayerPartFile(int part, int level);

// A model file name's stem split from its level of detail: "lower_2" ->
// ("lower", 2), "lower" -> ("lower", 0), "lower_9" -> ("lower_9", 0) (no
// such level), "Head_1.MD3" -> ("Head", 1): the extension and any folder
// dropped, letter case kept.
struct LevelName {
    std::string stem;
    int level = 0;
};
LevelName SplitLevel(std::string_view fileName);

// The files of a player folder in a source. A part level is the file name
// found (letter case as the source has it), empty when missing.
struct PlayerFiles {
    std::string folder;
    std::string parts[kPlayerPartCount][8];  // [part][level], levels 0..MaxPlayerLevel()
    std::string animation;                   // "animation.cfg", empty when missing
    std::vector<std::string> skins;          // every "*.skin" of the folder
    // Whether the folder looks like a player: it has a lower, upper or head
    // model at level 0.
    bool IsPlayer() const;
};
PlayerFiles ListPlayer(const ContentSource& source, const std::string& folder);

}  // namespace zymd3
