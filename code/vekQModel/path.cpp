// Names and paths.
#include "path.h"

#include <cctype>
#include <cstring>

namespace vekq {

namespace {

// Cuts, joins and normalises model names and paths held in plain C strings. Functions that fill a
// buffer take its size and empty it before they read their input, so the output must not share
// storage with the source. FolderOf, JoinPath and CompleteModelName return false rather than
// shorten a result, while ContentFolder truncates. Splitting rests on LastSeparator, which accepts
// whatever IsSeparator does, so names need no normalising first.
constexpr char kModelExtension[] = ".md3";
constexpr char kContentMarker[] = "base";

}  // namespace

void LowerCase(char* text) {
    for (char* c = text; c && *c; ++c) *c = LowerChar(*c);
}

void NormalizeName(char* text) {
    for (char* c = text; c && *c; ++c) *c = IsSeparator(*c) ? kSeparator : LowerChar(*c);
}

const char* LastSeparator(const char* path) {
    const char* last = nullptr;
    for (const char* c = path; c && *c; ++c)
        if (IsSeparator(*c)) last = c;
    return last;
}

const char* FileNamePart(const char* path) {
    const char* separator = LastSeparator(path);
    return separator ? separator + 1 : path;
}

// A path without a separator succeeds with an empty folder, so only the return value tells that
// from a null path or a buffer too small.
bool FolderOf(const char* path, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!path) return false;
    const char* separator = LastSeparator(path);
    // The root folder keeps its separator: "/x.md3" lies in "/", not in "".
    const size_t length = separator ? (separator == path ? 1 : static_cast<size_t>(separator - path)) : 0;
    if (length >= size) return false;
    std::memcpy(out, path, length);
    out[length] = 0;
    return true;
}

bool JoinPath(char* out, size_t size, const char* a, const char* b, char separator) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!a || !b) return false;
    const size_t lengthA = std::strlen(a);
    const size_t lengthB = std::strlen(b);
    const bool between = lengthA > 0 && lengthB > 0 && !IsSeparator(a[lengthA - 1]);
    const size_t total = lengthA + (between ? 1 : 0) + lengthB;
    // Equality fails too, as the terminator needs a byte: "models" and "x.md3" total 6 + 1 + 5 =
    // 12 and need a size of 13.
    if (total >= size) return false;
    std::memcpy(out, a, lengthA);
    if (between) out[lengthA] = separator;
    std::memcpy(out + lengthA + (between ? 1 : 0), b, lengthB);
    out[total] = 0;
    return true;
}

bool CompleteModelName(const char* name, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!name) return false;
    const size_t length = std::strlen(name);
    const char* extension = std::strchr(name, '.') ? "" : kModelExtension;
    const size_t extensionLength = std::strlen(extension);
    if (length + extensionLength >= size) return false;
    std::memcpy(out, name, length);
    // The extra byte is the terminator, copied even when the extension is empty.
    std::memcpy(out + length, extension, extensionLength + 1);
    LowerCase(out);
    return true;
}

bool HasModelExtension(const char* path) {
    return path && std::strstr(path, kModelExtension) != nullptr;
}

bool IsRootedPath(const char* path) {
    if (!path) return false;
    if (IsSeparator(path[0])) return true;
    // The second character is read only after a letter, so an empty string is not overrun.
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

void ContentFolder(const char* name, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!name) return;
    const char* folder = name;
    constexpr size_t kMarkerLength = sizeof(kContentMarker) - 1;
    for (const char* c = name; *c; ++c) {
        // Only a full match lets the following character be read, which keeps the test within the
        // string.
        if (std::strncmp(c, kContentMarker, kMarkerLength) == 0 && IsSeparator(c[kMarkerLength])) {
            folder = c + kMarkerLength + 1;
            break;
        }
    }
    // "c:/base/models/x.md3" leaves "models/x.md3" here and yields "models"; without a marker the
    // whole name is used.
    const char* separator = LastSeparator(folder);
    size_t length = separator ? static_cast<size_t>(separator - folder) : 0;
    if (length >= size) length = size - 1;
    std::memcpy(out, folder, length);
    out[length] = 0;
}

}  // namespace vekq
