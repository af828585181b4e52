// Model queries: names, counts, skins and shaders of a model, through
// instance handles.
#pragma once

#include "model.h"

// Callers' buffers hold kNameSize characters for tag, mesh and skin names and
// kPathSize for model names (path.h).
