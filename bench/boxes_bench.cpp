// Posed boxes of the corpus players: vekQModel_GetInstBoxI on every player
// part, posed between two frames, against two references in the same run:
// the point-by-point loop the posed box used before (the same frames, the
// same bits) and copying the two frames' packed vertices (memory speed).
// The posed box keeps, per frame pair, the records that can bound it; the
// 16th box of a pair pays for finding them, so the box is also timed with
// every part stepping through all its frames (1, 4, 16 and 64 boxes a pair), and
// against the whole vector pass over both frames it made before.
// Prints nanoseconds per vertex of each after the run.
//
//   boxes_bench [google benchmark flags]
//
// The corpus: the game packs of ZYMODEL_CORPUS, else the installed game (corpus.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "blendbox.h"
#include "corpus.h"
#include "instance.h"
#include "model.h"
#include "reporter.h"
#include "settings.h"
#include "vekQModel.h"

namespace {

struct Part {
    std::string name;
    void* handle = nullptr;
    size_t vertices = 0;  // over all surfaces: the records one posed box reads from each frame
};

std::vector<Part> parts;

vekq::vekQMD3Model* MD3Of(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}

// Every part is posed between two frames of its middle, partly blended.
void Pose(void* handle) {
    const int frames = MD3Of(handle)->header.frameCount;
    const int a = frames / 2, b = frames > 1 ? (a + 1) % frames : 0;
    vekQModel_RewindAnimation(handle, a, b, 0.37f);
}

void BoxLibrary(benchmark::State& state) {
    D3DXVECTOR3 lo, hi;
    for (auto _ : state) {
        for (const Part& p : parts) vekQModel_GetInstBoxI(p.handle, &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}

// Each part steps through its frames, more of them than the pairs a surface
// keeps, `boxes` boxes at each pair (blended a little further each time):
// 1 is a new pair at every call, a few is a host boxing every drawn frame
// while the animation holds a pair for a few of them.
void BoxLibrarySteppingPairs(benchmark::State& state, int boxes) {
    D3DXVECTOR3 lo, hi;
    int step = 0;
    for (auto _ : state) {
        for (const Part& p : parts) {
            const int frames = MD3Of(p.handle)->header.frameCount;
            const int a = frames > 0 ? (step / boxes) % frames : 0;
            const float f = static_cast<float>(step % boxes + 1) / static_cast<float>(boxes + 1);
            vekQModel_RewindAnimation(p.handle, a, frames > 1 ? (a + 1) % frames : 0, f);
            vekQModel_GetInstBoxI(p.handle, &lo, &hi);
        }
        ++step;
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    for (const Part& p : parts) Pose(p.handle);
}

// Every surface of every part that has two frames or more: `fn(surface,
// records a frame, frames)`.
template <class Fn>
void ForEachAnimatedSurface(Fn&& fn) {
    for (const Part& p : parts) {
        vekq::vekQMD3Model* m = MD3Of(p.handle);
        for (int i = 0; i < m->header.surfaceCount; ++i) {
            const vekq::vekQSurface& s = m->surfaces[i];
            const int frames = s.header.frameCount;
            if (frames < 2 || !s.vertices) continue;
            fn(s, static_cast<size_t>(s.header.vertexCount), frames);
        }
    }
}

// One whole vector pass over both frames of every surface, as the posed box
// was before it kept records per pair: at the timed pose (boxes 0), or
// stepping through the frames as BoxLibrarySteppingPairs does.
void BoxWholePass(benchmark::State& state, int boxes) {
    D3DXVECTOR3 lo, hi;
    int step = 0;
    for (auto _ : state) {
        ForEachAnimatedSurface([&](const vekq::vekQSurface& s, size_t count, int frames) {
            const int a = boxes > 0 ? (step / boxes) % frames : frames / 2, b = (a + 1) % frames;
            vekq::BlendedBounds(s.vertices + static_cast<size_t>(a) * count,
                                s.vertices + static_cast<size_t>(b) * count, count, 0.63f / 64.0f, 0.37f / 64.0f, &lo,
                                &hi);
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        });
        ++step;
    }
}

// The loop the posed box ran before: one blended point at a time.
void BoxPointByPoint(benchmark::State& state) {
    float lo[3], hi[3];
    for (auto _ : state) {
        ForEachAnimatedSurface([&](const vekq::vekQSurface& s, size_t count, int frames) {
            const int a = frames / 2, b = (a + 1) % frames;
            const vekq::vekQMD3Vertex* va = s.vertices + static_cast<size_t>(a) * count;
            const vekq::vekQMD3Vertex* vb = s.vertices + static_cast<size_t>(b) * count;
            const float wb = 0.37f / 64.0f, wa = 0.63f / 64.0f;
            lo[0] = lo[1] = lo[2] = vekq::kBoxStart;
            hi[0] = hi[1] = hi[2] = -vekq::kBoxStart;
            for (size_t v = 0; v < count; ++v) {
                const float q[3] = {wb * vb[v].x + wa * va[v].x, wb * vb[v].y + wa * va[v].y,
                                    wb * vb[v].z + wa * va[v].z};
                for (int k = 0; k < 3; ++k) {
                    if (q[k] < lo[k]) lo[k] = q[k];
                    if (q[k] > hi[k]) hi[k] = q[k];
                }
            }
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        });
    }
}

// Memory speed: the two frames' records copied out.
void CopyTwoFrames(benchmark::State& state) {
    std::vector<vekq::vekQMD3Vertex> out;
    for (auto _ : state) {
        ForEachAnimatedSurface([&](const vekq::vekQSurface& s, size_t count, int frames) {
            out.resize(2 * count);
            const int a = frames / 2, b = (a + 1) % frames;
            std::memcpy(out.data(), s.vertices + static_cast<size_t>(a) * count, count * sizeof(out[0]));
            std::memcpy(out.data() + count, s.vertices + static_cast<size_t>(b) * count, count * sizeof(out[0]));
            benchmark::DoNotOptimize(out.data());
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vekQModel_Initialize();
    size_t total = 0;
    for (const std::string& path : zybench::CorpusModels()) {
        if (path.rfind("models/players/", 0) != 0) continue;
        const std::string file = path.substr(path.find_last_of('/') + 1);
        if (file != "lower.md3" && file != "upper.md3" && file != "head.md3") continue;
        Part p;
        p.name = path;
        std::string name = path;
        if (vekQModel_LoadModel(name.data(), &p.handle, 0, 0) != 0) continue;
        vekq::vekQMD3Model* m = MD3Of(p.handle);
        for (int i = 0; i < m->header.surfaceCount; ++i)
            p.vertices += static_cast<size_t>(m->surfaces[i].header.vertexCount);
        Pose(p.handle);
        total += p.vertices;
        parts.push_back(p);
    }
    if (parts.empty()) {
        std::fprintf(stderr, "boxes_bench: no corpus players\n");
        return 1;
    }
    benchmark::RegisterBenchmark("box/library", BoxLibrary);
    benchmark::RegisterBenchmark("box/library-new-pair-each-call", BoxLibrarySteppingPairs, 1);
    benchmark::RegisterBenchmark("box/library-4-boxes-a-pair", BoxLibrarySteppingPairs, 4);
    benchmark::RegisterBenchmark("box/library-16-boxes-a-pair", BoxLibrarySteppingPairs, 16);
    benchmark::RegisterBenchmark("box/library-64-boxes-a-pair", BoxLibrarySteppingPairs, 64);
    benchmark::RegisterBenchmark("box/whole-vector-pass", BoxWholePass, 0);
    benchmark::RegisterBenchmark("box/whole-vector-pass-new-pair-each-call", BoxWholePass, 1);
    benchmark::RegisterBenchmark("box/point-by-point", BoxPointByPoint);
    benchmark::RegisterBenchmark("box/copy-two-frames", CopyTwoFrames);
    zybench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double perVertex = 1e9 / static_cast<double>(total);
    const double library = reporter.Seconds("box/library") * perVertex;
    const double rule = reporter.Seconds("box/point-by-point") * perVertex;
    const double copy = reporter.Seconds("box/copy-two-frames") * perVertex;
    const double fresh = reporter.Seconds("box/library-new-pair-each-call") * perVertex;
    const double four = reporter.Seconds("box/library-4-boxes-a-pair") * perVertex;
    const double sixteen = reporter.Seconds("box/library-16-boxes-a-pair") * perVertex;
    const double sixtyFour = reporter.Seconds("box/library-64-boxes-a-pair") * perVertex;
    const double pass = reporter.Seconds("box/whole-vector-pass") * perVertex;
    const double passStepping = reporter.Seconds("box/whole-vector-pass-new-pair-each-call") * perVertex;
    // How many records the posed boxes of the timed pose read.
    size_t kept = 0, whole = 0;
    for (const Part& p : parts) {
        Pose(p.handle);
        D3DXVECTOR3 lo, hi;
        // A pair boxed often enough keeps its records.
        for (int k = 0; k < 32; ++k) vekQModel_GetInstBoxI(p.handle, &lo, &hi);
        vekq::vekQMD3Model* m = MD3Of(p.handle);
        const int frames = m->header.frameCount;
        const int a = frames / 2, b = frames > 1 ? (a + 1) % frames : 0;
        for (int i = 0; i < m->header.surfaceCount; ++i) {
            const long n = m->surfaces[i].boxCache.KeptRecords(a, b);
            if (n >= 0)
                kept += static_cast<size_t>(n);
            else
                whole += static_cast<size_t>(m->surfaces[i].header.vertexCount);
        }
    }
    std::printf("\n%zu player parts, %zu vertices a pose\n", parts.size(), total);
    std::printf("ns per vertex: GetInstBoxI %.3f, point-by-point loop %.3f, two-frame copy %.3f\n", library, rule,
                copy);
    std::printf("GetInstBoxI / two-frame copy %.2fx, point-by-point / GetInstBoxI %.2fx (goal: at most 0.5 ns)\n",
                copy > 0 ? library / copy : 0.0, library > 0 ? rule / library : 0.0);
    std::printf("records read a pose: %zu kept of %zu, %zu on surfaces bounded whole\n", kept, total, whole);
    std::printf("whole vector pass (the posed box before): %.3f ns per vertex at the timed pose\n", pass);
    std::printf(
        "stepping through the frames, ns per vertex: GetInstBoxI with a new pair at every call %.3f, 4 boxes "
        "a pair %.3f, 16 boxes a pair %.3f, 64 boxes a pair %.3f; whole vector pass with a new pair at every call "
        "%.3f\n",
        fresh, four, sixteen, sixtyFour, passStepping);
    for (Part& p : parts) vekQModel_DestroyModel(&p.handle);
    vekQModel_Finalize();
    benchmark::Shutdown();
    return 0;
}
