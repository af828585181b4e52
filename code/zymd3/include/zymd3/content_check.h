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

    // A player folder: each part found at each level as a model of its own,
    // then an entry for the folder itself with the player's findings.
    std::vector<FileReport> CheckPlayer(const std::string& folder);

    ShaderLibrary& Shaders() { return shaders_; }

private:
    const ContentSource& source_;
    std::string label_;
    ShaderLibrary shaders_;

    void CheckImages(const std::string& name, Report& report);
    void CheckSkins(const std::string& name, Report& report);
};

}  // namespace zymd3
