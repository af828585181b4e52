// Shared between the file module's two halves: the Win32-style calls over the
// disk (fileio.cpp) and the search path of game folders and packs
// (searchpath.cpp).
#pragma once

#include <cstddef>
#include <string>

namespace zyfileio {

// '*' matches any run (also empty), '?' any one character; letter case is
// ignored. "*.*" is Win32's "everything".
bool MatchWildcard(const char* pattern, const char* name);

// What the search path makes of a name.
enum class Found { kNone, kLoose, kPack, kRefused };

// Looks `name` up in the search path (kNone when none is set). For kLoose,
// *disk (when non-null) receives the file's real path.
Found SearchFind(const char* name, std::string* disk);

// Reads a pack entry whole into a malloc'd buffer. Returns the reason of a
// failure, or null on success (*data and *size then set).
const char* SearchReadPacked(const char* name, size_t limit, void** data, size_t* size);

// The search path's part of vekFileIO_RecurseTree: offers the merged entries
// of `folder` (a search-path name, "" for the top) that match `filePattern`.
// Returns the number offered, or -1 when the search path is not set or holds
// nothing under that folder (the disk is searched instead).
using TreeOffer = int (*)(const char* name, const char* path, bool isFolder, void* param);
long SearchTree(const std::string& folder, const std::string& filePattern, TreeOffer offer, void* param);

}  // namespace zyfileio
