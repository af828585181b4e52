// zymodel import: a glTF 2.0 file (.glb or .gltf) as an MD3 model. Morph
// targets and skins are baked into frames at the animations' keyframe times
// (or --fps), nodes named tag_* become tags; nothing is written when a limit
// of the format is broken.
//
//   zymodel import IN.glb|IN.gltf -o OUT.md3 [--fps F] [--scale S]
#include "zygltf/import.h"

#include <filesystem>
#include <optional>
#include <vector>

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

// The files beside the input, read where the input itself was read: a pack
// entry's folder in that pack (through the search path), else the folder on
// disk that holds the file, which no name or link can leave.
std::pair<std::unique_ptr<zymd3::ContentSource>, std::string> FilesBeside(const fs::path& input) {
    std::vector<char> disk(4096, '\0');
    const int found = vekFileIO_FindFile(input.string().c_str(), nullptr, 0, disk.data(), disk.size(), nullptr);
    if (found == VEKFILEIO_IN_PACK) return {zymd3::SearchPathSource(), input.parent_path().generic_string()};
    const fs::path file = found == VEKFILEIO_LOOSE && disk[0] ? fs::path(disk.data()) : input;
    const fs::path folder = file.parent_path();
    return {zymd3::FolderSource(folder.empty() ? "." : folder.string()), std::string()};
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
    // Nothing is written for a refusal; the one line says so and why.
    if (!model) return Fail(findings, "cannot write " + o.output + ": " + o.input + ": ");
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
