/*
 * Gives the kit one way to read, test and list files, whether they come from the file module's
 * search path, a folder on disk or memory. Names pass through SafeName, and folders to list
 * through SafeFolder, before a source looks anything up. Listings are then filtered by MatchWild
 * and put in order by SortNames, so they follow the same rules in all three sources. Failed reads
 * leave a "FILE" finding through NoFile and return no value. SplitAtContentRoot stands apart: it
 * divides a path given by a user into a root for such a source and a name inside it.
 */
#include "zymd3/content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "zyFileIO.h"
#include "zymd3/text.h"

namespace zymd3 {

namespace fs = std::filesystem;

namespace {

// Size of the buffers handed to the file module for paths; longer paths are treated as not found.
constexpr std::size_t kPathChars = 4096;

// '*' any run, '?' any one character, letter case ignored.
bool MatchWild(std::string_view name, std::string_view pattern) {
    // `star` is the last '*' met and `resume` the place in the name where its run ends for now. On
    // a mismatch the run grows by one character and matching restarts behind the '*'. For "abcbd"
    // against "a*bd", the 'b' at 1 matches but 'c' is not 'd'; the run grows to "bc" and "bd" then
    // fits.
    std::size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
    const auto same = [](char a, char b) { return Lower(std::string_view(&a, 1)) == Lower(std::string_view(&b, 1)); };
    while (n < name.size()) {
        // A '*' in the pattern is kept out of the plain comparison, so it acts as a wildcard even
        // when the name has a '*' at that place.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], name[n])))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The run starts empty, so "a*" also matches "a". A later '*' replaces an earlier one,
            // which never needs to be tried again: the earliest fit for the part before it leaves
            // the most of the name for the rest.
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here; whatever is left of the pattern other than '*' would need another
    // character, so "ab" does not match "ab?".
    return p == pattern.size();
}

// A game name a source may look up: relative, no "..", no "::", no drive.
// Gives the name with '/' separators, letter case kept, or no value.
std::optional<std::string> SafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
    if (name.find("::") != std::string::npos) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;
    std::string out = name;
    std::replace(out.begin(), out.end(), '\\', '/');
    std::size_t start = 0;
    // Runs while start equals the size too, so an empty last component is also visited; the
    // following step puts start past the end and stops the loop.
    while (start <= out.size()) {
        std::size_t end = out.find('/', start);
        if (end == std::string::npos) end = out.size();
        // Only a component that is exactly ".." is refused: "a/../b" is, "a..b/c" is not.
        if (end - start == 2 && out.compare(start, 2, "..") == 0) return std::nullopt;
        start = end + 1;
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
}

// A folder name for listing: '/' separated, no trailing separator; empty
// for the top. No value for a name a source refuses.
std::optional<std::string> SafeFolder(const std::string& folder) {
    std::string f = folder;
    std::replace(f.begin(), f.end(), '\\', '/');
    while (!f.empty() && f.back() == '/') f.pop_back();
    // Trailing separators go first, so "/" means the top folder, while "/models" still reaches
    // SafeName and is refused. Callers must tell the empty string, which is the top, from no
    // value, which is a refusal.
    if (f.empty() || f == ".") return std::string();
    return SafeName(f);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

void SortNames(std::vector<std::string>& names) {
    // Names that differ only in case must end up side by side for the unique step below. The byte
    // order between them decides which one stays: of "readme" and "README" the latter sorts first
    // and is kept.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }),
                names.end());
}

bool NoFile(Findings& findings, const std::string& name, const std::string& reason) {
    return Fail(findings, "FILE", reason, {{"file", name}});
}

std::string TooLarge(std::size_t limit) {
    return "larger than " + std::to_string(limit) + " bytes";
}

// Reads a regular file on disk, never blocking on a FIFO or a device.
std::optional<std::vector<uint8_t>> ReadDisk(const std::string& path, const std::string& name, std::size_t limit,
                                             Findings& findings) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait. The kind and size are then
    // taken from the open descriptor, so they belong to the very file that is read, even if the
    // path is replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Any cause other than a lack of permission is reported as a missing file.
        NoFile(findings, name, errno == EACCES ? "permission denied" : "no such file");
        return std::nullopt;
    }
    struct stat st;
    // Stays empty in each failing branch below. None of them returns early, so the one close at
    // the end serves them all.
    std::optional<std::vector<uint8_t>> out;
    if (::fstat(fd, &st) != 0) {
        NoFile(findings, name, "read error");
    } else if (S_ISDIR(st.st_mode)) {
        NoFile(findings, name, "a directory");
    } else if (!S_ISREG(st.st_mode)) {
        // The size of a FIFO or device says nothing about its content, so these are turned away
        // before st_size is used.
        NoFile(findings, name, "not a regular file");
    } else if (static_cast<unsigned long long>(st.st_size) > limit) {
        // Tested before the buffer is allocated, so an oversized file costs no memory.
        NoFile(findings, name, TooLarge(limit));
    } else {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        // read may deliver less than asked for, so it is repeated until the size seen by fstat is
        // reached. A call broken off by a signal is tried again.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // A file that shrank after fstat ends early and counts as a read error rather than being
        // returned with zeros at its end.
        if (got == bytes.size())
            out = std::move(bytes);
        else
            NoFile(findings, name, "read error");
    }
    ::close(fd);
    return out;
}

// ---- The file module's search path ----------------------------------------------

class SearchPath final : public ContentSource {
public:
    explicit SearchPath(std::string root) : root_(std::move(root)) {}

    std::optional<std::vector<uint8_t>> Read(const std::string& name, std::size_t limit,
                                             Findings& findings) const override {
        const std::optional<std::string> safe = SafeName(name);
        if (!safe) {
            NoFile(findings, name, "refused name");
            return std::nullopt;
        }
        // The search path goes before the disk. A file found there but not readable, or too large,
        // is reported as such and not looked for on disk, so a read never silently gives a
        // different file of the same name.
        if (InSearchPath(*safe)) {
            void* data = nullptr;
            size_t size = 0;
            if (vekFileIO_ReadFile(safe->c_str(), &data, &size, limit) != 0) {
                const std::string why = vekFileIO_LastReadError();
                // The module's message for this case is replaced so that the finding names the
                // limit in bytes, as it does for files on disk.
                NoFile(findings, name, why == "larger than the limit" ? TooLarge(limit) : why);
                return std::nullopt;
            }
            // The buffer belongs to the file module, so the bytes are copied before it is given
            // back.
            std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            vekFileIO_FreeFile(data);
            return bytes;
        }
        const std::optional<std::string> disk = OnDisk(*safe);
        if (!disk) {
            NoFile(findings, name, "no such file");
            return std::nullopt;
        }
        return ReadDisk(*disk, name, limit, findings);
    }

    bool Exists(const std::string& name) const override {
        const std::optional<std::string> safe = SafeName(name);
        if (!safe) return false;
        if (InSearchPath(*safe)) return true;
        const std::optional<std::string> disk = OnDisk(*safe);
        struct stat st;
        // The resolved path may be a folder; only a regular file counts as existing, in line with
        // what ReadDisk accepts.
        return disk && ::stat(disk->c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::vector<std::string> List(const std::string& folder, const std::string& pattern) const override {
        return Walk(folder, pattern, false);
    }

    std::vector<std::string> Folders(const std::string& folder) const override { return Walk(folder, "*", true); }

    std::string Origin(const std::string& name) const override {
        const std::optional<std::string> safe = SafeName(name);
        if (safe && vekFileIO_GameFolderCount() > 0) {
            // The buffer is 4096 characters long from the start. Returning it through c_str() cuts
            // the result at the first zero, where the whole string would carry its padding along.
            std::string source(kPathChars, '\0');
            if (vekFileIO_FindFile(safe->c_str(), source.data(), source.size(), nullptr, 0, nullptr) !=
                VEKFILEIO_NOT_FOUND)
                return source.c_str();
        }
        return root_.empty() ? "." : root_;
    }

private:
    std::string root_;

    static bool InSearchPath(const std::string& name) {
        // With no game folders set, the module is not asked at all and every name is left to the
        // disk.
        return vekFileIO_GameFolderCount() > 0 &&
               vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND;
    }

    // The real path of root/name on disk, letter case aside.
    std::optional<std::string> OnDisk(const std::string& name) const {
        // An empty root leaves the name relative to the current folder.
        const std::string full = root_.empty() ? name : root_ + "/" + name;
        if (full.size() >= kPathChars) return std::nullopt;
        std::string resolved(kPathChars, '\0');
        if (vekFileIO_ResolvePath(full.c_str(), resolved.data(), resolved.size()) != 1) return std::nullopt;
        return std::string(resolved.c_str());
    }

    // What Walk wants and what it has found so far. It travels through the callback's untyped
    // parameter, so it must live until vekFileIO_RecurseTree returns.
    struct Collected {
        bool folders;
        std::string pattern;
        std::vector<std::string> names;
    };

    static int Collect(const char* name, const char*, int, DWORD attributes, void* param) {
        auto* c = static_cast<Collected*>(param);
        const bool isFolder = attributes == FILE_ATTRIBUTE_DIRECTORY;
        // The pattern is tested here again with MatchWild, so entries of the search path meet the
        // same rule as those read from disk below.
        if (name && isFolder == c->folders && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
            MatchWild(name, c->pattern))
            c->names.push_back(name);
        return 1;
    }

    std::vector<std::string> Walk(const std::string& folder, const std::string& pattern, bool folders) const {
        const std::optional<std::string> f = SafeFolder(folder);
        // Patterns are compared with the last component alone, so one that holds a separator could
        // not match and is answered with an empty list.
        if (!f || pattern.empty() || pattern.find_first_of("/\\") != std::string::npos) return {};
        Collected collected{folders, pattern, {}};
        // The merged folder of the search path, then the disk under the root
        // for what it does not hold.
        if (vekFileIO_GameFolderCount() > 0) {
            const std::string searched = Join(*f, pattern);
            vekFileIO_RecurseTree(searched.c_str(), Collect, &collected);
        }
        // Empty only when both root and folder are; the current folder is then listed as "." in
        // the last branch.
        const std::string base = root_.empty() ? *f : (f->empty() ? root_ : root_ + "/" + *f);
        if (!base.empty()) {
            std::string resolved(kPathChars, '\0');
            if (base.size() < kPathChars &&
                vekFileIO_ResolvePath(base.c_str(), resolved.data(), resolved.size()) == 1) {
                // With an error code, a folder that cannot be opened lists as empty instead of
                // throwing.
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(resolved.c_str(), error)) {
                    const std::string leaf = entry.path().filename().string();
                    std::error_code kindError;
                    const bool isFolder = entry.is_directory(kindError);
                    const bool isFile = entry.is_regular_file(kindError);
                    // An entry whose kind cannot be found out is neither file nor folder, and is
                    // left out of both listings.
                    if ((folders ? isFolder : isFile) && MatchWild(leaf, pattern)) collected.names.push_back(leaf);
                }
            }
        } else {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(".", error)) {
                const std::string leaf = entry.path().filename().string();
                std::error_code kindError;
                const bool isFolder = entry.is_directory(kindError);
                const bool isFile = entry.is_regular_file(kindError);
                if ((folders ? isFolder : isFile) && MatchWild(leaf, pattern)) collected.names.push_back(leaf);
            }
        }
        // Both halves are in the list by now, so a file present in the search path and on disk
        // comes out once. The folder is added afterwards; being the same for all names, it does
        // not disturb their order.
        SortNames(collected.names);
        for (std::string& name : collected.names) name = Join(*f, name);
        return collected.names;
    }
};

// ---- A loose folder ---------------------------------------------------------------

class Folder final : public ContentSource {
public:
    explicit Folder(std::string root) : root_(std::move(root)) {
        std::error_code error;
        // The root is made absolute and its links are resolved once, here. Later changes of the
        // current folder do not move it, and Inside has a fixed path to compare with. The weak
        // form also accepts a root that does not exist.
        canonical_ = fs::weakly_canonical(fs::absolute(root_.empty() ? "." : root_, error), error);
    }

    std::optional<std::vector<uint8_t>> Read(const std::string& name, std::size_t limit,
                                             Findings& findings) const override {
        const std::optional<std::string> safe = SafeName(name);
        if (!safe) {
            NoFile(findings, name, "refused name");
            return std::nullopt;
        }
        std::string why;
        const std::optional<fs::path> path = Resolve(*safe, &why);
        if (!path) {
            NoFile(findings, name, why);
            return std::nullopt;
        }
        return ReadDisk(path->string(), name, limit, findings);
    }

    bool Exists(const std::string& name) const override {
        const std::optional<std::string> safe = SafeName(name);
        if (!safe) return false;
        std::string why;
        const std::optional<fs::path> path = Resolve(*safe, &why);
        std::error_code error;
        return path && fs::is_regular_file(*path, error);
    }

    std::vector<std::string> List(const std::string& folder, const std::string& pattern) const override {
        return Walk(folder, pattern, false);
    }

    std::vector<std::string> Folders(const std::string& folder) const override { return Walk(folder, "*", true); }

    std::string Origin(const std::string&) const override { return root_.empty() ? "." : root_; }

private:
    std::string root_;
    fs::path canonical_;

    bool Inside(const fs::path& path) const {
        std::error_code error;
        const fs::path real = fs::weakly_canonical(path, error);
        if (error) return false;
        // Compares whole components, not characters, so "/data/base2" is not taken to be inside
        // "/data/base". The root is a prefix when its own components run out first, which makes
        // the root itself count as inside.
        const auto mismatch = std::mismatch(canonical_.begin(), canonical_.end(), real.begin(), real.end());
        return mismatch.first == canonical_.end();
    }

    // Each component matched exactly, else without regard to case (the
    // first in name order); a link may lead anywhere inside the root, never
    // out of it.
    std::optional<fs::path> Resolve(const std::string& name, std::string* why) const {
        fs::path at = canonical_;
        std::size_t start = 0;
        while (start < name.size()) {
            std::size_t end = name.find('/', start);
            if (end == std::string::npos) end = name.size();
            const std::string part = name.substr(start, end - start);
            start = end + 1;
            // Doubled separators and "." do not change the place.
            if (part.empty() || part == ".") continue;
            std::error_code error;
            fs::path next = at / part;
            // symlink_status looks at the link itself, so a link whose target is missing counts as
            // found and does not start the search by letter case.
            if (!fs::exists(fs::symlink_status(next, error))) {
                std::vector<std::string> matches;
                // If `at` cannot be listed, for instance because it is a file, nothing matches and
                // the name is reported as missing.
                for (const auto& entry : fs::directory_iterator(at, error)) {
                    const std::string leaf = entry.path().filename().string();
                    if (EqualsNoCase(leaf, part)) matches.push_back(leaf);
                }
                if (matches.empty()) {
                    *why = "no such file";
                    return std::nullopt;
                }
                // Directory order depends on the file system; sorting makes the choice among
                // "Skin" and "SKIN" the same everywhere, here "SKIN".
                std::sort(matches.begin(), matches.end());
                next = at / matches.front();
            }
            // Tested at each component and before stepping into it, so a folder reached through a
            // link that leaves the root is never searched for the next part.
            if (!Inside(next)) {
                *why = "a link out of the content folder";
                return std::nullopt;
            }
            at = next;
        }
        return at;
    }

    std::vector<std::string> Walk(const std::string& folder, const std::string& pattern, bool folders) const {
        const std::optional<std::string> f = SafeFolder(folder);
        if (!f || pattern.empty() || pattern.find_first_of("/\\") != std::string::npos) return {};
        std::string why;
        // The top folder needs no lookup. Otherwise the folder is resolved like a file name, so
        // its spelling may differ in letter case.
        const std::optional<fs::path> at = f->empty() ? std::optional<fs::path>(canonical_) : Resolve(*f, &why);
        if (!at) return {};
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(*at, error)) {
            const std::string leaf = entry.path().filename().string();
            // Links that lead out of the root are left out, so a listing does not offer names that
            // Read would refuse.
            if (!MatchWild(leaf, pattern) || !Inside(entry.path())) continue;
            std::error_code kindError;
            if (folders ? entry.is_directory(kindError) : entry.is_regular_file(kindError)) names.push_back(leaf);
        }
        SortNames(names);
        for (std::string& name : names) name = Join(*f, name);
        return names;
    }
};

}  // namespace

// Trailing separators are dropped because OnDisk and Walk add their own, but a root of just "/" is
// kept: stripped, it would turn into the current folder.
std::unique_ptr<ContentSource> SearchPathSource(std::string root) {
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    return std::make_unique<SearchPath>(std::move(root));
}

std::unique_ptr<ContentSource> FolderSource(std::string root) {
    return std::make_unique<Folder>(std::move(root));
}

// ---- Memory ---------------------------------------------------------------------

void MemorySource::Add(const std::string& name, std::vector<uint8_t> bytes) {
    // Files are kept under their GameName, so "Models\A.md3" and "models/a.md3" are one entry and
    // the later bytes replace the earlier ones.
    files_[GameName(name)] = std::move(bytes);
}

void MemorySource::AddText(const std::string& name, const std::string& text) {
    Add(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<uint8_t>> MemorySource::Read(const std::string& name, std::size_t limit,
                                                       Findings& findings) const {
    const std::optional<std::string> safe = SafeName(name);
    if (!safe) {
        NoFile(findings, name, "refused name");
        return std::nullopt;
    }
    // Must fold the name in the same way as Add, or names in another spelling would not be found.
    const auto found = files_.find(GameName(*safe));
    if (found == files_.end()) {
        NoFile(findings, name, "no such file");
        return std::nullopt;
    }
    if (found->second.size() > limit) {
        NoFile(findings, name, TooLarge(limit));
        return std::nullopt;
    }
    return found->second;
}

bool MemorySource::Exists(const std::string& name) const {
    const std::optional<std::string> safe = SafeName(name);
    return safe && files_.count(GameName(*safe)) != 0;
}

std::vector<std::string> MemorySource::List(const std::string& folder, const std::string& pattern) const {
    const std::optional<std::string> f = SafeFolder(folder);
    if (!f || pattern.empty() || pattern.find_first_of("/\\") != std::string::npos) return {};
    // The closing '/' keeps "models" from matching "modelsx/a.md3". The keys are lower case, so
    // the folder has to be folded as well.
    const std::string prefix = f->empty() ? std::string() : GameName(*f) + "/";
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files_) {
        if (!name.starts_with(prefix)) continue;
        const std::string leaf = name.substr(prefix.size());
        // A separator left in the rest means the file lies deeper: for "models", "models/a.md3" is
        // listed and "models/x/b.md3" is not. The names returned are the keys, hence lower case
        // whatever spelling Add was given.
        if (leaf.find('/') == std::string::npos && MatchWild(leaf, pattern)) names.push_back(name);
    }
    SortNames(names);
    return names;
}

std::vector<std::string> MemorySource::Folders(const std::string& folder) const {
    const std::optional<std::string> f = SafeFolder(folder);
    if (!f) return {};
    const std::string prefix = f->empty() ? std::string() : GameName(*f) + "/";
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files_) {
        if (!name.starts_with(prefix)) continue;
        // Folders exist here only as parts of file names. For "models", the name
        // "models/players/a.md3" has its next separator at 14, and the first 14 characters give
        // "models/players".
        const std::size_t slash = name.find('/', prefix.size());
        if (slash != std::string::npos) names.push_back(name.substr(0, slash));
    }
    // A folder was added once for each file beneath it; this brings it down to one.
    SortNames(names);
    return names;
}

std::string MemorySource::Origin(const std::string&) const {
    return "memory";
}

// ---- The content root -------------------------------------------------------------

ContentPath SplitAtContentRoot(const std::string& path, bool isFolder) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    // Works on the text alone, so the path need not exist; "a/../models/x.md3" becomes
    // "models/x.md3".
    const fs::path normal = fs::path(text).lexically_normal();
    std::vector<std::string> parts;
    for (const fs::path& part : normal) {
        const std::string p = part.generic_string();
        if (!p.empty()) parts.push_back(p);
    }
    // A trailing separator leaves an empty last component.
    while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
    std::size_t models = parts.size();
    // The loop goes on after a match, so the last "models" counts: "/models/base/models/a.md3"
    // splits into "/models/base" and "models/a.md3". Without a match, `models` stays at
    // parts.size(), which stands for none.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (EqualsNoCase(parts[i], "models")) models = i;
    const auto joinRange = [&](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to; ++i) {
            // The first part of an absolute path is "/" itself, so no further separator is put
            // after it: "/" and "data" give "/data".
            if (!out.empty() && out.back() != '/') out += '/';
            out += parts[i];
        }
        return out;
    };
    ContentPath out;
    if (models < parts.size()) {
        out.root = joinRange(0, models);
        out.name = joinRange(models, parts.size());
    } else if (isFolder) {
        // A folder without "models" in its path is taken as the root itself, and the name stays
        // empty.
        out.root = joinRange(0, parts.size());
    } else if (!parts.empty()) {
        // For a file, the folder it lies in becomes the root: "/tmp/a.md3" gives "/tmp" and
        // "a.md3".
        out.root = joinRange(0, parts.size() - 1);
        out.name = parts.back();
    }
    // Reached for paths such as "models/a.md3" or "a.md3", which have nothing before the name; the
    // root is then the current folder.
    if (out.root.empty()) out.root = ".";
    return out;
}

}  // namespace zymd3
