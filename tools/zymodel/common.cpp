/*
 * Ties the model library's start, model handles and shutdown to object lifetimes, and holds the
 * text and lookup work that the subcommands share. Numbers and colours are parsed strictly, and
 * JSON is written by a small recursive writer. One UTF-8 decoder serves both JSON and terminal
 * output, but they treat bad bytes differently: JSON rereads the whole string as 8-bit text, while
 * terminal text escapes just the offending bytes. The game folder functions share the search path
 * kept by the file module, so TakeGameFolders comes first, UseGameFolders then sets the path, and
 * the lookups after it depend on that state.
 */
#include "common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "vekQModel.h"
#include "zyFileIO.h"
#include "zymd3/save.h"

namespace zymodel {

Library::Library() {
    vekQModel_Initialize();
}

// Every Model must be gone by now, because its destructor still calls the library. Declaring the
// Library before the Model, as RunConsole does, gives that order.
Library::~Library() {
    vekQModel_Finalize();
}

Model::Model(const std::string& path, bool withSkins) {
    // The interface takes a mutable name; hand it a copy.
    std::vector<char> name(path.begin(), path.end());
    // The characters were copied without a terminator, and the library takes a C string.
    name.push_back('\0');
    // On failure the handle is forced to null whatever the call left in it, so Loaded() is false
    // and the destructor has nothing to destroy.
    if (vekQModel_LoadModel(name.data(), &handle_, withSkins ? 1 : 0, 0) < 0) handle_ = nullptr;
}

Model::~Model() {
    if (handle_) vekQModel_DestroyModel(&handle_);
}

bool ParsePair(const std::string& text, int max, int* a, int* b) {
    int x = 0, y = 0;
    char sep = 0, tail = 0;
    // The fourth conversion is there to catch trailing text: "640x480" fills three fields and
    // passes, "640x480p" also fills `tail` and gives 4, and "640x" stops at 2.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &x, &sep, &y, &tail) != 3 || (sep != 'x' && sep != 'X')) return false;
    if (x < 1 || y < 1 || x > max || y > max) return false;
    *a = x;
    *b = y;
    return true;
}

bool ParseColour(const std::string& text, uint32_t* argb) {
    // Length and digits are checked first because stoul alone would accept blanks, a sign or a
    // "0x" prefix, and throws when it finds no number. Six digits leave the top byte free for the
    // opaque alpha: "FF8000" becomes 0xFFFF8000.
    if (text.size() != 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    *argb = 0xFF000000u | static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

std::string FormatFloat(float value) {
    // "%.9g" of the most negative normal float with exponent is 15 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

Json JsonFloat(float value) {
    if (!std::isfinite(value)) return nullptr;
    // Widening to double is exact, so the narrowing in Dump gets the same float back.
    return static_cast<double>(value);
}

namespace {

// Declared ahead because Dump needs it, while its definition relies on the UTF-8 helpers further
// down.
std::string JsonString(const std::string& text);

// Appends one value to `out`, recursing into arrays and objects. `depth` is the level of the line
// that holds the opening bracket: items go one level deeper and the closing bracket returns to
// `depth`. The container writes the line feed and indentation before each item, so a value can
// also follow its key on the same line.
void Dump(const Json& j, int indent, int depth, std::string& out) {
    const auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    switch (j.type()) {
        case Json::value_t::array: {
            // Without this case an empty array would be split over two lines.
            if (j.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : j) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                Dump(item, indent, depth + 1, out);
            }
            newline(depth);
            out += ']';
            return;
        }
        case Json::value_t::object: {
            if (j.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, item] : j.items()) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                out += JsonString(key);
                out += ": ";
                Dump(item, indent, depth + 1, out);
            }
            newline(depth);
            out += '}';
            return;
        }
        case Json::value_t::number_float: {
            // Narrowing to float before formatting gives the short text that still reads back:
            // 0.1f held as a double prints as 0.100000001. A double that never was a float loses
            // its extra precision here. The finite test covers numbers stored without going
            // through JsonFloat.
            const double value = j.get<double>();
            out += std::isfinite(value) ? FormatFloat(static_cast<float>(value)) : std::string("null");
            return;
        }
        case Json::value_t::string:
            out += JsonString(j.get_ref<const std::string&>());
            return;
        default:
            out += j.dump();
            return;
    }
}

}  // namespace

std::string DumpJson(const Json& document, int indent) {
    std::string out;
    Dump(document, indent, 0, out);
    return out;
}

void PrintError(const std::string& message) {
    // Line feeds are escaped too, so an error stays on one line whatever name it quotes.
    std::fprintf(stderr, "zymodel: %s\n", TextSafe(message).c_str());
}

namespace {

// Length of the valid UTF-8 sequence at `p` (of `left` bytes), 0 when none
// starts there (stray continuation bytes, overlong forms, surrogates, values
// beyond U+10FFFF, a sequence cut short).
std::size_t Utf8Length(const unsigned char* p, std::size_t left, uint32_t* codePoint) {
    // Reads the first byte before looking at `left`, so callers must pass at least one byte; both
    // loops do, as they stop at the end of the text.
    const unsigned char c = p[0];
    std::size_t length;
    uint32_t value;
    if (c < 0x80) {
        *codePoint = c;
        return 1;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, so leaving them out here spares two-byte
    // sequences the minimum check below.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07u;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0xE9.
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, an overlong form, and ED
    // A0 80 to the surrogate 0xD800. `*codePoint` is written only on success.
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

bool IsUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        uint32_t code;
        const std::size_t n = Utf8Length(p + i, text.size() - i, &code);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void AppendHex(std::string& out, const char* prefix, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%02x", prefix, value);
    out += text;
}

// A JSON string literal of `text`: as nlohmann writes valid UTF-8; text
// that is not UTF-8 is read as 8-bit text, every byte above 0x7F becoming
// the code point of that value (\u00XX), so the output is valid JSON always.
std::string JsonString(const std::string& text) {
    const bool utf8 = IsUtf8(text);
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // In valid UTF-8, bytes from 0x80 up are copied one by one, which keeps their
                // sequences intact.
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8))
                    AppendHex(out, "\\u00", c);
                else
                    out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

std::string TextSafe(const std::string& text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        // When this returns 0, `code` stays 0, so the tests below must look at `n` to recognise a
        // bad byte.
        const std::size_t n = Utf8Length(p + i, text.size() - i, &code);
        const bool line = keepLines && (code == '\n' || code == '\t');
        const bool control = n == 0 || (code < 0x20 && !line) || (code >= 0x7F && code <= 0x9F);
        // A backslash before 'x' is escaped too, so that "\x1b" in the
        // output always means an escaped byte.
        const bool ambiguous = code == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
        if (control || ambiguous) {
            // A bad byte is escaped alone and decoding resumes right after it, so valid text that
            // follows survives. A control of several bytes is escaped whole: U+0085 comes out as
            // \xc2\x85.
            const std::size_t bytes = n == 0 ? 1 : n;
            for (std::size_t k = 0; k < bytes; ++k) AppendHex(out, "\\x", p[i + k]);
            i += bytes;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

namespace {

// The same resolution as the library's loads: ".md3" for a name without any
// '.', then the file module's forgiving path resolution.
std::string OnDisk(const std::string& path, bool* exists) {
    // A '.' anywhere counts, even in a folder part, so "../head" gets no ".md3".
    std::string name = path.find('.') == std::string::npos ? path + ".md3" : path;
    std::vector<char> resolved(4096);
    *exists = vekFileIO_ResolvePath(name.c_str(), resolved.data(), resolved.size()) == 1;
    return *exists ? std::string(resolved.data()) : name;
}

}  // namespace

// OnDisk hands back the completed name even when nothing was found; that name is dropped here so
// that empty can mean absence.
std::string ModelFileOnDisk(const std::string& path) {
    bool exists = false;
    const std::string file = OnDisk(path, &exists);
    return exists ? file : std::string();
}

std::string CannotWrite(const std::string& path) {
    return "cannot write " + path + ": " + zymd3::WriteFailureReason(path);
}

}  // namespace zymodel

namespace zymodel {

// Collects words with a leading space each, then pastes them into a fixed script. The script takes
// the first word without a leading '-' as the subcommand; until there is one it offers subcommands
// and global options, and after that the subcommand's options for a word starting with '-', else
// file names. `app` needs at least one subcommand, since substr(1) throws on an empty string.
std::string BashCompletion(const CLI::App& app) {
    const auto optionNames = [](const CLI::App* command) {
        std::string words;
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_group().empty()) continue;  // hidden
            for (const std::string& name : option->get_snames()) words += " -" + name;
            for (const std::string& name : option->get_lnames()) words += " --" + name;
        }
        return words;
    };
    std::string subcommands;
    std::string cases;
    // The empty filter asks CLI11 for all registered subcommands; the call without an argument
    // would return only those parsed from the command line.
    for (const CLI::App* command : app.get_subcommands({})) {
        const std::string name = command->get_name();
        subcommands += " " + name;
        std::string words = optionNames(command);
        if (name == "edit")
            for (const std::string& option : EditOptionNames()) words += " " + option;
        // Drops the leading space, with a guard because substr(1) would throw on an empty list. A
        // command with just a help option gives a line such as: lod) words="-h --help" ;;
        cases += "        " + name + ") words=\"" + words.substr(words.empty() ? 0 : 1) + "\" ;;\n";
    }
    return "# bash completion for zymodel, made by the tool from its own option tables\n"
           "_zymodel() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} command=\"\" i words\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in -*) ;; *) command=${COMP_WORDS[i]}; break ;; esac\n"
           "    done\n"
           "    if [[ -z $command ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           subcommands.substr(1) + optionNames(&app) +
           "\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    case $command in\n" +
           cases +
           "        *) words=\"\" ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _zymodel zymodel\n";
}

namespace {
constexpr std::size_t kPathBuffer = 4096;
constexpr const char* kGameOption = "--game";
}  // namespace

std::vector<std::string> TakeGameFolders(std::vector<std::string>* args) {
    std::vector<std::string> folders, kept;
    const std::string prefix = std::string(kGameOption) + "=";
    for (std::size_t i = 0; i < args->size(); ++i) {
        const std::string& a = (*args)[i];
        // Index 0 is the program name and is kept. The word after "--game" is taken whatever it
        // looks like, so "zymodel --game base info --game=mod" returns base and mod and leaves
        // "zymodel info".
        if (i > 0 && a == kGameOption && i + 1 < args->size()) {
            folders.push_back((*args)[++i]);
        } else if (i > 0 && a.compare(0, prefix.size(), prefix) == 0 && a.size() > prefix.size()) {
            folders.push_back(a.substr(prefix.size()));
        } else {
            kept.push_back(a);
        }
    }
    *args = std::move(kept);
    return folders;
}

bool UseGameFolders(const std::vector<std::string>& given) {
    std::vector<std::string> folders = given;
    if (folders.empty()) {
        const char* env = std::getenv("ZYMODEL_GAME");
        std::string list = env ? env : "";
        std::size_t start = 0;
        // Empty parts are skipped: "base::mod" gives base and mod. After the last part `start` is
        // one past the size, which ends the loop.
        while (start <= list.size() && !list.empty()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    // Each call replaces the search path instead of adding to it.
    vekFileIO_ClearSearchPath();
    for (const std::string& folder : folders) {
        // Absolute: render moves to the content root before it reads.
        std::error_code error;
        const std::string absolute = std::filesystem::absolute(folder, error).string();
        if (error || vekFileIO_AddGameFolder(absolute.c_str()) < 0) {
            PrintError("no such game folder: " + folder);
            // Folders added before the bad one are dropped again, so a failure leaves no partial
            // search path.
            vekFileIO_ClearSearchPath();
            return false;
        }
    }
    return true;
}

bool GameSet() {
    return vekFileIO_GameFolderCount() > 0;
}

std::string PackOf(const std::string& file) {
    char source[kPathBuffer];
    std::vector<std::string> names = {file};
    if (file.find('.') == std::string::npos) names.push_back(file + ".md3");
    for (const std::string& name : names) {
        // The name as given is tried before the one with ".md3". `source` is read only after a
        // pack was reported.
        if (vekFileIO_FindFile(name.c_str(), source, sizeof source, nullptr, 0, nullptr) == VEKFILEIO_IN_PACK)
            return source;
    }
    return "";
}

std::string DiskPathOf(const std::string& file) {
    char disk[kPathBuffer];
    // Unlike PackOf, this asks for the name only as given and adds no ".md3". A file inside a pack
    // falls through and its name is returned unchanged.
    if (vekFileIO_FindFile(file.c_str(), nullptr, 0, disk, sizeof disk, nullptr) == VEKFILEIO_LOOSE) return disk;
    return file;
}

std::string LivesInPack(const std::string& file, const std::string& pack) {
    return file + " lives in " + pack + ": give -o OUT.md3";
}

}  // namespace zymodel
