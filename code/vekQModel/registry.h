// The library frame: initialised flag, the registry of loaded models (load
// order) and the list of names that failed to open.
#pragma once

#include "model.h"

namespace vekq {

bool IsInitialized();
// True while Finalize deletes the registry.
bool IsFinalizing();
vekQModelBase* RegistryHead();
// First model whose name equals `name` without regard to case (256 chars).
vekQModelBase* RegistryLookup(const char* name);
void RegistryAppend(vekQModelBase* model);
bool RegistryContains(const vekQModelBase* model);
void RegistryUnlink(vekQModelBase* model);

// Path buffers hold 255 characters and a terminator.
constexpr size_t kPathSize = 256;

}  // namespace vekq
