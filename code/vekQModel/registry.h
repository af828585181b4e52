// The library frame: initialised flag, the registry of loaded models (load
// order, looked up by name through a hash), the list of names that failed to
// open, and the internal core of loading and destroying instance handles.
#pragma once

#include "model.h"

namespace vekq {

class vekQInstanceBase;

bool IsInitialized();
// True while Finalize deletes the registry.
bool IsFinalizing();
// First model in load order; each model's next is the one loaded after it.
vekQModelBase* RegistryHead();
// The model registered under `name`, compared as normalised (NormalizeName),
// or null.
vekQModelBase* RegistryLookup(const char* name);
// True when `model` is registered (compared by address; `model` must point
// to a live model object, registered or not).
bool RegistryContains(const vekQModelBase* model);

// Files larger than this are not read as models: a count of the format
// cannot reach beyond 2 GiB, and no real model comes near this.
constexpr size_t kMaxModelFileSize = size_t{256} << 20;

// Reads the model file `path` into `model`: the bytes through the file
// module, the parse, then the shader-library resources from the model's
// render inputs, then the totals. E_FAIL when the file cannot be read (with
// *notOpened true when it could not be opened at all: missing, a folder, not
// a regular file), when it does not hold a model, or when its resources
// cannot be built; the model may then hold part of the file (ReleaseData
// empties it). `notOpened` may be null.
long LoadModelFile(vekQMD3Model* model, const char* path, bool* notOpened);

// Core of vekQModel_LoadModel: a new instance of the model named `name`,
// reading the file when no model of that name is loaded (skin files applied
// with `loadSkins`; `shaderTypeSwitch` picks the shader type of a model read
// now). E_FAIL, *out untouched, before Initialize; otherwise *out is set (null
// on failure) and the mesh colour for the next load is back to white.
long LoadHandle(const char* name, bool loadSkins, int shaderTypeSwitch, vekQInstanceBase** out);
// Core of vekQModel_DestroyModel: deletes an instance of a registered model,
// and the model with its last instance. E_FAIL (nothing changed) before
// Initialize, for null, and for an instance of no registered model or one not
// in its model's list.
long DestroyHandle(vekQInstanceBase* instance);

}  // namespace vekq
