// zymodel thumbnail: a file manager's thumbnailer, and a batch of
// thumbnails for every model and player of a game.
//
//   zymodel thumbnail IN OUT [--size N]
//   zymodel thumbnail --game DIR... --all -o FOLDER [--size N] [--jobs N]
//
// IN is an MD3 model or a pack (zyview/thumbnail.h says what each shows);
// OUT is written as PNG whatever its name, and only when the thumbnail was
// made. A batch runs the tool itself once per subject, several at a time:
// the model library's state is the process's own, so processes keep the
// drawings apart where threads could not.
#include "zyview/thumbnail.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common.h"
#include "zyview/picture.h"

// Draws one PNG thumbnail in this process, or hands a whole list of subjects to child processes.
// RegisterThumbnail binds the command line to an Options and leaves a closure in run; RunThumbnail
// checks the values and picks MakeOne or RunBatch. Each child of RunBatch is started with --name,
// so it comes back through RunThumbnail into MakeOne. Parent and child share no memory: the
// subject goes over as arguments, and the result comes back as an exit status and the first line
// of a log file.
extern char** environ;

namespace zymodel {
namespace {

namespace fs = std::filesystem;

struct Options {
    std::string input, output;
    int size = zyview::kDefaultThumbnailSize;
    bool builtin = false;
    bool all = false;
    std::string folder;
    // Zero or less means one job per core.
    int jobs = 0;
    std::string name;  // a subject of the search path: a batch's child
    std::vector<std::string> games;
};

int Fail(const zymd3::Findings& findings) {
    const zymd3::Finding* error = zymd3::FirstError(findings);
    PrintError(error ? error->message : std::string("failed"));
    return kExitFailure;
}

int MakeOne(const Options& o) {
    if (o.output.empty()) {
        PrintError("an output file OUT is needed");
        return kExitUsage;
    }
    // Resolved before the drawing, so that a change of the working folder meanwhile could not
    // redirect the output.
    const std::string output = fs::absolute(o.output).string();
    zymd3::Findings findings;
    zyview::Thumbnail thumbnail;
    bool made = false;
    {
        // The library lives for this block only; the thumbnail is declared outside it, so its
        // pixels are still there for the writing below.
        Library library;
        if (o.builtin)
            made = zyview::BuiltinThumbnail(o.size, &thumbnail, findings);
        else if (!o.name.empty())
            made = zyview::ThumbnailOfGameName(o.name, o.size, &thumbnail, findings);
        else
            made = zyview::ThumbnailOfFile(o.input, o.size, &thumbnail, findings);
    }
    if (!made) return Fail(findings);
    if (!zyview::WritePicture(output, thumbnail.rgba, thumbnail.width, thumbnail.height, zyview::PictureFormat::Png,
                              findings))
        return Fail(findings);
    return kExitOk;
}

// The picture of a subject in the batch's folder: its path, ".png" in
// place of ".md3" (a player folder's name with ".png" after it).
fs::path PictureOf(const fs::path& folder, const std::string& subject) {
    std::string name = subject;
    for (char& c : name)
        if (c == '\\') c = '/';
    // "models\a\b.md3" gives "models/a/b.png" under the folder. The match is case-sensitive, so
    // "b.MD3" becomes "b.MD3.png", and a name that is nothing but ".md3" is left whole.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".md3") == 0) name.resize(name.size() - 4);
    return folder / (name + ".png");
}

// A child that is still running, kept under its process id until finish takes it out.
struct Job {
    std::string subject;
    fs::path log;
};

int RunBatch(const Options& o) {
    if (!GameSet()) {
        PrintError("--all draws the search path: give --game DIR (or set ZYMODEL_GAME)");
        return kExitUsage;
    }
    const std::vector<std::string> subjects = zyview::ThumbnailSubjects();
    if (subjects.empty()) {
        PrintError("the search path holds no model or player");
        return kExitFailure;
    }
    const fs::path folder = fs::absolute(o.folder);
    std::error_code error;
    fs::create_directories(folder, error);
    // The folder itself decides, not the error code: one that existed already is as good as one
    // just made.
    if (!fs::is_directory(folder)) {
        PrintError(CannotWrite(folder.string()));
        return kExitFailure;
    }
    // Children run this same executable, wherever it was started from. A successful read_symlink
    // clears the error, so nothing left by the calls above is mistaken for a failure here.
    const std::string self = fs::read_symlink("/proc/self/exe", error).string();
    if (error) {
        PrintError("cannot find the tool's own program to run");
        return kExitFailure;
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int jobs = o.jobs > 0 ? o.jobs : static_cast<int>(cores);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const fs::path logs = fs::temp_directory_path(error);
    // Mesa's software renderer draws with a thread per core in each
    // process: the jobs share the cores between them instead.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    // A value set by the user stays. Otherwise 16 cores with 4 jobs give 4 threads each, while 4
    // cores with 8 jobs would give 0, which is raised to 1.
    if (!std::getenv("LP_NUM_THREADS"))
        envText.push_back("LP_NUM_THREADS=" + std::to_string(std::max(1u, cores / static_cast<unsigned>(jobs))));
    // The pointers are taken only once envText is complete, because a later push_back could move
    // the strings they point into. The closing null is how posix_spawn finds the end.
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    std::map<pid_t, Job> running;
    std::vector<std::pair<std::string, std::string>> failed;
    std::size_t next = 0, done = 0;
    auto finish = [&](pid_t pid, int status) {
        // Copied out first, since the erase destroys the entry.
        Job job = running[pid];
        running.erase(pid);
        ++done;
        // A child killed by a signal has no exit code and counts as failed too.
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == kExitOk)) {
            std::ifstream in(job.log);
            std::string reason;
            std::getline(in, reason);
            const std::string prefix = "zymodel: ";
            // The summary prints its own heading, so "zymodel: cannot load x" is listed as "cannot
            // load x".
            if (reason.rfind(prefix, 0) == 0) reason = reason.substr(prefix.size());
            failed.emplace_back(job.subject, reason.empty() ? "failed" : reason);
        }
        fs::remove(job.log, error);
        if (terminal) std::fprintf(stderr, "\rthumbnails: %zu of %zu", done, subjects.size());
    };
    // Each round fills the free slots, then waits for one child to end; at most jobs children run
    // at once.
    while (next < subjects.size() || !running.empty()) {
        while (next < subjects.size() && static_cast<int>(running.size()) < jobs) {
            const std::string& subject = subjects[next++];
            const fs::path picture = PictureOf(folder, subject);
            fs::create_directories(picture.parent_path(), error);
            // next was already advanced, so the numbers start at 1; with the process id they keep
            // the logs of batches running side by side apart.
            Job job{subject,
                    logs / ("zymodel-thumbnail-" + std::to_string(::getpid()) + "-" + std::to_string(next) + ".txt")};
            std::vector<std::string> args = {self, "thumbnail"};
            // Without --game this adds nothing, and the child gets ZYMODEL_GAME through the copied
            // environment.
            for (const std::string& game : o.games) {
                args.push_back("--game");
                args.push_back(fs::absolute(game).string());
            }
            // The picture is the child's only positional argument, so it lands in IN; RunThumbnail
            // swaps it over to OUT.
            for (const std::string& a : {std::string("--size"), std::to_string(o.size), std::string("--name"), subject,
                                         std::string("--"), picture.string()})
                args.push_back(a);
            // These point into args, which must neither change nor go away before posix_spawn
            // returns.
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // Keeps the children's standard output out of the batch's own, which carries just the
            // final count.
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, job.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            pid_t pid = 0;
            const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), env.data());
            posix_spawn_file_actions_destroy(&actions);
            // posix_spawn returns the error number itself. Such a subject counts as done but never
            // enters running, so nothing waits for it.
            if (spawned != 0) {
                ++done;
                failed.emplace_back(subject, "cannot start the tool");
                continue;
            }
            running[pid] = job;
        }
        // Reached with nothing running when the last subjects could not be started; waiting would
        // have no child to wait for, and the outer condition ends the loop.
        if (running.empty()) continue;
        int status = 0;
        // Takes whichever child ends first, so subjects finish in no fixed order. An interrupted
        // wait returns -1 and the loop simply comes round again.
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid > 0 && running.count(pid)) finish(pid, status);
    }
    if (terminal) std::fputc('\n', stderr);
    // Printed after partial failures as well: 10 subjects with 2 failed report 8 thumbnails, and
    // the exit status is still a failure.
    std::printf("%zu thumbnails in %s\n", subjects.size() - failed.size(), folder.string().c_str());
    if (failed.empty()) return kExitOk;
    std::fprintf(stderr, "zymodel: %zu of %zu thumbnails failed:\n", failed.size(), subjects.size());
    for (const auto& [subject, reason] : failed)
        std::fprintf(stderr, "  %s: %s\n", TextSafe(subject).c_str(), TextSafe(reason).c_str());
    return kExitFailure;
}

int RunThumbnail(const Options& o) {
    // Checked ahead of both paths, so a bad size is told once instead of by every child of a
    // batch.
    if (o.size < 1 || o.size > zyview::kMaxThumbnailSize) {
        PrintError("--size is 1 to " + std::to_string(zyview::kMaxThumbnailSize) + ": " + std::to_string(o.size));
        return kExitUsage;
    }
    if (o.all) {
        // Positional arguments fill in order, so an empty IN means that no OUT was given either.
        if (o.folder.empty() || !o.input.empty()) {
            PrintError("--all writes into -o FOLDER and takes no IN or OUT");
            return kExitUsage;
        }
        return RunBatch(o);
    }
    if (o.input.empty() && !o.builtin && o.name.empty()) {
        PrintError("an input file IN is needed (or --all)");
        return kExitUsage;
    }
    // A copy, because the swap below must change it and o is const.
    Options one = o;
    // Without IN (--builtin, --name), the one file named is the output.
    if (one.output.empty() && (o.builtin || !o.name.empty())) std::swap(one.input, one.output);
    return MakeOne(one);
}

}  // namespace

void RegisterThumbnail(CLI::App& app, Action& run) {
    // The parser keeps references to these fields and the action runs after this function has
    // returned; the shared pointer held by both closures keeps them alive. The callback only
    // stores the action, so run must outlive the parsing.
    auto o = std::make_shared<Options>();
    CLI::App* sub = app.add_subcommand(
        "thumbnail",
        "Write a PNG thumbnail of an MD3 model or a pack (a file manager's thumbnailer), or of every "
        "model and player of a game");
    sub->add_option("IN", o->input, "MD3 model or pack (.pk3) to draw");
    sub->add_option("OUT", o->output, "PNG file to write (only when the thumbnail is made)");
    sub->add_option("--size", o->size, "Longer edge of the thumbnail in pixels (default 256)");
    sub->add_flag("--all", o->all, "Draw every model and player of the search path (--game) into -o FOLDER");
    sub->add_option("-o,--output-folder", o->folder, "Folder of the pictures of --all, named by their paths");
    sub->add_option("-j,--jobs", o->jobs, "Thumbnails drawn at once with --all (default: one per core)");
    sub->add_option("--game", o->games,
                    "Game folder of the search path (repeatable, in search order; default: the colon-separated "
                    "ZYMODEL_GAME)");
    // For the build's icon and a batch's own children: not for users.
    sub->add_flag("--builtin", o->builtin, "")->group("");
    sub->add_option("--name", o->name, "")->group("");
    sub->callback([&run, o] { run = [o] { return RunThumbnail(*o); }; });
}

}  // namespace zymodel
