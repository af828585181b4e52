// Frame bounds: each frame record's bounds, local origin and radius, as the
// engines that cull by them expect them, recomputed from the vertices.
#pragma once

namespace vekq {

class vekQMD3Model;

// For every frame f of the model: the bounds become the box of vertex frame
// f of every surface that has that frame, each position being the stored
// coordinate × VertexScale × the surface's scale (the file's axes); the
// local origin becomes the centre of those bounds and the radius the
// distance from it to the farthest of those vertices (rounded up to the next
// float, so that it never falls short). A frame that no surface gives a
// vertex keeps its record. Frame names, tags, vertices and the surfaces'
// render data are not touched.
void RecomputeFrameBounds(vekQMD3Model& model);

}  // namespace vekq
