// zymodel import: a glTF 2.0 file (.glb or .gltf) as an MD3 model. Morph
// targets and skins are baked into frames at the animations' keyframe times
// (or --fps), nodes named tag_* become tags; nothing is written when a limit
// of the format is broken.
//
//   zymodel import IN.glb|IN.gltf -o OUT.md3 [--fps F] [--scale S]
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common.h"
#include "gltf.h"
#include "gltf_convert.h"
#include "zyFileIO.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;

// Largest glTF or GLB file an import reads.
constexpr std::size_t kMaxImportBytes = std::size_t{1} << 30;

struct ImportCommand {
    std::string input;
    std::string output;
    std::optional<float> fps;
    float scale = 1.0f;
};

int RunImport(const ImportCommand& o) {
    // Through the file module: a regular file only (a FIFO cannot stall the
    // import), of a bounded size, and from the search path when one is set.
    void* data = nullptr;
    std::size_t size = 0;
    if (vekFileIO_ReadFile(o.input.c_str(), &data, &size, kMaxImportBytes) != 0) {
        PrintError("cannot read " + o.input + ": " + vekFileIO_LastReadError());
        return kExitFailure;
    }
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    vekFileIO_FreeFile(data);
    if (o.fps && (!(*o.fps > 0.0f) || *o.fps > 1000.0f)) {
        PrintError("--fps is between 0 and 1000: " + FormatFloat(*o.fps));
        return kExitFailure;
    }
    zygltf::ImportOptions options;
    options.fps = o.fps;
    options.scale = o.scale;
    md3build::Model model;
    std::string why;
    const fs::path folder = fs::path(o.input).has_parent_path() ? fs::path(o.input).parent_path() : fs::path(".");
    if (!zygltf::ImportModel(bytes, folder, options, model, why)) {
        PrintError(o.input + ": " + why);
        return kExitFailure;
    }
    if (!zygltf::WriteReplacing(o.output, md3build::Build(model), why)) {
        PrintError(why);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

void RegisterImport(CLI::App& app, Action& run) {
    auto o = std::make_shared<ImportCommand>();
    CLI::App* cmd = app.add_subcommand("import", "Write a glTF 2.0 model (.glb or .gltf) as MD3");
    cmd->add_option("INPUT", o->input, "IN.glb or IN.gltf")->required();
    cmd->add_option("-o,--output", o->output, "OUT.md3")->required();
    cmd->add_option("--fps", o->fps, "Sample the animations at this rate instead of their keyframes");
    cmd->add_option("--scale", o->scale, "Factor on the coordinates");
    cmd->callback([&run, o] { run = [o] { return RunImport(*o); }; });
}

}  // namespace zymodel
