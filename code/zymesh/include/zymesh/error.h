// zymesh/error.h: how far a reduced triangle set strays from the full one
// over the same vertices, frame by frame, in model units (the "IDP4" factor
// applied).
//
// The distance is a sampled two-sided Hausdorff distance: every vertex the
// full set uses and the reduced one does not, to the nearest point of the
// reduced triangles; the centre and the edge midpoints of every reduced
// triangle that is not one of the full set, to the nearest point of the full
// triangles. Vertices kept are at distance 0 by construction, so the
// samples are where the two sets can differ.
#pragma once

#include <limits>
#include <optional>
#include <vector>

#include "zymd3/findings.h"
#include "zymd3/md3.h"

namespace zymesh {

struct FrameErrors {
    double frameZero = 0.0;  // the distance in frame 0
    double worst = 0.0;      // the largest distance over the frames measured
    int worstFrame = 0;
    bool complete = true;  // false when the measure stopped at a frame above its limit
};

// The distance between `full` and `reduced`, triangles over the vertices of
// `surface`, in each of its frames. Stops after the first frame whose
// distance is above `stopAbove` (complete false; worst and worstFrame that
// frame's). A reduced set without triangles is at infinite distance from a
// full set with some. No value, with an "INDEX" error appended, when a
// triangle of either set names a vertex the surface does not have.
std::optional<FrameErrors> MeasureFrames(const zymd3::Surface& surface, float scale,
                                         const std::vector<zymd3::Triangle>& full,
                                         const std::vector<zymd3::Triangle>& reduced, zymd3::Findings& findings,
                                         double stopAbove = std::numeric_limits<double>::infinity());

}  // namespace zymesh
