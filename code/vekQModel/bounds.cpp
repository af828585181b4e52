/*
 * Rewrites the stored bounds, origin and radius of a model's frames in two passes over the
 * vertices of each frame. The first pass gathers the box and fixes the origin; the second measures
 * the radius from that origin, so their order matters. The exported call finds the model through
 * an instance handle and changes the model's records in place.
 */
#include "bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "instance.h"
#include "model.h"
#include "registry.h"
#include "settings.h"
#include "vekQModel.h"

namespace vekq {

void RecomputeFrameBounds(vekQMD3Model& model) {
    for (int f = 0; f < model.header.frameCount && model.frames; ++f) {
        // Double precision, so that the radius is measured from the origin
        // that will be stored without rounding on the way.
        double lo[3], hi[3];
        std::fill(lo, lo + 3, std::numeric_limits<double>::infinity());
        std::fill(hi, hi + 3, -std::numeric_limits<double>::infinity());
        bool any = false;
        // Shared by both passes, so the radius covers exactly the vertices that made the box.
        // Surfaces with fewer frames are skipped, since frame f would index past their vertices.
        const auto each = [&](auto&& visit) {
            for (int s = 0; s < model.header.surfaceCount && model.surfaces; ++s) {
                const vekQSurface& surface = model.surfaces[s];
                if (!surface.vertices || f >= surface.header.frameCount) continue;
                const double unit = static_cast<double>(settings.VertexScale) * surface.scale;
                const vekQMD3Vertex* v =
                    surface.vertices + static_cast<size_t>(f) * static_cast<size_t>(surface.header.vertexCount);
                for (int i = 0; i < surface.header.vertexCount; ++i) visit(v[i].x * unit, v[i].y * unit, v[i].z * unit);
            }
        };
        each([&](double x, double y, double z) {
            const double p[3] = {x, y, z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
            any = true;
        });
        // With no vertex the limits are still infinite, and their centre would be NaN.
        if (!any) continue;
        vekQMD3Frame& frame = model.frames[f];
        double origin[3];
        for (int k = 0; k < 3; ++k) {
            frame.boundsMin[k] = static_cast<float>(lo[k]);
            frame.boundsMax[k] = static_cast<float>(hi[k]);
            frame.localOrigin[k] = static_cast<float>((lo[k] + hi[k]) / 2);
            origin[k] = frame.localOrigin[k];
        }
        double farthest = 0;
        each([&](double x, double y, double z) {
            const double d[3] = {x - origin[0], y - origin[1], z - origin[2]};
            farthest = std::max(farthest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        });
        float radius = static_cast<float>(farthest);
        // The conversion rounds to nearest and may land below: 0.7 becomes about 0.69999999, then
        // steps up to about 0.70000005.
        if (radius < farthest) radius = std::nextafter(radius, std::numeric_limits<float>::infinity());
        frame.radius = radius;
    }
}

}  // namespace vekq

using namespace vekq;

long vekQModel_RecomputeBounds(void* handle) {
    if (!IsInitialized() || !handle) return E_FAIL;
    // The cast gives null for a model of another class, which then fails with nothing changed.
    vekQMD3Model* model = dynamic_cast<vekQMD3Model*>(static_cast<vekQInstanceBase*>(handle)->GetModel());
    if (!model) return E_FAIL;
    RecomputeFrameBounds(*model);
    return 0;
}
