// Levels of detail: meshoptimizer's simplifier on frame 0, every result
// measured over every frame, and a search of the triangle count for the
// fewest triangles that stay within the error in all of them. The simplifier
// orders its collapses by their cost in frame 0 alone, so asking it for more
// triangles undoes the collapses frame 0 found cheapest last; the measure is
// close to monotone in the count, and the search halves the range each step.
#include "zymesh/simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "surface_data.h"
#include "zymesh/cache.h"
#include "zymesh/error.h"

namespace zymesh {
namespace {

struct Choice {
    std::vector<zymd3::Triangle> triangles;
    FrameErrors errors;
};

// The poses the simplifier is tried on, at most: frame 0 and the frames
// where earlier answers strayed most.
constexpr std::size_t kMaxPoses = 4;

class Reducer {
public:
    Reducer(const zymd3::Surface& surface, float scale, double limit, bool everyFrame)
        : surface_(surface), scale_(scale), limit_(limit), indices_(detail::Indices(surface.triangles)) {
        poses_.push_back(0);
        // Level 0 with such triangles of its own has the checker's warning
        // already; a level may keep them.
        flatBefore_ = std::any_of(surface.triangles.begin(), surface.triangles.end(),
                                  [&](const zymd3::Triangle& t) { return Flat(t); });
        positions_.push_back(
            detail::Positions(surface.frames.empty() ? std::vector<zymd3::Vertex>{} : surface.frames[0], scale));
        // Measured on frame 0 alone: a surface of that frame only.
        if (!everyFrame && surface.frames.size() > 1) {
            frameZero_ = surface;
            frameZero_.frames.resize(1);
        }
    }

    // The fewest triangles within the limit, aiming at `target`; `reached`
    // set when an answer for the target itself is within. `fallback`, an
    // answer within the limit for a larger target (the level before), is
    // kept when nothing smaller is found.
    Choice Reduce(std::size_t target, bool* reached, const Choice* fallback) {
        Choice best = fallback ? *fallback : Choice{surface_.triangles, {}};
        std::optional<Choice> first = Attempt(target);
        *reached = first.has_value();
        if (first) return std::move(*first);
        std::size_t lo = target, hi = best.triangles.size();
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            std::optional<Choice> c = Attempt(mid);
            if (c) {
                if (c->triangles.size() < best.triangles.size()) best = std::move(*c);
                hi = mid;
            } else {
                lo = mid;
            }
        }
        // Level 0's own triangles are at distance 0 in every frame.
        if (best.triangles.size() == surface_.triangles.size()) best.errors = FrameErrors{};
        return best;
    }

private:
    // The simplifier's answer for `target` triangles, on the pose `pose`
    // (an index into poses_).
    std::vector<zymd3::Triangle> Simplify(std::size_t target, std::size_t pose) const {
        const std::vector<float>& positions = positions_[pose];
        std::vector<unsigned> out(indices_.size());
        const std::size_t count = meshopt_simplify(
            out.data(), indices_.data(), indices_.size(), positions.data(), positions.size() / 3, 3 * sizeof(float),
            3 * target, std::numeric_limits<float>::max(), meshopt_SimplifyLockBorder, nullptr);
        return detail::Triangles(out, count);
    }

    // Whether `triangles` stay within the limit in every frame measured,
    // and none is without area in frame 0 (the simplifier may line three
    // vertices of a straight border up; the checker calls such a triangle
    // degenerate, and it opens a crack once the animation moves the middle
    // one off the line).
    bool Within(const std::vector<zymd3::Triangle>& triangles, FrameErrors* errors) const {
        *errors = FrameErrors{};
        if (!flatBefore_ &&
            std::any_of(triangles.begin(), triangles.end(), [&](const zymd3::Triangle& t) { return Flat(t); }))
            return false;
        zymd3::Findings ignored;  // indices were checked before
        const zymd3::Surface& measured = frameZero_.frames.empty() ? surface_ : frameZero_;
        const std::optional<FrameErrors> e =
            MeasureFrames(measured, scale_, surface_.triangles, triangles, ignored, limit_);
        if (!e) return false;
        *errors = *e;
        return e->complete && e->worst <= limit_;
    }

    // The simplifier's answer for `target` on each pose in turn, the first
    // within the limit. A frame an answer strays too far in becomes a pose
    // of its own: simplified in that pose, the collapses that tear there
    // cost what they do there.
    std::optional<Choice> Attempt(std::size_t target) {
        for (std::size_t pose = 0; pose < poses_.size(); ++pose) {
            Choice c{Simplify(target, pose), {}};
            if (Within(c.triangles, &c.errors)) return c;
            const int frame = c.errors.worstFrame;
            if (poses_.size() < kMaxPoses && std::find(poses_.begin(), poses_.end(), frame) == poses_.end()) {
                poses_.push_back(frame);
                positions_.push_back(detail::Positions(surface_.frames[static_cast<std::size_t>(frame)], scale_));
            }
        }
        return std::nullopt;
    }

    // No area in frame 0, in the records' own integer units, as the checker
    // finds it.
    bool Flat(const zymd3::Triangle& t) const {
        if (surface_.frames.empty()) return false;
        const std::vector<zymd3::Vertex>& f = surface_.frames[0];
        const zymd3::Vertex& p = f[static_cast<std::size_t>(t.a)];
        const zymd3::Vertex& q = f[static_cast<std::size_t>(t.b)];
        const zymd3::Vertex& r = f[static_cast<std::size_t>(t.c)];
        const long long ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z;
        const long long vx = r.x - p.x, vy = r.y - p.y, vz = r.z - p.z;
        return uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
    }

    const zymd3::Surface& surface_;
    zymd3::Surface frameZero_;
    float scale_;
    double limit_;
    std::vector<unsigned> indices_;
    std::vector<int> poses_;
    bool flatBefore_ = false;
    std::vector<std::vector<float>> positions_;
};

// Each frame's box and radius made from the vertices the level holds, around
// the frame's own origin; a frame without vertices keeps its record.
void RecomputeBounds(zymd3::Model& model) {
    const float scale = model.scale.value_or(1.0f);
    for (std::size_t f = 0; f < model.frames.size(); ++f) {
        zymd3::Frame& frame = model.frames[f];
        bool any = false;
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        double farthest2 = 0;
        for (const zymd3::Surface& s : model.surfaces) {
            if (f >= s.frames.size()) continue;
            for (const zymd3::Vertex& v : s.frames[f]) {
                const float c[3] = {zymd3::DecodeCoord(v.x, scale), zymd3::DecodeCoord(v.y, scale),
                                    zymd3::DecodeCoord(v.z, scale)};
                const float o[3] = {frame.origin.x, frame.origin.y, frame.origin.z};
                double d2 = 0;
                for (int k = 0; k < 3; ++k) {
                    lo[k] = any ? std::min(lo[k], c[k]) : c[k];
                    hi[k] = any ? std::max(hi[k], c[k]) : c[k];
                    d2 += (static_cast<double>(c[k]) - o[k]) * (static_cast<double>(c[k]) - o[k]);
                }
                farthest2 = std::max(farthest2, d2);
                any = true;
            }
        }
        if (!any) continue;
        frame.mins = {lo[0], lo[1], lo[2]};
        frame.maxs = {hi[0], hi[1], hi[2]};
        // Rounded up, so that the float radius still reaches the farthest vertex.
        const double radius = std::sqrt(farthest2);
        float r = static_cast<float>(radius);
        if (static_cast<double>(r) < radius) r = std::nextafter(r, std::numeric_limits<float>::infinity());
        frame.radius = r;
    }
}

bool CheckBase(const zymd3::Model& base, zymd3::Findings& findings) {
    for (const zymd3::Surface& s : base.surfaces) {
        if (!detail::RecordsMatch(s, findings)) return false;
        if (!detail::IndicesInRange(s.triangles, detail::VertexCount(s), s.name, findings)) return false;
        if (s.frames.size() != base.frames.size())
            return zymd3::Fail(findings, "FRAME",
                               "surface \"" + s.name + "\" has " + std::to_string(s.frames.size()) +
                                   " frames, the model " + std::to_string(base.frames.size()));
    }
    return true;
}

}  // namespace

int Level::Triangles() const {
    int n = 0;
    for (const zymd3::Surface& s : model.surfaces) n += static_cast<int>(s.triangles.size());
    return n;
}

double ModelExtent(const zymd3::Model& model) {
    const float scale = model.scale.value_or(1.0f);
    bool any = false;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (const zymd3::Surface& s : model.surfaces)
        for (const std::vector<zymd3::Vertex>& frame : s.frames)
            for (const zymd3::Vertex& v : frame) {
                const float c[3] = {zymd3::DecodeCoord(v.x, scale), zymd3::DecodeCoord(v.y, scale),
                                    zymd3::DecodeCoord(v.z, scale)};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = any ? std::min(lo[k], c[k]) : c[k];
                    hi[k] = any ? std::max(hi[k], c[k]) : c[k];
                }
                any = true;
            }
    return std::max(
        {static_cast<double>(hi[0]) - lo[0], static_cast<double>(hi[1]) - lo[1], static_cast<double>(hi[2]) - lo[2]});
}

std::optional<std::vector<Level>> MakeLevels(const zymd3::Model& base, const LevelOptions& options,
                                             zymd3::Findings& findings) {
    if (options.levels < 1 || options.levels > kMaxLevels) {
        zymd3::Fail(findings, "OPTION",
                    "levels are 1 to " + std::to_string(kMaxLevels) + ", not " + std::to_string(options.levels));
        return std::nullopt;
    }
    if (!(options.maxError >= 0) || !std::isfinite(options.maxError)) {
        zymd3::Fail(findings, "OPTION", "the error allowed is a number of 0 or more");
        return std::nullopt;
    }
    if (!(options.ratio > 0 && options.ratio < 1)) {
        zymd3::Fail(findings, "TARGET",
                    "a ratio of " + std::to_string(options.ratio) +
                        " asks for no fewer triangles than level 0 has: it is above 0 and below 1");
        return std::nullopt;
    }
    if (!CheckBase(base, findings)) return std::nullopt;
    const float scale = base.scale.value_or(1.0f);
    const double limit = options.maxError * ModelExtent(base);
    std::vector<Level> levels;
    for (int k = 1; k <= options.levels; ++k) {
        Level level;
        level.level = k;
        level.model = base;
        levels.push_back(std::move(level));
    }
    bool reduced = false;
    for (std::size_t i = 0; i < base.surfaces.size(); ++i) {
        const zymd3::Surface& from = base.surfaces[i];
        // One reducer for every level, so that the poses found for one
        // serve the next.
        Reducer reducer(from, scale, limit, options.everyFrame);
        std::optional<Choice> before;
        for (Level& level : levels) {
            zymd3::Surface& s = level.model.surfaces[i];
            SurfaceLevel report;
            report.name = s.name;
            report.baseTriangles = static_cast<int>(from.triangles.size());
            if (from.triangles.empty()) {
                level.surfaces.push_back(report);
                continue;
            }
            const double wanted =
                std::round(static_cast<double>(from.triangles.size()) * std::pow(options.ratio, level.level));
            const std::size_t target = static_cast<std::size_t>(std::max(1.0, wanted));
            report.target = static_cast<int>(target);
            before = reducer.Reduce(target, &report.reached, before ? &*before : nullptr);
            s.triangles = before->triangles;
            report.triangles = static_cast<int>(s.triangles.size());
            report.frameZeroError = before->errors.frameZero;
            report.worstError = before->errors.worst;
            report.worstFrame = before->errors.worstFrame;
            reduced = reduced || report.triangles < report.baseTriangles;
            zymd3::Findings ignored;  // the records were checked above
            OptimizeSurfaceCache(s, Unused::Drop, ignored);
            level.surfaces.push_back(report);
        }
    }
    for (Level& level : levels) RecomputeBounds(level.model);
    if (!reduced) {
        zymd3::Fail(findings, "NOTHING", "no surface loses a triangle within the error allowed: nothing to simplify");
        return std::nullopt;
    }
    return levels;
}

}  // namespace zymesh
