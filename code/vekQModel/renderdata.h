// Shader-library resources of a surface: skin shaders, geometry from frame 0
// and the surface object that ties the first skin to the geometry.
#pragma once

#include <cstddef>

namespace vekq {

// Re-roots a shader path that carries a drive (':') at `folder` (a model's
// shader folder): the part from its last separator on goes behind the folder,
// or the file name alone when the folder is empty. Names without ':', or
// without a separator, are used unchanged. `out` holds `size` bytes; a longer
// result is cut there.
void ResolveShaderPath(const char* name, const char* folder, char* out, size_t size);

// The shader a surface without any shader record is drawn with.
constexpr const char* kFallbackShader = "white";

}  // namespace vekq
