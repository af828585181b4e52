// Loading the corpus: our full load (every frame, render data built) and
// destroy, against reading the same files raw, and against assimp's import of
// the same files without post-processing (assimp reads a single keyframe).
// Prints our time over the raw read and over assimp, measured in this run
// (the medians of rounds shuffled among each other).
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "reporter.h"
#include "vekQModel.h"
#include "zysh.h"

#ifdef ZYMODEL_HAVE_ASSIMP
#include <assimp/config.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#endif

namespace {

const std::vector<std::string>& Models() {
    // The raw read and assimp read loose files by path: the entries are
    // written out for the run, and every load reads those files.
    static const zybench::LooseCorpus loose({"*.md3", "*.skin", "scripts/*.shader"});
    static const std::vector<std::string> models = [] {
        std::vector<std::string> md3;
        for (const std::string& name : loose.names())
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".md3") == 0) md3.push_back(name);
        if (md3.empty()) std::fprintf(stderr, "no corpus models: run scripts/corpus.sh\n");
        return md3;
    }();
    return models;
}

void BM_ZyModelLoad(benchmark::State& state) {
    vekQModel_Initialize();
    std::vector<std::string> names = Models();
    for (auto _ : state) {
        for (std::string& name : names) {
            void* handle = nullptr;
            std::string copy = name;
            if (vekQModel_LoadModel(copy.data(), &handle, 0, 0) != 0) {
                state.SkipWithError(("cannot load " + name).c_str());
                return;
            }
            vekQModel_DestroyModel(&handle);
        }
    }
    vekQModel_Finalize();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

// Reads every corpus file whole, `fill(file, size)` taking its bytes.
template <class Fill>
void RawReads(benchmark::State& state, Fill&& fill) {
    size_t total = 0;
    for (auto _ : state) {
        for (const std::string& name : Models()) {
            FILE* f = std::fopen(name.c_str(), "rb");
            if (!f) {
                state.SkipWithError(("cannot open " + name).c_str());
                return;
            }
            std::fseek(f, 0, SEEK_END);
            const long size = std::ftell(f);
            std::fseek(f, 0, SEEK_SET);
            total += fill(f, static_cast<size_t>(size));
            std::fclose(f);
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Models().size()));
}

void BM_RawRead(benchmark::State& state) {
    std::vector<char> buffer;
    RawReads(state, [&](FILE* f, size_t size) {
        buffer.resize(size);
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
        benchmark::DoNotOptimize(buffer.data());
        return got;
    });
}

// The raw read as a loader that keeps the bytes must do it: a buffer of its
// own for each file (allocated, filled, freed), where BM_RawRead fills one
// buffer again and again that stays in the cache and is never faulted in anew.
void BM_RawReadOwnBuffer(benchmark::State& state) {
    RawReads(state, [](FILE* f, size_t size) {
        std::unique_ptr<char[]> buffer(new char[size + 1]);
        const size_t got = std::fread(buffer.get(), 1, size, f);
        benchmark::DoNotOptimize(buffer.get());
        return got;
    });
}

#ifdef ZYMODEL_HAVE_ASSIMP
void BM_AssimpImport(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& name : Models()) {
            Assimp::Importer importer;
            importer.SetPropertyBool(AI_CONFIG_IMPORT_MD3_HANDLE_MULTIPART, false);
            importer.SetPropertyInteger(AI_CONFIG_IMPORT_MD3_KEYFRAME, 0);
            const aiScene* scene = importer.ReadFile(name, 0);
            benchmark::DoNotOptimize(scene);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Models().size()));
}
BENCHMARK(BM_AssimpImport)->Unit(benchmark::kMillisecond)->MinTime(0.3);
#endif

BENCHMARK(BM_ZyModelLoad)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_RawReadOwnBuffer)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// Keeps each run's time per iteration so that the ratios come from this run.
class RatioReporter : public zybench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double ours = Seconds("BM_ZyModelLoad");
        const double raw = Seconds("BM_RawRead");
        const double own = Seconds("BM_RawReadOwnBuffer");
        const double assimp = Seconds("BM_AssimpImport");
        std::printf("\nmodels: %zu\n", Models().size());
        if (ours > 0 && raw > 0) std::printf("our load / raw read      = %.2f\n", ours / raw);
        if (ours > 0 && own > 0) std::printf("our load / raw read, a buffer per file = %.2f\n", ours / own);
        if (ours > 0 && assimp > 0)
            std::printf("our load / assimp import = %.3f (assimp %.1fx slower)\n", ours / assimp, assimp / ours);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The ratios compare runs seconds apart on a machine that others share:
    // by default each benchmark runs in 9 rounds, shuffled among the others'
    // rounds, and the ratios come from the medians. Flags given win.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::strstr(argv[i], "--benchmark_repetitions") == argv[i];
    if (!given) {
        args.insert(args.begin() + 1, {repetitions.data(), interleave.data()});
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (Models().empty()) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
