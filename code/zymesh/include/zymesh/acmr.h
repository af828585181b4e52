// zymesh/acmr.h: how well a model's triangle order uses the post-transform
// vertex cache: the average cache miss ratio (ACMR), the vertices a FIFO
// cache of kCacheSize entries transforms per triangle drawn. 3 is the worst
// (no vertex ever reused), 0.5 the best a large regular mesh can reach.
#pragma once

#include <optional>

#include "zymd3/findings.h"
#include "zymd3/md3.h"

namespace zymesh {

// The entries of the cache the measure simulates.
inline constexpr unsigned kCacheSize = 16;

// The ACMR of one surface's triangles; 0 for a surface without triangles.
// No value, with an "INDEX" error appended, when a triangle names a vertex
// the surface does not have.
std::optional<double> SurfaceAcmr(const zymd3::Surface& surface, zymd3::Findings& findings);

// The ACMR of the whole model: every surface's misses over every triangle,
// each surface drawn with a cache of its own; 0 for a model without
// triangles. No value, with an "INDEX" error appended, as SurfaceAcmr.
std::optional<double> ModelAcmr(const zymd3::Model& model, zymd3::Findings& findings);

}  // namespace zymesh
