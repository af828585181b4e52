// Shader-library resources of a surface: skin shaders, geometry from frame 0
// and the surface object that ties the first skin to the geometry.
#pragma once

#include <cstddef>

namespace vekq {

// Re-roots a shader path that carries a drive (':') at modelFolder: the part
// from its last '\\' (or '/') on goes behind the folder. Names without ':' are
// used unchanged. `out` holds `size` bytes (at most 255 characters used).
void ResolveShaderPath(const char* name, char* out, size_t size);

// The shader a surface without any shader record is drawn with.
constexpr const char* kFallbackShader = "white";

}  // namespace vekq
