// Game packs read in place: loading the corpus models from the packs of the
// installed game (through the search path) against inflating the same entries
// with libzip alone, and adding the game folders (ZYMODEL_CORPUS, else the
// installed game) as a search path (opening their packs and indexing every
// entry). Prints the load over the inflation, measured in this run.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "reporter.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zysh.h"

namespace {

// The corpus's game folders as the search path, from scratch. False when one
// is missing.
bool AddCorpus() {
    vekFileIO_ClearSearchPath();
    for (const std::string& folder : zybench::CorpusFolders())
        if (vekFileIO_AddGameFolder(folder.c_str()) < 0) return false;
    return true;
}

// An MD3 entry of the search path and the pack that holds it.
struct Entry {
    std::string name, pack;
};

const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> out;
        if (!AddCorpus()) return out;
        vekFileIO_ListFiles(
            "*.md3",
            [](const char* path, const char* source, unsigned long long, int kind, void* param) {
                if (kind == VEKFILEIO_IN_PACK) static_cast<std::vector<Entry>*>(param)->push_back({path, source});
                return 1;
            },
            &out);
        return out;
    }();
    return entries;
}

void BM_LoadFromPacks(benchmark::State& state) {
    vekQModel_Initialize();
    for (auto _ : state) {
        for (const Entry& entry : Entries()) {
            void* handle = nullptr;
            std::string name = entry.name;
            if (vekQModel_LoadModel(name.data(), &handle, 0, 0) != 0) {
                state.SkipWithError(("cannot load " + entry.name).c_str());
                vekQModel_Finalize();
                return;
            }
            vekQModel_DestroyModel(&handle);
        }
    }
    vekQModel_Finalize();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Entries().size()));
}

void BM_InflateWithLibzip(benchmark::State& state) {
    // The archives stay open, as the search path keeps them.
    std::map<std::string, zip_t*> archives;
    for (const Entry& entry : Entries()) {
        if (archives.count(entry.pack)) continue;
        int code = 0;
        archives[entry.pack] = zip_open(entry.pack.c_str(), ZIP_RDONLY, &code);
        if (!archives[entry.pack]) {
            state.SkipWithError(("cannot open " + entry.pack).c_str());
            return;
        }
    }
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const Entry& entry : Entries()) {
            zip_t* zip = archives[entry.pack];
            const zip_int64_t index = zip_name_locate(zip, entry.name.c_str(), 0);
            zip_stat_t st;
            zip_file_t* file = index < 0 || zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0
                                   ? nullptr
                                   : zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
            if (!file) {
                state.SkipWithError(("cannot inflate " + entry.name).c_str());
                break;
            }
            buffer.resize(st.size);
            benchmark::DoNotOptimize(zip_fread(file, buffer.data(), st.size));
            zip_fclose(file);
        }
    }
    for (auto& [pack, zip] : archives) zip_discard(zip);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Entries().size()));
}

void BM_AddGameFolder(benchmark::State& state) {
    for (auto _ : state) {
        if (!AddCorpus()) state.SkipWithError("cannot add the game folder");
    }
}

BENCHMARK(BM_LoadFromPacks)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InflateWithLibzip)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AddGameFolder)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's time per iteration so that the ratio comes from this run.
class RatioReporter : public zybench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double load = Seconds("BM_LoadFromPacks");
        const double inflate = Seconds("BM_InflateWithLibzip");
        const double add = Seconds("BM_AddGameFolder");
        int entries = 0;
        AddCorpus();
        vekFileIO_ListFiles(
            "*",
            [](const char*, const char*, unsigned long long, int, void* n) {
                ++*static_cast<int*>(n);
                return 1;
            },
            &entries);
        std::printf("\nmodels: %zu, entries of the search path: %d\n", Entries().size(), entries);
        if (load > 0 && inflate > 0) std::printf("load from packs / libzip inflation = %.2f\n", load / inflate);
        if (add > 0) std::printf("adding the game folder: %.1f ms\n", add * 1e3);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (Entries().empty()) {
        std::fprintf(stderr, "no game packs: run scripts/corpus.sh\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
