// The batch side of the tool: a whole game exported at once (export --all)
// and the pool of worker processes that export and gallery share.
//
// Workers are processes, not threads: the model library's runtime and the
// file module behind a search-path source are one per process and not safe
// to call from two threads at once, and an OpenGL offscreen target is one
// per process too. A worker is this tool run again with its own command line
// and "--worker" added; it reads one request (a line of JSON) at a time on
// standard input and answers with one line of JSON on standard output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "zymd3/content.h"

namespace zymodel {

// What a worker does with one request. Never throws; failures are answers
// ({"ok": false, "error": "..."}).
using WorkerTask = std::function<Json(const Json& request)>;
// Makes the task once per process (the library started, scripts scanned).
using WorkerFactory = std::function<WorkerTask()>;

// The search path as it stands, without the disk fallback of
// zymd3::SearchPathSource: its folders are those of the search path's own
// files, so that walking it never walks the current folder.
std::unique_ptr<zymd3::ContentSource> GameContent();

// The number of processes a batch runs by default: every core.
int DefaultJobs();

// Runs every request, `jobs` at a time in worker processes (in this process
// when jobs is 1), and returns the answers in the requests' order. A worker
// that stops before answering (a crash on a damaged file) gives that request
// {"ok": false, "error": "the worker stopped (...)"} and is started again
// for the rest. On a terminal, standard error shows a progress line (count,
// the current label, the rate, the time left), cleared at the end; nothing
// when standard error is not a terminal.
std::vector<Json> RunPool(const std::vector<Json>& requests, const std::vector<std::string>& labels, int jobs,
                          const WorkerFactory& factory);

// The worker's side: answers requests from standard input until it ends.
// Returns the exit status.
int ServeWorker(const WorkerFactory& factory);

// export --all: every model and player of the search path as FOLDER/NAME.glb.
struct ExportAllCommand {
    std::string output;
    int jobs = 0;  // 0: DefaultJobs()
    bool playersOnly = false;
    bool floats = false;
    bool force = false;
    bool worker = false;
};
int RunExportAll(const ExportAllCommand& command);

}  // namespace zymodel
