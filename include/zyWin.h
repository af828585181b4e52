// The few Windows functions the library calls, supplied on Linux by the zyWin
// module: movable zero-filled global memory blocks, local time, directory
// creation and file copy. Paths may use '\\' or '/' and are resolved through
// the file module (case-insensitive component matching, see zyFileIO.h).
#pragma once

#include "vekWinTypes.h"

#ifndef ZYWIN_API
#define ZYWIN_API VEK_EXPORT
#endif

typedef void* HGLOBAL;

#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Null when `bytes` cannot be had. Every block is zero-filled, whatever the
// flags. A zero-size request gives a valid block of its own (size 0).
ZYWIN_API HGLOBAL GlobalAlloc(unsigned flags, size_t bytes);
// The block's memory (the handle itself); null for a handle not given out by
// GlobalAlloc or already freed. Counts one lock.
ZYWIN_API void* GlobalLock(HGLOBAL block);
// Drops one lock. As in Win32: nonzero while the block stays locked, zero when
// the last lock went (or for an unknown or unlocked block).
ZYWIN_API BOOL GlobalUnlock(HGLOBAL block);
// Null on success, as in Win32; an unknown block is not touched and comes back
// as the failure value. Null is accepted.
ZYWIN_API HGLOBAL GlobalFree(HGLOBAL block);
// Bytes asked for at allocation; 0 for an unknown block.
ZYWIN_API size_t GlobalSize(HGLOBAL block);
ZYWIN_API void GetLocalTime(SYSTEMTIME* out);

// Nonzero on success; an existing folder (or file) of that name is a failure,
// as in Win32, and so is a missing parent folder (one level is made).
ZYWIN_API BOOL CreateDirectoryA(const char* path, void* securityAttributes);
// Copies the whole file. With failIfExists nonzero an existing target is a
// failure (also one that a copy running at the same time puts there first:
// the name is taken in one step); otherwise it is replaced. The target's
// folder must exist; its name may be new. The copy is made in a temporary
// beside the target ("<target>.zycopy-" and six characters) and put in place
// only when complete, so a failed copy leaves an earlier target whole; the
// temporaries of interrupted copies into that folder are deleted by the next
// copy there. A copy of a file onto itself, a
// folder as source or target, and a missing source fail. Nonzero on success.
ZYWIN_API BOOL CopyFileA(const char* source, const char* target, BOOL failIfExists);

// Note on the stand-in's blocks: a block's handle is its memory, so
// GlobalLock(h) == h, and the locked pointer may be passed to GlobalUnlock and
// GlobalFree.
