/*
 * Judges the bytes of a model file and reports what is wrong with it. Check runs a Checker, whose
 * base Walker goes through the file's layout; while it does, SurfaceWalked passes surfaces on to
 * the geometry check. Once the walk has succeeded, the frame, tag and overlap checks follow, using
 * the offsets, counts and ranges the walk collected. The checks add their results to the findings
 * of the Report, and the facts are moved into it at the end. LoadRefusal runs a bare Walker in
 * another mode and keeps just the finding that refuses the file.
 */
#include "zymd3/check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "walk.h"
#include "zyFastMath.h"
#include "zymd3/text.h"

namespace zymd3 {

const Finding* Report::Refusal() const {
    // The result points into `findings`, so it holds only while that list is neither changed nor
    // destroyed.
    for (const Finding& f : findings)
        if (f.refuses) return &f;
    return nullptr;
}

namespace {

using detail::Number;
using detail::Range;
using detail::SurfaceHeader;
using detail::WalkedSurface;
using detail::Walker;

// How many examples a finding lists.
constexpr std::size_t kExamples = 5;
// Tag axes are orthonormal when every dot product is within this of 0 or 1.
constexpr double kAxisTolerance = 1e-3;
// Share of a surface's vertices whose normals may point against the faces.
constexpr double kInvertedShare = 0.10;

// Doubles keep the face arithmetic exact. The inputs are 16-bit integers, so a difference is at
// most 65535 and each product in a cross product stays under 2^33, far below the 2^53 a double
// holds without rounding. That is why the tests against zero below need no tolerance.
struct Vec {
    double x = 0, y = 0, z = 0;
};

Vec Sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The walk, and what the geometry, frames and tags hold once it is done.
class Checker : public Walker {
public:
    // The base writes straight into report.findings, so the Report must outlive the Checker.
    Checker(std::span<const uint8_t> bytes, Report& report)
        : Walker(bytes, report.findings, Mode::Check), report_(report) {}

    // The later checks use the walk's offsets and counts without testing them again, so they run
    // only after a walk that succeeded. The facts are handed over either way, so a failed walk
    // still delivers what it had gathered. They are moved out, which makes this a method to call
    // once per object.
    void Run() {
        if (Walk()) {
            facts_.walked = true;
            CheckFrames();
            CheckTags();
            CheckOverlaps();
        }
        report_.facts = std::move(facts_);
    }

private:
    Report& report_;

    void SurfaceWalked(int index, const WalkedSurface& s, bool measured) override {
        // CheckGeometry uses the file's triangle indices directly as positions in vectors of
        // vertexCount elements, so it must be kept to surfaces the walk marks as measured.
        if (measured) CheckGeometry(index, s);
    }
    void CheckGeometry(int index, const WalkedSurface& s);
    void CheckFrames();
    void CheckTags();
    void CheckOverlaps();
};

// Triangles, vertex use and normals, in frame 0.
void Checker::CheckGeometry(int index, const WalkedSurface& s) {
    const uint64_t trianglesAt = s.trianglesAt;
    const SurfaceHeader& h = s.h;
    const std::string which = "surface " + std::to_string(index);
    if (h.vertexCount == 0) return;
    // Reads from the start of the vertex array, which is frame 0, in raw file units. The scale is
    // left out because only directions and zero areas matter here.
    const auto position = [&](int32_t v) {
        const uint64_t p = s.verticesAt + static_cast<uint64_t>(v) * kVertexSize;
        return Vec{static_cast<double>(in_.I16(p)), static_cast<double>(in_.I16(p + 2)),
                   static_cast<double>(in_.I16(p + 4))};
    };
    const bool haveFrame = h.frameCount > 0;
    std::vector<char> used(static_cast<std::size_t>(h.vertexCount), 0);
    // Stays empty when the surface has no frames; each use below is behind haveFrame.
    std::vector<Vec> smooth(haveFrame ? used.size() : 0);
    int64_t degenerate = 0;
    std::string examples;
    int32_t firstDegenerate = -1;
    for (int32_t t = 0; t < h.triangleCount; ++t) {
        int32_t idx[3];
        for (int k = 0; k < 3; ++k) idx[k] = in_.I32(trianglesAt + static_cast<uint64_t>(t) * kTriangleSize + 4u * k);
        for (int32_t v : idx) used[static_cast<std::size_t>(v)] = 1;
        // A repeated index is found without any positions, so indices such as 4, 4, 7 are caught
        // even in a surface that has no frames.
        bool flat = idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2];
        if (haveFrame && !flat) {
            const Vec p0 = position(idx[0]);
            // The engine's winding: clockwise seen from the front in the
            // file's axes, so the front normal is (P2 - P0) x (P1 - P0).
            const Vec n = Cross(Sub(position(idx[2]), p0), Sub(position(idx[1]), p0));
            // Points in a line give exactly zero: (0,0,0), (1,0,0), (2,0,0) is flat. For P0
            // (0,0,0), P1 (0,1,0), P2 (1,0,0) the normal is (0,0,1).
            flat = n.x == 0 && n.y == 0 && n.z == 0;
            // Area-weighted, as the sum of unnormalised face normals is.
            for (int32_t v : idx) {
                Vec& sum = smooth[static_cast<std::size_t>(v)];
                sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
            }
        }
        if (flat) {
            if (firstDegenerate < 0) firstDegenerate = t;
            // Tested before the count goes up, so the first five triangle numbers are listed, as
            // in "3, 9, 12", while all of them are counted.
            if (static_cast<std::size_t>(degenerate) < kExamples)
                examples += (degenerate ? ", " : "") + std::to_string(t);
            ++degenerate;
        }
    }
    if (degenerate)
        Add(Severity::Warning, "DEGENERATE",
            which + ": " + std::to_string(degenerate) + " triangles with a repeated index or no area, first " +
                examples,
            {{"surface", index}, {"triangle", firstDegenerate}});
    // Vertices of degenerate triangles were marked as used too. One that belongs only to such
    // triangles is therefore not reported here but as ZERO_NORMAL below.
    const int64_t unused = std::count(used.begin(), used.end(), 0);
    if (unused) {
        const int32_t first = static_cast<int32_t>(std::find(used.begin(), used.end(), 0) - used.begin());
        Add(Severity::Info, "UNUSED_VERTEX", which + ": " + std::to_string(unused) + " vertices no triangle uses",
            {{"surface", index}, {"vertex", first}});
    }
    if (!haveFrame) return;

    int64_t against = 0, zero = 0, measured = 0;
    int32_t firstAgainst = -1, firstZero = -1;
    for (int32_t v = 0; v < h.vertexCount; ++v) {
        if (!used[static_cast<std::size_t>(v)]) continue;
        const Vec& sum = smooth[static_cast<std::size_t>(v)];
        // The sum is zero when all faces at the vertex are degenerate or when they cancel out, as
        // the two sides of a thin sheet do. No direction can be compared then, so the vertex stays
        // out of `measured` and does not dilute the share.
        if (Dot(sum, sum) == 0) {
            if (firstZero < 0) firstZero = v;
            ++zero;
            continue;
        }
        ++measured;
        // The packed normal follows the three 16-bit coordinates, hence the offset of 6.
        const uint16_t packed = in_.U16(s.verticesAt + static_cast<uint64_t>(v) * kVertexSize + 6);
        float n[3];
        zyFastMath_DecodeFileAxes(packed, n);
        // Only the sign counts, so neither vector needs unit length: a negative product means the
        // stored normal is more than 90 degrees away from the faces.
        if (Dot(sum, Vec{n[0], n[1], n[2]}) < 0) {
            if (firstAgainst < 0) firstAgainst = v;
            ++against;
        }
    }
    // The share must be exceeded, not just reached: of 50 measured vertices, 5 against the faces
    // pass and 6 give the warning.
    if (measured && static_cast<double>(against) > kInvertedShare * static_cast<double>(measured))
        Add(Severity::Warning, "NORMALS",
            which + ": " + std::to_string(against) + " of " + std::to_string(measured) +
                " normals in frame 0 point against the faces (inside-out shading)",
            {{"surface", index}, {"vertex", firstAgainst}});
    if (zero)
        Add(Severity::Info, "ZERO_NORMAL",
            which + ": " + std::to_string(zero) + " vertices whose faces give no direction in frame 0",
            {{"surface", index}, {"vertex", firstZero}});
}

void Checker::CheckFrames() {
    // Vertices of frame f of every surface that has it, in model units.
    int64_t nonfinite = 0;
    int32_t firstNonfinite = -1;
    int32_t worst = -1, badFrames = 0;
    double worstBy = 0;
    std::string worstWhat;
    // A coordinate rounded to the nearest step may lie half a step from its true place, so bounds
    // computed before rounding can miss by that much. The small constant covers float rounding.
    const double tolerance = 0.5 * kCoordUnit * scale_ + 1e-4;
    for (int32_t f = 0; f < frameCount_; ++f) {
        const uint64_t at = framesAt_ + static_cast<uint64_t>(f) * kFrameSize;
        CheckName(at + 40, kFrameNameWidth, "frame " + std::to_string(f) + "'s name", {{"frame", f}});
        double values[10];
        bool finite = true;
        for (int k = 0; k < 10; ++k) {
            // A frame record starts with ten floats: the lower corner, the upper corner, the
            // origin and the radius. They fill 40 bytes, which is why the name is read at offset
            // 40.
            values[k] = in_.F32(at + 4u * k);
            finite = finite && std::isfinite(values[k]);
        }
        // Comparisons with NaN are false, so the maxima below would mean nothing; such a frame is
        // counted and left out of the bounds test.
        if (!finite) {
            if (firstNonfinite < 0) firstNonfinite = f;
            ++nonfinite;
            continue;
        }
        const double* lo = values;
        const double* hi = values + 3;
        const double* origin = values + 6;
        const double radius = values[9];
        double outside = 0, farthest = 0;
        bool any = false;
        for (const WalkedSurface& s : surfaces_) {
            // Surfaces may hold fewer frames than the model; reading on would run into whatever
            // follows their vertices.
            if (f >= s.h.frameCount) continue;
            const uint64_t base = s.verticesAt + static_cast<uint64_t>(f) * s.h.vertexCount * kVertexSize;
            for (int32_t v = 0; v < s.h.vertexCount; ++v) {
                const uint64_t p = base + static_cast<uint64_t>(v) * kVertexSize;
                const double unit = static_cast<double>(kCoordUnit) * scale_;
                const double c[3] = {in_.I16(p) * unit, in_.I16(p + 2) * unit, in_.I16(p + 4) * unit};
                any = true;
                double d2 = 0;
                for (int k = 0; k < 3; ++k) {
                    // Keeps the largest distance past any side of the box. With lo 0 and hi 10, a
                    // coordinate of 12 gives max(0, -12, 2) = 2; one inside gives two values not
                    // above 0 and changes nothing.
                    outside = std::max({outside, lo[k] - c[k], c[k] - hi[k]});
                    d2 += (c[k] - origin[k]) * (c[k] - origin[k]);
                }
                farthest = std::max(farthest, std::sqrt(d2));
            }
        }
        // A frame without vertices has nothing to enclose, so its bounds cannot be wrong.
        if (!any) continue;
        // Negative when the sphere reaches beyond the farthest vertex, in which case `outside`
        // decides alone.
        const double shortRadius = farthest - radius;
        const double by = std::max(outside, shortRadius);
        if (by <= tolerance) continue;
        ++badFrames;
        if (by > worstBy) {
            worstBy = by;
            worst = f;
            worstWhat = outside >= shortRadius ? "its bounds miss a vertex by " + Number(outside)
                                               : "its radius " + Number(radius) +
                                                     " is short of its farthest vertex by " + Number(shortRadius);
        }
    }
    if (nonfinite)
        Add(Severity::Error, "NONFINITE", std::to_string(nonfinite) + " frame records hold numbers that are not finite",
            {{"frame", firstNonfinite}});
    if (badFrames)
        Add(Severity::Warning, "FRAME_BOUNDS",
            std::to_string(badFrames) + " of " + std::to_string(frameCount_) +
                " frames do not enclose their vertices (engines cull such models away); worst frame " +
                std::to_string(worst) + ": " + worstWhat,
            {{"frame", worst}});
}

void Checker::CheckTags() {
    std::map<std::string, int> seen;
    for (int32_t t = 0; t < tagCount_; ++t) {
        // The names come from the first tagCount_ records, those of frame 0. One is stored for
        // every tag, so facts_.tags can be indexed by tag number further down.
        const std::string name = FieldName(in_.Field(tagsAt_ + static_cast<uint64_t>(t) * kTagSize, kNameWidth));
        facts_.tags.push_back(name);
        if (frameCount_ == 0) continue;
        // emplace keeps the first holder of a name, so later ones are all paired with it: tags 0,
        // 2 and 5 of one name give the pairs 0 and 2, 0 and 5. Letter case makes no difference.
        const auto [it, fresh] = seen.emplace(Lower(name), t);
        if (!fresh)
            Add(Severity::Warning, "TAG_DUPLICATE",
                "tags " + std::to_string(it->second) + " and " + std::to_string(t) + " are both named \"" + name + "\"",
                {{"tag", t}});
    }
    facts_.frameCount = frameCount_;
    for (int32_t t = 0; t < tagCount_; ++t) {
        bool named = false;
        int64_t nonfinite = 0, skewed = 0;
        int32_t firstNonfinite = -1, worstFrame = -1;
        double worst = 0;
        for (int32_t f = 0; f < frameCount_; ++f) {
            // Records are stored frame by frame, all tags of a frame together. With 3 tags, tag 1
            // of frame 2 is record 2 * 3 + 1 = 7.
            const uint64_t at = tagsAt_ + (static_cast<uint64_t>(f) * tagCount_ + t) * kTagSize;
            if (!named) {
                // A longer list tells that CheckName found a fault. The name is then not tested in
                // later frames, so a fault repeated in each frame is reported once.
                const std::size_t before = findings_.size();
                CheckName(at, kNameWidth, "tag " + std::to_string(t) + "'s name", {{"tag", t}, {"frame", f}});
                named = findings_.size() != before;
            }
            double v[12];
            bool finite = true;
            for (int k = 0; k < 12; ++k) {
                // Twelve floats follow the name: three of position, then the three axes of three
                // each.
                v[k] = in_.F32(at + kNameWidth + 4u * k);
                finite = finite && std::isfinite(v[k]);
            }
            if (!finite) {
                if (firstNonfinite < 0) firstNonfinite = f;
                ++nonfinite;
                continue;
            }
            const double* axis = v + 3;
            double error = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = i; j < 3; ++j) {
                    // Six products cover the symmetric 3 by 3 table. An axis with itself should
                    // give 1, two different axes 0. An axis of length 1.001 gives 1.002001, off by
                    // about 0.002, and fails; one of length 1.0004 gives about 1.0008 and passes.
                    const double d = axis[3 * i] * axis[3 * j] + axis[3 * i + 1] * axis[3 * j + 1] +
                                     axis[3 * i + 2] * axis[3 * j + 2];
                    error = std::max(error, std::fabs(d - (i == j ? 1.0 : 0.0)));
                }
            if (error > kAxisTolerance) {
                ++skewed;
                // Strictly greater, so the earliest of equally bad frames is named.
                if (error > worst) {
                    worst = error;
                    worstFrame = f;
                }
            }
        }
        const std::string& name = facts_.tags[static_cast<std::size_t>(t)];
        if (nonfinite)
            Add(Severity::Error, "NONFINITE",
                "tag " + std::to_string(t) + " (" + name + ") holds numbers that are not finite in " +
                    std::to_string(nonfinite) + " frames",
                {{"tag", t}, {"frame", firstNonfinite}});
        if (skewed)
            Add(Severity::Warning, "TAG_AXES",
                "tag " + std::to_string(t) + " (" + name + ") has axes that are not orthonormal in " +
                    std::to_string(skewed) + " frames; worst frame " + std::to_string(worstFrame) + ", off by " +
                    Number(worst),
                {{"tag", t}, {"frame", worstFrame}});
    }
}

void Checker::CheckOverlaps() {
    std::vector<Range> ranges;
    // Empty ranges hold no bytes and so cannot share any.
    for (const Range& r : ranges_)
        if (r.end > r.begin) ranges.push_back(r);
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    // Each range against the one reaching farthest among those before it;
    // the first few pairs named, the rest counted.
    std::size_t more = 0;
    // `reach` is the earlier range with the highest end. For 0-100, 10-20 and 50-60, comparing
    // neighbours alone would miss that the third lies inside the first; `reach` stays at the first
    // and finds it.
    for (std::size_t i = 1, reach = 0; i < ranges.size(); ++i) {
        // The count goes up for every overlap, even past the limit, because `++more` is evaluated
        // whenever the first test holds. A range starting exactly where another ends does not
        // overlap it.
        if (ranges[i].begin < ranges[reach].end && ++more <= kExamples)
            Add(Severity::Warning, "OVERLAP",
                ranges[reach].what + " (bytes " + std::to_string(ranges[reach].begin) + " to " +
                    std::to_string(ranges[reach].end) + ") and " + ranges[i].what + " (from " +
                    std::to_string(ranges[i].begin) + ") share bytes");
        if (ranges[i].end > ranges[reach].end) reach = i;
    }
    // With 8 overlaps, five are written out above and this line reports 3 more.
    if (more > kExamples)
        Add(Severity::Warning, "OVERLAP", std::to_string(more - kExamples) + " more pairs of arrays share bytes");
}

}  // namespace

Report Check(std::span<const uint8_t> bytes) {
    Report report;
    Checker(bytes, report).Run();
    return report;
}

// Gives the first refusing finding. A walk that fails without one yields no value, the same as a
// walk that succeeds, so no value means only that no refusal was recorded.
std::optional<Finding> LoadRefusal(std::span<const uint8_t> bytes) {
    Findings findings;
    detail::Walker walker(bytes, findings, detail::Walker::Mode::Refusal);
    if (walker.Walk()) return std::nullopt;
    for (Finding& f : findings)
        if (f.refuses) return std::move(f);
    return std::nullopt;
}

}  // namespace zymd3
