// File module: the Win32 file calls over POSIX descriptors, path resolution
// that forgives separators and letter case (the library lower-cases its paths
// and writes '\\', while files on disk keep their own case), the base folder
// and one-folder walks.
#define ZYFILEIO_API VEK_EXPORT
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "searchpath.h"
#include "zyFileIO.h"
#include "zyTestHooks.h"

namespace zyfileio {

static char LowerAsciiChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// As in Win32 folder searches.
bool MatchWildcard(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && LowerAsciiChar(*pattern) == LowerAsciiChar(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace zyfileio

namespace {

using zyfileio::Found;
using zyfileio::MatchWildcard;

// Longest path this module works with (the POSIX limit); longer ones are
// refused rather than cut.
constexpr size_t kMaxPath = PATH_MAX;
// Size of the caller's buffer for the base folder, terminator included.
constexpr size_t kFolderBufferSize = 256;
constexpr mode_t kCreateMode = 0666;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are plain 8-bit text without zero bytes; the C library's comparison
// ignores case for ASCII letters.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool LessNoCaseThenExact(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char ca = LowerAscii(a[i]), cb = LowerAscii(b[i]);
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool PathExists(const std::string& path, struct stat* st = nullptr) {
    struct stat local;
    return ::stat(path.c_str(), st ? st : &local) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return PathExists(path, &st) && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The entry of `folder` whose name equals `name` without regard to case; of
// several such entries the first in sorted order, so the choice is stable.
bool FindNoCase(const std::string& folder, const std::string& name, std::string* found) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (!EqualNoCase(candidate, name)) continue;
        if (!any || candidate < *found) *found = candidate;
        any = true;
    }
    ::closedir(dir);
    return any;
}

// Resolves separators and case. Returns whether the path exists; `out` gets
// the best resolution (empty for a refused path), and `st`, when given, the
// status of an existing one (so that a caller need not ask for it again).
bool Resolve(const char* path, std::string* out, struct stat* st = nullptr) {
    struct stat local;
    if (!st) st = &local;
    out->clear();
    if (!path || !*path) return false;
    const size_t length = std::strlen(path);
    if (length >= kMaxPath) return false;
    std::string given(path, length);
    std::replace(given.begin(), given.end(), '\\', '/');
    const bool wantsFolder = given.back() == '/';
    if (PathExists(given, st)) {
        *out = given;
        if (wantsFolder && given.size() > 1) out->pop_back();
        return true;
    }

    std::string result = given[0] == '/' ? "/" : "";
    bool matched = true;
    size_t pos = 0;
    while (pos < given.size()) {
        size_t end = given.find('/', pos);
        if (end == std::string::npos) end = given.size();
        const std::string component = given.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty()) continue;
        const std::string exact = Join(result, component);
        if (!matched || component == "." || component == ".." || PathExists(exact)) {
            result = exact;
            continue;
        }
        std::string found;
        if (FindNoCase(result, component, &found)) {
            result = Join(result, found);
        } else {
            matched = false;
            result = exact;
        }
    }
    if (result.size() >= kMaxPath) return false;
    *out = result;
    if (!matched) return false;
    if (!PathExists(result, st)) return false;
    return !wantsFolder || S_ISDIR(st->st_mode);
}

// ---- Handles ------------------------------------------------------------------

// A file on disk (fd), or a pack entry read whole into memory (fd -1).
struct OpenFile {
    int fd = -1;
    char* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
    // Set for a temporary of vekFileIO_CreateTemporary: its own path, and the
    // file a commit replaces.
    std::string temporary;
    std::string target;
};

struct HandleTable {
    std::mutex mutex;
    std::unordered_set<OpenFile*> open;
};

HandleTable& Handles() {
    static HandleTable* table = new HandleTable;  // outlives every static destructor
    return *table;
}

// A handle this module gave out and has not closed, or null: foreign and
// closed handles are refused instead of being used.
OpenFile* Lookup(HANDLE handle) {
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.open.find(static_cast<OpenFile*>(handle));
    return it == t.open.end() ? nullptr : *it;
}

HANDLE Register(OpenFile* file) {
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.open.insert(file);
    return file;
}

// Takes the handle out of the table; null for one this module does not know.
OpenFile* Unregister(HANDLE handle) {
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.open.find(static_cast<OpenFile*>(handle));
    if (it == t.open.end()) return nullptr;
    OpenFile* file = *it;
    t.open.erase(it);
    return file;
}

// Bytes vekWriteFile may still write (negative: no limit).
std::atomic<long> gWriteBudget{-1};

struct FolderState {
    std::mutex mutex;
    std::string base;  // empty: the current folder at the time of the call
};

FolderState& Folder() {
    static FolderState* state = new FolderState;
    return *state;
}

}  // namespace

HANDLE vekCreateFile(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                     DWORD attributes, HANDLE templateFile) {
    (void)shareMode;
    (void)security;
    (void)attributes;
    (void)templateFile;
    int flags = O_CLOEXEC;
    const bool reads = (access & GENERIC_READ) != 0, writes = (access & GENERIC_WRITE) != 0;
    flags |= reads && writes ? O_RDWR : (writes ? O_WRONLY : O_RDONLY);
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            if (!writes) return INVALID_HANDLE_VALUE;
            flags |= O_TRUNC;
            break;
        default:
            return INVALID_HANDLE_VALUE;
    }
    const bool readsOnly = !writes && disposition == OPEN_EXISTING;
    std::string path;
    const Found found = zyfileio::SearchFind(name, &path);
    if (found == Found::kRefused && readsOnly) return INVALID_HANDLE_VALUE;
    OpenFile* file = nullptr;
    if (found == Found::kPack) {
        if (!readsOnly) return INVALID_HANDLE_VALUE;  // packs are never written
        void* data = nullptr;
        size_t size = 0;
        if (zyfileio::SearchReadPacked(name, SIZE_MAX, &data, &size)) return INVALID_HANDLE_VALUE;
        file = new OpenFile;
        file->data = static_cast<char*>(data);
        file->size = size;
    } else {
        const bool exists = (found == Found::kLoose && readsOnly) || Resolve(name, &path);
        if (path.empty()) return INVALID_HANDLE_VALUE;
        if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) return INVALID_HANDLE_VALUE;
        // O_NONBLOCK: a FIFO or a device met here must not stop the caller;
        // what was opened is checked below and anything but a regular file
        // refused.
        const int fd = ::open(path.c_str(), flags | O_NONBLOCK, kCreateMode);
        if (fd < 0) return INVALID_HANDLE_VALUE;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return INVALID_HANDLE_VALUE;
        }
        file = new OpenFile;
        file->fd = fd;
    }
    return Register(file);
}

BOOL vekReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void* overlapped) {
    (void)overlapped;
    if (read) *read = 0;
    OpenFile* file = Lookup(handle);
    if (!file || (!buffer && toRead > 0)) return FALSE;
    if (file->fd < 0) {
        const uint64_t left = file->position < file->size ? file->size - file->position : 0;
        const DWORD count = left < toRead ? static_cast<DWORD>(left) : toRead;
        if (count) std::memcpy(buffer, file->data + file->position, count);
        file->position += count;
        if (read) *read = count;
        return TRUE;
    }
    DWORD done = 0;
    while (done < toRead) {
        const ssize_t got = ::read(file->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (read) *read = done;
            return FALSE;
        }
        if (got == 0) break;  // end of file: a short count, not a failure
        done += static_cast<DWORD>(got);
    }
    if (read) *read = done;
    return TRUE;
}

BOOL vekWriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) {
    (void)overlapped;
    if (written) *written = 0;
    OpenFile* file = Lookup(handle);
    if (!file || file->fd < 0 || (!buffer && toWrite > 0)) return FALSE;
    DWORD allowed = toWrite;
    const long budget = gWriteBudget.load();
    if (budget >= 0 && static_cast<unsigned long>(budget) < allowed) allowed = static_cast<DWORD>(budget);
    DWORD done = 0;
    while (done < allowed) {
        const ssize_t put = ::write(file->fd, static_cast<const char*>(buffer) + done, allowed - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<DWORD>(put);
    }
    if (budget >= 0) gWriteBudget.store(budget - static_cast<long>(done));
    if (written) *written = done;
    return done == toWrite ? TRUE : FALSE;
}

DWORD vekSetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
    OpenFile* file = Lookup(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    int whence;
    switch (method) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is a signed 32-bit value, as in Win32.
    int64_t offset = distance;
    if (distanceHigh) {
        offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                      static_cast<uint32_t>(distance));
    }
    off_t position;
    if (file->fd < 0) {
        const int64_t from = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<int64_t>(file->position)
                                                  : static_cast<int64_t>(file->size);
        // Overflow-free: both are far below the 64-bit range for any entry read.
        if ((offset < 0 && from < -offset) || (offset > 0 && offset > INT64_MAX - from))
            return INVALID_SET_FILE_POINTER;
        position = static_cast<off_t>(from + offset);
        file->position = static_cast<uint64_t>(position);
    } else {
        position = ::lseek(file->fd, static_cast<off_t>(offset), whence);
    }
    if (position < 0) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    return static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
}

DWORD vekGetFileSize(HANDLE handle, DWORD* high) {
    OpenFile* file = Lookup(handle);
    if (!file) return INVALID_FILE_SIZE;
    struct stat st;
    if (file->fd >= 0 && ::fstat(file->fd, &st) != 0) return INVALID_FILE_SIZE;
    const uint64_t size = file->fd < 0 ? file->size : static_cast<uint64_t>(st.st_size);
    if (high) *high = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL vekCloseHandle(HANDLE handle) {
    OpenFile* file = Unregister(handle);
    if (!file) return FALSE;
    // A temporary that was not committed is of no use to anyone; it goes
    // while its lock still tells others that it is in use.
    if (!file->temporary.empty()) ::unlink(file->temporary.c_str());
    const bool closed = file->fd < 0 || ::close(file->fd) == 0;
    std::free(file->data);
    delete file;
    return closed ? TRUE : FALSE;
}

BOOL vekFileIO_Rename(const char* source, const char* target) {
    if (zyfileio::SearchFind(source, nullptr) == Found::kPack || zyfileio::SearchFind(target, nullptr) == Found::kPack)
        return FALSE;
    std::string from, to;
    if (!Resolve(source, &from)) return FALSE;
    Resolve(target, &to);
    if (to.empty()) return FALSE;
    return ::rename(from.c_str(), to.c_str()) == 0 ? TRUE : FALSE;
}

BOOL vekFileIO_Delete(const char* path) {
    if (zyfileio::SearchFind(path, nullptr) == Found::kPack) return FALSE;
    std::string resolved;
    if (!Resolve(path, &resolved) || IsDirectory(resolved)) return FALSE;
    return ::unlink(resolved.c_str()) == 0 ? TRUE : FALSE;
}

long vekFileIO_GetFolder(char* out, void* reserved) {
    if (!out) return E_FAIL;
    out[0] = '\0';
    if (reserved) return E_FAIL;
    std::string folder;
    {
        FolderState& state = Folder();
        std::lock_guard<std::mutex> lock(state.mutex);
        folder = state.base;
    }
    if (folder.empty()) {
        char cwd[kMaxPath];
        if (!::getcwd(cwd, sizeof cwd)) return E_FAIL;
        folder = cwd;
        if (folder.back() != '/') folder += '/';
    }
    // A folder that does not fit is refused whole: a cut folder would name
    // some other place.
    if (folder.size() >= kFolderBufferSize) return E_FAIL;
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return S_OK;
}

void vekFileIO_SetFolder(const char* folder) {
    std::string base = folder ? folder : "";
    if (!base.empty() && !IsSeparator(base.back())) base += '/';
    if (base.size() >= kFolderBufferSize) {
        std::fprintf(stderr, "zyFileIO: base folder too long, kept the previous one: %s\n", folder);
        return;
    }
    FolderState& state = Folder();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.base = base;
}

int vekFileIO_ResolvePath(const char* path, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    std::string resolved;
    const bool exists = Resolve(path, &resolved);
    if (resolved.empty() || resolved.size() >= size) return 0;
    std::memcpy(out, resolved.c_str(), resolved.size() + 1);
    return exists ? 1 : 0;
}

long vekFileIO_RecurseTree(const char* pattern, vekFileIO_TreeCallback callback, void* param) {
    if (!pattern || !callback) return E_FAIL;
    const std::string whole = pattern;
    size_t cut = whole.size();
    while (cut > 0 && !IsSeparator(whole[cut - 1])) --cut;
    const std::string filePattern = whole.substr(cut);
    if (filePattern.empty()) return 0;

    struct Forward {
        vekFileIO_TreeCallback callback;
        void* param;
    } forward{callback, param};
    const long merged = zyfileio::SearchTree(
        cut == 0 ? std::string() : whole.substr(0, cut == 1 ? 1 : cut - 1), filePattern,
        [](const char* name, const char* path, bool isFolder, void* p) {
            const auto* f = static_cast<const Forward*>(p);
            return f->callback(name, path, 0, isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, f->param);
        },
        &forward);
    if (merged >= 0) return merged;

    std::string folder;  // empty: the current folder, entries named bare
    if (cut > 0) {
        const std::string given = cut == 1 ? whole.substr(0, 1) : whole.substr(0, cut - 1);
        if (!Resolve(given.c_str(), &folder) || !IsDirectory(folder)) return 0;
    }
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (MatchWildcard(filePattern.c_str(), entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // Folder order is whatever the file system keeps; sorted, walks repeat.
    std::sort(names.begin(), names.end(), LessNoCaseThenExact);

    long offered = 0;
    for (const std::string& name : names) {
        const std::string path = Join(folder, name);
        struct stat st;
        if (!PathExists(path, &st)) continue;  // gone since the listing, or a dangling link
        // A FIFO or a device is no file to read: offering it would invite a
        // read that never ends.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        const DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        ++offered;
        if (callback(name.c_str(), path.c_str(), 0, attributes, param) == 0) break;
    }
    return offered;
}

namespace {
thread_local std::string gLastReadError;

long FailRead(const char* why, int fd = -1) {
    if (fd >= 0) ::close(fd);
    gLastReadError = why;
    return E_FAIL;
}
}  // namespace

namespace {

// A file open for reads at offsets: a loose file's descriptor, or a pack
// entry read whole into memory (fd -1).
struct ReadHandle {
    int fd = -1;
    char* memory = nullptr;
    uint64_t size = 0;
};

// Looks `name` up and opens it as vekFileIO_ReadFile reads it: the reason of
// a failure, or null with *out filled in.
const char* OpenForRead(const char* name, size_t limit, ReadHandle* out) {
    std::string path;
    const Found found = zyfileio::SearchFind(name, &path);
    if (found == Found::kRefused) return "refused name";
    if (found == Found::kPack) {
        void* data = nullptr;
        size_t size = 0;
        if (const char* why = zyfileio::SearchReadPacked(name, limit, &data, &size)) return why;
        out->memory = static_cast<char*>(data);
        out->size = size;
        return nullptr;
    }
    // The path as given (separators made '/') or the search path's is opened
    // first and what was opened checked: one lookup of the path for a file
    // named as it is spelled on disk, where a status taken before the open
    // made two. O_NONBLOCK: a FIFO or device opened there cannot stop the
    // caller (the fstat below refuses it, nothing is read); O_NOCTTY: a
    // terminal does not become the process's. Only when that open fails is
    // the name resolved (other letter case, a missing file, a file named with
    // a trailing '/') and the reason taken from the status, before an open.
    constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const size_t length = std::strlen(name);
    int fd = -1;
    if (found == Found::kLoose) {
        fd = ::open(path.c_str(), kReadFlags);
    } else if (length > 0 && length < kMaxPath) {
        path.assign(name, length);
        std::replace(path.begin(), path.end(), '\\', '/');
        fd = ::open(path.c_str(), kReadFlags);
    }
    struct stat st;
    if (fd < 0) {
        if (found != Found::kLoose && !Resolve(name, &path, &st)) return "no such file";
        if (found == Found::kLoose && ::stat(path.c_str(), &st) != 0) return "no such file";
        if (S_ISDIR(st.st_mode)) return "a directory";
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        fd = ::open(path.c_str(), kReadFlags);
        if (fd < 0) return errno == ENOENT ? "no such file" : "cannot open";
    }
    const char* why = nullptr;
    if (::fstat(fd, &st) != 0)
        why = "read error";
    else if (S_ISDIR(st.st_mode))
        why = "a directory";
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (static_cast<uint64_t>(st.st_size) > limit || static_cast<uint64_t>(st.st_size) > SIZE_MAX - 1)
        why = "larger than the limit";
    if (why) {
        ::close(fd);
        return why;
    }
    out->fd = fd;
    out->size = static_cast<uint64_t>(st.st_size);
    return nullptr;
}

// At most this many blocks go into one preadv; longer runs take several.
constexpr int kMaxRunBlocks = 64;

// The kernel copies what a read returns with `rep movsb`, which on some
// processors slows down many times over when the destination lies a few
// bytes past the source's place in its page, (out - offset) mod 4096 from 1
// to 63: the stores then alias the loads that follow them. Measured on this
// project's AMD EPYC build machine: 1.6 against 25 GB/s. A large block so
// placed is read through a buffer half a page away instead and copied into
// place from there, which costs a second copy at full speed.
constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kAliasWindow = 64;
constexpr size_t kBounceFrom = 16 * 1024;  // below this the cliff costs less than the copy
constexpr size_t kBounceChunk = 256 * 1024;

bool Aliases(const vekFileIOSpan& span) {
    const uintptr_t distance = (reinterpret_cast<uintptr_t>(span.out) - span.offset) & (kPage - 1);
    return span.bytes >= kBounceFrom && distance != 0 && distance < kAliasWindow;
}

bool ReadAll(int fd, char* out, size_t bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes) {
        const ssize_t got = ::pread(fd, out + done, bytes - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Reads an aliasing block through a bounce buffer placed so that neither the
// kernel's copy nor the one into place aliases; straight into place when
// there is no memory for the buffer.
bool ReadBounced(const ReadHandle& file, const vekFileIOSpan& span) {
    const size_t chunk = span.bytes < kBounceChunk ? span.bytes : kBounceChunk;
    char* base = static_cast<char*>(std::aligned_alloc(kPage, (chunk + 2 * kPage) & ~(kPage - 1)));
    if (!base) return ReadAll(file.fd, static_cast<char*>(span.out), span.bytes, span.offset);
    bool ok = true;
    for (size_t done = 0; ok && done < span.bytes;) {
        const size_t n = span.bytes - done < chunk ? span.bytes - done : chunk;
        const uint64_t at = span.offset + done;
        char* bounce = base + ((at + kPage / 2) & (kPage - 1));
        ok = ReadAll(file.fd, bounce, n, at);
        if (ok) std::memcpy(static_cast<char*>(span.out) + done, bounce, n);
        done += n;
    }
    std::free(base);
    return ok;
}

// Reads `bytes` at `offset`: false when fewer were there.
bool ReadAt(const ReadHandle& file, uint64_t offset, char* out, size_t bytes) {
    if (offset > file.size || bytes > file.size - offset) return false;
    if (file.fd < 0) {
        if (bytes) std::memcpy(out, file.memory + offset, bytes);
        return true;
    }
    const vekFileIOSpan span{offset, out, bytes};
    return Aliases(span) ? ReadBounced(file, span) : ReadAll(file.fd, out, bytes, offset);
}

// Reads the run spans[0..count), which follow each other in the file, with
// as few calls as the kernel allows (it may stop short at any block).
bool ReadRun(const ReadHandle& file, const vekFileIOSpan* spans, size_t count) {
    iovec blocks[kMaxRunBlocks];
    size_t first = 0;      // the block the next call starts in
    size_t firstDone = 0;  // bytes of it already read
    while (first < count) {
        int used = 0;
        size_t wanted = 0;
        for (size_t i = first; i < count && used < kMaxRunBlocks; ++i, ++used) {
            const size_t skip = i == first ? firstDone : 0;
            blocks[used].iov_base = static_cast<char*>(spans[i].out) + skip;
            blocks[used].iov_len = spans[i].bytes - skip;
            wanted += blocks[used].iov_len;
        }
        const off_t at = static_cast<off_t>(spans[first].offset + firstDone);
        const ssize_t got = ::preadv(file.fd, blocks, used, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 && wanted > 0) return false;
        // Step over what came in: whole blocks, then part of one.
        size_t left = static_cast<size_t>(got > 0 ? got : 0);
        while (first < count && left >= spans[first].bytes - firstDone) {
            left -= spans[first].bytes - firstDone;
            ++first;
            firstDone = 0;
        }
        if (first < count) firstDone += left;
    }
    return true;
}

void Close(ReadHandle& file) {
    if (file.fd >= 0) ::close(file.fd);
    std::free(file.memory);
    file = ReadHandle();
}

}  // namespace

long vekFileIO_ReadFile(const char* name, void** data, size_t* size, size_t limit) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!name || !data || !size) return FailRead("bad argument");
    ReadHandle file;
    if (const char* why = OpenForRead(name, limit, &file)) return FailRead(why);
    if (file.fd < 0) {
        gLastReadError.clear();
        *data = file.memory;
        *size = static_cast<size_t>(file.size);
        return S_OK;
    }
    const size_t length = static_cast<size_t>(file.size);
    auto* buffer = static_cast<char*>(std::malloc(length ? length : 1));
    if (!buffer) {
        Close(file);
        return FailRead("out of memory");
    }
    const bool complete = ReadAt(file, 0, buffer, length);
    char probe;
    const bool grew = complete && ::pread(file.fd, &probe, 1, static_cast<off_t>(length)) > 0;
    Close(file);
    if (!complete || grew) {
        std::free(buffer);
        return FailRead("read error");
    }
    gLastReadError.clear();
    *data = buffer;
    *size = length;
    return S_OK;
}

long vekFileIO_OpenRead(const char* name, size_t limit, void** file, unsigned long long* size) {
    if (file) *file = nullptr;
    if (size) *size = 0;
    if (!name || !file || !size) return FailRead("bad argument");
    auto* handle = new (std::nothrow) ReadHandle;
    if (!handle) return FailRead("out of memory");
    if (const char* why = OpenForRead(name, limit, handle)) {
        delete handle;
        return FailRead(why);
    }
    gLastReadError.clear();
    *file = handle;
    *size = handle->size;
    return S_OK;
}

long vekFileIO_ReadAt(void* file, unsigned long long offset, void* out, size_t bytes) {
    if (!file || (bytes && !out)) return E_FAIL;
    return ReadAt(*static_cast<ReadHandle*>(file), offset, static_cast<char*>(out), bytes) ? S_OK : E_FAIL;
}

long vekFileIO_ReadSpans(void* file, const vekFileIOSpan* spans, size_t count) {
    if (!file || (count && !spans)) return E_FAIL;
    const ReadHandle& handle = *static_cast<ReadHandle*>(file);
    for (size_t i = 0; i < count; ++i) {
        if (spans[i].bytes && !spans[i].out) return E_FAIL;
        if (spans[i].offset > handle.size || spans[i].bytes > handle.size - spans[i].offset) return E_FAIL;
    }
    if (handle.fd < 0) {
        for (size_t i = 0; i < count; ++i)
            if (spans[i].bytes) std::memcpy(spans[i].out, handle.memory + spans[i].offset, spans[i].bytes);
        return S_OK;
    }
    size_t run = 0;
    while (run < count) {
        if (Aliases(spans[run])) {
            if (!ReadBounced(handle, spans[run])) return E_FAIL;
            ++run;
            continue;
        }
        size_t end = run + 1;
        while (end < count && !Aliases(spans[end]) && spans[end].offset == spans[end - 1].offset + spans[end - 1].bytes)
            ++end;
        if (!ReadRun(handle, spans + run, end - run)) return E_FAIL;
        run = end;
    }
    return S_OK;
}

void vekFileIO_CloseRead(void* file) {
    if (!file) return;
    auto* handle = static_cast<ReadHandle*>(file);
    Close(*handle);
    delete handle;
}

void vekFileIO_FreeFile(void* data) {
    std::free(data);
}

const char* vekFileIO_LastReadError() {
    return gLastReadError.c_str();
}

void vekFileIO_FailWritesAfter(long bytes) {
    gWriteBudget.store(bytes < 0 ? -1 : bytes);
}

// ---- Temporaries of a save ----------------------------------------------------

namespace {

constexpr char kTemporaryInfix[] = ".saving-";
constexpr size_t kTemporaryRandom = 6;
constexpr int kTemporaryAttempts = 100;

// The file a save of `target` replaces: the resolved path, or for a symbolic
// link the regular file it leads to. False (and `out` empty) for anything
// else that exists there, and for a link that leads nowhere.
bool SaveTarget(const char* target, std::string* out) {
    out->clear();
    std::string path;
    Resolve(target, &path);
    if (path.empty() || path.back() == '/') return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        *out = path;
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return false;
        path = real;
        std::free(real);
        if (::lstat(path.c_str(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode) || path.size() + sizeof(kTemporaryInfix) + kTemporaryRandom >= kMaxPath) return false;
    *out = path;
    return true;
}

// A temporary whose lock can be taken has no writer any more: its process
// died before it could commit or delete it.
void RemoveAbandonedTemporaries(const std::string& target) {
    const size_t cut = target.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : target.substr(0, cut));
    const std::string prefix = (cut == std::string::npos ? target : target.substr(cut + 1)) + kTemporaryInfix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + kTemporaryRandom && name.compare(0, prefix.size(), prefix) == 0)
            leftovers.push_back(Join(folder, name));
    }
    ::closedir(dir);
    for (const std::string& path : leftovers) vekFileIO_DeleteIfAbandoned(path.c_str());
}

}  // namespace

int vekFileIO_DeleteIfAbandoned(const char* path) {
    if (!path) return 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    // The lock says no writer holds the file; the second look says the name
    // still is the file that was locked, not one put there since.
    struct stat opened, named;
    const bool abandoned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path, &named) == 0 &&
                           named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
    const bool deleted = abandoned && ::unlink(path) == 0;
    ::close(fd);
    return deleted ? 1 : 0;
}

HANDLE vekFileIO_CreateTemporary(const char* target) {
    std::string final;
    if (!target || !SaveTarget(target, &final)) return INVALID_HANDLE_VALUE;
    RemoveAbandonedTemporaries(final);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<size_t> pick(0, sizeof(kLetters) - 2);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string path = final + kTemporaryInfix;
        for (size_t i = 0; i < kTemporaryRandom; ++i) path += kLetters[pick(entropy)];
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreateMode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return INVALID_HANDLE_VALUE;
        // Between the open and the lock another save may have found the file
        // unlocked and deleted it; then the name is no longer this file's.
        struct stat opened, named;
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 ||
            named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        auto* file = new OpenFile;
        file->fd = fd;
        file->temporary = path;
        file->target = final;
        return Register(file);
    }
    return INVALID_HANDLE_VALUE;
}

BOOL vekFileIO_CommitTemporary(HANDLE handle) {
    OpenFile* file = Lookup(handle);
    if (!file) return FALSE;
    if (file->temporary.empty()) {
        vekCloseHandle(handle);
        return FALSE;
    }
    bool ok = ::fsync(file->fd) == 0;
    struct stat st;
    // The target may have been replaced by something else since the
    // temporary was made; only a regular file (or none) is written over.
    const bool exists = ::lstat(file->target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) ok = false;
    if (!exists && errno != ENOENT) ok = false;
    if (ok && exists) {
        // chown first: it clears set-id bits, which fchmod then puts back.
        // Another owner is kept only where the process may give it.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            if (::fchown(file->fd, st.st_uid, st.st_gid) != 0)
                (void)::fchown(file->fd, static_cast<uid_t>(-1), st.st_gid);
        }
        ok = ::fchmod(file->fd, st.st_mode & 07777) == 0;
    }
    // Renamed while the lock is held, so that no other save takes the
    // temporary for an abandoned one.
    if (ok) ok = ::rename(file->temporary.c_str(), file->target.c_str()) == 0;
    if (ok) file->temporary.clear();
    const bool closed = vekCloseHandle(handle) != FALSE;
    return ok && closed ? TRUE : FALSE;
}
