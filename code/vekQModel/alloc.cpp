/*
 * Obtains global memory blocks, locks them and reports each one to the leak tracker. The
 * allocation functions all end in one helper, which returns a locked block or reports the failure
 * and gives null. ScopedScratch records blocks in a growing list that comes from the same
 * allocator, and frees what is still listed when it is destroyed.
 */
#include "alloc.h"

#include "zyMemLeak.h"
#include "zyWin.h"

namespace vekq {

namespace {

void* Allocate(unsigned flags, size_t bytes, const char* file, int line) {
    if (vekMemLeak_ShouldFail()) {
        vekMemLeak_AllocFailed(bytes, file, line);
        return nullptr;
    }
    HGLOBAL handle = GlobalAlloc(flags, bytes);
    void* block = handle ? GlobalLock(handle) : nullptr;
    if (!block) {
        // The handle exists but could not be locked, so it is released here or nothing would ever
        // free it.
        if (handle) GlobalFree(handle);
        vekMemLeak_AllocFailed(bytes, file, line);
        return nullptr;
    }
    vekMemLeak_Alloc(block, file, line);
    return block;
}

}  // namespace

void* AllocBlock(size_t bytes, const char* file, int line) {
    return Allocate(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes, file, line);
}

void* AllocFilledBlock(size_t bytes, const char* file, int line) {
    return Allocate(GMEM_MOVEABLE, bytes, file, line);
}

void* AllocArray(size_t count, size_t size, const char* file, int line) {
    // Dividing avoids the overflow being tested for: with a 64-bit size_t and size 8, the limit is
    // 2^61 - 1, so a count of 2^61 is refused.
    if (size != 0 && count > SIZE_MAX / size) {
        vekMemLeak_AllocFailed(SIZE_MAX, file, line);
        return nullptr;
    }
    return AllocBlock(count * size, file, line);
}

void FreeBlock(void* block) {
    if (!block) return;
    // Reported before the release, because afterwards the same address may be handed out again.
    vekMemLeak_Free(block);
    // The stand-in's movable blocks lock to their own handle, as a locked
    // Win32 block maps back through GlobalHandle.
    GlobalUnlock(block);
    GlobalFree(block);
}

ScopedScratch::~ScopedScratch() {
    for (size_t i = 0; i < count_; ++i) FreeBlock(blocks_[i]);
    // The list goes last since the loop reads it; it is null if nothing was taken.
    FreeBlock(blocks_);
}

void* ScopedScratch::Take(void* block) {
    if (!block) {
        ok_ = false;
        return nullptr;
    }
    // Capacity runs 8, 16, 32, so the ninth block triggers the first copy. The old list stays in
    // place until the new one is had.
    if (count_ == capacity_) {
        const size_t grown = capacity_ ? capacity_ * 2 : 8;
        auto** list = static_cast<void**>(AllocArray(grown, sizeof(void*), __FILE__, __LINE__));
        if (!list) {
            // A block the scope could not remember would leak: it goes now.
            FreeBlock(block);
            ok_ = false;
            return nullptr;
        }
        for (size_t i = 0; i < count_; ++i) list[i] = blocks_[i];
        FreeBlock(blocks_);
        blocks_ = list;
        capacity_ = grown;
    }
    blocks_[count_++] = block;
    return block;
}

void ScopedScratch::Keep(const void* block) {
    if (!block) return;
    for (size_t i = count_; i-- > 0;)
        if (blocks_[i] == block) {
            // The last entry fills the gap: keeping A of A, B, C leaves C, B. Order does not
            // matter to the destructor.
            blocks_[i] = blocks_[--count_];
            return;
        }
}

}  // namespace vekq
