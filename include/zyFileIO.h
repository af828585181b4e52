// File module zyFileIO: the Win32 file functions over POSIX, the base folder
// and folder walks.
//
// Paths: '\\' and '/' are both separators. Where the exact path does not
// exist, every component is matched against the folder's entries without
// regard to case, so "models\\players" opens "Models/Players". A relative path
// is relative to the current folder, as in Win32; the base folder is only
// reported (vekFileIO_GetFolder), never put in front of anything. Of several
// entries that differ only in case, the first in byte order is taken. Paths of
// PATH_MAX characters or more are refused (the call fails), never cut.
#pragma once

#include "vekWinTypes.h"

#ifndef ZYFILEIO_API
#define ZYFILEIO_API VEK_EXPORT
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

// INVALID_HANDLE_VALUE when the file will not open (or be created), for a
// folder or anything else that is not a regular file (FIFO, device, socket:
// the open never blocks on one), and for an unknown disposition. Share mode, security, attributes and
// template are accepted and ignored. A file to be created goes where
// vekFileIO_ResolvePath puts it; its folder must exist.
ZYFILEIO_API HANDLE vekCreateFile(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                                  DWORD attributes, HANDLE templateFile);
// Nonzero on success; *read receives the count of bytes read (short at the end
// of the file). Handles not given out by vekCreateFile, or closed, fail.
ZYFILEIO_API BOOL vekReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
// Nonzero when every byte was written; *written receives the count written
// (short, and the result zero, on a full disk or under vekFileIO_FailWritesAfter).
ZYFILEIO_API BOOL vekWriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
// Moves from FILE_BEGIN, FILE_CURRENT or FILE_END. Without `distanceHigh` the
// distance is a signed 32-bit value; with it, *distanceHigh is the high half
// of a 64-bit distance and receives the high half of the new position.
// The new position (low 32 bits), or INVALID_SET_FILE_POINTER (also for a
// position before the start).
ZYFILEIO_API DWORD vekSetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
// Low 32 bits of the size; the high part through `high` when non-null.
ZYFILEIO_API DWORD vekGetFileSize(HANDLE file, DWORD* high);
ZYFILEIO_API BOOL vekCloseHandle(HANDLE file);

// Replaces `target` by `source` in one step (POSIX rename). Both are resolved
// as above (`source` must exist). Nonzero on success.
ZYFILEIO_API BOOL vekFileIO_Rename(const char* source, const char* target);
// Deletes a file (not a folder). Nonzero on success.
ZYFILEIO_API BOOL vekFileIO_Delete(const char* path);

// Copies the base folder, ending with '/', into out (256 characters with the
// terminator). The second argument is reserved and must be null. Returns 0;
// E_FAIL with out empty for a null out, a non-null reserved argument, or a
// folder that does not fit (it is never cut).
ZYFILEIO_API long vekFileIO_GetFolder(char* out, void* reserved);
// Sets the base folder; null or empty restores the default (the current
// folder at the time of the call to GetFolder). A '/' is added when missing.
// A folder that would not fit GetFolder's buffer is refused (reported on
// standard error) and the previous one kept.
ZYFILEIO_API void vekFileIO_SetFolder(const char* folder);

// Resolves `path` to the real path on disk (separators and letter case), into
// out of `size` bytes. Returns 1 when a file or folder exists there; otherwise
// 0, with out holding the best resolution (existing prefix resolved, the rest
// as given with '/' separators), so that a file can be created there. A path
// that does not fit `size` (or is null or empty) gives 0 with out empty.
// The disk only, search path or not: a pack entry has no real path, and what
// asks here (a writer choosing a name that is free, the tool finding a file
// to write beside) is about the disk, where nothing of a pack can be taken.
// Whether the search path holds a name is vekFileIO_FindFile's answer.
ZYFILEIO_API int vekFileIO_ResolvePath(const char* path, char* out, size_t size);

// Called once per entry that matches: (entry name, entry path that opens as it
// is, depth, attribute bits, param). A zero result stops the walk.
typedef int (*vekFileIO_TreeCallback)(const char* name, const char* path, int depth, DWORD attributes, void* param);
// `pattern` is a folder followed by a file pattern with '*' and '?', such as
// "models\\bot\\*.skin". Offers every matching entry of that one folder (no
// descent into subfolders) to the callback before returning. Returns the
// number of entries offered. Entries are offered sorted by name (case
// ignored), with depth 0, attributes FILE_ATTRIBUTE_DIRECTORY for folders and
// FILE_ATTRIBUTE_NORMAL for regular files, and a path made of the resolved folder, '/'
// and the name (the bare name when the pattern names no folder: the current
// folder). A missing folder offers nothing (0); a null pattern or callback
// gives E_FAIL. Entries that are neither folders nor regular files (FIFOs,
// devices, sockets, dangling links) are not offered. While a search path is set and holds entries under the
// folder, the walk offers instead the merged entries of every source (each
// name once, a file as the source that wins spells it), with paths made of
// the folder as given, '/' and the name, which open through the search path.
ZYFILEIO_API long vekFileIO_RecurseTree(const char* pattern, vekFileIO_TreeCallback callback, void* param);

// Reads the whole of the regular file `name` (resolved as above) into a new
// buffer: *data receives it (free it with vekFileIO_FreeFile) and *size its
// length. Returns 0 on success. Returns E_FAIL, with *data null and *size 0,
// for a null argument, a missing file, anything that is not a regular file
// (folder, FIFO, device, socket: at most opened without blocking, never
// read), a file larger than `limit` bytes, and a read error or a file that
// changed size while it was read. An empty file succeeds with a non-null *data of size 0.
// The reason of the last failure on this thread is kept for
// vekFileIO_LastReadError.
ZYFILEIO_API long vekFileIO_ReadFile(const char* name, void** data, size_t* size, size_t limit);
// Frees a buffer of vekFileIO_ReadFile; null is ignored.
ZYFILEIO_API void vekFileIO_FreeFile(void* data);
// Opens `name` as vekFileIO_ReadFile would read it, for reads at offsets
// (vekFileIO_ReadAt), so that a reader can put large blocks straight where
// they are kept: *file receives the handle (close it with
// vekFileIO_CloseRead) and *size the length fixed at the open. Returns 0 on
// success; E_FAIL, with *file null and *size 0, for the same failures and
// with the same reasons as vekFileIO_ReadFile. A pack entry is read whole at
// the open.
ZYFILEIO_API long vekFileIO_OpenRead(const char* name, size_t limit, void** file, unsigned long long* size);
// Reads `bytes` at `offset` into `out`. Returns 0 when all were read; E_FAIL
// for a null handle, a range beyond the length fixed at the open, or a file
// that came up short or failed (what was read into `out` is then unspecified).
ZYFILEIO_API long vekFileIO_ReadAt(void* file, unsigned long long offset, void* out, size_t bytes);
// One block of a vekFileIO_ReadSpans call: `bytes` at `offset` into `out`.
struct vekFileIOSpan {
    unsigned long long offset;
    void* out;
    size_t bytes;
};
// Reads `count` blocks, as vekFileIO_ReadAt would read each one, with one
// system call for every run of blocks that follow each other in the file
// (the blocks may come in any order and overlap; only neighbours in the
// list are joined). Returns 0 when all were read; E_FAIL for a null handle,
// null `spans` with a nonzero count, a block beyond the length fixed at the
// open (checked for every block before any is read), or a file that came up
// short or failed (the blocks' contents are then unspecified).
ZYFILEIO_API long vekFileIO_ReadSpans(void* file, const vekFileIOSpan* spans, size_t count);
// Closes a handle of vekFileIO_OpenRead; null is ignored.
ZYFILEIO_API void vekFileIO_CloseRead(void* file);
// A short English reason for the last failed vekFileIO_ReadFile of the calling
// thread ("no such file", "a directory", "not a regular file", "larger than
// the limit", "read error"; with a search path also "refused name" and
// "damaged entry"); empty after a success.
ZYFILEIO_API const char* vekFileIO_LastReadError();

// Test hook: after `bytes` more bytes have been written by vekWriteFile, every
// further write comes up short, as on a full disk. -1 turns the fault off.
ZYFILEIO_API void vekFileIO_FailWritesAfter(long bytes);

// Deletes `path` when it is a regular file (not a link) that no process
// holds locked: the temporary of a writer that died. 1 when it was deleted;
// 0, with the file left as it is, for a locked, missing or other file.
ZYFILEIO_API int vekFileIO_DeleteIfAbandoned(const char* path);

// ---- Saving through a temporary ----------------------------------------------
//
// A save writes a temporary beside the file and renames it over the file once
// every byte is written, so the file is at every moment either the old one or
// the complete new one, and two saves at once each write their own temporary.
//
// vekFileIO_CreateTemporary opens a new, empty file for writing (vekWriteFile)
// beside the file that `target` names (resolved as above). The target must be
// a regular file or not exist; a symbolic link to a regular file stands for
// the file it points to, which is what a commit replaces (the link stays).
// The temporary is named "<target>.saving-" and six random characters and is
// created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW): never opened through a
// link or over an existing file. It is locked while its handle is open;
// temporaries of the same target left by a process that died are deleted
// first. INVALID_HANDLE_VALUE, nothing made, for a null or empty target, a
// target that is a folder, FIFO, device, socket or a dangling link, a missing
// folder, and a temporary that cannot be created.
ZYFILEIO_API HANDLE vekFileIO_CreateTemporary(const char* target);
// Puts the temporary of `file` in place of its target and closes the handle,
// whatever the result: the data is flushed to disk, the temporary takes the
// target's permission bits and (where the process may set it) its owner and
// group when the target exists (else the permissions of a new file under the
// umask), then replaces it in one step (rename). Nonzero on success. On
// failure (a handle that is no temporary, a flush error, or a target that is
// no longer a regular file or missing) the temporary is deleted and the
// target left as it is.
ZYFILEIO_API BOOL vekFileIO_CommitTemporary(HANDLE file);
// vekCloseHandle of a temporary that was not committed deletes it: a failed
// save leaves nothing behind.

// ---- Search path ----------------------------------------------------------------
//
// A search path is an ordered list of game folders, as a game sees its
// content. Each folder contributes its "*.pk3" archives and "*.pk3dir"
// folders, sorted by name (case ignored, '\\' equal to '/'), a later one
// overriding an earlier one; then its loose files, which override its packs. A
// folder added later (a mod) overrides everything added before. Nothing of a
// game folder is read through a symbolic link that leaves it: a pack, a pack
// folder or a loose file linked outside the folder (its real path, the folder
// itself resolved first) is left out; links that stay inside are followed. Each folder's
// entries go into one index of lower-cased names when it is added: files
// added to the folder afterwards are seen only after the search path is
// cleared and the folder added again.
//
// While a search path is set, a name is first looked up in it: separators may
// be '/' or '\\', letter case is ignored, a leading separator is dropped, and
// a name that begins with the base folder (vekFileIO_GetFolder) is looked up
// by the rest of it. A relative name holding ".." or "::" is refused (a read
// fails). A name the search path does not hold falls back to the disk,
// resolved as without a search path. vekFileIO_ReadFile, vekCreateFile for
// reading (OPEN_EXISTING without GENERIC_WRITE: a pack entry is read whole
// into memory and served from there) and vekFileIO_RecurseTree go through it.
// Nothing is ever written into a pack: vekCreateFile with GENERIC_WRITE,
// vekFileIO_Rename's target and vekFileIO_Delete refuse a name that the
// search path finds in a pack. Without a search path nothing of this applies.
//
// Limits: an entry larger than 256 MiB is refused; an entry that inflates to
// another size than its header says, or fails its checksum, fails the read
// with the reason "damaged entry".

// Adds `folder` at the end of the search path (a relative one is taken from
// the current folder at the time of the call). Returns 0 when every pack in it
// opened; 1 when the folder was added but some pack could not be read (each
// such pack is left out and reported on standard error, "zyFileIO: PACK:
// REASON"); E_FAIL, with nothing added, for a null name or a missing folder.
ZYFILEIO_API long vekFileIO_AddGameFolder(const char* folder);
// Adds one pack file (a zip archive, whatever its name) at the end of the
// search path as if it were the only pack of a game folder of its own, its
// folder's other files not read: for a program handed one pack to show.
// Returns 0 when it opened; E_FAIL, with nothing added, for a null name, a
// file that is missing or no regular file, or an archive that cannot be read
// (reported on standard error as vekFileIO_AddGameFolder does).
ZYFILEIO_API long vekFileIO_AddPack(const char* pack);
// Empties the search path and closes its packs.
ZYFILEIO_API void vekFileIO_ClearSearchPath();
// Number of game folders in the search path (0: none set).
ZYFILEIO_API int vekFileIO_GameFolderCount();
// A number that changes with every vekFileIO_AddGameFolder and
// vekFileIO_ClearSearchPath (0 before the first): a caller that remembers
// what a name resolved to, or that it was missing, compares it to know that
// the answer may have changed.
ZYFILEIO_API unsigned long vekFileIO_SearchPathGeneration();

#define VEKFILEIO_NOT_FOUND 0
#define VEKFILEIO_LOOSE 1
#define VEKFILEIO_IN_PACK 2
// Where the search path finds `name`: VEKFILEIO_LOOSE for a loose file (or
// one of a "*.pk3dir" folder), VEKFILEIO_IN_PACK for an archive entry,
// VEKFILEIO_NOT_FOUND when the search path does not hold it, is not set, or
// refuses the name. When found: `source` (of `sourceSize` bytes, may be null)
// receives the pack's path or the folder it comes from; `diskPath` (may be
// null) the file's real path for a loose file and "" for a pack entry; `size`
// (may be null) its length in bytes. A buffer too small receives "".
ZYFILEIO_API int vekFileIO_FindFile(const char* name, char* source, size_t sourceSize, char* diskPath, size_t diskSize,
                                    unsigned long long* size);

// Called once per listed file: (path in the search path, source as in
// vekFileIO_FindFile, size, VEKFILEIO_LOOSE or VEKFILEIO_IN_PACK, param). A
// zero result stops the listing.
typedef int (*vekFileIO_ListCallback)(const char* path, const char* source, unsigned long long size, int kind,
                                      void* param);
// Lists the files of the search path matching `pattern` ('*' any run, '?' any
// one character, case ignored), each once as the search path resolves it,
// sorted by path (case ignored). A pattern without '/' or '\\' is matched
// against the file's name alone, one with a separator against its whole path
// ('*' then also crossing separators). Returns the number of files offered;
// E_FAIL for a null pattern or callback; 0 without a search path.
ZYFILEIO_API long vekFileIO_ListFiles(const char* pattern, vekFileIO_ListCallback callback, void* param);
