// The sampled Hausdorff distance of zymesh/error.h. The nearest-triangle
// search is exhaustive but stops early: the answer is the largest of the
// samples' distances, so a sample closer than the largest found so far
// cannot change it, and the search for it ends at the first triangle that
// close. Triangles likely to be near (those around the sample's own
// vertices) are tried first, so most searches end at once.
#include "zymesh/error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "surface_data.h"

namespace zymesh {
namespace {

struct P {
    double x, y, z;
};
P operator-(P a, P b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
P operator+(P a, P b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P operator*(P a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(P a, P b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The squared distance from p to the triangle abc (its nearest point found
// by the region of the triangle's plane p projects into).
double SquaredDistance(P p, P a, P b, P c) {
    const P ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    P q;
    if (d1 <= 0 && d2 <= 0) {
        q = a;
    } else {
        const P bp = p - b;
        const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
        const P cp = p - c;
        const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
        const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d3 >= 0 && d4 <= d3) {
            q = b;
        } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
            q = a + ab * (d1 / (d1 - d3));
        } else if (d6 >= 0 && d5 <= d6) {
            q = c;
        } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
            q = a + ac * (d2 / (d2 - d6));
        } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
            q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        } else {
            const double sum = va + vb + vc;
            // A triangle without area: its nearest point is on an edge.
            if (!(sum > 0)) {
                auto segment = [&](P s, P e) {
                    const P se = e - s;
                    const double len = Dot(se, se);
                    const double t = len > 0 ? std::clamp(Dot(p - s, se) / len, 0.0, 1.0) : 0.0;
                    const P d = p - (s + se * t);
                    return Dot(d, d);
                };
                return std::min({segment(a, b), segment(b, c), segment(c, a)});
            }
            q = a + ab * (vb / sum) + ac * (vc / sum);
        }
    }
    const P d = p - q;
    return Dot(d, d);
}

using Tri = std::array<int32_t, 3>;

// Triangles by vertex: which triangles of a set use each vertex.
std::vector<std::vector<int>> ByVertex(const std::vector<Tri>& tris, std::size_t vertices) {
    std::vector<std::vector<int>> by(vertices);
    for (std::size_t t = 0; t < tris.size(); ++t)
        for (int32_t v : tris[t]) by[static_cast<std::size_t>(v)].push_back(static_cast<int>(t));
    return by;
}

// The samples of one frame and the sets they are measured against.
struct Measure {
    const std::vector<P>* at = nullptr;  // the frame's positions
    double worst2 = 0;                   // squared, the largest found so far

    // Raises worst2 to p's squared distance to `tris` when that is larger;
    // `hints` are tried first.
    void Sample(P p, const std::vector<Tri>& tris, const std::vector<int>& hints) {
        const std::vector<P>& x = *at;
        auto d2 = [&](int t) {
            const Tri& r = tris[static_cast<std::size_t>(t)];
            return SquaredDistance(p, x[static_cast<std::size_t>(r[0])], x[static_cast<std::size_t>(r[1])],
                                   x[static_cast<std::size_t>(r[2])]);
        };
        double best = std::numeric_limits<double>::infinity();
        for (int t : hints) {
            best = std::min(best, d2(t));
            if (best <= worst2) return;
        }
        for (std::size_t t = 0; t < tris.size(); ++t) {
            best = std::min(best, d2(static_cast<int>(t)));
            if (best <= worst2) return;
        }
        worst2 = best;
    }
};

}  // namespace

std::optional<FrameErrors> MeasureFrames(const zymd3::Surface& surface, float scale,
                                         const std::vector<zymd3::Triangle>& full,
                                         const std::vector<zymd3::Triangle>& reduced, zymd3::Findings& findings,
                                         double stopAbove) {
    const std::size_t vertices = detail::VertexCount(surface);
    if (!detail::RecordsMatch(surface, findings) || !detail::IndicesInRange(full, vertices, surface.name, findings) ||
        !detail::IndicesInRange(reduced, vertices, surface.name, findings))
        return std::nullopt;
    auto tris = [](const std::vector<zymd3::Triangle>& set) {
        std::vector<Tri> out;
        for (const zymd3::Triangle& t : set) out.push_back({t.a, t.b, t.c});
        return out;
    };
    const std::vector<Tri> a = tris(full), b = tris(reduced);
    FrameErrors result;
    if (a.empty()) return result;
    if (b.empty()) {
        result.frameZero = result.worst = std::numeric_limits<double>::infinity();
        result.complete = surface.frames.size() <= 1;
        return result;
    }
    const std::vector<std::vector<int>> aBy = ByVertex(a, vertices), bBy = ByVertex(b, vertices);
    // The samples: a's vertices that b lost (b's triangles around a's
    // neighbours as hints), and b's triangles that a does not hold (a's
    // triangles around their corners as hints).
    std::vector<int> lost;
    std::vector<std::vector<int>> lostHints;
    for (std::size_t v = 0; v < vertices; ++v) {
        if (aBy[v].empty() || !bBy[v].empty()) continue;
        std::set<int> hints;
        for (int t : aBy[v])
            for (int32_t n : a[static_cast<std::size_t>(t)])
                for (int h : bBy[static_cast<std::size_t>(n)]) hints.insert(h);
        lost.push_back(static_cast<int>(v));
        lostHints.emplace_back(hints.begin(), hints.end());
    }
    auto key = [](Tri t) {
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        return t;
    };
    std::set<Tri> inFull;
    for (const Tri& t : a) inFull.insert(key(t));
    std::vector<int> fresh;
    std::vector<std::vector<int>> freshHints;
    for (std::size_t t = 0; t < b.size(); ++t) {
        if (inFull.count(key(b[t]))) continue;
        std::set<int> hints;
        for (int32_t v : b[t])
            for (int h : aBy[static_cast<std::size_t>(v)]) hints.insert(h);
        fresh.push_back(static_cast<int>(t));
        freshHints.emplace_back(hints.begin(), hints.end());
    }
    std::vector<P> at(vertices);
    for (std::size_t f = 0; f < surface.frames.size(); ++f) {
        const std::vector<zymd3::Vertex>& frame = surface.frames[f];
        for (std::size_t v = 0; v < vertices; ++v)
            at[v] = {zymd3::DecodeCoord(frame[v].x, scale), zymd3::DecodeCoord(frame[v].y, scale),
                     zymd3::DecodeCoord(frame[v].z, scale)};
        Measure m;
        m.at = &at;
        for (std::size_t i = 0; i < lost.size(); ++i) m.Sample(at[static_cast<std::size_t>(lost[i])], b, lostHints[i]);
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            const Tri& t = b[static_cast<std::size_t>(fresh[i])];
            const P p = at[static_cast<std::size_t>(t[0])], q = at[static_cast<std::size_t>(t[1])],
                    r = at[static_cast<std::size_t>(t[2])];
            for (const P s : {(p + q + r) * (1.0 / 3.0), (p + q) * 0.5, (q + r) * 0.5, (r + p) * 0.5})
                m.Sample(s, a, freshHints[i]);
        }
        const double error = std::sqrt(m.worst2);
        if (f == 0) result.frameZero = error;
        if (f == 0 || error > result.worst) {
            result.worst = error;
            result.worstFrame = static_cast<int>(f);
        }
        if (error > stopAbove) {
            result.complete = f + 1 == surface.frames.size();
            return result;
        }
    }
    return result;
}

}  // namespace zymesh
