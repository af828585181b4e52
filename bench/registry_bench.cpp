// The registry and the instance lists at scale, through the exported
// interface: loading N distinct small models (files on disk, each read and
// parsed and given render resources), loading a name that is already loaded
// while N models are, and creating and destroying N instances of one model.
// A cost that stays flat as N grows is the aim; the closing table puts the
// cost per operation at each N side by side with the one at 1,000 measured in
// the same run, beside the cost of reading the same files alone, and an
// instance beside a plain allocation of its size made and freed in the same
// order.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "instance.h"
#include "md3builder.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zysh.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSizes[] = {1000, 10000, 100000};
constexpr int64_t kLargest = 100000;
// Names per folder: the file system allows only so many links to one file.
constexpr int64_t kPerFolder = 1000;
// Loads of already-loaded names timed per iteration.
constexpr int kRepeatedLoads = 1000;

// printf into a std::string (chains of std::string + trip GCC 12's
// -Wrestrict at -O2).
std::string Format(const char* format, long long a, long long b = 0) {
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

// kLargest model files: one small model per folder, linked under every name
// of that folder, so that the names are distinct files to the library
// without a hundred thousand copies on disk.
class ModelFiles {
public:
    ModelFiles() {
        root_ = fs::temp_directory_path() / Format("zymodel_registry_bench_%lld", ::getpid());
        fs::create_directories(root_);
        md3build::Model m;
        m.name = "small";
        m.surfaces.push_back(
            md3build::MakeBox("body", "textures/body", md3build::Vec3{-1, -1, 0}, md3build::Vec3{1, 1, 2}));
        m.frames.push_back(md3build::BoundsOfFrame(m, 0, "frame"));
        const std::vector<uint8_t> bytes = md3build::Build(m);
        for (int64_t folder = 0; folder * kPerFolder < kLargest; ++folder) {
            const fs::path dir = root_ / "models" / Format("f%lld", folder);
            fs::create_directories(dir);
            const fs::path source = dir / "m0.md3";
            if (FILE* f = std::fopen(source.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            for (int64_t i = 1; i < kPerFolder; ++i) fs::create_hard_link(source, dir / Format("m%lld.md3", i));
        }
        previous_ = fs::current_path();
        fs::current_path(root_);
        for (int64_t i = 0; i < kLargest; ++i)
            names_.push_back(Format("models/f%lld/m%lld", i / kPerFolder, i % kPerFolder));
    }
    ~ModelFiles() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(root_, ignored);
    }
    // The library takes char*; each load gets a copy.
    std::string Name(int64_t i) const { return names_[static_cast<size_t>(i)]; }

private:
    fs::path root_;
    fs::path previous_;
    std::vector<std::string> names_;
};

const ModelFiles& Files() {
    static const ModelFiles files;
    return files;
}

void* LoadOrFail(benchmark::State& state, std::string name) {
    void* handle = nullptr;
    if (vekQModel_LoadModel(name.data(), &handle, 0, 0) != 0) state.SkipWithError("cannot load a model");
    return handle;
}

void Start() {
    vekQModel_Initialize();
}

// Loading N distinct models into an empty registry, and nothing else.
void BM_LoadDistinct(benchmark::State& state) {
    const int64_t n = state.range(0);
    const ModelFiles& files = Files();
    std::vector<void*> handles(static_cast<size_t>(n));
    for (auto _ : state) {
        state.PauseTiming();
        Start();
        state.ResumeTiming();
        for (int64_t i = 0; i < n; ++i) handles[static_cast<size_t>(i)] = LoadOrFail(state, files.Name(i));
        state.PauseTiming();
        for (void*& h : handles) vekQModel_DestroyModel(&h);
        vekQModel_Finalize();
        state.ResumeTiming();
    }
    state.counters["ops"] = static_cast<double>(n);
}

// The reference for LoadDistinct: the same N files read whole through the
// file module and freed, without the library. What grows here with N is the
// file system's, not the registry's.
void BM_ReadFilesOnly(benchmark::State& state) {
    const int64_t n = state.range(0);
    const ModelFiles& files = Files();
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            void* data = nullptr;
            size_t size = 0;
            const std::string name = files.Name(i) + ".md3";
            if (vekFileIO_ReadFile(name.c_str(), &data, &size, size_t{1} << 20) != 0)
                state.SkipWithError("cannot read");
            vekFileIO_FreeFile(data);
        }
    }
    state.counters["ops"] = static_cast<double>(n);
}

// Loading names already loaded while the registry holds N models: the names
// are spread over the whole registry, the new instances go again untimed.
void BM_LoadLoadedName(benchmark::State& state) {
    const int64_t n = state.range(0);
    const ModelFiles& files = Files();
    Start();
    std::vector<void*> models(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) models[static_cast<size_t>(i)] = LoadOrFail(state, files.Name(i));
    std::vector<std::string> names;
    for (int k = 0; k < kRepeatedLoads; ++k) names.push_back(files.Name((k * 7919) % n));
    std::vector<void*> extra(kRepeatedLoads);
    for (auto _ : state) {
        for (int k = 0; k < kRepeatedLoads; ++k) {
            extra[static_cast<size_t>(k)] = nullptr;
            vekQModel_LoadModel(names[static_cast<size_t>(k)].data(), &extra[static_cast<size_t>(k)], 0, 0);
        }
        state.PauseTiming();
        for (void*& h : extra) vekQModel_DestroyModel(&h);
        state.ResumeTiming();
    }
    for (void*& h : models) vekQModel_DestroyModel(&h);
    vekQModel_Finalize();
    state.counters["ops"] = kRepeatedLoads;
}

// N instances of one model made and destroyed, the last made first: every
// destroy unlinks the newest instance of a list of up to N.
void BM_CreateDestroyInstances(benchmark::State& state) {
    const int64_t n = state.range(0);
    const ModelFiles& files = Files();
    Start();
    void* keep = LoadOrFail(state, files.Name(0));
    std::vector<void*> handles(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) handles[static_cast<size_t>(i)] = LoadOrFail(state, files.Name(0));
        for (int64_t i = n; i-- > 0;) vekQModel_DestroyModel(&handles[static_cast<size_t>(i)]);
    }
    vekQModel_DestroyModel(&keep);
    vekQModel_Finalize();
    state.counters["ops"] = static_cast<double>(n);
}

// The reference for CreateDestroyInstances: N blocks of an instance's size
// (the model of the benchmark has no tags, so an instance is one block)
// zero-filled from the C heap and freed, the last made first, with nothing
// of the library around them.
void BM_PlainAllocations(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::vector<void*> blocks(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            blocks[static_cast<size_t>(i)] = std::calloc(1, sizeof(vekq::vekQModelInstance));
            benchmark::DoNotOptimize(blocks[static_cast<size_t>(i)]);
        }
        for (int64_t i = n; i-- > 0;) std::free(blocks[static_cast<size_t>(i)]);
    }
    state.counters["ops"] = static_cast<double>(n);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : kSizes) b->Arg(n);
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LoadDistinct)->Apply(Sizes);
BENCHMARK(BM_ReadFilesOnly)->Apply(Sizes);
BENCHMARK(BM_LoadLoadedName)->Apply(Sizes);
BENCHMARK(BM_CreateDestroyInstances)->Apply(Sizes);
BENCHMARK(BM_PlainAllocations)->Apply(Sizes);

// The console report, then the cost per operation of every benchmark at each
// N, and its ratio to the cost at the smallest N.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            const auto ops = run.counters.find("ops");
            if (ops == run.counters.end() || ops->second.value <= 0) continue;
            const double perOp =
                run.real_accumulated_time / static_cast<double>(run.iterations) / ops->second.value * 1e9;
            table_[run.run_name.function_name][std::stoll(run.run_name.args)] = perOp;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nns per operation      ");
        for (int64_t n : kSizes) std::printf("%12lld", static_cast<long long>(n));
        std::printf("   %lld / %lld\n", static_cast<long long>(kSizes[2]), static_cast<long long>(kSizes[0]));
        for (const auto& [name, costs] : table_) {
            std::printf("%-26s", name.c_str() + 3);
            for (int64_t n : kSizes) {
                const auto it = costs.find(n);
                if (it == costs.end())
                    std::printf("%12s", "-");
                else
                    std::printf("%12.1f", it->second);
            }
            const auto first = costs.find(kSizes[0]);
            const auto last = costs.find(kSizes[2]);
            if (first != costs.end() && last != costs.end() && first->second > 0)
                std::printf("   %.2fx", last->second / first->second);
            std::printf("\n");
        }
        const auto instances = table_.find("BM_CreateDestroyInstances");
        const auto plain = table_.find("BM_PlainAllocations");
        if (instances == table_.end() || plain == table_.end()) return;
        std::printf("instance / allocation    ");
        for (int64_t n : kSizes) {
            const auto a = instances->second.find(n);
            const auto b = plain->second.find(n);
            if (a == instances->second.end() || b == plain->second.end() || b->second <= 0)
                std::printf("%12s", "-");
            else
                std::printf("%11.2fx", a->second / b->second);
        }
        std::printf("   (an instance: %zu bytes)\n", sizeof(vekq::vekQModelInstance));
    }

private:
    std::map<std::string, std::map<int64_t, double>> table_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
