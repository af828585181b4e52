// Normal recomputation and vertex analysis on the largest corpus models: the
// plain double loops (tests/support/edit_reference.h) against the library's
// grouped search, side by side in one run, and assimp's smooth-normal step on
// the same meshes (every frame, as a mesh of its own) when assimp is there.
// The ratios are printed after the run.
//
//   normals_bench [--models=N] [--check-packing=RANDOM] [google benchmark flags]
//
// After the timings the batch packer is checked against the single one over
// every code's neighbourhood and RANDOM random directions (50 million unless
// given; 0 skips it); a difference fails the run.
//
// The corpus: the game packs of ZYMODEL_CORPUS, else the installed game (corpus.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "edit_reference.h"
#include "instance.h"
#include "model.h"
#include "reporter.h"
#include "vekQModel.h"
#include "zyFastMath.h"
#include "zyKernel.h"

#if ZYMODEL_HAVE_ASSIMP
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#endif

namespace fs = std::filesystem;

namespace {

constexpr size_t kDefaultModels = 3;
// Random directions of the batch packer's longer check (0: no check).
constexpr size_t kDefaultPackingCheck = 50000000;
constexpr float kSmoothingAngle = 35.0f;
constexpr float kVertexScale = 1.0f / 64.0f;

vekq::vekQMD3Model* MD3Of(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}

// One loaded corpus model with a copy of its vertex frames, so that the
// plain loop always starts from the same data.
struct Subject {
    std::string name;
    void* handle = nullptr;
    double pairs = 0;  // vertices x triangles over all frames: the plain loop's work
    std::vector<std::vector<vekq::vekQMD3Vertex>> original;
    std::vector<std::vector<vekq::vekQMD3Vertex>> scratch;
    std::vector<float> packInputs;  // the unit normals the recomputation packs, in its order
#if ZYMODEL_HAVE_ASSIMP
    std::vector<std::unique_ptr<Assimp::Importer>> frames;  // one scene per surface and frame
#endif
};

std::vector<std::unique_ptr<Subject>> subjects;

#if ZYMODEL_HAVE_ASSIMP
// One frame of one surface as a binary PLY file: shared vertices, triangles.
std::string FrameAsPly(const vekq::vekQSurface& s, int frame) {
    const int vertexCount = s.header.vertexCount;
    std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertexCount) +
                      "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                      std::to_string(s.header.triangleCount) + "\nproperty list uchar int vertex_indices\nend_header\n";
    const vekq::vekQMD3Vertex* v = s.vertices + static_cast<size_t>(frame) * static_cast<size_t>(vertexCount);
    for (int i = 0; i < vertexCount; ++i) {
        // The drawing axes, as the library computes in.
        const float p[3] = {v[i].x * kVertexScale, v[i].z * kVertexScale, v[i].y * kVertexScale};
        out.append(reinterpret_cast<const char*>(p), sizeof(p));
    }
    for (int t = 0; t < s.header.triangleCount; ++t) {
        out.push_back(3);
        out.append(reinterpret_cast<const char*>(s.triangles[t].index), sizeof(s.triangles[t].index));
    }
    return out;
}
#endif

// Where the plain loop's packing calls are recorded while the inputs are
// taken; null otherwise.
std::vector<float>* recording = nullptr;

void RecordPack(const float* normal, uint16_t* packed) {
    recording->insert(recording->end(), normal, normal + 3);
    vekQFastMath_PackNormal(normal, packed);
}

void RecordPackInputs(Subject* s) {
    vekq::vekQMD3Model* m = MD3Of(s->handle);
    recording = &s->packInputs;
    for (int i = 0; i < m->header.surfaceCount; ++i) {
        const vekq::vekQSurface& surface = m->surfaces[i];
        std::vector<vekq::vekQMD3Vertex> copy = s->original[i];
        if (copy.empty()) continue;
        zyref::RecomputeNormalsPlain(copy.data(), surface.header.frameCount, surface.header.vertexCount,
                                     surface.triangles, surface.header.triangleCount, kSmoothingAngle, kVertexScale,
                                     RecordPack);
    }
    recording = nullptr;
}

void LoadSubjects(size_t wanted) {
    std::vector<std::pair<double, std::string>> ranked;
    for (std::string name : zybench::CorpusModels()) {
        void* h = nullptr;
        if (vekQModel_LoadModel(name.data(), &h, 0, 0) != 0) continue;
        double pairs = 0;
        vekq::vekQMD3Model* m = MD3Of(h);
        for (int i = 0; i < m->header.surfaceCount; ++i) {
            const auto& sh = m->surfaces[i].header;
            pairs += static_cast<double>(sh.frameCount) * sh.vertexCount * sh.triangleCount;
        }
        ranked.emplace_back(pairs, name);
        vekQModel_DestroyModel(&h);
    }
    std::sort(ranked.rbegin(), ranked.rend());
    for (size_t k = 0; k < ranked.size() && k < wanted; ++k) {
        auto s = std::make_unique<Subject>();
        s->name = ranked[k].second;
        s->pairs = ranked[k].first;
        if (vekQModel_LoadModel(s->name.data(), &s->handle, 0, 0) != 0) continue;
        vekq::vekQMD3Model* m = MD3Of(s->handle);
        for (int i = 0; i < m->header.surfaceCount; ++i) {
            const vekq::vekQSurface& surface = m->surfaces[i];
            const size_t records =
                static_cast<size_t>(surface.header.frameCount) * static_cast<size_t>(surface.header.vertexCount);
            s->original.emplace_back(surface.vertices, surface.vertices + (surface.vertices ? records : 0));
#if ZYMODEL_HAVE_ASSIMP
            for (int f = 0; f < surface.header.frameCount && surface.header.triangleCount > 0; ++f) {
                auto importer = std::make_unique<Assimp::Importer>();
                importer->SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, kSmoothingAngle);
                const std::string ply = FrameAsPly(surface, f);
                if (importer->ReadFileFromMemory(ply.data(), ply.size(), 0, "ply"))
                    s->frames.push_back(std::move(importer));
            }
#endif
        }
        s->scratch = s->original;
        RecordPackInputs(s.get());
        subjects.push_back(std::move(s));
    }
}

void NormalsPlain(benchmark::State& state, Subject* s) {
    vekq::vekQMD3Model* m = MD3Of(s->handle);
    for (auto _ : state) {
        for (int i = 0; i < m->header.surfaceCount; ++i) {
            const vekq::vekQSurface& surface = m->surfaces[i];
            std::copy(s->original[i].begin(), s->original[i].end(), s->scratch[i].begin());
            if (s->scratch[i].empty()) continue;
            zyref::RecomputeNormalsPlain(s->scratch[i].data(), surface.header.frameCount, surface.header.vertexCount,
                                         surface.triangles, surface.header.triangleCount, kSmoothingAngle, kVertexScale,
                                         vekQFastMath_PackNormal);
        }
        benchmark::DoNotOptimize(s->scratch.data());
    }
}

// The whole exported operation: the grouped search and the rebuild of every
// surface's render data.
void NormalsLibrary(benchmark::State& state, Subject* s) {
    for (auto _ : state) vekQModel_RecomputeNormals(s->handle);
}

// What the exported operation spends beside the search: the render data,
// and packing every vertex normal of every frame once through the fast-math
// module (the library packs less: a unit normal that came out the same bits
// as in the frame before keeps its code).
void NormalsRebuild(benchmark::State& state, Subject* s) {
    vekq::vekQMD3Model* m = MD3Of(s->handle);
    for (auto _ : state) {
        m->ReleaseRenderData();
        m->RebuildRenderData();
    }
}

// Packing the recomputation's own inputs one at a time, as before batches.
void NormalsPack(benchmark::State& state, Subject* s) {
    const std::vector<float>& unit = s->packInputs;
    uint16_t packed = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < unit.size(); i += 3) vekQFastMath_PackNormal(&unit[i], &packed);
        benchmark::DoNotOptimize(packed);
    }
}

// The same normals through the batch packer the library uses.
void NormalsPackBatch(benchmark::State& state, Subject* s) {
    const std::vector<float>& unit = s->packInputs;
    std::vector<uint16_t> packed(unit.size() / 3);
    for (auto _ : state) {
        zyFastMath_PackNormalsDrawing(unit.data(), packed.size(), packed.data());
        benchmark::DoNotOptimize(packed.data());
    }
}

// The longer check of the batch packer than the test affords: the models'
// recorded inputs, every code's
// direction with its neighbours up to four ulps away in each component, and
// many random directions, each compared with the single packer. Returns the
// number of inputs checked and counts the differences in `wrong`.
size_t CheckBatchPacking(size_t randomCount, size_t* wrong) {
    for (const auto& s : subjects) {
        const std::vector<float>& in = s->packInputs;
        std::vector<uint16_t> batch(in.size() / 3);
        zyFastMath_PackNormalsDrawing(in.data(), batch.size(), batch.data());
        for (size_t i = 0; i < batch.size(); ++i) {
            uint16_t single = 0;
            vekQFastMath_PackNormal(&in[3 * i], &single);
            if (single != batch[i]) ++*wrong;
        }
    }
    constexpr size_t kChunk = 1 << 16;
    std::vector<float> in;
    std::vector<uint16_t> batch;
    size_t checked = 0;
    for (const auto& s : subjects) checked += s->packInputs.size() / 3;
    auto flush = [&]() {
        const size_t count = in.size() / 3;
        batch.resize(count);
        zyFastMath_PackNormalsDrawing(in.data(), count, batch.data());
        for (size_t i = 0; i < count; ++i) {
            uint16_t single = 0;
            vekQFastMath_PackNormal(&in[3 * i], &single);
            if (single != batch[i]) ++*wrong;
        }
        checked += count;
        in.clear();
    };
    for (int c = 0; c < 65536; ++c) {
        const uint16_t code = static_cast<uint16_t>(c);
        float d[3];
        vekQFastMath_UnpackNormal(&code, d);
        for (int k = 0; k < 3; ++k) {
            float up = d[k], down = d[k];
            for (int step = 0; step < 4; ++step) {
                up = std::nextafter(up, 2.0f);
                down = std::nextafter(down, -2.0f);
                for (float value : {up, down}) {
                    float e[3] = {d[0], d[1], d[2]};
                    e[k] = value;
                    in.insert(in.end(), e, e + 3);
                }
            }
        }
        if (in.size() >= 3 * kChunk) flush();
    }
    std::mt19937_64 random(7);
    std::normal_distribution<float> gauss;
    for (size_t i = 0; i < randomCount; ++i) {
        const float x = gauss(random), y = gauss(random), z = gauss(random);
        const float l = std::sqrt(x * x + y * y + z * z);
        in.insert(in.end(), {x / l, y / l, z / l});
        if (in.size() >= 3 * kChunk) flush();
    }
    flush();
    return checked;
}

#if ZYMODEL_HAVE_ASSIMP
void NormalsAssimp(benchmark::State& state, Subject* s) {
    for (auto _ : state) {
        for (auto& importer : s->frames) {
            // The step leaves meshes that have normals alone: take them away.
            aiScene* scene = const_cast<aiScene*>(importer->GetScene());
            for (unsigned k = 0; k < scene->mNumMeshes; ++k) {
                delete[] scene->mMeshes[k]->mNormals;
                scene->mMeshes[k]->mNormals = nullptr;
            }
            benchmark::DoNotOptimize(importer->ApplyPostProcessing(aiProcess_GenSmoothNormals));
        }
    }
}
#endif

void AnalyzePlain(benchmark::State& state, Subject* s) {
    vekq::vekQMD3Model* m = MD3Of(s->handle);
    for (auto _ : state) {
        long long total = 0, unique = 0;
        for (int i = 0; i < m->header.surfaceCount; ++i) {
            const vekq::vekQSurface& surface = m->surfaces[i];
            zyref::AnalyzePlain(surface.header.frameCount > 0 ? surface.vertices : nullptr, surface.header.vertexCount,
                                &total, &unique);
        }
        benchmark::DoNotOptimize(unique);
    }
}

void AnalyzeLibrary(benchmark::State& state, Subject* s) {
    for (auto _ : state) vekQModel_Analyze(s->handle);
}

}  // namespace

int main(int argc, char** argv) {
    size_t wanted = kDefaultModels;
    size_t checkPacking = kDefaultPackingCheck;
    int status = 0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--models=", 9) == 0)
            wanted = static_cast<size_t>(std::max(1, std::atoi(argv[i] + 9)));
        else if (std::strncmp(argv[i], "--check-packing=", 16) == 0)
            checkPacking = static_cast<size_t>(std::max(0, std::atoi(argv[i] + 16)));
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    vekQModel_Initialize();
    // The analysis prints three lines per call; the benchmark wants none.
    vekConsole_SetOutput([](const char*, void*) {}, nullptr);
    LoadSubjects(wanted);
    if (subjects.empty()) {
        std::fprintf(stderr, "normals_bench: no corpus models (scripts/corpus.sh installs them)\n");
        return 1;
    }
    for (auto& s : subjects) {
        Subject* p = s.get();
        benchmark::RegisterBenchmark(("normals/plain/" + p->name).c_str(), NormalsPlain, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("normals/library/" + p->name).c_str(), NormalsLibrary, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("normals/rebuild/" + p->name).c_str(), NormalsRebuild, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("normals/pack/" + p->name).c_str(), NormalsPack, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("normals/pack-batch/" + p->name).c_str(), NormalsPackBatch, p)
            ->Unit(benchmark::kMillisecond);
#if ZYMODEL_HAVE_ASSIMP
        benchmark::RegisterBenchmark(("normals/assimp/" + p->name).c_str(), NormalsAssimp, p)
            ->Unit(benchmark::kMillisecond);
#endif
        benchmark::RegisterBenchmark(("analyze/plain/" + p->name).c_str(), AnalyzePlain, p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("analyze/library/" + p->name).c_str(), AnalyzeLibrary, p)
            ->Unit(benchmark::kMicrosecond);
    }
    zybench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-36s %8s %11s %13s %12s %14s %9s %11s\n", "model", "pairs", "plain/ours", "plain/search",
                "assimp/ours", "assimp/search", "analyze", "pack/batch");
    for (auto& s : subjects) {
        const double plain = reporter.Seconds("normals/plain/" + s->name);
        const double ours = reporter.Seconds("normals/library/" + s->name);
        const double rebuild = reporter.Seconds("normals/rebuild/" + s->name);
        const double pack = reporter.Seconds("normals/pack/" + s->name);
        const double packBatch = reporter.Seconds("normals/pack-batch/" + s->name);
        const double assimp = reporter.Seconds("normals/assimp/" + s->name);
        const double aPlain = reporter.Seconds("analyze/plain/" + s->name);
        const double aOurs = reporter.Seconds("analyze/library/" + s->name);
        // The library packs through the batch packer.
        const double search = ours - rebuild - packBatch;
        auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
        std::printf("%-36s %7.0fM %10.1fx %12.1fx %12.2fx %13.2fx %8.0fx %10.2fx\n", s->name.c_str(), s->pairs / 1e6,
                    ratio(plain, ours), ratio(plain - pack, search), ratio(assimp, ours), ratio(assimp, search),
                    ratio(aPlain, aOurs), ratio(pack, packBatch));
    }
    std::printf(
        "pairs: vertices x triangles over all frames, the plain loop's work.\n"
        "plain/ours, assimp/ours: the whole exported operation (search, packing, render data).\n"
        "plain/search, assimp/search: less the packing (the plain loop's one normal at a time, ours every\n"
        "normal through the batch packer, more than it packs as it keeps the codes of unit normals unchanged\n"
        "from the frame before, so these overstate the search) and the render data (assimp packs nothing).\n"
        "Above 1: ours is faster.\n"
        "pack/batch: every normal packed one at a time, against the batch packer the library uses.\n");
    if (checkPacking > 0) {
        size_t wrong = 0;  // counted from here
        const size_t checked = CheckBatchPacking(checkPacking, &wrong);
        std::printf("batch packing: %zu inputs checked against the single packer, %zu different\n", checked, wrong);
        if (wrong) status = 1;
    }
    for (auto& s : subjects) vekQModel_DestroyModel(&s->handle);
    vekQModel_Finalize();
    benchmark::Shutdown();
    return status;
}
