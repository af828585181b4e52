// zymodel lod FILE | --player DIR [--levels N] [--ratio R] [--max-error E]
//             [-o FOLDER] [--force]
//
// Makes the levels of detail of a model, NAME_1.md3 ... NAME_N.md3 beside it
// (or in FOLDER), as the level-of-detail class and the player module load
// them; with --player, of its lower, upper and head. Level k keeps about R^k
// of each surface's triangles, as far as every frame stays within E (a
// fraction of the model's extent) of level 0. Each level is checked as
// `zymodel check` checks it before anything is written: no error, no warning
// level 0 does not have, no open edge level 0 does not have. All levels of
// all files are made before the first is written, so a refusal writes
// nothing.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common.h"
#include "zyFileIO.h"
#include "zymd3/check.h"
#include "zymd3/content.h"
#include "zymd3/md3.h"
#include "zymd3/save.h"
#include "zymesh/acmr.h"
#include "zymesh/edges.h"
#include "zymesh/simplify.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;

// Joined to the --player folder as DIR/lower.md3 and so on. The order here is the order in which
// the parts are read, checked and written, so it also decides which part's refusal is reported
// first.
constexpr const char* kParts[] = {"lower", "upper", "head"};

// The values are taken as parsed; RunLod checks their ranges before it reads a file.
struct Options {
    std::string file;
    std::string player;
    int levels = 2;
    double ratio = 0.5;
    // Taken from the mesh library so that both share one default. The help text in RegisterLod
    // spells the number out and does not follow a change here.
    double maxError = zymesh::LevelOptions{}.maxError;
    std::string out;
    bool force = false;
};

// Thrown by ReadInput and RunLod and caught at the end of RunLod. It does not derive from
// std::exception, so the handler in main would not catch one that left RunLod.
struct Refusal {
    std::string message;
};

// One model to make levels of: the name it is read by, its bytes and where
// its levels go.
struct Input {
    std::string name;
    fs::path folder;
    std::string stem;
    zymd3::Model model;
    // The findings of level 0 itself, the baseline NewFindings compares each level with.
    zymd3::Report check;
    // Empty after ReadInput; RunLod fills it once every input has been read.
    std::vector<zymesh::Level> levels;
};

// Three significant digits, for messages: 0.5 gives "0.5", 1234.5 gives "1.23e+03". The longest
// results are far shorter than the buffer.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// Reads and checks one model and settles where its levels go, without writing anything. Throws
// Refusal when the file cannot be read, does not load, or has no folder of its own to write
// beside.
Input ReadInput(const std::string& given, const std::string& outFolder) {
    Input in;
    // The whole path is searched for the '.', so one in a folder's name counts too: "rocket"
    // becomes "rocket.md3", "./rocket" stays as it is.
    in.name = given.find('.') == std::string::npos ? given + ".md3" : given;
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(in.name.c_str(), &data, &size, zymd3::kMaxContentFile) != 0)
        throw Refusal{"cannot read " + in.name + ": " + vekFileIO_LastReadError()};
    // Copied so that the library's buffer can be freed at once, before the refusals below can
    // leave the function.
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    vekFileIO_FreeFile(data);
    zymd3::Findings findings;
    std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    if (!model) {
        // The findings may hold no error even though no model came back, hence the fallback word.
        const zymd3::Finding* error = zymd3::FirstError(findings);
        throw Refusal{in.name + " does not load: " + (error ? error->message : std::string("refused"))};
    }
    in.model = std::move(*model);
    in.check = zymd3::Check(bytes);
    in.stem = fs::path(in.name).stem().string();
    if (!outFolder.empty()) {
        in.folder = outFolder;
    } else {
        // A model inside a pack has no folder on disk to put levels beside, so -o is required for
        // it. Packs only matter when a search path is set.
        const std::string pack = GameSet() ? PackOf(in.name) : std::string();
        if (!pack.empty()) throw Refusal{in.name + " lives in " + pack + ": give -o FOLDER for its levels"};
        in.folder = fs::path(DiskPathOf(in.name)).parent_path();
    }
    return in;
}

// Stem "upper" and level 2 give upper_2.md3. The test for existing files and the writing both use
// this, so they cannot disagree on a name.
fs::path LevelPath(const Input& in, int level) {
    return in.folder / (in.stem + "_" + std::to_string(level) + ".md3");
}

// What `zymodel check` would say of a level that level 0 does not give it
// to say; empty when nothing.
std::string NewFindings(const Input& in, const zymesh::Level& level, const std::vector<uint8_t>& bytes) {
    // Warnings are matched by code alone: if level 0 has a warning, a level may repeat that code,
    // even for another surface. Info codes are left out, so one that turns into a warning in a
    // level counts as new.
    std::set<std::string> before;
    for (const zymd3::Finding& f : in.check.findings)
        if (f.severity != zymd3::Severity::Info) before.insert(f.code);
    // An error refuses the level even when level 0 has the same one.
    for (const zymd3::Finding& f : zymd3::Check(bytes).findings)
        if (f.severity == zymd3::Severity::Error || (f.severity == zymd3::Severity::Warning && !before.count(f.code)))
            return zymd3::Describe(f);
    // Surfaces are paired by index, so a level must keep level 0's surfaces in their order and
    // have no more of them.
    for (std::size_t s = 0; s < level.model.surfaces.size(); ++s) {
        const std::vector<zymesh::Edge> open0 = zymesh::OpenEdges(in.model.surfaces[s]);
        const std::set<zymesh::Edge> was(open0.begin(), open0.end());
        for (const zymesh::Edge& e : zymesh::OpenEdges(level.model.surfaces[s]))
            if (!was.count(e)) return "surface \"" + level.model.surfaces[s].name + "\" would open an edge";
    }
    return {};
}

// Works in two passes: the first makes and checks every level in memory, the second writes them.
// Keep anything that can refuse the models in the first pass.
int RunLod(const Options& o) {
    try {
        // True when both are given as well as when neither is.
        if (o.file.empty() == o.player.empty()) throw Refusal{"give a FILE or --player DIR, one of them"};
        if (o.levels < 1 || o.levels > zymesh::kMaxLevels)
            throw Refusal{"--levels is 1 to " + std::to_string(zymesh::kMaxLevels) + ": " + std::to_string(o.levels)};
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too.
        if (!(o.ratio > 0 && o.ratio < 1))
            throw Refusal{"--ratio " + Number(o.ratio) +
                          " asks for no fewer triangles than level 0: it is above 0 and below 1"};
        if (!(o.maxError >= 0) || !std::isfinite(o.maxError))
            throw Refusal{"--max-error is a fraction of the model's size, 0 or more: " + Number(o.maxError)};
        if (!o.out.empty() && !fs::is_directory(o.out)) throw Refusal{"-o " + o.out + ": no such folder"};
        std::vector<Input> inputs;
        if (!o.file.empty()) {
            inputs.push_back(ReadInput(o.file, o.out));
        } else {
            for (const char* part : kParts) inputs.push_back(ReadInput(o.player + "/" + part + ".md3", o.out));
        }
        std::vector<std::string> existing;
        // symlink_status does not follow links, so a link whose target is gone still counts as an
        // existing file.
        for (const Input& in : inputs)
            for (int k = 1; k <= o.levels; ++k)
                if (fs::exists(fs::symlink_status(LevelPath(in, k)))) existing.push_back(LevelPath(in, k).string());
        if (!existing.empty() && !o.force)
            throw Refusal{existing.front() + (existing.size() > 1 ? " and others exist" : " exists") +
                          " (--force writes over them); nothing written"};
        zymesh::LevelOptions options;
        options.levels = o.levels;
        options.ratio = o.ratio;
        options.maxError = o.maxError;
        // files[i][k] holds the bytes of inputs[i].levels[k]; the writing pass relies on both
        // being filled in step.
        std::vector<std::vector<std::vector<uint8_t>>> files;
        for (Input& in : inputs) {
            zymd3::Findings findings;
            std::optional<std::vector<zymesh::Level>> levels = zymesh::MakeLevels(in.model, options, findings);
            if (!levels) {
                const zymd3::Finding* error = zymd3::FirstError(findings);
                throw Refusal{in.name + ": " + (error ? error->message : std::string("no levels")) +
                              "; nothing written"};
            }
            in.levels = std::move(*levels);
            files.emplace_back();
            for (const zymesh::Level& level : in.levels) {
                // The bytes checked here are the very ones saved later, so the check covers what
                // the writer produced and not just the model in memory.
                std::vector<uint8_t> bytes = zymd3::Write(level.model);
                const std::string fault = NewFindings(in, level, bytes);
                if (!fault.empty())
                    throw Refusal{in.name + " level " + std::to_string(level.level) + ": " + fault +
                                  "; nothing written"};
                files.back().push_back(std::move(bytes));
            }
        }
        // From here on a refusal no longer says "nothing written": levels saved before a failing
        // one stay on disk.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Input& in = inputs[i];
            // Turns the --max-error fraction into model units for the message: 0.03 of an extent
            // of 64 is 1.92 units.
            const double extent = zymesh::ModelExtent(in.model);
            int base = 0;
            for (const zymd3::Surface& s : in.model.surfaces) base += static_cast<int>(s.triangles.size());
            for (std::size_t k = 0; k < in.levels.size(); ++k) {
                const zymesh::Level& level = in.levels[k];
                const fs::path path = LevelPath(in, level.level);
                zymd3::Findings findings;
                if (!zymd3::SaveFile(path.string(), files[i][k], findings))
                    throw Refusal{zymd3::Describe(*zymd3::FirstError(findings))};
                double worst = 0, zero = 0;
                for (const zymesh::SurfaceLevel& s : level.surfaces) {
                    worst = std::max(worst, s.worstError);
                    zero = std::max(zero, s.frameZeroError);
                    // A missed target is only a warning on standard error; the level is still
                    // written and the exit status stays that of success.
                    if (!s.reached)
                        std::fprintf(stderr,
                                     "zymodel: %s level %d: surface \"%s\" keeps %d of %d triangles, not the %d "
                                     "aimed at: fewer stray more than %s units (--max-error %s) in some frame\n",
                                     TextSafe(in.name).c_str(), level.level, TextSafe(s.name).c_str(), s.triangles,
                                     s.baseTriangles, s.target, Number(o.maxError * extent).c_str(),
                                     Number(o.maxError).c_str());
                }
                // The ratio is only reported, so its findings are dropped and a missing value
                // prints as 0.
                zymd3::Findings ignored;
                const std::optional<double> acmr = zymesh::ModelAcmr(level.model, ignored);
                std::printf(
                    "wrote %s: %d of %d triangles; error %s units in frame 0, %s in the worst frame; "
                    "ACMR %s\n",
                    TextSafe(path.string()).c_str(), level.Triangles(), base, Number(zero).c_str(),
                    Number(worst).c_str(), Number(acmr.value_or(0)).c_str());
            }
        }
        return kExitOk;
    } catch (const Refusal& refusal) {
        PrintError(refusal.message);
        return kExitFailure;
    }
}

}  // namespace

void RegisterLod(CLI::App& app, Action& run) {
    // Shared because the parser writes into these fields and the callback reads them after this
    // function has returned.
    auto o = std::make_shared<Options>();
    CLI::App* lod = app.add_subcommand("lod", "Make the levels of detail of a model or a player: NAME_1.md3 ...");
    lod->add_option("FILE", o->file, "MD3 file (\".md3\" is added to a name without any '.')");
    lod->add_option("--player", o->player, "Player folder: levels of its lower, upper and head");
    lod->add_option("--levels", o->levels, "Levels made beside level 0 (1 to 4; default 2)");
    // With 0.5, a surface of 1000 triangles aims at about 500 in level 1 and 250 in level 2.
    lod->add_option("--ratio", o->ratio,
                    "Level k keeps about RATIO^k of each surface's triangles (above 0, below 1; default 0.5)");
    lod->add_option("--max-error", o->maxError,
                    "Largest distance from level 0 in any frame, as a fraction of the model's size "
                    "(default 0.03); a surface that cannot reach its target within it keeps more triangles");
    lod->add_option("-o,--output", o->out, "Folder for the level files (default: beside each model)");
    lod->add_flag("--force", o->force, "Write over level files that exist");
    lod->footer(kExitStatusHelp);
    // Parsing only stores the action. main runs it later, once the search path that ReadInput
    // depends on has been set.
    lod->callback([&run, o] { run = [o] { return RunLod(*o); }; });
}

}  // namespace zymodel
