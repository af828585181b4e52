// Skin files: every "*.skin" file in a model's folder names further skins for
// the meshes of the models that find it; "$file" lines restrict the rest of a
// file to certain model files.
#include "skins.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "alloc.h"
#include "path.h"
#include "registry.h"
#include "zyFileIO.h"
#include "zyKernel.h"

namespace vekq {

namespace {

// Field limits of a pair line and a directive. A field beyond its limit is
// refused, never cut: a cut mesh pattern without '*' would name another,
// shorter mesh, and a cut shader path another shader. A refused pair line is
// ignored; a refused directive cannot be tested and stops the file, as a
// failing one does.
constexpr size_t kMeshPatternMax = 31;
constexpr size_t kShaderTextMax = 255;
constexpr size_t kDirectivePatternMax = 255;

constexpr const char* kDirective = "$file";
constexpr size_t kDirectiveLength = 5;
constexpr char kSkinPattern[] = "*.skin";
constexpr unsigned long kDirectoryBit = FILE_ATTRIBUTE_DIRECTORY;
constexpr int kListStep = 10;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

char* SkipBlanks(char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

// Paths of the skin files found by one search.
struct FoundFiles {
    char** paths = nullptr;
    int count = 0;
};

bool Append(FoundFiles& list, const char* path) {
    if (list.count % kListStep == 0) {
        char** grown = VEKQ_ALLOC_ARRAY(char*, static_cast<size_t>(list.count) + kListStep);
        if (!grown) return false;
        if (list.paths) std::memcpy(grown, list.paths, sizeof(char*) * static_cast<size_t>(list.count));
        VEKQ_FREE(list.paths);
        list.paths = grown;
    }
    const size_t length = std::strlen(path) + 1;
    char* copy = static_cast<char*>(VEKQ_ALLOC(length));
    if (!copy) return false;
    std::memcpy(copy, path, length);
    list.paths[list.count++] = copy;
    return true;
}

int CollectSkinFile(const char*, const char* path, int, DWORD attributes, void* param) {
    // A file that cannot be remembered (no memory) is skipped; the walk goes on.
    if (!(attributes & kDirectoryBit) && path) Append(*static_cast<FoundFiles*>(param), path);
    return 1;
}

// One pair line: mesh pattern, separator (the first ',' or, without one, the
// first space), blanks, shader name with its trailing blanks removed.
void ApplyPair(vekQModelBase* model, char* line) {
    char* separator = std::strchr(line, ',');
    if (!separator) separator = std::strchr(line, ' ');
    if (!separator) return;
    const size_t meshLength = static_cast<size_t>(separator - line);
    if (meshLength > kMeshPatternMax) return;
    char* after = separator + 1;
    if (std::strlen(after) > kShaderTextMax) return;
    char* shader = SkipBlanks(after);
    char* end = shader + std::strlen(shader);
    while (end > shader && IsBlank(end[-1])) --end;
    if (end == shader) return;

    char mesh[kMeshPatternMax + 1];
    std::memcpy(mesh, line, meshLength);
    mesh[meshLength] = 0;
    char name[kShaderTextMax + 1];
    const size_t nameLength = static_cast<size_t>(end - shader);
    std::memcpy(name, shader, nameLength);
    name[nameLength] = 0;
    model->AddSkin(mesh, name);
}

// One line of a skin file. False when a "$file" test fails: the rest of the
// file is not read.
bool ApplyLine(vekQModelBase* model, const char* fileName, char* line) {
    line = SkipBlanks(line);
    if (std::strncmp(line, kDirective, kDirectiveLength) == 0) {
        char* pattern = SkipBlanks(line + kDirectiveLength);
        bool invert = false;
        if (*pattern == '!') {
            invert = true;
            ++pattern;  // blanks after the '!' belong to the pattern
        }
        if (std::strlen(pattern) > kDirectivePatternMax) return false;
        if (MatchNamePattern(fileName, pattern) == invert) return false;
        // A passing directive goes on as a line of its own.
        line = pattern;
    }
    if (*line == 0 || *line == ';') return true;
    ApplyPair(model, line);
    return true;
}

}  // namespace

void ApplySkinFiles(vekQModelBase* model, const char* path) {
    if (!model || !path) return;
    // A model without a folder in its name lies in the current folder.
    char folder[kPathSize];
    char pattern[kPathSize + sizeof(kSkinPattern)];
    if (!FolderOf(path, folder, sizeof(folder)) || !JoinPath(pattern, sizeof(pattern), folder, kSkinPattern)) return;

    FoundFiles found;
    vekFileIO_RecurseTree(pattern, CollectSkinFile, &found);
    std::sort(found.paths, found.paths + found.count,
              [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
    for (int i = 0; i < found.count; ++i) {
        ApplySkinFile(model, found.paths[i]);
        VEKQ_FREE(found.paths[i]);
    }
    VEKQ_FREE(found.paths);
}

void ApplySkinFile(vekQModelBase* model, const char* path) {
    if (!model || !path) return;
    // Only a regular file opens (a FIFO named *.skin is never read from).
    HANDLE file = vekCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD high = 0;
    const DWORD size = vekGetFileSize(file, &high);
    char* text = nullptr;
    bool complete = false;
    if (size == INVALID_FILE_SIZE || high != 0 || size > kSkinFileMaxBytes) {
        // Real skin files are a few KiB; a huge one is a mistake or an
        // attack, and is not worth its memory. The host's console is where
        // the library's few messages go.
        vekConsole_Print(kSkinFileTooLarge, path, static_cast<unsigned long>(kSkinFileMaxBytes));
    } else {
        // Zero-filled, one byte more than the file: the text always ends.
        text = static_cast<char*>(VEKQ_ALLOC(static_cast<size_t>(size) + 1));
        DWORD got = 0;
        complete = text && (size == 0 || (vekReadFile(file, text, size, &got, nullptr) && got == size));
    }
    vekCloseHandle(file);

    if (complete) {
        // The model's file name: lower case, the part after its last
        // separator. It is compared whole (up to the 255 characters of the
        // path buffer), not cut at 63: a cut name would pass patterns that
        // the whole name fails.
        char fileName[kPathSize];
        model->GetFileName(fileName);
        fileName[kPathSize - 1] = 0;
        LowerCase(fileName);
        const char* baseName = FileNamePart(fileName);

        // A zero byte in the file ends its text.
        LowerCase(text);
        char* p = text;
        while (*p) {
            // Lines are separated by any run of '\n' and '\r'.
            while (*p == '\n' || *p == '\r') ++p;
            if (!*p) break;
            char* line = p;
            while (*p && *p != '\n' && *p != '\r') ++p;
            const bool more = *p != 0;
            *p = 0;
            if (!ApplyLine(model, baseName, line)) break;
            if (more) ++p;
        }
    }
    VEKQ_FREE(text);
}

}  // namespace vekq
