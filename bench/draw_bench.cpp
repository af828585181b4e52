// Drawing animated players: N instances of the corpus's sergei (lower, upper
// on "tag_torso", head on "tag_head", skins applied) drawn through
// vekQModel_Render, each at its own pose. Reports, from one run:
//  - the library's CPU time per player without a GL target (the shader
//    library blends the frames and keeps the streams, nothing is rasterised),
//    beside the time to copy that player's two frames of packed vertices;
//  - players per second with a headless GL target of 256x256, when one can be
//    had.
//
//   draw_bench [--players=N] [google benchmark flags]
//
// The corpus root comes from ZYMODEL_CORPUS, else ~/.cache/zymodel/corpus.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "instance.h"
#include "model.h"
#include "vekQModel.h"
#include "zysh.h"

namespace {

constexpr int kDefaultPlayers = 100;
constexpr int kTargetSide = 256;

struct Player {
    void* lower = nullptr;
    void* upper = nullptr;
    void* head = nullptr;
};

std::vector<Player> players;

vekq::vekQMD3Model* MD3Of(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}

bool LoadPlayers(int count) {
    for (int i = 0; i < count; ++i) {
        Player p;
        char lower[] = "models/players/sergei/lower", upper[] = "models/players/sergei/upper",
             head[] = "models/players/sergei/head";
        if (vekQModel_LoadModel(lower, &p.lower, 1, 0) != 0 || vekQModel_LoadModel(upper, &p.upper, 1, 0) != 0 ||
            vekQModel_LoadModel(head, &p.head, 1, 0) != 0)
            return false;
        char torso[] = "tag_torso", neck[] = "tag_head";
        vekQModel_AttachModel(p.lower, torso, p.upper);
        vekQModel_AttachModel(p.upper, neck, p.head);
        // Each player at its own pose, between two frames.
        for (void* h : {p.lower, p.upper, p.head}) {
            const int frames = MD3Of(h)->header.frameCount;
            const int a = frames > 0 ? (7 * i) % frames : 0, b = frames > 1 ? (a + 1) % frames : 0;
            vekQModel_RewindAnimation(h, a, b, 0.25f + 0.5f * static_cast<float>(i % 2));
        }
        players.push_back(p);
    }
    return true;
}

void DrawAll() {
    // The lower part draws what hangs on its tags: the whole player.
    for (const Player& p : players) vekQModel_Render(p.lower, nullptr, 0.0f, 0, -1);
}

void RenderNoTarget(benchmark::State& state) {
    zysh_DestroyTarget();
    for (auto _ : state) DrawAll();
    state.counters["players/s"] =
        benchmark::Counter(static_cast<double>(players.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void RenderTarget(benchmark::State& state) {
    // One target for every run of this benchmark: a new one would upload
    // every surface's frames again inside the timing.
    if (!zysh_HasTarget() && zysh_CreateTarget(kTargetSide, kTargetSide) != 0) {
        state.SkipWithError("no GL target");
        return;
    }
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye = {0, 40, -160}, at = {0, 0, 0}, up = {0, 1, 0};
    zysh_LookAt(&eye, &at, &up, &view);
    zysh_Perspective(0.8f, 1.0f, 1.0f, 1000.0f, &projection);
    zysh_SetCamera(&view, &projection);
    DrawAll();  // the buffer objects are made at the first draw
    for (auto _ : state) {
        zysh_Clear(0xFF000000u);
        DrawAll();
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        zysh_ReadPixels(&rgba, &w, &h);  // waits for the frame to be finished
        benchmark::DoNotOptimize(rgba.data());
    }
    state.counters["players/s"] =
        benchmark::Counter(static_cast<double>(players.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The reference of the CPU time: copying each player's two frames of packed
// vertices (every part, the frames of its pose).
void CopyTwoFrames(benchmark::State& state) {
    std::vector<vekq::vekQMD3Vertex> out;
    for (auto _ : state) {
        for (const Player& p : players) {
            for (void* h : {p.lower, p.upper, p.head}) {
                vekq::vekQMD3Model* m = MD3Of(h);
                const auto* self = static_cast<vekq::vekQModelInstance*>(static_cast<vekq::vekQInstanceBase*>(h));
                for (int i = 0; i < m->header.surfaceCount; ++i) {
                    const vekq::vekQSurface& s = m->surfaces[i];
                    const size_t count = static_cast<size_t>(s.header.vertexCount);
                    if (!s.vertices || s.header.frameCount <= 0) continue;
                    // The pose set above lies within every part's frames.
                    const int a = self->frameA % s.header.frameCount, b = self->frameB % s.header.frameCount;
                    out.resize(2 * count);
                    std::memcpy(out.data(), s.vertices + static_cast<size_t>(a) * count, count * sizeof(out[0]));
                    std::memcpy(out.data() + count, s.vertices + static_cast<size_t>(b) * count,
                                count * sizeof(out[0]));
                    benchmark::DoNotOptimize(out.data());
                }
            }
        }
    }
}

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations <= 0 || run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    int count = kDefaultPlayers;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--players=", 10) == 0)
            count = std::max(1, std::atoi(argv[i] + 10));
        else
            args.push_back(argv[i]);
    }
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    if (zybench::CorpusModels().empty()) return 1;
    vekQModel_Initialize();
    if (!LoadPlayers(count)) {
        std::fprintf(stderr, "draw_bench: sergei's parts do not load\n");
        return 1;
    }
    benchmark::RegisterBenchmark("draw/library-no-target", RenderNoTarget)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/copy-two-frames", CopyTwoFrames)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/library-gl-target", RenderTarget)->Unit(benchmark::kMillisecond);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double n = static_cast<double>(players.size());
    const double cpu = reporter.seconds["draw/library-no-target"] / n;
    const double copy = reporter.seconds["draw/copy-two-frames"] / n;
    const double gl = reporter.seconds["draw/library-gl-target"];
    std::printf("\n%zu players of sergei (three parts, skins)\n", players.size());
    std::printf("CPU time per player without a target: %.2f us; two-frame copy: %.3f us; ratio %.2fx (goal: 40x)\n",
                cpu * 1e6, copy * 1e6, copy > 0 ? cpu / copy : 0.0);
    if (gl > 0) std::printf("with a %dx%d GL target: %.0f players/s\n", kTargetSide, kTargetSide, n / gl);
    zysh_DestroyTarget();
    for (Player& p : players) {
        vekQModel_DestroyModel(&p.head);
        vekQModel_DestroyModel(&p.upper);
        vekQModel_DestroyModel(&p.lower);
    }
    vekQModel_Finalize();
    benchmark::Shutdown();
    return 0;
}
