// zymodel export --all: every model and player folder of the search path as
// .glb, in worker processes, skipping what is up to date.
//
//   zymodel export --game DIR... --all -o FOLDER [--jobs N] [--players-only] [--float] [--force]
#include "export_all.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "zyFileIO.h"
#include "zygltf/batch.h"
#include "zymd3/content.h"
#include "zymd3/save.h"
#include "zymd3/text.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This process's own command line, for its workers.
std::vector<std::string> OwnArguments() {
    // The kernel gives the arguments as one run of bytes with a NUL after each, so "a\0-o\0"
    // becomes two words. If the file cannot be opened, the list comes back empty.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string word;
    for (char c : text) {
        if (c) {
            word += c;
            continue;
        }
        // Pushed at the NUL even when the word is empty, so an argument of "" keeps its place in
        // the list.
        args.push_back(word);
        word.clear();
    }
    return args;
}

// Seconds as minutes:seconds, rounded to the nearest second. Negative times count as 0, and
// minutes do not roll over into hours: 75.4 gives "1:15", 3725 gives "62:05".
std::string Clock2(double seconds) {
    const long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// The progress line, on a terminal only.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), start_(Clock::now()), on_(isatty(STDERR_FILENO) == 1) {}
    void Show(std::size_t done, const std::string& current) {
        if (!on_) return;
        // The rate is the mean since construction, not a recent one. With 30 of 120 done after 60
        // seconds it is 0.5/s, which leaves 90 / 0.5 = 180 seconds, shown as "3:00". With nothing
        // done yet both figures are 0.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
        const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
        std::string name = TextSafe(current);
        // Keeps the last 45 bytes behind three dots, 48 in all, since the end of a path tells more
        // than its start.
        if (name.size() > 48) name = "..." + name.substr(name.size() - 45);
        // The carriage return and the erase code redraw the same terminal line. No newline is
        // written, so the next call overwrites this one.
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s  %.1f/s  %s left", done, total_, name.c_str(), rate,
                     Clock2(left).c_str());
        std::fflush(stderr);
    }
    // Clears the line when the run ends, so that the summary and errors the caller prints next
    // start on an empty line.
    ~Progress() {
        if (on_) std::fputs("\r\033[K", stderr);
    }

private:
    std::size_t total_;
    Clock::time_point start_;
    bool on_;
};

// One worker process as the parent sees it. A pid of -1 means no process is running, and a job of
// -1 means it owes no answer and is not polled. It has at most one request at a time, so the next
// line it sends belongs to that job.
struct Worker {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
    // Bytes read from `out` that do not yet make a whole line.
    std::string buffer;
    long job = -1;  // the request it works on
};

// Starts this program again with both standard streams on pipes. On failure the descriptors it
// opened are closed and `w` is left as it was. A failing execv is not reported here: the parent
// learns of it later, as an end of file and exit status 127.
bool Spawn(const std::vector<std::string>& args, Worker& w) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these ends out of workers started later. If one of them held a copy of
    // this write end, closing it in Reap would not end this worker's input, and waitpid would
    // block.
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
        return false;
    }
    if (pid == 0) {
        // The copies dup2 makes do not carry the close-on-exec flag, so descriptors 0 and 1 stay
        // open across execv.
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The running binary itself, whatever argv[0] or PATH would lead to. The current folder is
        // inherited, so relative paths among the arguments mean the same in the child.
        execv("/proc/self/exe", argv.data());
        // Reached only when execv fails. _exit does not flush the stdio buffers copied from the
        // parent, which would otherwise be written twice.
        _exit(127);
    }
    // The child's ends must be closed here: while this process held the write end of `fromChild`,
    // reading `w.out` would never report that the worker had ended.
    close(toChild[0]);
    close(fromChild[1]);
    // Also drops the buffer of a previous process, so half an answer from a dead worker cannot
    // become the start of the next one.
    w = Worker{};
    w.pid = pid;
    w.in = toChild[1];
    w.out = fromChild[0];
    return true;
}

// A pipe may take less than it is offered, hence the loop. A reader that is gone shows up as false
// only because RunPool ignores SIGPIPE; by default the signal would end the process.
bool WriteAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = write(fd, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Ends a worker: its input closed, then waited for. The reason it stopped,
// for a request it left unanswered.
std::string Reap(Worker& w) {
    // Closed before the wait: the end of input is what makes ServeWorker leave its loop, so
    // waiting first would block for good. Closing `out` frees a worker that is blocked on writing
    // an answer.
    if (w.in >= 0) close(w.in);
    if (w.out >= 0) close(w.out);
    w.in = w.out = -1;
    int status = 0;
    std::string why = "the worker stopped";
    // Gives texts such as "the worker stopped (signal 11: Segmentation fault)" or "(exit status
    // 127)", the latter when Spawn's child could not run the program.
    if (w.pid > 0 && waitpid(w.pid, &status, 0) == w.pid) {
        if (WIFSIGNALED(status))
            why += " (signal " + std::to_string(WTERMSIG(status)) + ": " + strsignal(WTERMSIG(status)) + ")";
        else if (WIFEXITED(status))
            why += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    // Tells `give` in RunPool that this slot needs a new process before its next request.
    w.pid = -1;
    return why;
}

Json Failed(const std::string& why) {
    return {{"ok", false}, {"error", why}};
}

// The pool's work done in this process, one request after another, so a crash in the task ends the
// whole run. labels[i] must belong to requests[i]. The factory is called even when there are no
// requests.
std::vector<Json> RunHere(const std::vector<Json>& requests, const std::vector<std::string>& labels,
                          const WorkerFactory& factory) {
    std::vector<Json> answers(requests.size());
    Progress progress(requests.size());
    const WorkerTask task = factory();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Shown before the task runs, so the label is the item in work and the count is of those
        // finished.
        progress.Show(i, labels[i]);
        answers[i] = task(requests[i]);
    }
    return answers;
}

// The search path's files and folders, listed once.
class GameOnly final : public zymd3::ContentSource {
public:
    // Takes one listing of the search path and builds the folder tree from it. Folders answers
    // from this snapshot, while Read, Exists and List ask the inner source at the time of the
    // call.
    GameOnly() : inner_(zymd3::SearchPathSource()) {
        vekFileIO_ListFiles("*", &GameOnly::Note, this);
        // Sorted without regard to case, so the result does not depend on the order in which the
        // files were listed.
        for (auto& [key, subs] : folders_)
            std::sort(subs.begin(), subs.end(),
                      [](const std::string& a, const std::string& b) { return zymd3::Lower(a) < zymd3::Lower(b); });
    }
    std::optional<std::vector<uint8_t>> Read(const std::string& name, std::size_t limit,
                                             zymd3::Findings& findings) const override {
        return inner_->Read(name, limit, findings);
    }
    bool Exists(const std::string& name) const override { return inner_->Exists(name); }
    std::vector<std::string> List(const std::string& folder, const std::string& pattern) const override {
        std::vector<std::string> names = inner_->List(folder, pattern);
        // Drops names the inner source lists but the file module does not find on the search path.
        // Only the return code matters here, hence the null buffers.
        std::erase_if(names, [](const std::string& n) {
            return vekFileIO_FindFile(n.c_str(), nullptr, 0, nullptr, 0, nullptr) == VEKFILEIO_NOT_FOUND;
        });
        return names;
    }
    std::vector<std::string> Folders(const std::string& folder) const override {
        // Keys are lower case and the top level is the empty string. The results are full paths as
        // first spelled, "models/players" rather than "players"; an unknown folder gives an empty
        // list.
        const auto it = folders_.find(zymd3::Lower(folder));
        return it == folders_.end() ? std::vector<std::string>{} : it->second;
    }
    std::string Origin(const std::string& name) const override { return inner_->Origin(name); }

private:
    static int Note(const char* path, const char*, unsigned long long, int, void* param) {
        auto* self = static_cast<GameOnly*>(param);
        std::string name = path;
        std::replace(name.begin(), name.end(), '\\', '/');
        // Climbs from the deepest folder: "models/players/x/lower.md3" files "models/players/x"
        // under "models/players", that under "models", and "models" under "". A slash at position
        // 0 ends the climb, so no empty folder name is recorded.
        for (std::size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0;
             slash = name.rfind('/', slash - 1)) {
            const std::string folder = name.substr(0, slash);
            const std::size_t up = folder.rfind('/');
            const std::string parent = up == std::string::npos ? std::string() : folder.substr(0, up);
            // A folder enters `seen_` in the same climb as its parents, so once one is known
            // everything above it is too. The lower-case key makes two spellings of a folder one
            // entry.
            if (!self->seen_.insert(zymd3::Lower(folder)).second) break;
            self->folders_[zymd3::Lower(parent)].push_back(folder);
        }
        return 1;
    }
    std::unique_ptr<zymd3::ContentSource> inner_;
    // Lower-case parent folder to the full paths of its direct subfolders.
    std::map<std::string, std::vector<std::string>> folders_;
    std::set<std::string> seen_;
};

}  // namespace

std::unique_ptr<zymd3::ContentSource> GameContent() {
    return std::make_unique<GameOnly>();
}

int DefaultJobs() {
    // The library may return 0 when it cannot tell the number; the 1 used then makes RunPool work
    // without worker processes.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? static_cast<int>(cores) : 1;
}

std::vector<Json> RunPool(const std::vector<Json>& requests, const std::vector<std::string>& labels, int jobs,
                          const WorkerFactory& factory) {
    // A lone request is run here too, whatever `jobs` says, as a second process would gain no
    // time.
    if (jobs <= 1 || requests.size() <= 1) return RunHere(requests, labels, factory);
    // A worker that dies leaves its pipe broken: its request fails, not the
    // whole run.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args = OwnArguments();
    // The child parses the same options as this process, so settings and search path reach it
    // without being part of each request. The flag sends it to ServeWorker.
    args.push_back("--worker");
    // At most one worker per request: 3 requests with 8 jobs start 3. The vector must not grow
    // after this, because `polled` holds pointers into it.
    const std::size_t count = std::min(requests.size(), static_cast<std::size_t>(jobs));
    std::vector<Worker> workers(count);
    std::vector<Json> answers(requests.size());
    // `next` is the first request not yet handed out, `done` the number that have an answer. Each
    // path that fills an answer must raise `done` once, or the loop below ends too early or too
    // late.
    std::size_t next = 0, done = 0;
    Progress progress(requests.size());
    // Hands the next request to `w`, starting a process if it has none. A request that cannot be
    // delivered is answered as failed and the loop tries the one after it. Call it with w.job at
    // -1: when no requests are left it returns without touching it, and the worker stays idle
    // until the final Reap.
    auto give = [&](Worker& w) {
        while (next < requests.size()) {
            if (w.pid < 0 && !Spawn(args, w)) {
                answers[next] = Failed("cannot start a worker: " + std::string(std::strerror(errno)));
                ++next;
                ++done;
                continue;
            }
            w.job = static_cast<long>(next);
            // Dumped without indentation, a request has no raw line break, as JSON escapes those
            // inside strings, so the added newline ends exactly one request. The replace handler
            // substitutes bytes that are not UTF-8, where the default would throw.
            if (WriteAll(w.in, requests[next].dump(-1, ' ', false, Json::error_handler_t::replace) + "\n")) {
                ++next;
                return;
            }
            answers[next] = Failed(Reap(w));
            ++next;
            ++done;
            w.job = -1;
        }
    };
    for (Worker& w : workers) give(w);
    while (done < requests.size()) {
        // Built anew each round, because a restarted worker has a new descriptor. fds[k] and
        // polled[k] belong together.
        std::vector<pollfd> fds;
        std::vector<Worker*> polled;
        for (Worker& w : workers)
            if (w.job >= 0) {
                fds.push_back({w.out, POLLIN, 0});
                polled.push_back(&w);
            }
        // With no request in flight, poll without a timeout would wait forever.
        if (fds.empty()) break;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            // Not only POLLIN: a closed pipe reports POLLHUP without being asked, and the read
            // below then returns 0.
            if (!fds[k].revents) continue;
            Worker& w = *polled[k];
            char chunk[65536];
            // One read per round, as poll only promises that the first one will not block.
            const ssize_t n = read(w.out, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The worker ended before its line was complete. Its request fails and is not
                // tried again, and `give` starts a new process if requests remain.
                answers[static_cast<std::size_t>(w.job)] = Failed(Reap(w));
                w.job = -1;
                ++done;
                give(w);
                continue;
            }
            w.buffer.append(chunk, static_cast<std::size_t>(n));
            const std::size_t eol = w.buffer.find('\n');
            // A long answer arrives in several pieces; the rest is picked up in later rounds.
            if (eol == std::string::npos) continue;
            // Parsing without exceptions gives a discarded value for bad text. That is not an
            // object, so it becomes a failure, and the worker is kept.
            Json answer = Json::parse(w.buffer.substr(0, eol), nullptr, false);
            w.buffer.erase(0, eol + 1);
            const std::size_t job = static_cast<std::size_t>(w.job);
            answers[job] = answer.is_object() ? std::move(answer) : Failed("the worker answered nonsense");
            w.job = -1;
            ++done;
            progress.Show(done, labels[job]);
            give(w);
        }
    }
    // Idle workers still wait for input and end once it is closed. After a poll error this also
    // waits for those still at work.
    for (Worker& w : workers)
        if (w.pid > 0) Reap(w);
    // Requests left over by an early break are still null. They become objects here because
    // callers use value(), which throws on anything else.
    for (std::size_t i = 0; i < answers.size(); ++i)
        if (answers[i].is_null()) answers[i] = Failed("not run");
    return answers;
}

int ServeWorker(const WorkerFactory& factory) {
    // Answers go on a descriptor of their own: whatever else writes to
    // standard output (a library's message) goes to standard error instead
    // and cannot break a line of the protocol.
    const int answers = dup(STDOUT_FILENO);
    if (answers < 0) return kExitFailure;
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // After the redirection, so that anything the set-up prints goes to standard error as well.
    const WorkerTask task = factory();
    std::string line;
    // Ends when the parent closes the pipe in Reap.
    while (std::getline(std::cin, line)) {
        const Json request = Json::parse(line, nullptr, false);
        // A line that cannot be parsed is answered too: the parent waits for one answer per
        // request.
        const Json answer = request.is_object() ? task(request) : Failed("not a request");
        if (!WriteAll(answers, answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n")) break;
    }
    close(answers);
    return kExitOk;
}

namespace {

// Used both for the export in the worker and for the settings text handed to UpToDate, so the two
// cannot drift apart.
zygltf::ExportOptions OptionsOf(const ExportAllCommand& c) {
    zygltf::ExportOptions options;
    options.quantized = !c.floats;
    return options;
}

WorkerFactory ExportFactory(const ExportAllCommand& c) {
    return [c]() -> WorkerTask {
        // Made when the factory is called, so once per process and only where tasks run. It is
        // shared because a std::function must be copyable, which a captured unique_ptr would
        // prevent.
        auto source = std::shared_ptr<zymd3::ContentSource>(zymd3::SearchPathSource());
        return [c, source](const Json& r) -> Json {
            zygltf::BatchItem item{r.value("name", ""), r.value("player", false), r.value("output", "")};
            zygltf::BatchEntry entry;
            zymd3::Findings findings;
            const bool ok = zygltf::ExportItem(*source, item, c.output, OptionsOf(c), entry, findings);
            Json warnings = Json::array();
            for (const zymd3::Finding& f : findings)
                if (f.severity == zymd3::Severity::Warning) warnings.push_back(f.message);
            const zymd3::Finding* error = zymd3::FirstError(findings);
            // The manifest entry travels as a line of text, which RunExportAll turns back with
            // ParseEntryLine. It is sent after a failure too, but read only when `ok` is true.
            Json answer = {{"ok", ok}, {"entry", zygltf::EntryLine(entry)}, {"warnings", warnings}};
            if (!ok) answer["error"] = error ? error->message : "export failed";
            return answer;
        };
    };
}

}  // namespace

int RunExportAll(const ExportAllCommand& c) {
    if (c.output.empty()) {
        PrintError("export --all takes -o FOLDER");
        return kExitFailure;
    }
    // Ahead of the checks below, which the parent has already passed with the same command line.
    if (c.worker) return ServeWorker(ExportFactory(c));
    if (!GameSet()) {
        PrintError("export --all exports the search path: give --game DIR (or set ZYMODEL_GAME)");
        return kExitFailure;
    }
    if (c.jobs < 0) {
        PrintError("--jobs is 1 or more (0: every core): " + std::to_string(c.jobs));
        return kExitFailure;
    }
    std::error_code error;
    fs::create_directories(c.output, error);
    // Decided by whether the folder is there, not by the error of the call above.
    if (!fs::is_directory(c.output, error)) {
        PrintError("cannot make the folder " + c.output);
        return kExitFailure;
    }
    const auto source = GameContent();
    const std::vector<zygltf::BatchItem> items = zygltf::ListBatch(*source, c.playersOnly);
    const fs::path manifestPath = fs::path(c.output) / zygltf::kManifestName;
    zygltf::BatchManifest manifest;
    {
        zymd3::Findings ignored;
        // On a first run there is no manifest to read, and the empty one is used. That is no
        // error, so the findings are dropped.
        const auto bytes = zymd3::FolderSource(c.output)->Read(zygltf::kManifestName, 1u << 30, ignored);
        if (bytes) manifest = zygltf::ReadManifest(*bytes);
    }
    const std::string settings = zygltf::SettingsOf(OptionsOf(c));
    std::vector<Json> requests;
    std::vector<std::string> labels;
    std::vector<const zygltf::BatchItem*> asked;
    std::size_t skipped = 0;
    // Players first: they take longest, and a long one started last would
    // keep every other worker waiting at the end.
    std::vector<const zygltf::BatchItem*> order;
    // `order` and `asked` point into `items`, which must therefore stay unchanged until the
    // answers are handled.
    for (const zygltf::BatchItem& item : items) order.push_back(&item);
    std::stable_partition(order.begin(), order.end(), [](const zygltf::BatchItem* i) { return i->player; });
    for (const zygltf::BatchItem* each : order) {
        const zygltf::BatchItem& item = *each;
        if (!c.force && zygltf::UpToDate(*source, c.output, manifest.Find(item.output), settings)) {
            ++skipped;
            continue;
        }
        // `requests`, `labels` and `asked` grow together, so index i means the same item in all
        // three and in the answers.
        requests.push_back({{"name", item.name}, {"player", item.player}, {"output", item.output}});
        labels.push_back(item.name);
        asked.push_back(&item);
    }
    const std::vector<Json> answers = RunPool(requests, labels, c.jobs ? c.jobs : DefaultJobs(), ExportFactory(c));
    std::vector<std::pair<std::string, std::string>> failed;
    std::size_t written = 0, warned = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const Json& a = answers[i];
        zygltf::BatchEntry entry;
        const bool ok = a.value("ok", false);
        // Counts as written only if the entry can be parsed back as well. The manifest began as
        // the old one, so skipped items keep their entries.
        if (ok && a.contains("entry") && a["entry"].is_string() &&
            zygltf::ParseEntryLine(a["entry"].get<std::string>(), entry)) {
            manifest.Set(std::move(entry));
            ++written;
            if (a.contains("warnings") && a["warnings"].is_array() && !a["warnings"].empty()) ++warned;
            continue;
        }
        // A file of an earlier run is not made up to date by a failure.
        std::erase_if(manifest.entries, [&](const zygltf::BatchEntry& e) { return e.output == asked[i]->output; });
        failed.push_back({asked[i]->name, ok ? "the worker's answer was damaged" : a.value("error", "failed")});
    }
    zymd3::Findings findings;
    // Written once, after the pool has ended and also when items failed, so the next run can skip
    // those that succeeded.
    const std::string text = zygltf::WriteManifest(manifest);
    if (!zymd3::SaveFile(manifestPath.string(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                         findings))
        failed.push_back({manifestPath.string(), findings.empty() ? "cannot write it" : findings.back().message});
    // The warnings figure counts files that have any, not the warnings themselves.
    std::cout << written << " written, " << skipped << " up to date, " << failed.size() << " failed";
    if (warned) std::cout << " (" << warned << " with warnings)";
    std::cout << '\n';
    for (const auto& [name, why] : failed) PrintError(name + ": " + why);
    return failed.empty() ? kExitOk : kExitFailure;
}

}  // namespace zymodel
