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
    if (size != 0 && count > SIZE_MAX / size) {
        vekMemLeak_AllocFailed(SIZE_MAX, file, line);
        return nullptr;
    }
    return AllocBlock(count * size, file, line);
}

void FreeBlock(void* block) {
    if (!block) return;
    vekMemLeak_Free(block);
    // The stand-in's movable blocks lock to their own handle, as a locked
    // Win32 block maps back through GlobalHandle.
    GlobalUnlock(block);
    GlobalFree(block);
}

}  // namespace vekq
