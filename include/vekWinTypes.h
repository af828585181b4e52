// Win32-style basic types shared by the library and its host modules.
// The library was designed against the Win32 calling surface; on Linux the
// host modules supply these names with the same values, so that the status
// codes, file constants and handle conventions stay what callers expect.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* HANDLE;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef uint16_t WORD;

// Status codes. The status type of the exported interface is `long`; on this
// 64-bit platform E_FAIL keeps its 32-bit meaning and is negative, so that the
// usual "result < 0 means failure" test holds.
#ifndef S_OK
#define S_OK 0L
#endif
#ifndef E_FAIL
#define E_FAIL (static_cast<long>(static_cast<int32_t>(0x80004005u)))
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Export macros: every module builds with hidden visibility and marks its
// interface explicitly.
#define VEK_EXPORT __attribute__((visibility("default")))
