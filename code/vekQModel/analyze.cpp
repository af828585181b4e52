// Vertex analysis (distinct positions of frame 0, printed on the console) and
// frame compression (a keep-list of frames applied to frames, tags and every
// surface's vertex frames).
#include <climits>
#include <cstring>

#include "alloc.h"
#include "instance.h"
#include "model.h"
#include "registry.h"
#include "vekQModel.h"
#include "zyKernel.h"

namespace vekq {

namespace {

constexpr uint32_t kMinHashSlots = 16;

uint64_t PositionKey(const vekQMD3Vertex& v) {
    return static_cast<uint64_t>(static_cast<uint16_t>(v.x)) |
           (static_cast<uint64_t>(static_cast<uint16_t>(v.y)) << 16) |
           (static_cast<uint64_t>(static_cast<uint16_t>(v.z)) << 32);
}

// The search without a table, for when the table cannot be had: a vertex is
// unique unless an earlier one shares its coordinates.
long long CountDistinctPositionsSlowly(const vekQMD3Vertex* records, int count) {
    long long distinct = 0;
    for (int i = 0; i < count; ++i) {
        bool earlier = false;
        for (int j = 0; j < i && !earlier; ++j)
            earlier = records[j].x == records[i].x && records[j].y == records[i].y && records[j].z == records[i].z;
        if (!earlier) ++distinct;
    }
    return distinct;
}

// Distinct stored positions among `count` records. Every distinct position
// counts once, which is what the plain search counts.
long long CountDistinctPositions(const vekQMD3Vertex* records, int count) {
    uint32_t slots = kMinHashSlots;
    while (slots < 2 * static_cast<uint64_t>(count)) slots <<= 1;
    // Keys are 48 bits, so all ones marks an empty slot.
    constexpr uint64_t kEmpty = ~0ull;
    ScopedScratch blocks;
    uint64_t* table = VEKQ_SCRATCH(blocks, uint64_t, slots);
    if (!table) return CountDistinctPositionsSlowly(records, count);
    std::memset(table, 0xFF, sizeof(uint64_t) * slots);
    const uint32_t mask = slots - 1;
    long long distinct = 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t key = PositionKey(records[i]);
        uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (table[slot] != kEmpty && table[slot] != key) slot = (slot + 1) & mask;
        if (table[slot] == kEmpty) {
            table[slot] = key;
            ++distinct;
        }
    }
    return distinct;
}

int ClampToInt(long long value) {
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

// ---- Analysis -------------------------------------------------------------------

void vekQSurface::Analyze(int* total, int* unique) const {
    if (!total || !unique) return;
    *total = ClampToInt(static_cast<long long>(*total) + header.vertexCount);
    // A surface without vertex frames has no positions to tell apart.
    if (!vertices || header.frameCount <= 0 || header.vertexCount <= 0) return;
    *unique = ClampToInt(*unique + CountDistinctPositions(vertices, header.vertexCount));
}

void vekQMD3Model::Analyze() {
    int total = 0;
    int unique = 0;
    for (int i = 0; surfaces && i < header.surfaceCount; ++i) surfaces[i].Analyze(&total, &unique);
    // A model without vertices has nothing to be a percentage of: 0.
    const int percentage = total > 0 ? static_cast<int>(static_cast<long long>(unique) * 100 / total) : 0;
    vekConsole_UrgentPrint("Total  vertices = %d", total);
    vekConsole_UrgentPrint("Unique vertices = %d", unique);
    vekConsole_UrgentPrint("Percentage      = %d%%", percentage);
}

// ---- Compression ---------------------------------------------------------------

namespace {

// Copies the kept frames of `from` (records of `perFrame` items of `size`
// bytes, frame by frame) into `to`, in ascending order.
void CopyKeptFrames(void* to, const void* from, size_t perFrame, size_t size, const int* keep, int count) {
    const size_t frameBytes = perFrame * size;
    if (frameBytes == 0) return;
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    for (int i = 0; i < count; ++i) {
        if (!keep[i]) continue;
        std::memcpy(out, in + static_cast<size_t>(i) * frameBytes, frameBytes);
        out += frameBytes;
    }
}

}  // namespace

long vekQMD3Model::Compress(int* keep, int count) {
    if (count < 0 || (count > 0 && !keep)) return E_FAIL;
    // Entries beyond the frames name no frame: they are left out, as if the
    // list ended with the last frame.
    const int F = header.frameCount;
    if (count > F) count = F;
    int keptCount = 0;
    for (int i = 0; i < count; ++i)
        if (keep[i]) ++keptCount;

    // A surface whose vertex frames are not the model's frames cannot follow
    // the keep-list; compressing the rest would leave the model inconsistent,
    // so the whole operation is refused.
    const int surfaceCount = surfaces ? header.surfaceCount : 0;
    for (int i = 0; i < surfaceCount; ++i)
        if (surfaces[i].header.vertexCount > 0 && surfaces[i].header.frameCount != F) return E_FAIL;

    // Every new array is had before anything changes, so a failed allocation
    // leaves the whole model as it was.
    FrameArrays fresh;
    if (!fresh.Allocate(*this, keptCount)) return E_FAIL;
    const size_t tagCount = header.tagCount > 0 ? static_cast<size_t>(header.tagCount) : 0;
    if (fresh.frames) CopyKeptFrames(fresh.frames, frames, 1, sizeof(vekQMD3Frame), keep, count);
    if (fresh.tags) CopyKeptFrames(fresh.tags, tags, tagCount, sizeof(vekQMD3Tag), keep, count);
    for (int i = 0; i < surfaceCount; ++i) {
        const vekQSurface& s = surfaces[i];
        if (fresh.vertices[i])
            CopyKeptFrames(fresh.vertices[i], s.vertices, static_cast<size_t>(s.header.vertexCount),
                           sizeof(vekQMD3Vertex), keep, count);
    }
    fresh.Install(*this, keptCount);

    // The geometry is built from frame 0 and drawn as such below two frames:
    // when either changes, the old geometry would show a frame the model no
    // longer has, so it is built again, and the boxes with it.
    int firstKept = -1;
    for (int i = 0; i < count && firstKept < 0; ++i)
        if (keep[i]) firstKept = i;
    if (F > 0 && (firstKept != 0 || (F >= 2) != (keptCount >= 2))) {
        RebuildRenderData();
        ComputeBox();
    }
    return 0;
}

}  // namespace vekq

using namespace vekq;

long vekQModel_Analyze(void* handle) {
    if (!IsInitialized() || !handle) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    if (model) model->Analyze();
    return 0;
}

long vekQModel_Compress(void* handle, int* keep, int count) {
    if (!IsInitialized() || !handle) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    return model ? model->Compress(keep, count) : E_FAIL;
}
