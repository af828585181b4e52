// zygltf/export.h: MD3 models as glTF 2.0, alone, with others hung on their
// tags, or as a whole player. Every frame after the first becomes one morph
// target (positions and normals, named in mesh.extras.targetNames) driven by
// the animations' weights, tags become nodes (named "PART:TAG", the tag's
// own name in extras.tag) whose translation and rotation are animated,
// shaders become materials (the shader scripts' first image, blend and cull
// as the renderer reads them) and skin sets become KHR_materials_variants.
// The root node turns the file's axes to glTF's: the front (+x) to +z, up
// (+z) to +y. Vertices equal in every frame are written once, the file's
// order kept in the primitive's extras ("md3Duplicates") for ImportModel.
// The result is bytes in memory; nothing is written.
//
//   std::optional<zymd3::Model> model = zymd3::Read(md3Bytes, findings);
//   zygltf::ExportOutput out;
//   if (model && zygltf::ExportModel(*model, {}, out, findings)) { /* out.main: the .glb */ }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zymd3/content.h"
#include "zymd3/findings.h"
#include "zymd3/md3.h"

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

// The part of a player a row is for, from its name ("LEGS_", "TORSO_").
Role RoleOfRow(std::string_view name);

// Appends the rows of the animation.cfg `name` in `source` as the player
// module reads it (the legs rule applied, a negative frame count read as a
// reversed row), named by their position in the game's order. False, with one
// error finding (code "FILE" when it cannot be read, "ANIMATION_CFG" with the
// module's reason when it does not parse), and `rows` left as it was
// otherwise.
bool ReadAnimationRows(const zymd3::ContentSource& source, const std::string& name, std::vector<AnimationRow>& rows,
                       zymd3::Findings& findings);

// A skin set: its name and, per surface (lower case), the shader or image
// its skin file names.
struct SkinSet {
    std::string name;
    std::vector<std::pair<std::string, std::string>> shaders;
};

// One MD3 in an exported scene.
struct ScenePart {
    std::string label;  // node name
    zymd3::Model model;
    // The model's game name in the content source: images not found under
    // their own names are looked for in its folder. May be empty.
    std::string file;
    // Variants (the first is the default). Empty: the surfaces' own shader
    // records.
    std::vector<SkinSet> skinSets;
    int parent = -1;     // part this one hangs on, -1 for the root part
    int parentTag = -1;  // tag of the parent it hangs on
    // The content this part's images and skins come from; null: the
    // options' source.
    const zymd3::ContentSource* content = nullptr;
    Role role = Role::Any;
};

struct ExportOptions {
    bool binary = true;     // .glb; false: a .gltf with its files beside it
    bool quantized = true;  // KHR_mesh_quantization; false: float accessors
    // EXT_meshopt_compression: the mesh and animation data through
    // meshoptimizer's lossless codecs (no filters), which readers must
    // decode (three.js with MeshoptDecoder).
    bool compress = false;
    float fps = 15.0f;               // for models without animation rows
    std::vector<AnimationRow> rows;  // empty: one row "frames" over every frame
    // Where models, skins, shader scripts, images and animation.cfg are read
    // from. Null: no content (materials without images, no skins).
    const zymd3::ContentSource* content = nullptr;
    // Names the .bin and images of a .gltf (STEM.bin, STEM_N.png) and the
    // node of a model exported alone.
    std::string stem = "model";
    // ExportFile: the surfaces' shaders from the skin set `skinSet`
    // ("STEM_SET.skin" beside each model). ExportPlayer always takes skins:
    // `skinSet` first, then every other set of the folder.
    bool skins = false;
    std::string skinSet = "default";
};

// The files an export makes: the main file's bytes and, for a .gltf, the
// files named beside it (relative name, bytes).
struct ExportOutput {
    std::vector<uint8_t> main;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> beside;
    std::size_t imageBytes = 0;  // bytes of embedded images in `main`
};

// Builds the glTF of `parts` (part 0 the root). Warnings (code
// "IMAGE_MISSING": a shader whose image is not found; "SURFACE_EMPTY": a
// surface left out) are appended on success. False, with one error finding
// (code "EXPORT") and `out` as it was, when there are no parts, a part breaks
// a limit of the export (more than 65535 vertices in a surface, a triangle
// index out of range, frames of different sizes) or an attachment names a
// tag its parent does not have.
bool ExportScene(const std::vector<ScenePart>& parts, const ExportOptions& options, ExportOutput& out,
                 zymd3::Findings& findings);
// One model, its node named `options.stem`: ExportScene of one part.
bool ExportModel(const zymd3::Model& model, const ExportOptions& options, ExportOutput& out, zymd3::Findings& findings);

// Reads the model `name` of `source` with zymd3::Read into `part` (label:
// the file name without extension). False with the reading's findings (code
// "FILE": "cannot read NAME: REASON"; or the reader's refusal, its message
// prefixed with "NAME: ") and `part` untouched otherwise.
bool LoadPart(const zymd3::ContentSource& source, const std::string& name, ScenePart& part, zymd3::Findings& findings);
// Appends the skin sets of `part` (its file's stem in its folder): `first`,
// then, when `all`, every other set the folder has. A set without a file is
// left out. False, with an error finding ("cannot read NAME: REASON"), for a
// skin that is there and will not read.
bool AddSkinSets(const zymd3::ContentSource& source, ScenePart& part, const std::string& first, bool all,
                 zymd3::Findings& findings);

// A model to hang on a tag of the root model.
struct Attachment {
    std::string tag;
    std::string file;                               // game name in `content`
    const zymd3::ContentSource* content = nullptr;  // null: the options' source
};

// Exports the model `file` of the options' content with `attachments` hung
// on its tags (their skins too when options.skins). False with one error
// finding when there is no content source, a model does not read, a skin will
// not read or a tag is missing ("no tag \"T\" in FILE"), or ExportScene
// refuses.
bool ExportFile(const std::string& file, const std::vector<Attachment>& attachments, const ExportOptions& options,
                ExportOutput& out, zymd3::Findings& findings);

// Exports the player in `folder` of the options' content: lower, upper on
// its tag_torso, head on upper's tag_head, every skin set, and the rows of
// animation.cfg when the folder has one. False with one error finding when
// there is no such folder ("no such player folder: F"), a part is missing
// or does not read, a tag is missing ("lower.md3 of F has no tag_torso"), a
// skin or animation.cfg will not read, or ExportScene refuses.
bool ExportPlayer(const std::string& folder, const ExportOptions& options, ExportOutput& out,
                  zymd3::Findings& findings);

}  // namespace zygltf
