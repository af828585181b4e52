// Writing a model back as an MD3 file, and the dated backup copy of its file.
#include "writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "instance.h"
#include "model.h"
#include "path.h"
#include "registry.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyWin.h"

namespace vekq {

namespace {

constexpr uint64_t kHeaderSize = sizeof(vekQMD3Header);
constexpr uint64_t kSurfaceHeaderSize = sizeof(vekQMD3SurfaceHeader);
// Frames start after the header, or after the header and the "IDP4" block.
constexpr uint64_t kFramesAfterScaleBlock = kHeaderSize + sizeof(vekQMD3ScaleBlock);
// Every offset of the format is a signed 32-bit number.
constexpr uint64_t kMaxOffset = 0x7FFFFFFFu;
// The file module takes a 32-bit count per write.
constexpr uint64_t kMaxWriteChunk = 0x40000000u;

// Writes every byte or reports failure; nothing to write is a success.
bool WriteAll(HANDLE file, const void* data, uint64_t bytes) {
    if (bytes == 0) return true;
    if (!data) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const DWORD chunk = static_cast<DWORD>(bytes > kMaxWriteChunk ? kMaxWriteChunk : bytes);
        DWORD written = 0;
        if (!vekWriteFile(file, p, chunk, &written, nullptr) || written != chunk) return false;
        p += chunk;
        bytes -= chunk;
    }
    return true;
}

// The surface header as the writer packs the surface. False for negative
// counts, for counts whose arrays the surface does not hold, and for a surface
// too large for the format's offsets.
bool PackSurfaceHeader(const vekQSurface& s, vekQMD3SurfaceHeader* out) {
    const vekQMD3SurfaceHeader& h = s.header;
    if (h.frameCount < 0 || h.shaderCount < 0 || h.vertexCount < 0 || h.triangleCount < 0) return false;
    const uint64_t shaderBytes = static_cast<uint64_t>(h.shaderCount) * sizeof(vekQMD3Shader);
    const uint64_t triangleBytes = static_cast<uint64_t>(h.triangleCount) * sizeof(vekQMD3Triangle);
    const uint64_t texCoordBytes = static_cast<uint64_t>(h.vertexCount) * sizeof(vekQMD3TexCoord);
    const uint64_t vertexBytes =
        static_cast<uint64_t>(h.frameCount) * static_cast<uint64_t>(h.vertexCount) * sizeof(vekQMD3Vertex);
    if ((shaderBytes && !s.shaders) || (triangleBytes && !s.triangles) || (texCoordBytes && !s.texCoords) ||
        (vertexBytes && !s.vertices))
        return false;
    const uint64_t trianglesAt = kSurfaceHeaderSize + shaderBytes;
    const uint64_t texCoordsAt = trianglesAt + triangleBytes;
    const uint64_t verticesAt = texCoordsAt + texCoordBytes;
    const uint64_t end = verticesAt + vertexBytes;
    if (end > kMaxOffset) return false;
    *out = h;
    out->shadersOffset = static_cast<int32_t>(kSurfaceHeaderSize);
    out->trianglesOffset = static_cast<int32_t>(trianglesAt);
    out->texCoordsOffset = static_cast<int32_t>(texCoordsAt);
    out->verticesOffset = static_cast<int32_t>(verticesAt);
    out->endOffset = static_cast<int32_t>(end);
    return true;
}

// printf into a path buffer; false when the result would not fit.
bool FormatPath(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool FormatPath(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// Whether anything is at `path` (resolved as the file module resolves it).
bool PathTaken(const char* path) {
    char resolved[kPathSize * 2];
    return vekFileIO_ResolvePath(path, resolved, sizeof(resolved)) == 1;
}

}  // namespace

long vekQSurface::Write(HANDLE file) {
    vekQMD3SurfaceHeader packed;
    if (!PackSurfaceHeader(*this, &packed)) return E_FAIL;
    const vekQMD3SurfaceHeader& h = packed;
    // Only the records read from the file: skins added since lie beyond
    // shaderCount and are not part of the file.
    if (!WriteAll(file, &packed, kSurfaceHeaderSize) ||
        !WriteAll(file, shaders, static_cast<uint64_t>(h.shaderCount) * sizeof(vekQMD3Shader)) ||
        !WriteAll(file, triangles, static_cast<uint64_t>(h.triangleCount) * sizeof(vekQMD3Triangle)) ||
        !WriteAll(file, texCoords, static_cast<uint64_t>(h.vertexCount) * sizeof(vekQMD3TexCoord)) ||
        !WriteAll(file, vertices,
                  static_cast<uint64_t>(h.frameCount) * static_cast<uint64_t>(h.vertexCount) * sizeof(vekQMD3Vertex)))
        return E_FAIL;
    header = packed;
    return 0;
}

long vekQMD3Model::Save(HANDLE file) {
    if (header.frameCount < 0 || header.tagCount < 0 || header.surfaceCount < 0) return E_FAIL;
    if (header.surfaceCount > 0 && !surfaces) return E_FAIL;
    // A model with neither frames nor surfaces would be a bare header, which
    // no reader takes for a model (this library's refuses it as too short):
    // refused, so that a save never turns a loadable file into one that is not.
    if (header.frameCount == 0 && header.surfaceCount == 0) return E_FAIL;

    // The whole layout first: the header carries the length of the file.
    vekQMD3Header out = header;
    const uint64_t framesAt = hasScaleBlock ? kFramesAfterScaleBlock : kHeaderSize;
    const uint64_t frameBytes = static_cast<uint64_t>(header.frameCount) * sizeof(vekQMD3Frame);
    const uint64_t tagBytes =
        static_cast<uint64_t>(header.frameCount) * static_cast<uint64_t>(header.tagCount) * sizeof(vekQMD3Tag);
    if ((frameBytes && !frames) || (tagBytes && !tags)) return E_FAIL;
    const uint64_t tagsAt = framesAt + frameBytes;
    const uint64_t surfacesAt = tagsAt + tagBytes;
    uint64_t end = surfacesAt;
    for (int i = 0; i < header.surfaceCount; ++i) {
        vekQMD3SurfaceHeader packed;
        if (!PackSurfaceHeader(surfaces[i], &packed)) return E_FAIL;
        end += static_cast<uint64_t>(packed.endOffset);
    }
    const uint64_t extraBytes = hasExtraBlock ? extraBlock.size : 0;
    if (extraBytes && !extraBlock.data) return E_FAIL;
    end += extraBytes;
    if (end > kMaxOffset) return E_FAIL;
    out.framesOffset = static_cast<int32_t>(framesAt);
    out.tagsOffset = static_cast<int32_t>(tagsAt);
    out.surfacesOffset = static_cast<int32_t>(surfacesAt);
    out.endOffset = static_cast<int32_t>(end);

    if (!WriteAll(file, &out, kHeaderSize)) return E_FAIL;
    if (hasScaleBlock && !WriteAll(file, &scaleBlock, sizeof(scaleBlock))) return E_FAIL;
    if (!WriteAll(file, frames, frameBytes) || !WriteAll(file, tags, tagBytes)) return E_FAIL;
    // The totals change only with a save that went through, so a failed one
    // leaves the counts the host reads as they were.
    int32_t vertexTotal = 0;
    int32_t triangleTotal = 0;
    for (int i = 0; i < header.surfaceCount; ++i) {
        if (surfaces[i].Write(file) < 0) return E_FAIL;
        vertexTotal += surfaces[i].geometryVertexCount;
        triangleTotal += surfaces[i].geometryIndexCount / 3;
    }
    if (!WriteAll(file, extraBlock.data, extraBytes)) return E_FAIL;
    header = out;
    totalVertices = vertexTotal;
    totalTriangles = triangleTotal;
    return 0;
}

}  // namespace vekq

using namespace vekq;

long vekQModel_SaveModel(void* handle, char* path) {
    if (!IsInitialized() || !handle) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    if (!model) return E_FAIL;

    char target[kPathSize];
    if (path) {
        // A longer name is refused rather than cut to the name of another file.
        if (std::strlen(path) >= sizeof(target)) return E_FAIL;
        std::strcpy(target, path);
    } else {
        model->GetFileName(target);
    }
    if (target[0] == 0) return E_FAIL;

    // The target is replaced only by a complete file; until then it stays as
    // it was, and a failed attempt leaves nothing behind (closing an
    // uncommitted temporary deletes it).
    HANDLE file = vekFileIO_CreateTemporary(target);
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    if (model->Save(file) < 0) {
        vekCloseHandle(file);
        return E_FAIL;
    }
    return vekFileIO_CommitTemporary(file) ? 0 : E_FAIL;
}

long vekQModel_BackupModel(void* handle) {
    if (!IsInitialized() || !handle) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    if (!model) return E_FAIL;

    char filePath[kPathSize];
    model->GetFileName(filePath);
    if (!LastSeparator(filePath)) return E_FAIL;
    char folder[kPathSize];
    if (!FolderOf(filePath, folder, sizeof(folder))) return E_FAIL;
    const char* fileName = FileNamePart(filePath);

    SYSTEMTIME now;
    GetLocalTime(&now);
    char day[32];
    std::snprintf(day, sizeof(day), kBackupDayFormat, now.wYear, now.wMonth, now.wDay);
    char timeSuffix[32];
    std::snprintf(timeSuffix, sizeof(timeSuffix), kBackupTimeFormat, now.wHour, now.wMinute, now.wSecond);

    char base[kPathSize];
    base[0] = 0;
    vekFileIO_GetFolder(base, nullptr);
    base[sizeof(base) - 1] = 0;
    // A path that names its own root is not put behind the base folder:
    // base + "/abs/path" names nothing.
    if (IsRootedPath(filePath)) base[0] = 0;

    // Every path is built before anything is made on disk; one that would not
    // fit 255 characters refuses the backup.
    char backupFolder[kPathSize];
    char source[kPathSize];
    char relative[kPathSize];
    char target[kPathSize];
    if (!FormatPath(backupFolder, sizeof(backupFolder), kBackupFolderFormat, base, folder, day) ||
        !FormatPath(source, sizeof(source), "%s%s", base, filePath) ||
        !FormatPath(relative, sizeof(relative), kBackupCopyFormat, folder, day, fileName) ||
        !FormatPath(target, sizeof(target), "%s%s%s", base, relative, timeSuffix))
        return E_FAIL;

    // The folder may be there from an earlier backup of the same day.
    CreateDirectoryA(backupFolder, nullptr);
    // An earlier backup is never replaced: one within the same second takes
    // the next free counter after the time. CopyFileA takes the name in one
    // step, so two backups at once cannot both take it.
    char candidate[kPathSize];
    std::memcpy(candidate, target, sizeof(candidate));
    for (int counter = 0; counter <= kBackupMaxCounter; ++counter) {
        if (counter > 0 && !FormatPath(candidate, sizeof(candidate), kBackupCounterFormat, target, counter))
            return E_FAIL;
        if (CopyFileA(source, candidate, TRUE)) return 0;
        // Only a name that is taken is worth another try; any other failure
        // (no source, no folder) would repeat with every name.
        if (!PathTaken(candidate)) return E_FAIL;
    }
    return E_FAIL;
}
