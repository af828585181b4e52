// Memory tracker zyMemLeak: bookkeeping of the library's blocks. The library
// allocates every block itself and reports it here with the source file and
// line of the allocation; the tracker keeps the live set and reports leaks.
#pragma once

#include "vekWinTypes.h"

#ifndef ZYMEMLEAK_API
#define ZYMEMLEAK_API VEK_EXPORT
#endif

// Records a live block. `file` is copied. A block reported twice keeps the
// later record (and is reported on standard error); null is refused.
ZYMEMLEAK_API void vekMemLeak_Alloc(void* block, const char* file, int line);
// Counts an allocation that gave no memory (see vekMemLeak_GetFailedCount).
ZYMEMLEAK_API void vekMemLeak_AllocFailed(size_t size, const char* file, int line);
// Forgets a live block. Null is ignored; a block that is not live is reported
// on standard error and otherwise ignored.
ZYMEMLEAK_API void vekMemLeak_Free(void* block);

// Blocks reported allocated and not yet freed.
ZYMEMLEAK_API unsigned long vekMemLeak_GetLiveCount(void);
// Failed allocations reported so far.
ZYMEMLEAK_API unsigned long vekMemLeak_GetFailedCount(void);
// Calls `visit` for every live block with its file and line, oldest first.
ZYMEMLEAK_API void vekMemLeak_EnumLive(void (*visit)(const void* block, const char* file, int line, void* ctx),
                                       void* ctx);
// Prints the live blocks to standard error; returns their count.
ZYMEMLEAK_API unsigned long vekMemLeak_ReportLeaks(void);
// Allocators ask before each allocation: nonzero means "treat this allocation
// as failed" (then reported with vekMemLeak_AllocFailed). Always 0 unless the
// project's tests inject a fault.
ZYMEMLEAK_API int vekMemLeak_ShouldFail(void);
