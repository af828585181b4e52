/*
 * Turns a glTF asset into an MD3-style model in which each sampled moment of animation is a full
 * set of stored vertex positions. ImportModel parses the bytes and hands the asset to an Importer,
 * whose Run orders the node tree, reads animations and primitives, picks the sample times, and
 * then calls Evaluate and Bake for each frame. Evaluate yields a world matrix per node, already in
 * z-up axes, and Bake turns these into rounded vertices. The steps share their results through the
 * Importer's members, so their order matters. Bad input ends the import with false and a message
 * in why; exceptions thrown on the way are turned into the same in ImportModel.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "gltf.h"
#include "gltf_convert.h"

namespace zygltf {
namespace {

using Mat = std::array<double, 16>;  // column-major, as glTF stores matrices
using V3 = std::array<double, 3>;
using Q4 = std::array<double, 4>;  // x, y, z, w

using md3build::kMaxFrames;
using md3build::kMaxName;
using md3build::kMaxShaders;
using md3build::kMaxSurfaces;
using md3build::kMaxTags;
using md3build::kMaxTriangles;
using md3build::kMaxVertices;

Mat Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Element (row, column) sits at column * 4 + row. The product applies b first and then a, which is
// why callers write parent times local. With a moving x by 1 and b doubling it, x = 3 becomes 7,
// not 8.
Mat Mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[static_cast<std::size_t>(k * 4 + row)] * b[static_cast<std::size_t>(c * 4 + k)];
            r[static_cast<std::size_t>(c * 4 + row)] = s;
        }
    return r;
}

// Treats the bottom row as 0 0 0 1: it is neither read nor divided by, so only affine matrices
// make sense here.
V3 Point(const Mat& m, const V3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// Determinant of the upper 3x3 part. A negative value means the transform mirrors, which both
// NormalDir and the winding test in Run look for.
double Det3(const Mat& m) {
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// A normal carried through m: by the inverse transpose of its 3x3 part, so
// that a scale along one axis tilts normals the right way (not normalised).
V3 NormalDir(const Mat& m, const V3& n) {
    // Cofactors are the inverse transpose times the determinant.
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    // No division by the determinant takes place, so a matrix that flattens an axis still gives
    // finite numbers. For a scale of (2, 1, 1) the diagonal cofactors are 1, 2, 2, and the normal
    // (1, 1, 0) becomes (1, 2, 0), leaning away from the stretched axis as it should.
    const double c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
    const double c10 = -(b * i - c * h), c11 = a * i - c * g, c12 = -(a * h - b * g);
    const double c20 = b * f - c * e, c21 = -(a * f - c * d), c22 = a * e - b * d;
    // Leaving out the division loses the determinant's sign as well, and that has to be put back.
    // Mirroring x gives cofactors 1, -1, -1 and determinant -1; with the sign applied, (1, 0, 0)
    // correctly turns into (-1, 0, 0).
    const double sign = Det3(m) < 0 ? -1.0 : 1.0;
    return {sign * (c00 * n[0] + c01 * n[1] + c02 * n[2]), sign * (c10 * n[0] + c11 * n[1] + c12 * n[2]),
            sign * (c20 * n[0] + c21 * n[1] + c22 * n[2])};
}

// A vector of length zero comes back unchanged instead of being divided by zero.
V3 Normalized(V3 v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (double& c : v) c /= l;
    return v;
}

// Builds translation times rotation times scale: each scale factor multiplies a whole column, so
// scaling happens before turning. The quaternion is taken to have unit length. For (0, 0, 0.7071,
// 0.7071) the first column becomes (0, 1, 0), a quarter turn that carries x onto y.
Mat Trs(const V3& t, const Q4& q, const V3& s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Mat m = Identity();
    m[0] = (1 - 2 * (y * y + z * z)) * s[0];
    m[1] = (2 * (x * y + z * w)) * s[0];
    m[2] = (2 * (x * z - y * w)) * s[0];
    m[4] = (2 * (x * y - z * w)) * s[1];
    m[5] = (1 - 2 * (x * x + z * z)) * s[1];
    m[6] = (2 * (y * z + x * w)) * s[1];
    m[8] = (2 * (x * z + y * w)) * s[2];
    m[9] = (2 * (y * z - x * w)) * s[2];
    m[10] = (1 - 2 * (x * x + y * y)) * s[2];
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes above 127 would be
    // where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A missing key, a value that is not a string and a j that is not an object all give the fallback,
// so callers may pass a null Json without testing it first.
std::string StringAt(const Json& j, const char* key, const std::string& fallback = {}) {
    if (!j.is_object()) return fallback;
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only an absent key gives the fallback. A key that is present with the wrong length or a
// non-number throws, and ImportModel turns that into its "malformed glTF" message.
std::vector<double> Numbers(const Json& j, const char* key, std::size_t n, std::vector<double> fallback) {
    const auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_array() || it->size() != n)
        throw std::runtime_error(std::string("\"") + key + "\" has not " + std::to_string(n) + " numbers");
    std::vector<double> v;
    for (const auto& x : *it) {
        if (!x.is_number()) throw std::runtime_error(std::string("\"") + key + "\" holds a non-number");
        v.push_back(x.get<double>());
    }
    return v;
}

struct Pose {  // one node's local transform
    V3 t{0, 0, 0};
    Q4 r{0, 0, 0, 1};
    V3 s{1, 1, 1};
    // When set, this wins over t, r and s. Evaluate clears it in its copy of the pose as soon as a
    // channel animates one of those three.
    std::optional<Mat> matrix;
    std::vector<double> weights;
};

struct Sampler {
    // Keyframe times, strictly increasing; ReadAnimations checks this because Sample does a binary
    // search over them.
    std::vector<float> input;
    // All keyframes in one flat list: width numbers per key, or for CUBICSPLINE three groups of
    // width numbers per key.
    std::vector<float> output;
    std::size_t width = 0;  // values per keyframe (CUBICSPLINE: the value part)
    std::string interpolation = "LINEAR";
};

// One animated property of one node. The sampler field indexes the list of the same Animation,
// while node indexes the document's nodes.
struct Channel {
    std::size_t sampler = 0;
    std::size_t node = 0;
    std::string path;
};

struct Animation {
    std::vector<Sampler> samplers;
    std::vector<Channel> channels;
};

// The value of a sampler at time t, `width` numbers.
std::vector<double> Sample(const Sampler& s, double t, bool rotation) {
    const std::size_t keys = s.input.size();
    const bool cubic = s.interpolation == "CUBICSPLINE";
    auto value = [&](std::size_t k, std::size_t part) {  // part 0 in-tangent, 1 value, 2 out-tangent
        std::vector<double> v(s.width);
        // For width 3 and key 2, a cubic sampler's value part starts at (2 * 3 + 1) * 3 = 21, a
        // plain sampler's at 2 * 3 = 6. Without tangents the part argument has no effect.
        const std::size_t base = cubic ? (k * 3 + part) * s.width : k * s.width;
        for (std::size_t c = 0; c < s.width; ++c) v[c] = s.output[base + c];
        return v;
    };
    // Outside the range of its keys a sampler holds its end value rather than extrapolating. This
    // matters because the sample times are gathered from all samplers of an animation, and one may
    // start later or stop earlier than another.
    if (keys == 1 || t <= s.input.front()) return value(0, 1);
    if (t >= s.input.back()) return value(keys - 1, 1);
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(s.input.begin(), s.input.end(), static_cast<float>(t)) -
                                 s.input.begin()) -
        1;
    const double t0 = s.input[k], t1 = s.input[k + 1];
    const double dt = t1 - t0;
    // Fraction of the way between the two keys: t = 1.5 between keys at 1 and 3 gives 0.25.
    const double u = dt > 0 ? (t - t0) / dt : 0;
    std::vector<double> a = value(k, 1), b = value(k + 1, 1);
    // STEP holds the earlier key's value right up to the next key.
    if (s.interpolation == "STEP") return a;
    if (cubic) {
        // Cubic Hermite: the segment leaves key k by its out-tangent and reaches key k + 1 by its
        // in-tangent. Tangents are rates per second, hence the factor dt. Halfway, at u = 0.5, the
        // four weights are 0.5, 0.125 dt, 0.5 and -0.125 dt.
        const auto ta = value(k, 2), tb = value(k + 1, 0);
        const double u2 = u * u, u3 = u2 * u;
        for (std::size_t c = 0; c < s.width; ++c)
            a[c] = (2 * u3 - 3 * u2 + 1) * a[c] + (u3 - 2 * u2 + u) * dt * ta[c] + (-2 * u3 + 3 * u2) * b[c] +
                   (u3 - u2) * dt * tb[c];
    } else if (rotation && s.width == 4) {
        double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        // A quaternion and its negative are the same rotation. Flipping one when the dot product
        // is negative makes the blend take the shorter way round.
        if (d < 0) {
            for (double& c : b) c = -c;
            d = -d;
        }
        double wa = 1 - u, wb = u;
        // Spherical weights are used only when the rotations differ enough. Close to d = 1 the
        // sine in the divisor goes to zero, so nearly equal rotations keep the linear weights, and
        // the normalising below makes up for the small error.
        if (d < 0.9995) {
            const double th = std::acos(std::min(d, 1.0));
            wa = std::sin((1 - u) * th) / std::sin(th);
            wb = std::sin(u * th) / std::sin(th);
        }
        for (std::size_t c = 0; c < 4; ++c) a[c] = wa * a[c] + wb * b[c];
    } else {
        for (std::size_t c = 0; c < s.width; ++c) a[c] = a[c] + (b[c] - a[c]) * u;
    }
    // Cubic and linear blends of unit quaternions drift off unit length, and Trs would turn that
    // into an unwanted scale.
    if (rotation && s.width == 4) {
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
        if (l > 0)
            for (double& c : a) c /= l;
    }
    return a;
}

// A primitive's data, read once.
struct Primitive {
    std::size_t node = 0;
    std::string name, shader;
    Json extras;
    // Number of vertices. The attribute lists below hold count times their component number of
    // floats, or nothing when the file lacks the attribute.
    std::size_t count = 0;
    std::vector<float> position, normal, texcoord;
    // One entry per morph target in both lists, at the same index as the target's weight. An entry
    // is empty when that target does not change the attribute.
    std::vector<std::vector<float>> targetPosition, targetNormal;
    // Four of each per vertex. The joints are positions in the skin's joint list, not node
    // indices, and are kept as floats because the accessor reader delivers floats.
    std::vector<float> joints, weights;
    // Corners are already in the file's clockwise order.
    std::vector<md3build::Triangle> triangles;
};

// Carries one import. It keeps references to the asset and the options, so both must outlive it,
// and its lists are appended to without being emptied first, so each object serves a single Run.
class Importer {
public:
    Importer(const Asset& asset, const ImportOptions& o) : a_(asset), doc_(asset.json), o_(o) {}

    // Returns false with the reason in why. The model is built in a local variable and moved into
    // out as the last step, so a failed run leaves out as it was.
    bool Run(md3build::Model& out, std::string& why) {
        const Json& nodes = GetArray(doc_, "nodes");
        nodeCount_ = nodes.size();
        rest_.resize(nodeCount_);
        children_.resize(nodeCount_);
        // Index of each node's parent, -1 while none has claimed it.
        std::vector<int> parent(nodeCount_, -1);
        for (std::size_t i = 0; i < nodeCount_; ++i) {
            const Json& n = nodes[i];
            if (!n.is_object()) return Fail(why, "node " + std::to_string(i) + " is not an object");
            for (const auto& c : GetArray(n, "children")) {
                // The sign is tested before the unsigned comparison, where a negative number would
                // turn into a huge one. A child that already has a parent is refused, since
                // Evaluate can give a node only one world matrix: if nodes 0 and 1 both list node
                // 2, the import fails at node 1.
                if (!c.is_number_integer() || c.get<long long>() < 0 || c.get<unsigned long long>() >= nodeCount_ ||
                    parent[c.get<std::size_t>()] >= 0 || c.get<std::size_t>() == i)
                    return Fail(why, "node " + std::to_string(i) + ": bad or shared child");
                parent[c.get<std::size_t>()] = static_cast<int>(i);
                children_[i].push_back(c.get<std::size_t>());
            }
            Pose& p = rest_[i];
            if (n.contains("matrix")) {
                const auto m = Numbers(n, "matrix", 16, {});
                Mat mm{};
                std::copy(m.begin(), m.end(), mm.begin());
                p.matrix = mm;
            }
            // Read even when the node has a matrix. If an animation moves only the rotation, the
            // matrix is dropped and translation and scale come from here.
            const auto t = Numbers(n, "translation", 3, {0, 0, 0});
            const auto r = Numbers(n, "rotation", 4, {0, 0, 0, 1});
            const auto s = Numbers(n, "scale", 3, {1, 1, 1});
            p.t = {t[0], t[1], t[2]};
            p.r = {r[0], r[1], r[2], r[3]};
            p.s = {s[0], s[1], s[2]};
        }
        // Roots of the scene; a cycle leaves nodes unreached, which is fine,
        // but the walk below also guards against revisiting.
        const Json& scenes = GetArray(doc_, "scenes");
        if (!scenes.empty()) {
            // Without a "scene" entry the first scene is used.
            const long long scene = GetInt(doc_, "scene", 0);
            if (scene < 0 || static_cast<std::size_t>(scene) >= scenes.size())
                return Fail(why, "scene " + std::to_string(scene) + " does not exist");
            for (const auto& r : GetArray(scenes[static_cast<std::size_t>(scene)], "nodes")) {
                if (!r.is_number_integer() || r.get<long long>() < 0 || r.get<unsigned long long>() >= nodeCount_)
                    return Fail(why, "the scene names a node that does not exist");
                roots_.push_back(r.get<std::size_t>());
            }
        } else {
            // With no scenes at all, each node that nobody claims as a child starts a tree.
            for (std::size_t i = 0; i < nodeCount_; ++i)
                if (parent[i] < 0) roots_.push_back(i);
        }
        order_.clear();
        std::vector<bool> seen(nodeCount_, false);
        // Depth-first walk with an explicit stack. Roots and children are pushed in reverse so
        // that they come off in file order: roots 0 and 3, with 1 and 2 below 0, give the order 0,
        // 1, 2, 3. A parent thus comes before its children, which Evaluate depends on.
        std::vector<std::size_t> stack(roots_.rbegin(), roots_.rend());
        while (!stack.empty()) {
            const std::size_t n = stack.back();
            stack.pop_back();
            // As a node has at most one parent, a second visit means a loop through a root, a root
            // listed twice, or a root listed along with one of its own ancestors. All are refused
            // here.
            if (seen[n]) return Fail(why, "the node hierarchy has a cycle");
            seen[n] = true;
            order_.push_back(n);
            for (auto it = children_[n].rbegin(); it != children_[n].rend(); ++it) stack.push_back(*it);
        }
        parent_ = parent;
        // Both use nodeCount_, and ReadPrimitives goes through order_, so they can run only after
        // the walk.
        if (!ReadAnimations(why) || !ReadPrimitives(why)) return false;

        // The times to sample: each animation's keyframes (or --fps), one
        // after another; a file without animations gives its rest pose.
        std::vector<std::pair<int, double>> samples;
        for (std::size_t ai = 0; ai < anims_.size(); ++ai) {
            // The set merges the keys of all samplers, sorted and without repeats: keys at 0 and 1
            // in one sampler and at 0 and 0.5 in another make three frames, 0, 0.5 and 1.
            std::set<float> times;
            for (const auto& s : anims_[ai].samplers) times.insert(s.input.begin(), s.input.end());
            if (times.empty()) continue;
            if (o_.fps) {
                const double end = *times.rbegin();
                const double step = 1.0 / static_cast<double>(*o_.fps);
                // Starts at the earliest key, not at zero. The small allowance keeps the last
                // frame when the repeated additions end slightly above the end time; keys from 0
                // to 1 at 10 frames a second give 11 samples. The size test stops a very long
                // animation from filling memory before it is refused.
                for (double t = *times.begin(); t <= end + 1e-9 && samples.size() <= kMaxFrames; t += step)
                    samples.emplace_back(static_cast<int>(ai), t);
            } else {
                for (float t : times) {
                    samples.emplace_back(static_cast<int>(ai), t);
                    // Stops at one sample over the limit, which is enough for the test after the
                    // loop to tell too many from exactly full.
                    if (samples.size() > kMaxFrames) break;
                }
            }
            if (samples.size() > kMaxFrames) break;
        }
        // A model needs at least one frame. Index -1 makes Evaluate skip all channels and give the
        // rest pose.
        if (samples.empty()) samples.emplace_back(-1, 0.0);
        if (samples.size() > kMaxFrames)
            return Fail(why, "animation: more than " + std::to_string(kMaxFrames) + " frames, the format holds " +
                                 std::to_string(kMaxFrames));

        // The file's own data the exporter kept.
        Json md3;
        // The first node in walk order with an "md3" object in its extras supplies the data. If
        // none has one, md3 stays null and the defaults below apply.
        for (std::size_t n : order_) {
            const Json& node = nodes[n];
            if (node.contains("extras") && node["extras"].is_object() && node["extras"].contains("md3") &&
                node["extras"]["md3"].is_object()) {
                md3 = node["extras"]["md3"];
                break;
            }
        }
        md3build::Model m;
        m.name = StringAt(md3, "name");
        if (md3.is_object()) {
            m.flags = static_cast<int32_t>(GetInt(md3, "flags", 0));
            m.skinCount = static_cast<int32_t>(GetInt(md3, "skinCount", 0));
            if (md3.contains("scale") && md3["scale"].is_object()) {
                md3build::ScaleBlock b;
                b.ident = StringAt(md3["scale"], "ident", "IDP4");
                b.reserved = static_cast<int32_t>(GetInt(md3["scale"], "reserved", 0));
                b.scale = static_cast<float>(GetNumber(md3["scale"], "value", 1.0));
                // Written as a negated comparison so that NaN is refused too. The scale ends up as
                // a divisor in Bake, so zero must not get through.
                if (!(b.scale > 0.0f) || !std::isfinite(b.scale))
                    return Fail(why, "extras: \"IDP4\" scale " + std::to_string(b.scale) + " is not positive");
                m.scaleBlock = b;
            }
            if (md3.contains("idp5") && md3["idp5"].is_object()) {
                md3build::ExtraBlock e;
                e.word = static_cast<uint32_t>(GetInt(md3["idp5"], "word", 0));
                auto data = Base64Decode(StringAt(md3["idp5"], "data"));
                if (!data) return Fail(why, "extras: the \"IDP5\" block is not base64");
                e.data = std::move(*data);
                // Set only when the extras give it; otherwise the block keeps its own default
                // size.
                if (md3["idp5"].contains("size")) e.size = static_cast<uint32_t>(GetInt(md3["idp5"], "size", 0));
                m.extraBlock = std::move(e);
            }
        }
        if (m.name.size() > kMaxName)
            return Fail(why, "model name \"" + m.name + "\": " + std::to_string(m.name.size()) +
                                 " characters, the format holds 63");
        // Length that one stored coordinate step stands for. A scale block of 2 doubles it, so the
        // same position is stored as half the number and the reachable range doubles.
        const double unitScale = (m.scaleBlock ? m.scaleBlock->scale : 1.0) * md3build::kCoordUnit;

        // Surfaces and tags, checked before any sampling.
        if (prims_.size() > kMaxSurfaces)
            return Fail(why,
                        std::to_string(prims_.size()) + " surfaces, the format holds " + std::to_string(kMaxSurfaces));
        std::vector<std::size_t> tagNodes;
        for (std::size_t n : order_)
            if (Lower(StringAt(nodes[n], "name")).rfind("tag_", 0) == 0) tagNodes.push_back(n);
        if (tagNodes.size() > kMaxTags)
            return Fail(why, std::to_string(tagNodes.size()) + " tags, the format holds " + std::to_string(kMaxTags));
        for (std::size_t n : tagNodes) {
            const std::string name = StringAt(nodes[n], "name");
            if (name.size() > kMaxName)
                return Fail(
                    why, "tag \"" + name + "\": " + std::to_string(name.size()) + " characters, the format holds 63");
        }
        for (const Primitive& p : prims_) {
            const std::string where = "surface \"" + p.name + "\"";
            if (p.count > kMaxVertices)
                return Fail(why, where + ": " + std::to_string(p.count) + " vertices, the format holds " +
                                     std::to_string(kMaxVertices));
            if (p.triangles.size() > kMaxTriangles)
                return Fail(why, where + ": " + std::to_string(p.triangles.size()) + " triangles, the format holds " +
                                     std::to_string(kMaxTriangles));
            if (p.name.size() > kMaxName)
                return Fail(why,
                            where + ": name of " + std::to_string(p.name.size()) + " characters, the format holds 63");
            // Surfaces are added in the order of prims_, so one index serves both lists in the
            // frame loop. Everything except the vertex frames is filled in here.
            md3build::Surface s;
            s.name = p.name;
            s.triangles = p.triangles;
            // Each vertex gets a pair of texture coordinates, (0, 0) when the primitive has none,
            // so the list is as long as the vertex count.
            for (std::size_t v = 0; v < p.count; ++v)
                s.texCoords.push_back(
                    {p.texcoord.empty() ? 0.0f : p.texcoord[v * 2], p.texcoord.empty() ? 0.0f : p.texcoord[v * 2 + 1]});
            const Json& extras = p.extras;
            if (extras.is_object()) {
                s.flags = static_cast<int32_t>(GetInt(extras, "flags", 0));
                s.ident = StringAt(extras, "ident", "IDP3");
                for (const auto& sh : GetArray(extras, "shaders"))
                    s.shaders.push_back({StringAt(sh, "name"), static_cast<int32_t>(GetInt(sh, "index", 0))});
            }
            // A shader list in the extras wins over the material. Without one the surface gets a
            // single entry from the material, whose name may be empty.
            if (s.shaders.empty()) s.shaders.push_back({p.shader, 0});
            if (s.shaders.size() > kMaxShaders)
                return Fail(why, where + ": " + std::to_string(s.shaders.size()) + " shaders, the format holds " +
                                     std::to_string(kMaxShaders));
            for (const auto& sh : s.shaders)
                if (sh.name.size() > kMaxName)
                    return Fail(why, where + ": shader \"" + sh.name + "\" of " + std::to_string(sh.name.size()) +
                                         " characters, the format holds 63");
            m.surfaces.push_back(std::move(s));
        }

        std::vector<std::string> frameNames;
        const Json noFrames = Json::array();
        // An entry that is not a string still takes its place as an empty name, so that the names
        // after it stay with their own frames.
        for (const auto& f : md3.is_object() ? GetArray(md3, "frames") : noFrames)
            frameNames.push_back(f.is_string() ? f.get<std::string>() : std::string());
        for (std::size_t f = 0; f < samples.size(); ++f) {
            std::vector<Mat> world;
            std::vector<std::vector<double>> weights;
            Evaluate(samples[f].first, samples[f].second, world, weights);
            for (std::size_t si = 0; si < prims_.size(); ++si) {
                // A mirroring transform turns the faces inside out unless
                // their winding turns too; the first frame decides.
                if (f == 0 && prims_[si].joints.empty() && Det3(world[prims_[si].node]) < 0)
                    for (auto& t : m.surfaces[si].triangles) std::swap(t.b, t.c);
                if (!Bake(prims_[si], world, weights, unitScale, f, m.surfaces[si], why)) return false;
            }
            std::vector<md3build::Tag> tags;
            for (std::size_t n : tagNodes) {
                const Mat& w = world[n];
                md3build::Tag t;
                t.name = StringAt(nodes[n], "name");
                t.origin = {static_cast<float>(w[12]), static_cast<float>(w[13]), static_cast<float>(w[14])};
                for (std::size_t k = 0; k < 3; ++k) {
                    // Column k of the matrix is where the node's own axis k points. Normalising
                    // takes out any scale, so the tag keeps only directions.
                    const V3 axis = Normalized({w[k * 4], w[k * 4 + 1], w[k * 4 + 2]});
                    t.axis[k] = {static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2])};
                }
                tags.push_back(t);
            }
            if (!tagNodes.empty()) m.tags.push_back(std::move(tags));
        }
        // A separate pass, because BoundsOfFrame works on the model and needs the vertices of all
        // surfaces for the frame.
        for (std::size_t f = 0; f < samples.size(); ++f) {
            // Frames beyond the kept names are numbered from zero, such as "frame7". A kept name
            // that is empty stays empty.
            const std::string name = f < frameNames.size() ? frameNames[f] : "frame" + std::to_string(f);
            m.frames.push_back(md3build::BoundsOfFrame(m, f, name));
        }
        if (tagNodes.empty() && samples.size() > 0) m.tags.clear();
        out = std::move(m);
        return true;
    }

private:
    // Returns false so that a caller can set the reason and leave in a single statement.
    static bool Fail(std::string& why, const std::string& text) {
        why = text;
        return false;
    }

    bool Read(std::size_t accessor, std::size_t components, std::vector<float>& v, std::size_t& count,
              std::string& why) {
        return ReadAccessor(a_, accessor, components, v, count, why);
    }

    // Loads all animations and checks them up front, because Sample and Evaluate index keys,
    // samplers and values without checks of their own.
    bool ReadAnimations(std::string& why) {
        for (const auto& aj : GetArray(doc_, "animations")) {
            Animation anim;
            const auto& samplers = GetArray(aj, "samplers");
            for (const auto& sj : samplers) {
                Sampler s;
                s.interpolation = StringAt(sj, "interpolation", "LINEAR");
                if (s.interpolation != "LINEAR" && s.interpolation != "STEP" && s.interpolation != "CUBICSPLINE")
                    return Fail(why, "animation sampler: interpolation \"" + s.interpolation + "\"");
                std::size_t n = 0, m = 0;
                if (!Read(static_cast<std::size_t>(GetInt(sj, "input", -1)), 1, s.input, n, why)) return false;
                if (!Read(static_cast<std::size_t>(GetInt(sj, "output", -1)), 0, s.output, m, why)) return false;
                for (std::size_t k = 0; k < n; ++k)
                    if (!std::isfinite(s.input[k]) || (k && !(s.input[k] > s.input[k - 1])))
                        return Fail(why, "animation sampler: keyframe times not increasing");
                const std::size_t per = s.interpolation == "CUBICSPLINE" ? 3 : 1;
                if (s.output.size() % (n * per) != 0)
                    return Fail(why, "animation sampler: output does not match its keyframes");
                // The width follows from the amount of data: 5 keys with 60 numbers in a
                // CUBICSPLINE sampler give 60 / (5 * 3) = 4, fit for a rotation.
                s.width = s.output.size() / (n * per);
                anim.samplers.push_back(std::move(s));
            }
            for (const auto& cj : GetArray(aj, "channels")) {
                Channel c;
                // A missing sampler index becomes -1 and then the largest size_t, which the range
                // test below refuses.
                c.sampler = static_cast<std::size_t>(GetInt(cj, "sampler", -1));
                if (!cj.contains("target") || !cj["target"].is_object())
                    return Fail(why, "animation channel without target");
                const long long node = GetInt(cj["target"], "node", -1);
                c.path = StringAt(cj["target"], "path");
                if (node < 0) continue;  // an extension's target
                if (static_cast<std::size_t>(node) >= nodeCount_ || c.sampler >= anim.samplers.size())
                    return Fail(why, "animation channel names a node or sampler that does not exist");
                c.node = static_cast<std::size_t>(node);
                const std::size_t want = c.path == "translation" || c.path == "scale" ? 3
                                         : c.path == "rotation"                       ? 4
                                                                                      : 0;
                // Evaluate reads three or four numbers by fixed index, so the width must match
                // exactly. Morph weights may have any width, and an unknown path leaves want at 0,
                // which a sampler with values cannot meet.
                if (c.path != "weights" && want != anim.samplers[c.sampler].width)
                    return Fail(why, "animation channel \"" + c.path +
                                         "\": " + std::to_string(anim.samplers[c.sampler].width) + " values a key");
                anim.channels.push_back(c);
            }
            anims_.push_back(std::move(anim));
        }
        return true;
    }

    // Works through the reachable nodes rather than the mesh list. A mesh used by two nodes
    // therefore becomes two sets of surfaces, each placed by its own node.
    bool ReadPrimitives(std::string& why) {
        const Json& nodes = GetArray(doc_, "nodes");
        const Json& meshes = GetArray(doc_, "meshes");
        const Json& materials = GetArray(doc_, "materials");
        for (std::size_t n : order_) {
            const long long mi = GetInt(nodes[n], "mesh", -1);
            if (mi < 0) continue;
            if (static_cast<std::size_t>(mi) >= meshes.size())
                return Fail(why, "node " + std::to_string(n) + " names a mesh that does not exist");
            const Json& mesh = meshes[static_cast<std::size_t>(mi)];
            const auto& prims = GetArray(mesh, "primitives");
            for (std::size_t pi = 0; pi < prims.size(); ++pi) {
                const Json& pj = prims[pi];
                Primitive p;
                p.node = n;
                p.extras = pj.contains("extras") ? pj["extras"] : Json();
                const std::string meshName = StringAt(mesh, "name", "mesh" + std::to_string(mi));
                // A name in the extras comes first, then the mesh name, numbered when the mesh has
                // several parts: "body" with two primitives gives "body_0" and "body_1".
                p.name =
                    StringAt(p.extras, "surface", prims.size() > 1 ? meshName + "_" + std::to_string(pi) : meshName);
                const std::string where = "surface \"" + p.name + "\"";
                if (!pj.contains("attributes") || !pj["attributes"].is_object())
                    return Fail(why, where + ": no attributes");
                const Json& at = pj["attributes"];
                if (!at.contains("POSITION")) return Fail(why, where + ": no POSITION");
                std::size_t count = 0, c2 = 0;
                if (!Read(static_cast<std::size_t>(GetInt(at, "POSITION", -1)), 3, p.position, count, why))
                    return false;
                p.count = count;
                // Tested here as well as in Run, so that an oversized surface is refused before
                // its other attributes and indices are read.
                if (count > kMaxVertices)
                    return Fail(why, where + ": " + std::to_string(count) + " vertices, the format holds " +
                                         std::to_string(kMaxVertices));
                // An absent attribute counts as success and leaves its list empty. One that is
                // present must have as many entries as POSITION, because Bake uses the same vertex
                // index for all of them.
                auto optional = [&](const char* key, std::size_t comps, std::vector<float>& v) {
                    if (!at.contains(key)) return true;
                    if (!Read(static_cast<std::size_t>(GetInt(at, key, -1)), comps, v, c2, why)) return false;
                    if (c2 != count) return Fail(why, where + ": " + key + " count differs from POSITION");
                    return true;
                };
                if (!optional("NORMAL", 3, p.normal) || !optional("TEXCOORD_0", 2, p.texcoord) ||
                    !optional("JOINTS_0", 4, p.joints) || !optional("WEIGHTS_0", 4, p.weights))
                    return false;
                for (const auto& tj : GetArray(pj, "targets")) {
                    std::vector<float> tp, tn;
                    if (tj.contains("POSITION")) {
                        if (!Read(static_cast<std::size_t>(GetInt(tj, "POSITION", -1)), 3, tp, c2, why)) return false;
                        if (c2 != count) return Fail(why, where + ": morph target count differs from POSITION");
                    }
                    if (tj.contains("NORMAL")) {
                        if (!Read(static_cast<std::size_t>(GetInt(tj, "NORMAL", -1)), 3, tn, c2, why)) return false;
                        if (c2 != count) return Fail(why, where + ": morph target count differs from POSITION");
                    }
                    // Added even when empty; leaving one out would shift the later targets onto
                    // the wrong weights.
                    p.targetPosition.push_back(std::move(tp));
                    p.targetNormal.push_back(std::move(tn));
                }
                // Mode 4, separate triangles, is glTF's default. 5 is a strip and 6 a fan.
                const long long mode = GetInt(pj, "mode", 4);
                std::vector<uint32_t> idx;
                if (pj.contains("indices")) {
                    std::vector<float> raw;
                    std::size_t k = 0;
                    if (!Read(static_cast<std::size_t>(GetInt(pj, "indices", -1)), 1, raw, k, why)) return false;
                    for (float f : raw) {
                        // Indices arrive as floats, which hold whole numbers exactly up to
                        // 16777216. The negated first test also refuses NaN before the cast to an
                        // integer.
                        if (!(f >= 0) || f >= static_cast<float>(count))
                            return Fail(why, where + ": index " + std::to_string(f) + " beyond " +
                                                 std::to_string(count) + " vertices");
                        idx.push_back(static_cast<uint32_t>(f));
                    }
                } else {
                    // Without indices the vertices are used in the order they are stored.
                    for (std::size_t k = 0; k < count; ++k) idx.push_back(static_cast<uint32_t>(k));
                }
                auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
                    // glTF winds counter-clockwise, the file clockwise.
                    p.triangles.push_back({static_cast<int32_t>(a), static_cast<int32_t>(c), static_cast<int32_t>(b)});
                };
                if (mode == 4) {
                    // A count that is not a whole number of triangles is a
                    // broken file, not one to trim quietly.
                    if (idx.size() % 3 != 0)
                        return Fail(
                            why, where + ": " + std::to_string(idx.size()) + " triangle corners, not a multiple of 3");
                    // Comparing k + 2 with the size, rather than k with the size minus 2, keeps an
                    // empty list from wrapping around to a huge unsigned number.
                    for (std::size_t k = 0; k + 2 < idx.size(); k += 3) add(idx[k], idx[k + 1], idx[k + 2]);
                } else if (mode == 5) {
                    // In a strip every second triangle runs the other way round, so its first two
                    // corners are exchanged: indices 0, 1, 2, 3 give (0, 1, 2) and (2, 1, 3). Both
                    // then go through the winding change in add.
                    for (std::size_t k = 0; k + 2 < idx.size(); ++k)
                        k % 2 ? add(idx[k + 1], idx[k], idx[k + 2]) : add(idx[k], idx[k + 1], idx[k + 2]);
                } else if (mode == 6) {
                    // All triangles of a fan share the first corner: indices 0, 1, 2, 3 give (0,
                    // 1, 2) and (0, 2, 3).
                    for (std::size_t k = 1; k + 1 < idx.size(); ++k) add(idx[0], idx[k], idx[k + 1]);
                } else {
                    return Fail(why, where + ": primitive mode " + std::to_string(mode) + " has no triangles");
                }
                if (p.triangles.size() > kMaxTriangles)
                    return Fail(why, where + ": " + std::to_string(p.triangles.size()) +
                                         " triangles, the format holds " + std::to_string(kMaxTriangles));
                // Shader: the name kept in extras, else the image's, else the
                // material's.
                const long long mat = GetInt(pj, "material", -1);
                // A missing or out-of-range material is not an error; the shader name just stays
                // empty.
                if (mat >= 0 && static_cast<std::size_t>(mat) < materials.size()) {
                    const Json& mj = materials[static_cast<std::size_t>(mat)];
                    p.shader = StringAt(mj.contains("extras") ? mj["extras"] : Json(), "shader");
                    if (p.shader.empty()) p.shader = ImageName(mj);
                    if (p.shader.empty()) p.shader = StringAt(mj, "name");
                }
                // Loading the skin now means Bake can look it up by node without finding it
                // absent.
                if (!p.joints.empty() && !SkinOf(n, why)) return false;
                // A surface this tool exported keeps its name, as the MD3 had
                // it (a model may name two surfaces alike); others are made
                // unique.
                const bool exported = p.extras.is_object() && p.extras.contains("shaders");
                // Both ways record the name, so a later surface from another tool avoids the
                // exported ones too.
                p.name = exported ? Taken(p.name) : UniqueName(p.name);
                prims_.push_back(std::move(p));
            }
        }
        return true;
    }

    // `name`, or when a surface already has it (letter case aside, as the
    // game compares them) the first of name_2, name_3 … that none has, cut
    // to the format's 63 characters; names longer than that are left for
    // the limit check to refuse.
    std::string UniqueName(const std::string& name) {
        std::string pick = name;
        // Each round starts again from the full name, so suffixes do not pile up. After "head",
        // the name "HEAD" becomes "HEAD_2". A name of exactly kMaxName characters loses its last
        // two to make room for "_2".
        for (int k = 2; taken_.count(Lower(pick)); ++k) {
            std::string suffix(1, '_');
            suffix += std::to_string(k);
            pick = name;
            if (pick.size() <= kMaxName) pick.resize(std::min(pick.size(), kMaxName - suffix.size()));
            pick.append(suffix);
        }
        return Taken(pick);
    }
    // Records a name as used and hands it back with its letter case untouched. Recording a name
    // twice does no harm.
    std::string Taken(const std::string& name) {
        taken_.insert(Lower(name));
        return name;
    }

    // Follows the base colour texture from material to texture to image. A break anywhere in the
    // chain gives an empty string, on which the caller falls back to the material's name.
    std::string ImageName(const Json& material) {
        const Json* pbr = material.contains("pbrMetallicRoughness") ? &material["pbrMetallicRoughness"] : nullptr;
        if (!pbr || !pbr->is_object() || !pbr->contains("baseColorTexture")) return {};
        const long long t = GetInt((*pbr)["baseColorTexture"], "index", -1);
        const Json& textures = GetArray(doc_, "textures");
        if (t < 0 || static_cast<std::size_t>(t) >= textures.size()) return {};
        const long long i = GetInt(textures[static_cast<std::size_t>(t)], "source", -1);
        const Json& images = GetArray(doc_, "images");
        if (i < 0 || static_cast<std::size_t>(i) >= images.size()) return {};
        const std::string uri = StringAt(images[static_cast<std::size_t>(i)], "uri");
        // A "data:" address holds the picture itself and would make no name, so the image's own
        // name is used for those.
        if (!uri.empty() && uri.rfind("data:", 0) != 0) return uri;
        return StringAt(images[static_cast<std::size_t>(i)], "name");
    }

    // The joints and inverse bind matrices of node n's skin, read once.
    bool SkinOf(std::size_t n, std::string& why) {
        // Skins are kept by node, not by skin index, because Bake looks them up through the
        // primitive's node. Further primitives of the same node end here.
        if (skins_.count(n)) return true;
        const long long si = GetInt(GetArray(doc_, "nodes")[n], "skin", -1);
        const Json& skins = GetArray(doc_, "skins");
        if (si < 0 || static_cast<std::size_t>(si) >= skins.size())
            return Fail(why, "node " + std::to_string(n) + ": JOINTS_0 without a skin");
        Skin s;
        for (const auto& j : GetArray(skins[static_cast<std::size_t>(si)], "joints")) {
            if (!j.is_number_integer() || j.get<long long>() < 0 || j.get<unsigned long long>() >= nodeCount_)
                return Fail(why, "skin names a joint that does not exist");
            s.joints.push_back(j.get<std::size_t>());
        }
        // Joints without given matrices get the identity, which is glTF's default.
        s.inverseBind.assign(s.joints.size(), Identity());
        if (skins[static_cast<std::size_t>(si)].contains("inverseBindMatrices")) {
            std::vector<float> v;
            std::size_t count = 0;
            if (!Read(static_cast<std::size_t>(GetInt(skins[static_cast<std::size_t>(si)], "inverseBindMatrices", -1)),
                      16, v, count, why))
                return false;
            // Surplus matrices are tolerated and ignored; too few would leave joints without their
            // own.
            if (count < s.joints.size()) return Fail(why, "skin: fewer inverse bind matrices than joints");
            for (std::size_t j = 0; j < s.joints.size(); ++j)
                std::copy(v.begin() + static_cast<long>(j * 16), v.begin() + static_cast<long>(j * 16 + 16),
                          s.inverseBind[j].begin());
        }
        // Stored once everything has been read, so a failed load leaves no half-filled entry
        // behind.
        skins_[n] = std::move(s);
        return true;
    }

    // World matrices (in the file's z-up axes) and morph weights of every
    // node at time t of animation `anim` (-1: the rest pose).
    void Evaluate(int anim, double t, std::vector<Mat>& world, std::vector<std::vector<double>>& weights) {
        // A fresh copy for each call, so nothing that an earlier sample set carries over into this
        // one.
        std::vector<Pose> pose = rest_;
        const Json& nodes = GetArray(doc_, "nodes");
        weights.assign(nodeCount_, {});
        for (std::size_t n = 0; n < nodeCount_; ++n) {
            const long long mi = GetInt(nodes[n], "mesh", -1);
            // Weights on the node replace those of its mesh; a weights channel in turn replaces
            // either list as a whole.
            if (nodes[n].contains("weights") && nodes[n]["weights"].is_array()) {
                for (const auto& w : nodes[n]["weights"]) weights[n].push_back(w.is_number() ? w.get<double>() : 0.0);
            } else if (mi >= 0 && static_cast<std::size_t>(mi) < GetArray(doc_, "meshes").size()) {
                for (const auto& w : GetArray(GetArray(doc_, "meshes")[static_cast<std::size_t>(mi)], "weights"))
                    weights[n].push_back(w.is_number() ? w.get<double>() : 0.0);
            }
        }
        if (anim >= 0) {
            for (const Channel& c : anims_[static_cast<std::size_t>(anim)].channels) {
                const Sampler& s = anims_[static_cast<std::size_t>(anim)].samplers[c.sampler];
                const auto v = Sample(s, t, c.path == "rotation");
                Pose& p = pose[c.node];
                if (c.path == "translation") p.t = {v[0], v[1], v[2]};
                if (c.path == "rotation") p.r = {v[0], v[1], v[2], v[3]};
                if (c.path == "scale") p.s = {v[0], v[1], v[2]};
                if (c.path == "weights") weights[c.node] = v;
                if (c.path != "weights") p.matrix.reset();
            }
        }
        // Nodes outside the scene are not visited below and keep the identity.
        world.assign(nodeCount_, Identity());
        // glTF's y up to the file's z up: (x, y, z) -> (x, -z, y).
        const Mat toFile = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
        for (std::size_t n : order_) {
            const Pose& p = pose[n];
            const Mat local = p.matrix ? *p.matrix : Trs(p.t, p.r, p.s);
            // The parent's matrix is already final, as order_ puts parents first. The axis change
            // enters only at nodes without a parent and reaches the rest through them; applying it
            // at each node would turn children repeatedly.
            world[n] = Mul(parent_[n] >= 0 ? world[static_cast<std::size_t>(parent_[n])] : toFile, local);
        }
    }

    // Frame f of a primitive's surface.
    bool Bake(const Primitive& p, const std::vector<Mat>& world, const std::vector<std::vector<double>>& weights,
              double unitScale, std::size_t f, md3build::Surface& s, std::string& why) {
        const std::vector<double>& w = weights[p.node];
        std::vector<md3build::Vertex> frame(p.count);
        const Skin* skin = p.joints.empty() ? nullptr : &skins_.at(p.node);
        // Stored steps per scene unit. With steps of 1/64 and an option scale of 1 the factor is
        // 64, so a coordinate of 1.5 is stored as 96.
        const double factor = static_cast<double>(o_.scale) / unitScale;
        for (std::size_t v = 0; v < p.count; ++v) {
            V3 pos{p.position[v * 3], p.position[v * 3 + 1], p.position[v * 3 + 2]};
            // Used, in the node's own axes, when the primitive has no normals.
            V3 nor{0, 0, 1};
            if (!p.normal.empty()) nor = {p.normal[v * 3], p.normal[v * 3 + 1], p.normal[v * 3 + 2]};
            // Morph targets hold offsets that are added before any skinning. Targets without a
            // weight stay out, and weights without a target are ignored.
            for (std::size_t t = 0; t < p.targetPosition.size() && t < w.size(); ++t) {
                if (w[t] == 0.0) continue;
                for (std::size_t k = 0; k < 3; ++k) {
                    if (!p.targetPosition[t].empty()) pos[k] += w[t] * p.targetPosition[t][v * 3 + k];
                    if (!p.targetNormal[t].empty()) nor[k] += w[t] * p.targetNormal[t][v * 3 + k];
                }
            }
            Mat m = world[p.node];
            if (skin) {
                // A skinned vertex is placed by its joints alone; the matrix of the node that
                // carries the mesh is replaced, as glTF demands. The axis change is not lost,
                // since the joints' world matrices already contain it.
                Mat sum{};
                for (std::size_t j = 0; j < 4; ++j) {
                    const double wt = p.weights.empty() ? 0.0 : p.weights[v * 4 + j];
                    // Skipping comes before the range test, so an unused slot may hold any joint
                    // number.
                    if (wt == 0.0) continue;
                    const auto joint = static_cast<std::size_t>(p.joints[v * 4 + j]);
                    if (joint >= skin->joints.size())
                        return Fail(why,
                                    "surface \"" + p.name + "\": joint " + std::to_string(joint) + " outside its skin");
                    // The inverse bind matrix takes the vertex from the mesh's space into the
                    // joint's, and the joint's current world matrix takes it from there to its
                    // animated place.
                    const Mat jm = Mul(world[skin->joints[joint]], skin->inverseBind[joint]);
                    for (std::size_t k = 0; k < 16; ++k) sum[k] += wt * jm[k];
                }
                m = sum;
            }
            const V3 at = Point(m, pos);
            const V3 n = Normalized(NormalDir(m, nor));
            int16_t xyz[3];
            for (std::size_t k = 0; k < 3; ++k) {
                // The range is tested after rounding, on the number that will be stored: 32767.4
                // passes as 32767, while 32767.5 rounds to 32768 and is refused. The negated test
                // also catches NaN, and no value outside int16_t reaches the cast.
                const double units = std::round(at[k] * factor);
                if (!(units >= -32768.0 && units <= 32767.0))
                    return Fail(why, "surface \"" + p.name + "\": vertex " + std::to_string(v) + " of frame " +
                                         std::to_string(f) + " lies " + std::to_string(at[k]) +
                                         " units out, the format holds 512 at 1/64");
                xyz[k] = static_cast<int16_t>(units);
            }
            frame[v] = {
                xyz[0], xyz[1], xyz[2],
                md3build::EncodeNormal(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]))};
        }
        // Frames are appended, so Run has to bake them in sample order for frame f to land at
        // index f.
        s.frames.push_back(std::move(frame));
        return true;
    }

    struct Skin {
        // Node indices in the skin's own order, the order that JOINTS_0 refers to. The matrices in
        // inverseBind run parallel to them.
        std::vector<std::size_t> joints;
        std::vector<Mat> inverseBind;
    };

    const Asset& a_;
    const Json& doc_;
    const ImportOptions& o_;
    std::size_t nodeCount_ = 0;
    // Rest pose of each node by node index. Evaluate copies it and never changes it.
    std::vector<Pose> rest_;
    std::vector<std::vector<std::size_t>> children_;
    std::vector<int> parent_;
    // The order_ list holds the reachable nodes, each parent ahead of its children; nodes missing
    // from it yield neither surfaces nor tags.
    std::vector<std::size_t> roots_, order_;
    std::vector<Animation> anims_;
    std::vector<Primitive> prims_;
    // Keyed by node index. Entries are added while primitives are read and stay unchanged during
    // baking, so Bake can hold a pointer to one.
    std::map<std::size_t, Skin> skins_;
    std::set<std::string> taken_;  // surface names given, lower case
};

}  // namespace

bool ImportModel(std::span<const uint8_t> bytes, const std::optional<std::filesystem::path>& folder,
                 const ImportOptions& options, md3build::Model& out, std::string& why) {
    ReadResult r = ReadAsset(bytes, folder);
    if (!r.asset) {
        why = r.error;
        return false;
    }
    // The negated comparison refuses NaN together with zero and negative numbers; infinity needs
    // its own test.
    if (!(options.scale > 0.0f) || !std::isfinite(options.scale)) {
        why = "--scale must be positive";
        return false;
    }
    try {
        // The importer only refers to the asset and the options, and both outlast the call to Run
        // in this scope.
        Importer importer(*r.asset, options);
        return importer.Run(out, why);
    } catch (const std::exception& e) {
        why = std::string("malformed glTF: ") + e.what();
        return false;
    }
}

}  // namespace zygltf
