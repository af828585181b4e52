// Model queries: names, counts, skins and shaders of a model, through
// instance handles.
#pragma once

#include "model.h"

namespace vekq {

// Sizes of the callers' buffers: tag, mesh and skin names 64, model names 256.
constexpr size_t kNameBufferSize = 64;

}  // namespace vekq
