// zymd3/skins.h: skin files ("*.skin") read as the model library reads them,
// and the skin sets a model has in its folder.
//
// The text is lower-cased whole; a zero byte ends it. Lines are split at
// '\n' and '\r' (a "\r\n" ends one line). Leading blanks (space, tab, \v, \f)
// are skipped. A line "$file PATTERN" (or "$file !PATTERN") tests the model's
// file name, lower case, against PATTERN ('*' ends the test with a match,
// blanks after '!' belong to the pattern): when the test fails (or the
// pattern is longer than 255 characters) the rest of the file is not read;
// when it passes, the pattern goes on as a line of its own. An empty line or
// one starting with ';' is skipped. Any other line is a pair: the mesh
// pattern up to the first ',' (or, without one, the first space), then the
// shader after blanks, trailing blanks removed. A pair whose mesh pattern is
// longer than 31 characters, whose text after the separator is longer than
// 255 or whose shader is empty is ignored, never cut.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zymd3/content.h"
#include "zymd3/findings.h"

namespace zymd3 {

// Skin files larger than this are passed over whole, as the library does.
inline constexpr std::size_t kMaxSkinFile = 1u << 20;

struct SkinEntry {
    std::string surface;  // the mesh pattern, lower case ("tag_head" on a tag line)
    std::string shader;   // lower case
    int line = 0;         // 1-based line of the file
    // A line naming a tag ("tag_..."): the game reads tags there, and no
    // image is drawn for it.
    bool tag = false;
};

struct SkinFile {
    std::vector<SkinEntry> entries;  // in file order, tag lines included
    // The line of the "$file" directive that stopped the reading, or 0.
    int stoppedAt = 0;
};

// Parses skin-file text for a model file named `modelFile` (its name or path;
// only the part after the last separator counts, letter case ignored). Never
// fails.
SkinFile ParseSkin(std::string_view text, std::string_view modelFile = {});

// Whether `name` matches a skin-file pattern as the library tests it: the
// name lower-cased, the pattern as given; an empty pattern matches all, and a
// '*' ends the test with a match.
bool MatchSkinPattern(std::string_view name, std::string_view pattern);

// Reads and parses the skin file `name` from `source`. A file larger than
// kMaxSkinFile is not read: one warning (code "SKIN_SIZE") and no value; a
// file that cannot be read: the source's finding (code "FILE") and no value.
std::optional<SkinFile> ReadSkin(const ContentSource& source, const std::string& name, std::string_view modelFile,
                                 Findings& findings);

// The base name of a model for its skin files: the file name of `model`
// without folder, extension and level-of-detail suffix ("lower_1.md3" ->
// "lower"; see players.h), lower case.
std::string SkinStem(std::string_view model);

// The skin files that go with the model `model` (a name in `source`):
// "STEM.skin" and "STEM_*.skin" in its folder, sorted without regard to
// case. Empty when there are none.
std::vector<std::string> SkinFilesOf(const ContentSource& source, const std::string& model);

// The skin sets of the part `part` ("lower", "head", a model stem) in
// `folder`: NAME for every "PART_NAME.skin" there, any NAME that is not
// empty, letter case as found, sorted without regard to case, each once.
std::vector<std::string> SkinSets(const ContentSource& source, const std::string& folder, std::string_view part);

// The file name of a skin set of a part: "lower_red.skin" for ("lower",
// "red"); "lower_default.skin" for an empty set.
std::string SkinSetFile(std::string_view part, std::string_view set);

}  // namespace zymd3
