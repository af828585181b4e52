// Whole-process time of `zymodel render` for small pictures of corpus
// models, beside the floor a minimal program sets (render_reference: EGL,
// 800 textured triangles to 64 x 64, a PNG written, no mipmaps). Each figure
// is the median over every run of every model, all in this one run; the
// tool is timed as run by default (4 samples a pixel) and with --samples 1,
// as the minimal program draws:
//
//   render_process_bench [--rounds N] [--models N]
//
// zymodel and render_reference are looked for beside this program and in
// ../bin. Prints both medians and their ratio; exit status 1 when a program
// is missing or a run fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Seconds the program took from start to exit; negative when it failed.
double RunProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1.0;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

fs::path Beside(const std::string& name) {
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    for (const fs::path& folder : {self, self / ".." / "bin", self / ".." / "bench"})
        if (fs::exists(folder / name)) return fs::canonical(folder / name);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, modelCount = 6;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--models") modelCount = std::max(1, std::atoi(argv[i + 1]));
    }
    const fs::path tool = Beside("zymodel"), reference = Beside("render_reference");
    if (tool.empty() || reference.empty()) {
        std::fprintf(stderr, "zymodel and render_reference are needed beside this program\n");
        return 1;
    }
    // Models that are not player parts, spread over the corpus.
    std::vector<std::string> models;
    for (const std::string& model : zybench::CorpusModels())
        if (model.find("/players/") == std::string::npos) models.push_back(model);
    if (models.empty()) return 1;
    std::vector<std::string> chosen;
    for (int k = 0; k < modelCount && k < static_cast<int>(models.size()); ++k)
        chosen.push_back(models[models.size() * static_cast<size_t>(k) / static_cast<size_t>(modelCount)]);
    const fs::path out = fs::temp_directory_path() / ("render_process_bench" + std::to_string(getpid()));
    fs::create_directories(out);
    std::vector<std::string> game;
    for (const std::string& folder : zybench::CorpusFolders()) game.insert(game.end(), {"--game", folder});

    // The tool as a user runs it (4 samples a pixel), and with one sample
    // as the minimal program draws.
    std::vector<double> toolTimes, singleTimes, referenceTimes;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        for (const std::string& model : chosen) {
            std::vector<std::string> args = {tool.string(), "render"};
            args.insert(args.end(), game.begin(), game.end());
            args.insert(args.end(), {model, "-o", (out / "tool.png").string(), "--size", "64x64", "--allow-empty"});
            const double t = RunProcess(args);
            args.insert(args.end(), {"--samples", "1"});
            const double single = RunProcess(args);
            const double r = RunProcess({reference.string(), (out / "reference.png").string()});
            if (t < 0 || single < 0 || r < 0) {
                std::fprintf(stderr, "a run failed: %s\n", t < 0 ? model.c_str() : "render_reference");
                failed = true;
                break;
            }
            toolTimes.push_back(t);
            singleTimes.push_back(single);
            referenceTimes.push_back(r);
        }
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
    if (failed) return 1;
    const double t = Median(toolTimes), single = Median(singleTimes), r = Median(referenceTimes);
    std::printf("%zu models x %d rounds, 64x64, whole processes (medians):\n", chosen.size(), rounds);
    std::printf("  zymodel render               %7.1f ms  (%.2f x)\n", t * 1e3, r > 0 ? t / r : 0.0);
    std::printf("  zymodel render --samples 1   %7.1f ms  (%.2f x)\n", single * 1e3, r > 0 ? single / r : 0.0);
    std::printf("  minimal program              %7.1f ms\n", r * 1e3);
    return 0;
}
