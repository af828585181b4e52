// zymd3/content.h: where the kit reads game content from. Every content rule
// (skins, shader scripts, images, players) and every library above (glTF,
// scenes) reads files through a ContentSource given to it, never through the
// file system directly, so that a host, a binding or a test can hand it the
// game as installed, a pack's contents or bytes held in memory.
//
// Names are game names: relative, '/' or '\\' separated, compared without
// regard to ASCII case. A name with a ".." component, a "::" or that is
// absolute is never found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zymd3/findings.h"

namespace zymd3 {

// Files larger than this are never read whole by a content rule.
inline constexpr std::size_t kMaxContentFile = 64u << 20;

class ContentSource {
public:
    virtual ~ContentSource() = default;
    // The bytes of `name`; no value, with a finding (code "FILE", the reason:
    // "no such file", "larger than N bytes", ...) appended, when it cannot be
    // read or is larger than `limit`.
    virtual std::optional<std::vector<uint8_t>> Read(const std::string& name, std::size_t limit,
                                                     Findings& findings) const = 0;
    // Whether `name` names a file (not a folder).
    virtual bool Exists(const std::string& name) const = 0;
    // The file names in `folder` (not below it) matching the file pattern
    // (with '*' and '?', case ignored), each as folder + '/' + name, sorted
    // without regard to case, each name once.
    virtual std::vector<std::string> List(const std::string& folder, const std::string& pattern) const = 0;
    // The folders in `folder` (not below), each as folder + '/' + name,
    // sorted without regard to case, each once.
    virtual std::vector<std::string> Folders(const std::string& folder) const = 0;
    // Where `name` comes from, for messages: a pack's path, a folder, "memory".
    virtual std::string Origin(const std::string& name) const = 0;
};

// The file module's search path as it stands when called (its packs read in
// place), falling back to the disk relative to `root` (the current folder
// when empty) for names it does not hold, as the file module does.
std::unique_ptr<ContentSource> SearchPathSource(std::string root = {});

// A loose folder on disk (no search path): names resolve under `root`
// without regard to case.
std::unique_ptr<ContentSource> FolderSource(std::string root);

// Files held in memory: name -> bytes. Names are stored as GameName gives
// them.
class MemorySource : public ContentSource {
public:
    void Add(const std::string& name, std::vector<uint8_t> bytes);
    void AddText(const std::string& name, const std::string& text);

    std::optional<std::vector<uint8_t>> Read(const std::string& name, std::size_t limit,
                                             Findings& findings) const override;
    bool Exists(const std::string& name) const override;
    std::vector<std::string> List(const std::string& folder, const std::string& pattern) const override;
    std::vector<std::string> Folders(const std::string& folder) const override;
    std::string Origin(const std::string& name) const override;

private:
    std::map<std::string, std::vector<uint8_t>> files_;
};

}  // namespace zymd3

namespace zymd3 {

// A path on disk split at its content root: the folder above its last whole
// "models" component (letter case ignored; "mymodels" or "models2" do not
// count), and the rest as a game name. For a path with no such component the
// root is the file's own folder and the name its file name; for a folder with
// none, the root is the folder itself and the name empty. The path is taken
// as given (not made absolute), "." and ".." components folded.
struct ContentPath {
    std::string root;  // as given, no trailing separator ("." for the current folder)
    std::string name;  // '/' separated, letter case kept
};
ContentPath SplitAtContentRoot(const std::string& path, bool isFolder = false);

}  // namespace zymd3
