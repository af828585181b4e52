// zymd3/content_check.h: the checks that look beyond one MD3 file's bytes,
// over a content source: the images its shaders and skin files would draw
// (IMAGE_MISSING, SKIN_MESH, SKIN_IMAGE, SKIN_SIZE), and the parts, tags and
// animation rows of a player folder (PLAYER_PART, PLAYER_TAG, ANIM_FILE,
// ANIM_RANGE, LOD_MISMATCH). Every finding is a warning except PLAYER_PART,
// PLAYER_TAG and ANIM_FILE, which are errors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zymd3/check.h"
#include "zymd3/content.h"
#include "zymd3/shaders.h"

namespace zymd3 {

// One entry of a player check: a part file or the folder, by its name in the
// source, with its findings.
struct FileReport {
    std::string name;
    Report report;
};

// Checks models and players of one content source. `label` is how messages
// name the content ("... under LABEL"), usually the root folder's path. The
// scripts are scanned once for the life of the object. The source must
// outlive it.
class ContentChecker {
public:
    ContentChecker(const ContentSource& source, std::string label);

    // Reads `name` from the source (a finding FILE, refusing, when it cannot
    // be read) and checks it as CheckModel(name, bytes) does.
    Report CheckModel(const std::string& name);
    // zymd3::Check of the bytes, then, when the structure was walked, the
    // images of its shaders (IMAGE_MISSING) and the skin files that go with
    // `name` (SKIN_MESH, SKIN_IMAGE; SKIN_SIZE once for a skin file larger
    // than kMaxSkinFile, which the library passes over).
    Report CheckModel(const std::string& name, std::span<const uint8_t> bytes);
    // A model that lies outside this source: read as `file` from `beside`
    // (a source of its own folder, say), its skin files found there too, its
    // images under this checker's source.
    Report CheckModelIn(const ContentSource& beside, const std::string& file);

    // A player folder: each part found at each level as a model of its own,
    // then an entry for the folder itself with the player's findings.
    std::vector<FileReport> CheckPlayer(const std::string& folder);

    ShaderLibrary& Shaders() { return shaders_; }

private:
    const ContentSource& source_;
    std::string label_;
    ShaderLibrary shaders_;

    void CheckImages(const std::string& name, Report& report);
    void CheckSkins(const ContentSource& skins, const std::string& name, Report& report);
};

// What `zymodel check` asks: model files and player folders on disk (or
// names of the file module's search path, when it holds them), the content
// of each found under `game` when given, else under the folder above its
// last "models" component (SplitAtContentRoot); the search path, when set,
// is looked up first. One checker per content root, so each root's scripts
// are scanned once. Paths are taken as given (no ".md3" added).
struct CheckRequest {
    std::vector<std::string> files;
    std::vector<std::string> players;
    std::string game;  // empty: each file's own content root
};

// A report per file, then per player folder its parts and an entry for the
// folder itself (PLAYER_PART "not a folder" for a path that is none). Each
// entry's `name` is the path as given (a part: the folder as given, '/', its
// file name). Messages name a content root by its absolute path.
std::vector<FileReport> CheckPaths(const CheckRequest& request);

}  // namespace zymd3
