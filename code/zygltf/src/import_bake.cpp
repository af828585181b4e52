// Baking an import: the times sampled, the model's own data from the
// extras, the format's limits checked before any sampling, then every
// frame's vertices and tags.
#include <algorithm>
#include <cmath>

#include "importer.h"
#include "zymd3/text.h"

namespace zygltf {
namespace {

// A tag's name: the one this library's export keeps in extras (its node
// name carries the part's label to be unique), else the node's.
std::string TagName(const Json& node) {
    if (node.contains("extras") && node["extras"].is_object()) {
        const std::string kept = StringAt(node["extras"], "tag");
        if (!kept.empty()) return kept;
    }
    return StringAt(node, "name");
}

constexpr std::size_t kMaxFrames = zymd3::kMaxFrames;
// Largest MD3 an import makes, and the most work its baking may take (about
// one unit a vertex, morph target and joint of each frame): any file either
// bakes within a few seconds and a bounded memory, or is refused before.
constexpr std::size_t kMaxModelBytes = std::size_t{32} << 20;
constexpr std::size_t kMaxBakeWork = std::size_t{1} << 26;

std::string TooLong(const std::string& what, std::size_t size) {
    return what + ": " + std::to_string(size) + " characters, the format holds 63";
}

// The bounds of one frame over every surface, in model units; the radius
// reaches the farthest corner of the bounds.
zymd3::Frame FrameBounds(const zymd3::Model& model, std::size_t frame, const std::string& name) {
    zymd3::Frame f;
    f.name = name;
    bool any = false;
    for (const zymd3::Surface& s : model.surfaces) {
        if (frame >= s.frames.size()) continue;
        for (const zymd3::Vertex& v : s.frames[frame]) {
            const zymd3::Vec3 p{zymd3::DecodeCoord(v.x), zymd3::DecodeCoord(v.y), zymd3::DecodeCoord(v.z)};
            if (!any) {
                f.mins = f.maxs = p;
                any = true;
            }
            f.mins = {std::min(f.mins.x, p.x), std::min(f.mins.y, p.y), std::min(f.mins.z, p.z)};
            f.maxs = {std::max(f.maxs.x, p.x), std::max(f.maxs.y, p.y), std::max(f.maxs.z, p.z)};
        }
    }
    const zymd3::Vec3 e{std::max(std::fabs(f.mins.x), std::fabs(f.maxs.x)),
                        std::max(std::fabs(f.mins.y), std::fabs(f.maxs.y)),
                        std::max(std::fabs(f.mins.z), std::fabs(f.maxs.z))};
    f.radius = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    return f;
}

}  // namespace

bool Importer::Run(zymd3::Model& out, std::string& why) {
    if (!ReadNodes(why) || !ReadScene(why) || !ReadAnimations(why) || !ReadPrimitives(why)) return false;
    std::vector<std::pair<int, double>> samples;
    if (!SampleTimes(samples, why)) return false;
    zymd3::Model m;
    Json md3;
    if (!ModelExtras(m, md3, why)) return false;
    const double unitScale = static_cast<double>(m.scale ? *m.scale : 1.0f) * zymd3::kCoordUnit;
    std::vector<std::size_t> tagNodes;
    if (!CheckLimits(tagNodes, why) || !CheckCost(samples.size(), tagNodes.size(), why)) return false;
    for (const Primitive& p : prims_) {
        zymd3::Surface s;
        if (!MakeSurface(p, s, why)) return false;
        m.surfaces.push_back(std::move(s));
    }
    if (!BakeFrames(samples, tagNodes, unitScale, m, why)) return false;
    std::vector<std::string> frameNames;
    const Json noFrames = Json::array();
    for (const auto& f : md3.is_object() ? GetArray(md3, "frames") : noFrames)
        frameNames.push_back(f.is_string() ? f.get<std::string>() : std::string());
    for (std::size_t f = 0; f < samples.size(); ++f)
        m.frames.push_back(FrameBounds(m, f, f < frameNames.size() ? frameNames[f] : "frame" + std::to_string(f)));
    if (tagNodes.empty()) m.tags.clear();
    out = std::move(m);
    return true;
}

// The times to sample: each animation's keyframes (or the fixed rate), one
// after another; a file without animations gives its rest pose.
bool Importer::SampleTimes(std::vector<std::pair<int, double>>& samples, std::string& why) {
    for (std::size_t ai = 0; ai < anims_.size() && samples.size() <= kMaxFrames; ++ai) {
        // Only as many distinct times as could still be frames are kept.
        std::set<float> times;
        bool any = false;
        float first = 0.0f, last = 0.0f;
        for (const auto& s : anims_[ai].samplers)
            for (const float t : s.input) {
                first = any ? std::min(first, t) : t;
                last = any ? std::max(last, t) : t;
                any = true;
                if (!o_.fps && times.size() <= kMaxFrames) times.insert(t);
            }
        if (!any) continue;
        if (o_.fps) {
            const double end = last;
            const double step = 1.0 / static_cast<double>(*o_.fps);
            for (double t = first; t <= end + 1e-9 && samples.size() <= kMaxFrames; t += step)
                samples.emplace_back(static_cast<int>(ai), t);
        } else {
            for (float t : times) {
                samples.emplace_back(static_cast<int>(ai), t);
                if (samples.size() > kMaxFrames) break;
            }
        }
    }
    if (samples.empty()) samples.emplace_back(-1, 0.0);
    if (samples.size() > kMaxFrames)
        return Fail(why, "animation: more than " + std::to_string(kMaxFrames) + " frames, the format holds " +
                             std::to_string(kMaxFrames));
    return true;
}

// The file's own data the export kept, from the first node holding it.
bool Importer::ModelExtras(zymd3::Model& m, Json& md3, std::string& why) {
    const Json& nodes = GetArray(doc_, "nodes");
    for (std::size_t n : order_) {
        const Json& node = nodes[n];
        if (node.contains("extras") && node["extras"].is_object() && node["extras"].contains("md3") &&
            node["extras"]["md3"].is_object()) {
            md3 = node["extras"]["md3"];
            break;
        }
    }
    m.name = StringAt(md3, "name");
    if (md3.is_object()) {
        m.flags = static_cast<int32_t>(GetInt(md3, "flags", 0));
        m.skinCount = static_cast<int32_t>(GetInt(md3, "skinCount", 0));
        if (md3.contains("scale") && md3["scale"].is_object()) {
            // The block as an export wrote it, or none: a block of another
            // ident is no scale the file could have held.
            const Json& block = md3["scale"];
            if (StringAt(block, "ident", "IDP4") != "IDP4" || GetInt(block, "reserved", 0) != 0)
                return Fail(why, "extras: the \"IDP4\" block has ident \"" + StringAt(block, "ident") +
                                     "\" and reserved " + std::to_string(GetInt(block, "reserved", 0)));
            const auto scale = static_cast<float>(GetNumber(block, "value", 1.0));
            if (!(scale > 0.0f) || !std::isfinite(scale))
                return Fail(why, "extras: \"IDP4\" scale " + std::to_string(scale) + " is not positive");
            m.scale = scale;
        }
        if (md3.contains("idp5") && md3["idp5"].is_object()) {
            zymd3::Extra e;
            e.word = static_cast<uint32_t>(GetInt(md3["idp5"], "word", 0));
            auto data = Base64Decode(StringAt(md3["idp5"], "data"));
            if (!data) return Fail(why, "extras: the \"IDP5\" block is not base64");
            // A size given must be the block's own: header and data.
            const long long size = GetInt(md3["idp5"], "size", static_cast<long long>(12 + data->size()));
            if (size != static_cast<long long>(12 + data->size()))
                return Fail(why, "extras: the \"IDP5\" block says " + std::to_string(size) + " bytes, it holds " +
                                     std::to_string(12 + data->size()));
            e.data = std::move(*data);
            m.extra = std::move(e);
        }
    }
    if (m.name.size() > zymd3::kMaxName) return Fail(why, TooLong("model name \"" + m.name + "\"", m.name.size()));
    return true;
}

// Surfaces and tags within the format, before any sampling.
bool Importer::CheckLimits(std::vector<std::size_t>& tagNodes, std::string& why) {
    if (prims_.size() > static_cast<std::size_t>(zymd3::kMaxSurfaces))
        return Fail(
            why, std::to_string(prims_.size()) + " surfaces, the format holds " + std::to_string(zymd3::kMaxSurfaces));
    const Json& nodes = GetArray(doc_, "nodes");
    for (std::size_t n : order_)
        if (zymd3::Lower(TagName(nodes[n])).rfind("tag_", 0) == 0) tagNodes.push_back(n);
    if (tagNodes.size() > static_cast<std::size_t>(zymd3::kMaxTags))
        return Fail(why,
                    std::to_string(tagNodes.size()) + " tags, the format holds " + std::to_string(zymd3::kMaxTags));
    for (std::size_t n : tagNodes) {
        const std::string name = TagName(nodes[n]);
        if (name.size() > zymd3::kMaxName) return Fail(why, TooLong("tag \"" + name + "\"", name.size()));
    }
    return true;
}

// The size of the MD3 the frames would make and the work of baking them,
// each against its bound, before any frame is baked.
bool Importer::CheckCost(std::size_t frames, std::size_t tags, std::string& why) {
    std::size_t bytes = 108 + frames * (56 + tags * 112);
    std::size_t perFrame = 0;
    const Json& nodes = GetArray(doc_, "nodes");
    for (std::size_t n = 0; n < nodeCount_; ++n) {
        perFrame += 64;
        if (nodes[n].contains("weights") && nodes[n]["weights"].is_array()) perFrame += nodes[n]["weights"].size();
    }
    for (const Animation& a : anims_)
        for (const Channel& c : a.channels) perFrame += 16 + a.samplers[c.sampler].width;
    for (const Primitive& p : prims_) {
        bytes += 108 + 68 + p.triangles.size() * 12 + p.count * (8 + frames * 8);
        // Targets of weight 0 cost nothing (Bake skips them); the others are
        // counted frame by frame as they are baked.
        perFrame += p.count * (4 + (p.joints.empty() ? 0 : 16)) + p.targetPosition.size();
    }
    if (bytes > kMaxModelBytes)
        return Fail(why, std::to_string(frames) + " frames make an MD3 of " + std::to_string(bytes) +
                             " bytes, an import writes at most " + std::to_string(kMaxModelBytes));
    work_ = 0;
    if (frames && perFrame > kMaxBakeWork / frames)
        return Fail(why, std::to_string(frames) + " frames of " + std::to_string(perFrame) +
                             " units of work each (vertices, morph targets, joints, nodes), an import bakes at most " +
                             std::to_string(kMaxBakeWork));
    return true;
}

// A surface's data but its frames, its limits checked.
bool Importer::MakeSurface(const Primitive& p, zymd3::Surface& s, std::string& why) {
    const std::string where = "surface \"" + p.name + "\"";
    if (p.count > static_cast<std::size_t>(zymd3::kMaxVertices))
        return Fail(why, where + ": " + std::to_string(p.count) + " vertices, the format holds " +
                             std::to_string(zymd3::kMaxVertices));
    if (p.name.size() > zymd3::kMaxName)
        return Fail(why, where + ": name of " + std::to_string(p.name.size()) + " characters, the format holds 63");
    s.name = p.name;
    s.triangles = p.triangles;
    for (std::size_t v = 0; v < p.count; ++v)
        s.texCoords.push_back(
            {p.texcoord.empty() ? 0.0f : p.texcoord[v * 2], p.texcoord.empty() ? 0.0f : p.texcoord[v * 2 + 1]});
    if (p.extras.is_object()) {
        s.flags = static_cast<int32_t>(GetInt(p.extras, "flags", 0));
        for (const auto& sh : GetArray(p.extras, "shaders"))
            s.shaders.push_back({StringAt(sh, "name"), static_cast<int32_t>(GetInt(sh, "index", 0))});
    }
    if (s.shaders.empty()) s.shaders.push_back({p.shader, 0});
    if (s.shaders.size() > static_cast<std::size_t>(zymd3::kMaxShaders))
        return Fail(why, where + ": " + std::to_string(s.shaders.size()) + " shaders, the format holds " +
                             std::to_string(zymd3::kMaxShaders));
    for (const auto& sh : s.shaders)
        if (sh.name.size() > zymd3::kMaxName)
            return Fail(why, where + ": shader \"" + sh.name + "\" of " + std::to_string(sh.name.size()) +
                                 " characters, the format holds 63");
    return true;
}

bool Importer::BakeFrames(const std::vector<std::pair<int, double>>& samples, const std::vector<std::size_t>& tagNodes,
                          double unitScale, zymd3::Model& m, std::string& why) {
    const Json& nodes = GetArray(doc_, "nodes");
    for (std::size_t f = 0; f < samples.size(); ++f) {
        std::vector<Mat> world;
        std::vector<std::vector<double>> weights;
        Evaluate(samples[f].first, samples[f].second, world, weights);
        for (std::size_t si = 0; si < prims_.size(); ++si) {
            // A mirroring transform turns the faces inside out unless their
            // winding turns too; the first frame decides.
            if (f == 0 && prims_[si].joints.empty() && Det3(world[prims_[si].node]) < 0)
                for (auto& t : m.surfaces[si].triangles) std::swap(t.b, t.c);
            if (!Bake(prims_[si], world, weights, unitScale, f, m.surfaces[si], why)) return false;
        }
        std::vector<zymd3::Tag> tags;
        for (std::size_t n : tagNodes) {
            const Mat& w = world[n];
            zymd3::Tag t;
            t.name = TagName(nodes[n]);
            t.origin = {static_cast<float>(w[12]), static_cast<float>(w[13]), static_cast<float>(w[14])};
            for (std::size_t k = 0; k < 3; ++k) {
                const V3 axis = Normalized({w[k * 4], w[k * 4 + 1], w[k * 4 + 2]});
                t.axis[k] = {static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2])};
            }
            tags.push_back(t);
        }
        if (!tagNodes.empty()) m.tags.push_back(std::move(tags));
    }
    return true;
}

// World matrices (in the file's z-up axes) and morph weights of every node at
// time t of animation `anim` (-1: the rest pose).
void Importer::Evaluate(int anim, double t, std::vector<Mat>& world, std::vector<std::vector<double>>& weights) {
    std::vector<Pose> pose = rest_;
    const Json& nodes = GetArray(doc_, "nodes");
    const Json& meshes = GetArray(doc_, "meshes");
    weights.assign(nodeCount_, {});
    for (std::size_t n = 0; n < nodeCount_; ++n) {
        const long long mi = GetInt(nodes[n], "mesh", -1);
        if (nodes[n].contains("weights") && nodes[n]["weights"].is_array()) {
            for (const auto& w : nodes[n]["weights"]) weights[n].push_back(w.is_number() ? w.get<double>() : 0.0);
        } else if (mi >= 0 && static_cast<std::size_t>(mi) < meshes.size()) {
            for (const auto& w : GetArray(meshes[static_cast<std::size_t>(mi)], "weights"))
                weights[n].push_back(w.is_number() ? w.get<double>() : 0.0);
        }
    }
    if (anim >= 0) {
        const Animation& a = anims_[static_cast<std::size_t>(anim)];
        for (const Channel& c : a.channels) {
            const auto v = Sample(a.samplers[c.sampler], t, c.path == "rotation");
            Pose& p = pose[c.node];
            if (c.path == "translation") p.t = {v[0], v[1], v[2]};
            if (c.path == "rotation") p.r = {v[0], v[1], v[2], v[3]};
            if (c.path == "scale") p.s = {v[0], v[1], v[2]};
            if (c.path == "weights") weights[c.node] = v;
            if (c.path != "weights") p.matrix.reset();
        }
    }
    world.assign(nodeCount_, Identity());
    // glTF's axes (z front, y up) to the file's (x front, z up): (x, y, z) ->
    // (z, x, y), the turn an export makes undone exactly.
    const Mat toFile = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (std::size_t n : order_) {
        const Pose& p = pose[n];
        const Mat local = p.matrix ? *p.matrix : Trs(p.t, p.r, p.s);
        world[n] = Mul(parent_[n] >= 0 ? world[static_cast<std::size_t>(parent_[n])] : toFile, local);
    }
}

// Frame f of a primitive's surface.
bool Importer::Bake(const Primitive& p, const std::vector<Mat>& world, const std::vector<std::vector<double>>& weights,
                    double unitScale, std::size_t f, zymd3::Surface& s, std::string& why) {
    const std::vector<double>& w = weights[p.node];
    // Only the targets this frame weighs in are walked for each vertex, and
    // their work is held to the bound with everything baked before.
    std::vector<std::size_t> active;
    for (std::size_t t = 0; t < p.targetPosition.size() && t < w.size(); ++t)
        if (w[t] != 0.0) active.push_back(t);
    work_ += p.count * (4 + active.size());
    if (work_ > kMaxBakeWork)
        return Fail(why, "surface \"" + p.name + "\": frame " + std::to_string(f) + " takes the bake past " +
                             std::to_string(kMaxBakeWork) + " units of work (vertices times morph targets weighed in)");
    std::vector<zymd3::Vertex> frame(p.count);
    const Skin* skin = p.joints.empty() ? nullptr : &skins_.at(p.node);
    const double factor = static_cast<double>(o_.scale) / unitScale;
    // The morphed positions and normals of every vertex, one target at a time
    // over contiguous arrays (each vertex sums its targets in their order).
    std::vector<double> morphed(p.position.begin(), p.position.end());
    std::vector<double> normals(p.count * 3, 0.0);
    for (std::size_t v = 0; v < p.count; ++v) normals[v * 3 + 2] = 1.0;
    if (!p.normal.empty()) normals.assign(p.normal.begin(), p.normal.end());
    for (const std::size_t t : active) {
        const double wt = w[t];
        if (!p.targetPosition[t].empty())
            for (std::size_t i = 0, n = morphed.size(); i < n; ++i) morphed[i] += wt * p.targetPosition[t][i];
        if (!p.targetNormal[t].empty())
            for (std::size_t i = 0, n = normals.size(); i < n; ++i) normals[i] += wt * p.targetNormal[t][i];
    }
    for (std::size_t v = 0; v < p.count; ++v) {
        const V3 pos{morphed[v * 3], morphed[v * 3 + 1], morphed[v * 3 + 2]};
        const V3 nor{normals[v * 3], normals[v * 3 + 1], normals[v * 3 + 2]};
        Mat m = world[p.node];
        if (skin) {
            Mat sum{};
            for (std::size_t j = 0; j < 4; ++j) {
                const double wt = p.weights.empty() ? 0.0 : p.weights[v * 4 + j];
                if (wt == 0.0) continue;
                const auto joint = static_cast<std::size_t>(p.joints[v * 4 + j]);
                if (joint >= skin->joints.size())
                    return Fail(why,
                                "surface \"" + p.name + "\": joint " + std::to_string(joint) + " outside its skin");
                const Mat jm = Mul(world[skin->joints[joint]], skin->inverseBind[joint]);
                for (std::size_t k = 0; k < 16; ++k) sum[k] += wt * jm[k];
            }
            m = sum;
        }
        const V3 at = Point(m, pos);
        const V3 n = Normalized(NormalDir(m, nor));
        int16_t xyz[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const double units = std::round(at[k] * factor);
            if (!(units >= -32768.0 && units <= 32767.0))
                return Fail(why, "surface \"" + p.name + "\": vertex " + std::to_string(v) + " of frame " +
                                     std::to_string(f) + " lies " + std::to_string(at[k]) +
                                     " units out, the format holds 512 at 1/64");
            xyz[k] = static_cast<int16_t>(units);
        }
        const zymd3::Vec3 dir{static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
        frame[v] = {xyz[0], xyz[1], xyz[2], zymd3::EncodeNormal(dir)};
    }
    s.frames.push_back(std::move(frame));
    return true;
}

}  // namespace zygltf
