// MD3 <-> glTF 2.0 conversion, kept apart from the command line so that the
// tests, the benchmark and the fuzz target run the same code as the tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "md3builder.h"

namespace zygltf {

// One row of animation: `frames` frames from `first` at `fps`, the last
// `loop` of them looping; `reversed` plays them last to first. A player's
// animation.cfg fills these (see ReadAnimationRows); a model without one gets
// a single row "frames" over all its frames.
struct AnimationRow {
    std::string name;
    int first = 0;
    int frames = 0;
    int loop = 0;
    float fps = 15.0f;
    bool reversed = false;
    bool hasLoop = false;  // the row came from a file that states looping
};

// Which part of a player a row drives.
enum class Role { Any, Legs, Torso, Head };

// The rows of a player's animation.cfg as the player module reads it (the
// legs rule applied, a negative frame count read as a reversed row), named
// by their position in the game's order. False with `why` set when the file
// cannot be read or does not parse; `rows` is then left as it was.
bool ReadAnimationRows(const std::filesystem::path& file, std::vector<AnimationRow>& rows, std::string& why);

// The bytes of `name` through the file module, so that a name inside the
// search path opens from its packs and any other from the disk as given
// (letter case forgiven). Nullopt with `why` set to the module's reason when
// it cannot be read or is larger than `limit` bytes.
std::optional<std::vector<uint8_t>> ReadContent(const std::filesystem::path& name, std::size_t limit, std::string& why);
// Whether a reason of ReadContent means there is no file to read at all (as
// opposed to one that is there and will not read), so that an optional file
// such as a skin or animation.cfg is simply left out.
bool NotThere(const std::string& why);

// The part of a player a row is for, from its name.
Role RoleOfRow(const std::string& name);

// One MD3 in the exported scene.
struct ScenePart {
    std::string label;  // node name
    md3build::Model model;
    std::filesystem::path file;
    // Per skin set (variants; the first is the default): surface name (lower
    // case) -> shader or image name. Empty: the surfaces' own shader records.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> skinSets;
    int parent = -1;     // part this one hangs on, -1 for the root part
    int parentTag = -1;  // tag of the parent it hangs on
    Role role = Role::Any;
};

struct ExportOptions {
    bool binary = true;              // .glb; false writes a .gltf with files beside it
    bool quantized = true;           // KHR_mesh_quantization; false: --float
    float fps = 15.0f;               // for models without animation rows
    std::vector<AnimationRow> rows;  // empty: one row "frames" per part
    // Where shader and image names are looked up; an empty path is the search
    // path itself.
    std::optional<std::filesystem::path> contentRoot;
};

// The files an export makes: the main file's bytes and, for a .gltf, the
// files named beside it (relative name, bytes).
struct ExportOutput {
    std::vector<uint8_t> main;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> beside;
    std::vector<std::string> warnings;  // one line each, e.g. an image not found
    std::size_t imageBytes = 0;         // bytes of embedded images in `main`
};

// Builds the glTF of `parts` (part 0 the root). `stem` names the .bin and
// images of a .gltf. False with `why` set when a part breaks a limit of the
// export (more than 65535 vertices in a surface, a triangle index out of
// range) or an attachment names a missing tag.
bool ExportScene(const std::vector<ScenePart>& parts, const ExportOptions& options, const std::string& stem,
                 ExportOutput& out, std::string& why);

struct ImportOptions {
    std::optional<float> fps;  // sample at this rate instead of the keyframe times
    float scale = 1.0f;        // extra factor on the coordinates
};

// Reads a glTF (bytes of a .glb or .gltf; `folder` for a .gltf's external
// files) into MD3 data. Every limit of the format is checked; false with a
// one-line `why` naming the limit, the value and where.
bool ImportModel(std::span<const uint8_t> bytes, const std::optional<std::filesystem::path>& folder,
                 const ImportOptions& options, md3build::Model& out, std::string& why);

}  // namespace zygltf
