// Skin files: "*.skin" files in a model's folder that add skins to meshes.
#pragma once

#include "model.h"

namespace vekq {

// Applies every "*.skin" file of the folder of `path` (the lower-cased model
// path: cut at its last backslash, the whole path when it has none), in
// case-insensitive path order.
void ApplySkinFiles(vekQModelBase* model, const char* path);
// Reads one skin file and hands each mesh/shader pair to the model's AddSkin.
void ApplySkinFile(vekQModelBase* model, const char* path);

}  // namespace vekq
