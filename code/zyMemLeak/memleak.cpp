// Memory tracker: the live set of the library's blocks, keyed by address, with
// the file and line of each allocation and a sequence number that keeps the
// enumeration in allocation order.
#define ZYMEMLEAK_API VEK_EXPORT
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pointer_table.h"
#include "zyMemLeak.h"
#include "zyTestHooks.h"

namespace {

struct Record {
    const std::string* file;  // interned in Tracker::files
    int line;
    unsigned long long sequence;
};

struct Tracker {
    std::mutex mutex;
    // Every file name reported, once: a model holds many blocks from a few
    // source files, and a name copied per block would cost an allocation of
    // its own for each.
    std::unordered_set<std::string> files;
    // The interned name last seen at each name pointer (callers pass the same
    // literal each time): found without building a string to look it up.
    std::unordered_map<const char*, const std::string*> filesByPointer;
    // The live set changes at every allocation and free of the library. The
    // library allocates in runs (a model's arrays, many instances), so the
    // records of neighbouring blocks are kept side by side: with a hundred
    // thousand models loaded, a scattered record cost a miss to memory at
    // every allocation and free.
    zyshared::PointerTable<Record, zyshared::NeighbourHome> live;
    // The last name interned and the pointer it came by: a load reports many
    // blocks from one source file in a row.
    const char* lastFile = nullptr;
    const std::string* lastName = nullptr;
    unsigned long long nextSequence = 0;
    unsigned long failed = 0;
    // Fault injection: armed when >= 0; the count of successful allocations
    // still allowed before one fails.
    // Atomic so that the unarmed case, every allocation of a normal run, is
    // answered without the mutex; changed only under it.
    std::atomic<long> failCountdown{-1};
};

// Never destroyed: the library may free blocks from its own static
// destructors, after this module's statics would otherwise be gone.
Tracker& GetTracker() {
    static Tracker* tracker = new Tracker;
    return *tracker;
}

// The interned copy of `file`. The pointer finds it; the comparison keeps a
// buffer whose text changed since from getting the old name.
const std::string* Intern(Tracker& t, const char* file) {
    if (file == t.lastFile && *t.lastName == file) return t.lastName;
    auto [it, added] = t.filesByPointer.try_emplace(file, nullptr);
    if (added || !it->second || *it->second != file) it->second = &*t.files.emplace(file).first;
    t.lastFile = file;
    t.lastName = it->second;
    return it->second;
}

struct LiveEntry {
    const void* block;
    std::string file;
    int line;
    unsigned long long sequence;
};

std::vector<LiveEntry> SnapshotOldestFirst() {
    Tracker& t = GetTracker();
    std::vector<LiveEntry> entries;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        entries.reserve(t.live.Size());
        t.live.ForEach([&](const void* block, const Record& record) {
            entries.push_back({block, *record.file, record.line, record.sequence});
        });
    }
    std::sort(entries.begin(), entries.end(),
              [](const LiveEntry& a, const LiveEntry& b) { return a.sequence < b.sequence; });
    return entries;
}

}  // namespace

void vekMemLeak_Alloc(void* block, const char* file, int line) {
    if (!block) {
        std::fprintf(stderr, "zyMemLeak: null block reported allocated at %s(%d)\n", file ? file : "?", line);
        return;
    }
    Tracker& t = GetTracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::string* name = Intern(t, file ? file : "?");
    Record record{name, line, t.nextSequence++};
    bool inserted = false;
    Record* kept = t.live.Insert(block, record, &inserted);
    if (!kept) {
        // A block the tracker has no room for goes untracked: reported, and
        // never taken for a leak.
        std::fprintf(stderr, "zyMemLeak: no room to track block %p (%s(%d))\n", block, record.file->c_str(), line);
    } else if (!inserted) {
        std::fprintf(stderr, "zyMemLeak: block %p reported twice (%s(%d), before at %s(%d))\n", block,
                     record.file->c_str(), line, kept->file->c_str(), kept->line);
        *kept = record;
    }
    if (t.failCountdown.load(std::memory_order_relaxed) > 0) t.failCountdown.fetch_sub(1, std::memory_order_relaxed);
}

void vekMemLeak_AllocFailed(size_t size, const char* file, int line) {
    (void)size;
    (void)file;
    (void)line;
    Tracker& t = GetTracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.failed;
}

void vekMemLeak_Free(void* block) {
    if (!block) return;
    Tracker& t = GetTracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.live.Erase(block)) std::fprintf(stderr, "zyMemLeak: free of unknown block %p\n", block);
}

unsigned long vekMemLeak_GetLiveCount(void) {
    Tracker& t = GetTracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    return static_cast<unsigned long>(t.live.Size());
}

unsigned long vekMemLeak_GetFailedCount(void) {
    Tracker& t = GetTracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.failed;
}

void vekMemLeak_EnumLive(void (*visit)(const void* block, const char* file, int line, void* ctx), void* ctx) {
    if (!visit) return;
    // The visitor runs on a copy, unlocked, so that it may call the tracker.
    for (const LiveEntry& e : SnapshotOldestFirst()) visit(e.block, e.file.c_str(), e.line, ctx);
}

unsigned long vekMemLeak_ReportLeaks(void) {
    const std::vector<LiveEntry> entries = SnapshotOldestFirst();
    if (!entries.empty()) std::fprintf(stderr, "zyMemLeak: %zu live block(s)\n", entries.size());
    for (const LiveEntry& e : entries) std::fprintf(stderr, "  %s(%d): %p\n", e.file.c_str(), e.line, e.block);
    return static_cast<unsigned long>(entries.size());
}

void vekMemLeak_FailAfter(long count) {
    Tracker& t = GetTracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.failCountdown = count < 0 ? -1 : count;
}

int vekMemLeak_ShouldFail(void) {
    Tracker& t = GetTracker();
    if (t.failCountdown.load(std::memory_order_relaxed) != 0) return 0;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.failCountdown.load(std::memory_order_relaxed) != 0) return 0;
    t.failCountdown.store(-1, std::memory_order_relaxed);  // one failure only
    return 1;
}
