// Why a model does not load, for every subcommand that loads one: the
// reason the model library refuses the file's bytes (zymd3::LoadRefusal),
// or why they cannot be read.
#pragma once

#include <string>

namespace zymodel {

// Why the model library refuses the model file at `path` (as the library
// names it: ".md3" added when the path holds no '.'), read through the file
// module as the library reads it (the search path, then the disk), in words
// such as "TRUNCATED: surface 2's triangles end at byte 91234, the file has
// 90000", "no such file" or "FILE: cannot read: it is a folder". Empty when
// the bytes read give no reason.
std::string DescribeLoadFailure(const std::string& path);

// "cannot load SHOWN", followed by ": " and the reason when one is found for
// the path the library was given (`loaded`, relative to the current folder;
// SHOWN itself when empty).
std::string CannotLoad(const std::string& shown, const std::string& loaded = {});

}  // namespace zymodel
