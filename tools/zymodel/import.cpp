// zymodel import: a glTF 2.0 file (.glb or .gltf) as an MD3 model. Morph
// targets and skins are baked into frames at the animations' keyframe times
// (or --fps), nodes named tag_* become tags; nothing is written when a limit
// of the format is broken.
//
//   zymodel import IN.glb|IN.gltf -o OUT.md3 [--fps F] [--scale S]
#include "zygltf/import.h"

#include <filesystem>
#include <optional>

#include "common.h"
#include "zyFileIO.h"
#include "zymd3/content.h"
#include "zymd3/md3.h"
#include "zymd3/save.h"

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

int Fail(const zymd3::Findings& findings, const std::string& prefix) {
    const zymd3::Finding* error = zymd3::FirstError(findings);
    PrintError(prefix + (error ? error->message : "import failed"));
    return kExitFailure;
}

// The files beside the input: a relative path's folder as a game name, so
// that an input from the search path finds its buffers there too; any
// other path's folder on disk.
std::pair<std::unique_ptr<zymd3::ContentSource>, std::string> FilesBeside(const fs::path& input) {
    const fs::path folder = input.parent_path();
    bool up = input.is_absolute();
    for (const fs::path& part : folder) up = up || part == "..";
    if (up) return {zymd3::SearchPathSource(folder.string()), std::string()};
    return {zymd3::SearchPathSource(), folder.generic_string()};
}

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
    auto [source, folder] = FilesBeside(o.input);
    options.files = {source.get(), folder};
    zymd3::Findings findings;
    const std::optional<zymd3::Model> model = zygltf::ImportModel(bytes, options, findings);
    if (!model) return Fail(findings, o.input + ": ");
    if (!zymd3::SaveFile(o.output, zymd3::Write(*model), findings)) return Fail(findings, "");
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
