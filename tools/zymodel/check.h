// zymodel check: reports what is wrong with MD3 files and player folders, and
// the reason behind a load that fails, for every subcommand.
#pragma once

#include <string>

namespace zymodel {

// Why the model library refuses the model file at `path` (as the library
// names it: ".md3" added when the path holds no '.'), in words such as
// "TRUNCATED: surface 2's triangles end at byte 91234, the file has 90000":
// the first refusal the checker finds in the file's bytes, or why the file
// cannot be read. Empty when the checker finds no reason.
std::string DescribeLoadFailure(const std::string& path);

// "cannot load SHOWN", followed by ": " and the reason when one is found for
// the path the library was given (`loaded`, relative to the current folder;
// SHOWN itself when empty).
std::string CannotLoad(const std::string& shown, const std::string& loaded = {});

}  // namespace zymodel
