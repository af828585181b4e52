// Skin files: "*.skin" files in a model's folder that add skins to meshes.
#pragma once

#include "model.h"

namespace vekq {

// Largest skin file read (real ones are a few KiB). A larger one is skipped,
// and the console says so (kSkinFileTooLarge: path, limit).
constexpr unsigned long kSkinFileMaxBytes = 1ul << 20;
constexpr const char kSkinFileTooLarge[] = "zyModel: skin file %s skipped: larger than %lu bytes\n";

// Applies every "*.skin" file of the folder of `path` (the model's path: the
// part before its last '/' or '\\', the current folder when it has none), in
// case-insensitive path order. A path too long for a search pattern applies
// none.
void ApplySkinFiles(vekQModelBase* model, const char* path);
// Reads one skin file and hands each mesh/shader pair to the model's AddSkin,
// in time linear in the file's size. Anything but a regular file is not read;
// a file larger than kSkinFileMaxBytes is skipped with the console warning.
void ApplySkinFile(vekQModelBase* model, const char* path);

}  // namespace vekq
