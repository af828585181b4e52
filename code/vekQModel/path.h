// Names and paths: letter case, separators, folders, joining, the ".md3" rule
// and the sizes of name and path buffers.
//
// '/' and '\\' are one separator everywhere: a folder is found, and a file
// name taken, whichever of them a name uses. The registry keys models by the
// normalised spelling (lower case, every separator '\\'), so that all
// spellings of one name meet in one model.
#pragma once

#include <cstddef>

namespace vekq {

// Name fields of the MD3 records (tags, surfaces, shaders, frames): 63
// characters and a terminator, or a full field without one.
constexpr size_t kNameSize = 64;
// Path buffers: 255 characters and a terminator.
constexpr size_t kPathSize = 256;

// The separator of normalised names.
constexpr char kSeparator = '\\';

// Inline: every character of every name looked up goes through them.
inline bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}
// The lower-case letter of `c` (C locale), other characters as they are. ASCII
// only, as the file module compares names: the host's locale must not change
// which names are the same model.
inline char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower-cases `text` in place (C locale; null is ignored).
void LowerCase(char* text);
// Lower-cases `text` in place and turns every separator into '\\'.
void NormalizeName(char* text);

// The last separator of `path`, or null when it has none (or for null).
const char* LastSeparator(const char* path);
// The part after the last separator: the whole path when it has none.
const char* FileNamePart(const char* path);

// The folder of `path` (everything before its last separator; the separator
// itself for a file in the root) into `out` of `size` bytes; empty for a path
// without a separator, which lies in the current folder. False (out emptied) when it does not fit or an argument is
// null.
bool FolderOf(const char* path, char* out, size_t size);

// `a`, one separator `separator` and `b` into `out` of `size` bytes; `a`
// alone when `b` is empty, `b` alone when `a` is empty, and no second
// separator when `a` already ends with one. False (out emptied) when the whole
// would not fit: a path cut short names another file.
bool JoinPath(char* out, size_t size, const char* a, const char* b, char separator = kSeparator);

// The file name a host's model name stands for: lower-cased, ".md3" added
// when the name holds no '.' at all (a name with a '.' anywhere, a folder's
// included, is taken as it stands), separators as given. False (out emptied)
// for null and for a name that does not fit `size` once completed.
bool CompleteModelName(const char* name, char* out, size_t size);
// True when `path` holds ".md3" anywhere: only such files are read as models.
bool HasModelExtension(const char* path);

// A path that names its own root: a leading separator or a drive letter.
bool IsRootedPath(const char* path);

// The folder shader names with a drive are re-rooted at: the part of `name`
// after its first "base" + separator (the whole name without one), cut at its
// last separator, into `out` of `size` bytes (cut at the buffer). Empty when
// what remains holds no separator.
void ContentFolder(const char* name, char* out, size_t size);

}  // namespace vekq
