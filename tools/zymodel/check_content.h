// The checks of `zymodel check` that look beyond one file's bytes: the
// images that its shaders and skin files would draw, found under a content
// root the way the shader library finds them, and the parts, tags and
// animation rows of a player folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check_rules.h"

namespace zymodel::check {

// Where the content lives: a game folder used as the content root, or, when
// none is given, the folder above each file's last "models" component (the
// file's own folder when its path has none).
struct ContentOptions {
    std::optional<std::filesystem::path> game;
};

// The content root of a model file under the options.
std::filesystem::path ContentRootOf(const std::filesystem::path& file, const ContentOptions& options);

// Finds the image a shader name draws under one content root: the first
// texture map of a shader of that name in the root's "scripts/*.shader"
// files, else the name itself; each as given, then with ".tga", ".jpg" or
// ".png" in place of its extension, then with one added, without regard to
// letter case. The scripts are scanned once, when first needed.
class ImageFinder {
public:
    explicit ImageFinder(std::filesystem::path root) : root_(std::move(root)) {}

    // The image found for `shader` (a name relative to the root, '/' or '\\'
    // separated), or no value. Names that stand for no file ("white",
    // "$whiteimage", "*white", a script whose stages use no image) count as
    // found and give the empty path.
    std::optional<std::filesystem::path> Find(const std::string& shader);

private:
    std::filesystem::path root_;
    bool scanned_ = false;
    // Shader name (lower case, '/' separated, without extension) -> its first
    // map (empty when it has none).
    std::map<std::string, std::string> scripts_;
    std::map<std::string, std::optional<std::filesystem::path>> cache_;

    void ScanScripts();
    std::optional<std::filesystem::path> FindImageFile(const std::string& relative) const;
};

// One entry of the output: a file or a player folder with its findings.
struct FileReport {
    std::string path;
    Report report;
};

// Reads a whole file (found without regard to letter case when the exact
// path does not exist) and checks its bytes; a finding with the code FILE
// (refusing) when it cannot be read.
Report CheckFile(const std::filesystem::path& file);

// The checks that need the content: one image finder per content root, kept
// for the life of the object so that the scripts are scanned once.
class ContentChecker {
public:
    explicit ContentChecker(ContentOptions options) : options_(std::move(options)) {}

    // CheckFile, then the images of the file's shaders (IMAGE_MISSING) and
    // the skin files that go with it (SKIN_MESH, SKIN_IMAGE): "NAME.skin" and
    // "NAME_*.skin" beside a model file NAME.md3 (NAME without a "_1" or "_2"
    // level suffix).
    Report CheckModel(const std::filesystem::path& file);

    // A player folder: each part found (lower, upper, head and their "_1"
    // and "_2" levels) as a model of its own, then an entry for the folder
    // with the player's findings (PLAYER_PART, PLAYER_TAG, ANIM_FILE,
    // ANIM_RANGE, LOD_MISMATCH).
    std::vector<FileReport> CheckPlayer(const std::filesystem::path& folder);

private:
    ContentOptions options_;
    std::map<std::filesystem::path, ImageFinder> finders_;

    ImageFinder& FinderFor(const std::filesystem::path& root);
    void CheckSkins(const std::filesystem::path& file, const std::filesystem::path& root, Report& report);
};

}  // namespace zymodel::check
