// The checker of `zymodel check` (zymd3) over the real-model corpus: the byte rules
// alone, from memory, and the whole check with images and skin files, read
// from the packs in place.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "corpus.h"
#include "zymd3/check.h"
#include "zymd3/content_check.h"

namespace {

void BM_CheckBytes(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> files;
    for (const std::string& path : zybench::CorpusModels()) {
        void* data = nullptr;
        size_t size = 0;
        if (vekFileIO_ReadFile(path.c_str(), &data, &size, size_t{256} << 20) != 0) continue;
        files.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        vekFileIO_FreeFile(data);
    }
    if (files.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& file : files) {
            benchmark::DoNotOptimize(zymd3::Check(file));
            bytes += static_cast<int64_t>(file.size());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CheckBytes)->Unit(benchmark::kMillisecond);

void BM_CheckCorpus(benchmark::State& state) {
    const std::vector<std::string> models = zybench::CorpusModels();
    if (models.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    for (auto _ : state) {
        // A checker per pass, so that every pass scans the scripts again.
        const auto source = zymd3::SearchPathSource();
        zymd3::ContentChecker checker(*source, "the search path");
        for (const std::string& path : models) benchmark::DoNotOptimize(checker.CheckModel(path));
    }
}
BENCHMARK(BM_CheckCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
