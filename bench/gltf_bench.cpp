// glTF conversion per corpus model, one run each: our export (MD3 bytes to
// .glb, every frame as morph targets, tags animated), our import of that
// .glb back to MD3 data, and beside them assimp reading the same MD3 and
// writing it as .glb (assimp keeps one frame). Counters give the .glb size
// over the MD3 size (images left out) and assimp's .glb size.
#include <benchmark/benchmark.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "zygltf/export.h"
#include "zygltf/import.h"
#include "zymd3/md3.h"

#ifdef ZYMODEL_HAVE_ASSIMP
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#endif

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Export(const std::string& path, const std::vector<uint8_t>& bytes, zygltf::ExportOutput& out) {
    zymd3::Findings findings;
    std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    if (!model) return false;
    zygltf::ScenePart part;
    part.model = std::move(*model);
    part.file = path;
    part.label = std::filesystem::path(path).stem().string();
    zygltf::ExportOptions options;
    options.stem = "b";
    return zygltf::ExportScene({part}, options, out, findings);
}

void BM_Export(benchmark::State& state, const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    zygltf::ExportOutput out;
    for (auto _ : state) {
        out = {};
        if (!Export(path, bytes, out)) {
            state.SkipWithError("export failed");
            return;
        }
    }
    state.counters["md3_bytes"] = static_cast<double>(bytes.size());
    state.counters["glb_bytes"] = static_cast<double>(out.main.size() - out.imageBytes);
    state.counters["ratio"] = static_cast<double>(out.main.size() - out.imageBytes) / static_cast<double>(bytes.size());
}

void BM_Import(benchmark::State& state, const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    zygltf::ExportOutput out;
    if (!Export(path, bytes, out)) {
        state.SkipWithError("export failed");
        return;
    }
    for (auto _ : state) {
        zymd3::Findings findings;
        const std::optional<zymd3::Model> model = zygltf::ImportModel(out.main, {}, findings);
        if (!model) {
            state.SkipWithError(zymd3::FirstError(findings)->message.c_str());
            return;
        }
        benchmark::DoNotOptimize(zymd3::Write(*model));
    }
}

#ifdef ZYMODEL_HAVE_ASSIMP
// assimp's MD3 import and glTF export crash on some corpus files, so each
// run happens in a child process that reports its time and size through a
// pipe; a crash skips the model with that reason.
void BM_AssimpExport(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const auto start = std::chrono::steady_clock::now();
            Assimp::Importer importer;
            // One file, not the player its name belongs to.
            importer.SetPropertyBool(AI_CONFIG_IMPORT_MD3_HANDLE_MULTIPART, false);
            importer.SetPropertyInteger(AI_CONFIG_IMPORT_MD3_KEYFRAME, 0);
            double result[2] = {-1, 0};
            if (const aiScene* scene = importer.ReadFile(path, 0)) {
                Assimp::Exporter exporter;
                if (const aiExportDataBlob* blob = exporter.ExportToBlob(scene, "glb2")) {
                    result[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    result[1] = static_cast<double>(blob->size);
                }
            }
            const ssize_t written = write(fds[1], result, sizeof result);
            _exit(written == sizeof result ? 0 : 1);
        }
        close(fds[1]);
        double result[2] = {-1, 0};
        const ssize_t got = read(fds[0], result, sizeof result);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got != sizeof result || !WIFEXITED(status)) {
            state.SkipWithError("assimp crashed on this model");
            return;
        }
        if (result[0] < 0) {
            state.SkipWithError("assimp could not convert this model");
            return;
        }
        state.SetIterationTime(result[0]);
        state.counters["glb_bytes"] = result[1];
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // assimp reads files by path: the entries are written out for the run.
    const zybench::LooseCorpus loose({"*.md3", "*.skin", "scripts/*.shader"});
    std::vector<std::string> models;
    for (const std::string& name : loose.names())
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".md3") == 0) models.push_back(name);
    if (models.empty()) std::fprintf(stderr, "no corpus models: run scripts/corpus.sh\n");
    for (const std::string& model : models) {
        benchmark::RegisterBenchmark(("Export/" + model).c_str(), BM_Export, model)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Import/" + model).c_str(), BM_Import, model)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
#ifdef ZYMODEL_HAVE_ASSIMP
        benchmark::RegisterBenchmark(("AssimpExport/" + model).c_str(), BM_AssimpExport, model)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
