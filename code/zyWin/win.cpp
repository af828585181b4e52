// The few Windows calls the library makes, over the C library and POSIX.
// Global blocks are kept in a table so that a handle this module did not give
// out, or already freed, is refused instead of being used.
#define ZYWIN_API VEK_EXPORT
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "pointer_table.h"
#include "zyFileIO.h"
#include "zyTestHooks.h"
#include "zyWin.h"

namespace {

constexpr size_t kPathBufferSize = PATH_MAX;
constexpr mode_t kFolderMode = 0777;
constexpr size_t kCopyChunk = 1 << 16;
constexpr long kNanosecondsPerMillisecond = 1000000;
constexpr int kTmYearBase = 1900;

struct Block {
    size_t size;
    unsigned locks;
};

struct BlockTable {
    std::mutex mutex;
    // Blocks made one after another sit near each other: their records do too.
    zyshared::PointerTable<Block, zyshared::NeighbourHome> live;
};

BlockTable& Blocks() {
    static BlockTable* table = new BlockTable;  // outlives every static destructor
    return *table;
}

struct Clock {
    std::mutex mutex;
    bool fixed = false;
    SYSTEMTIME time{};
};

Clock& TheClock() {
    static Clock* clock = new Clock;
    return *clock;
}

// Resolved path, or empty when the path is refused (null, empty, too long).
std::string ResolveOrEmpty(const char* path, bool* exists) {
    char buffer[kPathBufferSize];
    *exists = vekFileIO_ResolvePath(path, buffer, sizeof buffer) == 1;
    return buffer;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

constexpr char kCopyInfix[] = ".zycopy-";
constexpr size_t kCopyRandom = 6;   // the XXXXXX of mkostemp
constexpr int kCopyAttempts = 100;  // temporaries deleted under a copier before it locked them

// Temporaries of copies into `folder` whose copier died (their lock can be
// taken) are deleted, so interrupted copies do not pile up; those of copies
// still running are locked and stay.
void RemoveAbandonedCopies(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t at = name.rfind(kCopyInfix);
        if (at != std::string::npos && at > 0 && name.size() == at + sizeof(kCopyInfix) - 1 + kCopyRandom)
            leftovers.push_back(folder.empty() ? name : folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& path : leftovers) vekFileIO_DeleteIfAbandoned(path.c_str());
}

// Copies the open file `in` into a new temporary beside `target` and puts it
// in place only when complete, so that a failed copy leaves an earlier target
// whole. With `keepExisting` the temporary is linked to the target's name,
// which fails when the name exists, even against a copy racing this one;
// otherwise it is renamed over it.
bool CopyInto(int in, mode_t mode, const std::string& target, bool keepExisting) {
    const size_t cut = target.rfind('/');
    RemoveAbandonedCopies(cut == std::string::npos ? std::string() : target.substr(0, cut == 0 ? 1 : cut));
    std::string temporary;
    int out = -1;
    bool ok = false;
    for (int attempt = 0; attempt < kCopyAttempts && out < 0; ++attempt) {
        temporary = target + kCopyInfix + "XXXXXX";
        out = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (out < 0) return false;
        // Held until the copy is in place: it tells RemoveAbandonedCopies
        // that this temporary is in use. Between the creation and the lock
        // another copier may have found it unlocked and deleted it; then the
        // name is no longer this file's, and another is made.
        struct stat opened, named;
        ok = ::flock(out, LOCK_EX) == 0;
        if (ok && (::fstat(out, &opened) != 0 || ::lstat(temporary.c_str(), &named) != 0 ||
                   named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)) {
            ::close(out);
            out = -1;
        }
    }
    if (out < 0) return false;
    static thread_local char chunk[kCopyChunk];
    for (;;) {
        if (!ok) break;
        const ssize_t got = ::read(in, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        if (!WriteAll(out, chunk, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fchmod(out, mode & 07777) == 0;
    if (ok && keepExisting) {
        ok = ::link(temporary.c_str(), target.c_str()) == 0;
        ::unlink(temporary.c_str());
    } else if (ok) {
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    }
    if (!ok) ::unlink(temporary.c_str());
    ok = ::close(out) == 0 && ok;
    return ok;
}

}  // namespace

HGLOBAL GlobalAlloc(unsigned flags, size_t bytes) {
    // Movable and fixed blocks behave alike; only GMEM_ZEROINIT blocks are
    // zero-filled, as in Win32. A zero-size request still gives a distinct
    // block.
    const size_t size = bytes == 0 ? 1 : bytes;
    void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
    if (!memory) return nullptr;
    BlockTable& t = Blocks();
    std::lock_guard<std::mutex> lock(t.mutex);
    bool added = false;
    if (!t.live.Insert(memory, Block{bytes, 0}, &added) || !added) {
        // No room to remember the block: it is not handed out.
        std::free(memory);
        return nullptr;
    }
    return memory;
}

void* GlobalLock(HGLOBAL block) {
    BlockTable& t = Blocks();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* found = t.live.Find(block);
    if (!found) return nullptr;
    ++found->locks;
    return block;
}

BOOL GlobalUnlock(HGLOBAL block) {
    BlockTable& t = Blocks();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* found = t.live.Find(block);
    if (!found || found->locks == 0) return FALSE;
    return --found->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    {
        BlockTable& t = Blocks();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (!t.live.Erase(block)) return block;  // not ours: the failure value
    }
    std::free(block);
    return nullptr;
}

size_t GlobalSize(HGLOBAL block) {
    BlockTable& t = Blocks();
    std::lock_guard<std::mutex> lock(t.mutex);
    const Block* found = t.live.Find(block);
    return found ? found->size : 0;
}

size_t zyWin_GetBlockCount(void) {
    BlockTable& t = Blocks();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.live.Size();
}

void GetLocalTime(SYSTEMTIME* out) {
    if (!out) return;
    {
        Clock& clock = TheClock();
        std::lock_guard<std::mutex> lock(clock.mutex);
        if (clock.fixed) {
            *out = clock.time;
            return;
        }
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    out->wYear = static_cast<WORD>(local.tm_year + kTmYearBase);
    out->wMonth = static_cast<WORD>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out->wDay = static_cast<WORD>(local.tm_mday);
    out->wHour = static_cast<WORD>(local.tm_hour);
    out->wMinute = static_cast<WORD>(local.tm_min);
    out->wSecond = static_cast<WORD>(local.tm_sec);
    out->wMilliseconds = static_cast<WORD>(now.tv_nsec / kNanosecondsPerMillisecond);
}

void zyWin_SetLocalTime(const SYSTEMTIME* fixed) {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> lock(clock.mutex);
    clock.fixed = fixed != nullptr;
    if (fixed) clock.time = *fixed;
}

BOOL CreateDirectoryA(const char* path, void* securityAttributes) {
    (void)securityAttributes;
    bool exists;
    const std::string resolved = ResolveOrEmpty(path, &exists);
    if (resolved.empty() || exists) return FALSE;
    return ::mkdir(resolved.c_str(), kFolderMode) == 0 ? TRUE : FALSE;
}

BOOL CopyFileA(const char* source, const char* target, BOOL failIfExists) {
    bool sourceExists, targetExists;
    const std::string from = ResolveOrEmpty(source, &sourceExists);
    // The target usually does not exist yet: its folder is resolved and the
    // name kept as given.
    const std::string to = ResolveOrEmpty(target, &targetExists);
    if (!sourceExists || to.empty()) return FALSE;
    if (targetExists && failIfExists) return FALSE;

    // A FIFO or device as source must not block the copy; it is refused below.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return FALSE;
    struct stat sourceStat;
    bool ok = ::fstat(in, &sourceStat) == 0 && S_ISREG(sourceStat.st_mode);
    struct stat targetStat;
    if (ok && ::stat(to.c_str(), &targetStat) == 0) {
        // A folder is no target, and a copy onto itself would only risk the file.
        if (S_ISDIR(targetStat.st_mode)) ok = false;
        if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino) ok = false;
    }
    if (ok) ok = CopyInto(in, sourceStat.st_mode, to, failIfExists != FALSE);
    ::close(in);
    return ok ? TRUE : FALSE;
}
