// Search path: game folders with their packs (zip archives read with libzip)
// and loose files, merged into one index of lower-cased names so that a
// lookup is one hash probe however many packs there are.
#define ZYFILEIO_API VEK_EXPORT
#include "searchpath.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zyFileIO.h"

namespace zyfileio {
namespace {

// Largest entry read from a pack: far above any model, image or script, and
// low enough that a forged header cannot make us allocate without bound.
constexpr zip_uint64_t kMaxEntryBytes = 256ull << 20;
// Deflate gives at most about 1032 bytes for each compressed one; an entry
// claiming more than this of its compressed size cannot be what it says,
// and would have us allocate for it.
constexpr zip_uint64_t kMaxInflateRatio = 1032;
constexpr zip_uint64_t kInflateSlack = 4096;
constexpr size_t kFolderBufferSize = 256;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// One pack or folder that entries come from. A pack's archive is shared by
// every read of its entries; libzip's archive object is not safe to use from
// two threads at once, hence the lock.
struct Source {
    std::string path;  // the pack file, or the folder loose files are under
    zip_t* zip = nullptr;
    std::mutex mutex;
    ~Source() {
        if (zip) zip_discard(zip);
    }
};

struct Entry {
    std::string name;  // as its source spells it, '/' separators
    std::shared_ptr<Source> source;
    zip_uint64_t index = 0;  // in the pack
    unsigned long long size = 0;
    std::string disk;  // a loose file's real path; empty for a pack entry
    // Why a pack entry is not read (its sizes cannot be true); null when it is.
    const char* refused = nullptr;
};

struct SearchState {
    std::mutex mutex;
    int folders = 0;
    unsigned long generation = 0;                  // counts the changes of the search path
    std::unordered_map<std::string, Entry> index;  // lower-cased name -> winning entry
    std::vector<std::string> sorted;               // the index's keys in order; rebuilt when stale
    bool sortedStale = false;
};

SearchState& State() {
    static SearchState* state = new SearchState;  // outlives every static destructor
    return *state;
}

// Separators to '/', runs of them to one, leading ones dropped. Returns false
// when the name holds ".." or "::" (refused, as the game refuses them).
bool Normalize(const std::string& given, std::string* out) {
    out->clear();
    for (char c : given) {
        if (c == '\\') c = '/';
        if (c == '/' && (out->empty() || out->back() == '/')) continue;
        out->push_back(c);
    }
    return out->find("..") == std::string::npos && out->find("::") == std::string::npos;
}

std::string Lower(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

void Insert(SearchState& s, const std::string& name, Entry entry) {
    std::string normal;
    if (!Normalize(name, &normal) || normal.empty() || normal.back() == '/') return;
    entry.name = normal;
    s.index[Lower(normal)] = std::move(entry);
    s.sortedStale = true;
}

// Where `path` really is, when that is inside the folder `realRoot` (a
// canonical path): a link may point anywhere within the game folder, but
// nothing of a game folder is read through a link that leaves it (a pack
// folder linked to /etc, a skin linked to a password file).
std::optional<std::string> RealPathInside(const std::filesystem::path& path, const std::string& realRoot) {
    std::error_code error;
    const std::string real = std::filesystem::canonical(path, error).string();
    if (error) return std::nullopt;
    if (real != realRoot && real.compare(0, realRoot.size() + 1, realRoot + "/") != 0) return std::nullopt;
    return real;
}

// Every regular file under `root`, named relative to it. `skipTop` leaves
// out the top level's packs and pack folders (they are sources of their own).
// Only what lies inside `realRoot` (the game folder, canonical) is taken.
void AddTree(SearchState& s, const std::string& root, bool skipTop, const std::string& realRoot) {
    namespace fs = std::filesystem;
    auto source = std::make_shared<Source>();
    source->path = root;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string leaf = it->path().filename().string();
        if (skipTop && it.depth() == 0 && (EndsWithNoCase(leaf, ".pk3") || EndsWithNoCase(leaf, ".pk3dir"))) {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        std::error_code statError;
        if (!it->is_regular_file(statError)) continue;
        // Links to files are followed only where they stay in the game folder,
        // and read by their real path, so the link is not consulted again.
        std::string disk = it->path().string();
        if (it->is_symlink(statError)) {
            const std::optional<std::string> real = RealPathInside(it->path(), realRoot);
            if (!real) continue;
            disk = *real;
        }
        Entry entry;
        entry.source = source;
        entry.disk = disk;
        entry.size = static_cast<unsigned long long>(it->file_size(statError));
        Insert(s, it->path().lexically_relative(root).string(), std::move(entry));
    }
}

bool AddPack(SearchState& s, const std::string& path) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::fprintf(stderr, "zyFileIO: %s: %s\n", path.c_str(), zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    auto source = std::make_shared<Source>();
    source->path = path;
    source->zip = zip;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // Entries' compressed bytes lie apart in the file, so together they fit
    // in it: past that, entries share compressed data (one stream named a
    // thousand times inflates a thousand times) and are not read.
    std::error_code sizeError;
    const unsigned long long packBytes = std::filesystem::file_size(path, sizeError);
    unsigned long long compressed = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Names as the archive stores them, as the game compares them: libzip
        // would otherwise take a name with a control byte for CP437 and give
        // it back converted.
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            continue;
        Entry entry;
        entry.source = source;
        entry.index = static_cast<zip_uint64_t>(i);
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        const zip_uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        compressed += packed;
        if (packed > kMaxEntryBytes || entry.size > packed * kMaxInflateRatio + kInflateSlack)
            entry.refused = "claims more than its compressed bytes can hold";
        else if (sizeError || compressed > packBytes)
            entry.refused = "shares its compressed bytes with other entries";
        Insert(s, st.name, std::move(entry));
    }
    return true;
}

// The name looked up in the index, or false. An absolute name under the base
// folder is taken by the rest of it.
bool Key(const char* name, std::string* key, bool* refused) {
    *refused = false;
    if (!name || !*name) return false;
    std::string given = name;
    if (given[0] == '/') {
        char base[kFolderBufferSize];
        if (vekFileIO_GetFolder(base, nullptr) == 0 && given.compare(0, std::strlen(base), base) == 0) {
            given.erase(0, std::strlen(base));
        }
    }
    std::string normal;
    if (!Normalize(given, &normal)) {
        // A relative name reaching out of the tree is refused; an absolute
        // one is simply not the search path's.
        *refused = name[0] != '/';
        return false;
    }
    *key = Lower(normal);
    return !key->empty();
}

// A copy of the entry a name resolves to (copied under the lock, so that a
// concurrent clear cannot pull it away).
Found Lookup(const char* name, Entry* out) {
    SearchState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.folders == 0) return Found::kNone;
    std::string key;
    bool refused = false;
    if (!Key(name, &key, &refused)) return refused ? Found::kRefused : Found::kNone;
    auto it = s.index.find(key);
    if (it == s.index.end()) return Found::kNone;
    *out = it->second;
    return out->disk.empty() ? Found::kPack : Found::kLoose;
}

const std::vector<std::string>& Sorted(SearchState& s) {
    if (s.sortedStale) {
        s.sorted.clear();
        s.sorted.reserve(s.index.size());
        for (const auto& item : s.index) s.sorted.push_back(item.first);
        std::sort(s.sorted.begin(), s.sorted.end());
        s.sortedStale = false;
    }
    return s.sorted;
}

void Copy(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return;
    if (text.size() >= size) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace

Found SearchFind(const char* name, std::string* disk) {
    Entry entry;
    const Found found = Lookup(name, &entry);
    if (found == Found::kLoose && disk) *disk = entry.disk;
    return found;
}

const char* SearchReadPacked(const char* name, size_t limit, void** data, size_t* size) {
    Entry entry;
    if (Lookup(name, &entry) != Found::kPack) return "no such file";
    if (entry.size > kMaxEntryBytes || entry.size > limit) return "larger than the limit";
    if (entry.refused) return entry.refused;
    std::lock_guard<std::mutex> lock(entry.source->mutex);
    zip_file_t* file = zip_fopen_index(entry.source->zip, entry.index, 0);
    if (!file) return "damaged entry";
    auto* buffer = static_cast<char*>(std::malloc(entry.size ? entry.size : 1));
    if (!buffer) {
        zip_fclose(file);
        return "out of memory";
    }
    zip_uint64_t done = 0;
    bool failed = false;
    while (done < entry.size) {
        const zip_int64_t got = zip_fread(file, buffer + done, entry.size - done);
        if (got < 0) failed = true;
        if (got <= 0) break;
        done += static_cast<zip_uint64_t>(got);
    }
    // One byte more must be the end: an entry that inflates past its header's
    // size is as damaged as one that stops short (the checksum is checked at
    // the end too).
    char probe;
    if (!failed && done == entry.size && zip_fread(file, &probe, 1) != 0) failed = true;
    if (zip_fclose(file) != 0) failed = true;
    if (failed || done != entry.size) {
        std::free(buffer);
        return "damaged entry";
    }
    *data = buffer;
    *size = static_cast<size_t>(entry.size);
    return nullptr;
}

long SearchTree(const std::string& folder, const std::string& filePattern, TreeOffer offer, void* param) {
    struct Child {
        std::string name;
        bool isFolder;
    };
    std::vector<Child> children;
    std::string shown;  // the folder as the offered paths begin
    {
        SearchState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.folders == 0) return -1;
        std::string key;
        bool refused = false;
        if (!folder.empty() && !Key(folder.c_str(), &key, &refused)) return -1;
        // Offered paths keep the folder as given (an absolute one under the
        // base folder included), so that they look up the same way again.
        shown = folder;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        const std::string prefix = key.empty() ? std::string() : key + "/";
        const std::vector<std::string>& sorted = Sorted(s);
        std::string last;
        bool any = false;
        for (auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix);
             it != sorted.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
            any = true;
            const Entry& entry = s.index.at(*it);
            const size_t slash = it->find('/', prefix.size());
            const bool isFolder = slash != std::string::npos;
            const size_t length = (isFolder ? slash : it->size()) - prefix.size();
            std::string childKey = it->substr(prefix.size(), length);
            if (childKey == last) continue;
            last = childKey;
            std::string childName = entry.name.substr(prefix.size(), length);
            if (!MatchWildcard(filePattern.c_str(), childName.c_str())) continue;
            children.push_back({std::move(childName), isFolder});
        }
        if (!any) return -1;
    }
    long offered = 0;
    for (const Child& child : children) {
        const std::string path = shown.empty() ? child.name : shown + "/" + child.name;
        ++offered;
        if (offer(child.name.c_str(), path.c_str(), child.isFolder, param) == 0) break;
    }
    return offered;
}

}  // namespace zyfileio

using zyfileio::Found;

long vekFileIO_AddGameFolder(const char* folder) {
    struct stat st;
    if (!folder || !*folder || ::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return E_FAIL;
    // Absolute, so that the loose files stay found when the current folder changes.
    std::error_code absoluteError;
    std::string root = std::filesystem::absolute(folder, absoluteError).lexically_normal().string();
    if (absoluteError) return E_FAIL;
    while (root.size() > 1 && root.back() == '/') root.pop_back();

    // The packs and pack folders of the game folder, in the order they
    // override each other.
    std::vector<std::string> packs;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(root, error)) {
        const std::string leaf = item.path().filename().string();
        std::error_code statError;
        if ((zyfileio::EndsWithNoCase(leaf, ".pk3") && item.is_regular_file(statError)) ||
            (zyfileio::EndsWithNoCase(leaf, ".pk3dir") && item.is_directory(statError))) {
            packs.push_back(leaf);
        }
    }
    std::sort(packs.begin(), packs.end(), [](const std::string& a, const std::string& b) {
        std::string x = zyfileio::Lower(a), y = zyfileio::Lower(b);
        std::replace(x.begin(), x.end(), '\\', '/');
        std::replace(y.begin(), y.end(), '\\', '/');
        return x < y;
    });

    // The folder named may itself be a link (a game installed elsewhere);
    // what lies in it is judged by where it really is.
    std::error_code realError;
    const std::string realRoot = std::filesystem::canonical(root, realError).string();
    if (realError) return E_FAIL;

    zyfileio::SearchState& s = zyfileio::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    bool allRead = true;
    for (const std::string& leaf : packs) {
        const std::string path = root + "/" + leaf;
        const std::optional<std::string> real = zyfileio::RealPathInside(path, realRoot);
        if (!real) {
            std::fprintf(stderr, "zyFileIO: %s: a link that leaves the game folder, not read\n", path.c_str());
            allRead = false;
            continue;
        }
        // A pack that is no link keeps the name it was found by, for what
        // `ls` shows of its source.
        std::error_code linkError;
        const std::string& use = std::filesystem::is_symlink(path, linkError) ? *real : path;
        if (zyfileio::EndsWithNoCase(leaf, ".pk3dir"))
            zyfileio::AddTree(s, use, false, realRoot);
        else if (!zyfileio::AddPack(s, use))
            allRead = false;
    }
    zyfileio::AddTree(s, root, true, realRoot);
    ++s.folders;
    ++s.generation;
    return allRead ? S_OK : 1;
}

long vekFileIO_AddPack(const char* pack) {
    struct stat st;
    if (!pack || !*pack || ::stat(pack, &st) != 0 || !S_ISREG(st.st_mode)) return E_FAIL;
    std::error_code absoluteError;
    const std::string path = std::filesystem::absolute(pack, absoluteError).lexically_normal().string();
    if (absoluteError) return E_FAIL;
    zyfileio::SearchState& s = zyfileio::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!zyfileio::AddPack(s, path)) return E_FAIL;
    ++s.folders;
    ++s.generation;
    return S_OK;
}

void vekFileIO_ClearSearchPath() {
    zyfileio::SearchState& s = zyfileio::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.index.clear();
    s.sorted.clear();
    s.sortedStale = false;
    s.folders = 0;
    ++s.generation;
}

unsigned long vekFileIO_SearchPathGeneration() {
    zyfileio::SearchState& s = zyfileio::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.generation;
}

int vekFileIO_GameFolderCount() {
    zyfileio::SearchState& s = zyfileio::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.folders;
}

int vekFileIO_FindFile(const char* name, char* source, size_t sourceSize, char* diskPath, size_t diskSize,
                       unsigned long long* size) {
    zyfileio::Copy("", source, sourceSize);
    zyfileio::Copy("", diskPath, diskSize);
    if (size) *size = 0;
    zyfileio::Entry entry;
    const Found found = zyfileio::Lookup(name, &entry);
    if (found != Found::kLoose && found != Found::kPack) return VEKFILEIO_NOT_FOUND;
    zyfileio::Copy(entry.source->path, source, sourceSize);
    zyfileio::Copy(entry.disk, diskPath, diskSize);
    if (size) *size = entry.size;
    return found == Found::kLoose ? VEKFILEIO_LOOSE : VEKFILEIO_IN_PACK;
}

long vekFileIO_ListFiles(const char* pattern, vekFileIO_ListCallback callback, void* param) {
    if (!pattern || !callback) return E_FAIL;
    std::string wanted;
    zyfileio::Normalize(pattern, &wanted);
    const bool wholePath = std::strchr(pattern, '/') || std::strchr(pattern, '\\');
    struct Row {
        std::string path, source;
        unsigned long long size;
        int kind;
    };
    std::vector<Row> rows;
    {
        zyfileio::SearchState& s = zyfileio::State();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const std::string& key : zyfileio::Sorted(s)) {
            const zyfileio::Entry& entry = s.index.at(key);
            const size_t slash = entry.name.rfind('/');
            const char* subject =
                wholePath || slash == std::string::npos ? entry.name.c_str() : entry.name.c_str() + slash + 1;
            if (!zyfileio::MatchWildcard(wanted.c_str(), subject)) continue;
            rows.push_back(
                {entry.name, entry.source->path, entry.size, entry.disk.empty() ? VEKFILEIO_IN_PACK : VEKFILEIO_LOOSE});
        }
    }
    long offered = 0;
    for (const Row& row : rows) {
        ++offered;
        if (callback(row.path.c_str(), row.source.c_str(), row.size, row.kind, param) == 0) break;
    }
    return offered;
}
