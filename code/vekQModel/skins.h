// Skin files: "*.skin" files in a model's folder that add skins to meshes.
#pragma once

#include "model.h"

namespace vekq {

// Applies every "*.skin" file of the folder of `path` (the model's path: the
// part before its last '/' or '\\', the current folder when it has none), in
// case-insensitive path order. A path too long for a search pattern applies
// none.
void ApplySkinFiles(vekQModelBase* model, const char* path);
// Reads one skin file and hands each mesh/shader pair to the model's AddSkin.
void ApplySkinFile(vekQModelBase* model, const char* path);

}  // namespace vekq
