// zymd3/shaders.h: shader names looked up as the shader library looks them
// up, over a content source: the "scripts/*.shader" files parsed by the
// shader library's own parser (zyshScript.h), and images found under the
// content.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zymd3/content.h"
#include "zymd3/findings.h"
#include "zyshScript.h"

namespace zymd3 {

// Image names that stand for plain white and need no file.
bool IsWhiteName(std::string_view name);

// The file of an image `name` in `source`: the name as given, then with
// ".tga", ".jpg" or ".png" in place of its extension, then with one added,
// letter case ignored. No value for a name not found, an empty one, or one
// with a ".." component.
std::optional<std::string> FindImageFile(const ContentSource& source, const std::string& name);

// The shader scripts of a content source. Reads "scripts/*.shader" once,
// when first asked, in name order (case ignored); a shader defined twice
// keeps the definition of the file LAST in that order (and the later one
// within a file), as the renderer and the game do. A shader name is compared
// lower case, '/' separated, without its extension (the game drops an image
// extension first: "membranecray.tga" finds the script "membranecray"). A
// file is parsed only once a name asked for occurs in its text (case and
// separators aside), so one model's lookups do not pay for every script of
// a game; Warnings() parses them all. The source must outlive the object.
class ShaderLibrary {
public:
    explicit ShaderLibrary(const ContentSource& source) : source_(source) {}

    // The script of `shader`, or null when no script defines it.
    const zysh::ShaderScript* Find(const std::string& shader);
    // The script file whose definition of `shader` counts, or empty.
    std::string DefinedIn(const std::string& shader);
    // The first image of the script's stages (a map, clampMap or animMap's
    // first), "$whiteimage" and "$lightmap" left out; empty when the
    // script's stages use no image file; no value without a script.
    std::optional<std::string> FirstImage(const std::string& shader);

    // What a surface with this shader draws from, as the renderer looks:
    // the script's first image, else the name itself as an image. The
    // image file found; the empty string for what needs no file (a white
    // name, a script using no image); no value when nothing is found.
    std::optional<std::string> ImageFor(const std::string& shader);

    // Warnings of every script (code "SHADER_SCRIPT": a script that cannot
    // be read or that stops at a fault), each once.
    const Findings& Warnings();

    // The script files scanned, in the order read.
    const std::vector<std::string>& Files();

private:
    struct Entry {
        zysh::ShaderScript script;
        std::size_t file;  // index in files_
    };
    // A script file's bytes until parsed, and its text folded as names are
    // compared, to tell whether it can define a name.
    struct Text {
        std::vector<uint8_t> bytes;
        std::string folded;
        bool parsed = false;
    };
    const ContentSource& source_;
    bool read_ = false;
    std::map<std::string, Entry> scripts_;
    std::map<std::string, std::optional<std::string>> cache_;
    std::vector<std::string> files_;
    std::vector<Text> texts_;
    std::set<std::string> sought_;  // names whose files are parsed
    Findings warnings_;

    void Read();
    void Parse(std::size_t file);
    const Entry* Lookup(const std::string& shader);
};

// The key under which a shader name is looked up: lower case, '/' separated,
// no leading separator, no extension.
std::string ShaderKey(std::string_view shader);

}  // namespace zymd3
