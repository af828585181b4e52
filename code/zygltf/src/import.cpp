// Reading a glTF for import: the node tree, the animations, the primitives
// with their attributes, triangles and shaders; and the entry point.
#include <cmath>

#include "importer.h"
#include "merge.h"
#include "zymd3/check.h"
#include "zymd3/text.h"

namespace zygltf {
namespace {

// Turns the JSON of a parsed glTF into the plain structures that baking works on, and wraps the
// whole import in one call that ends in a model or a finding. Importer::Run calls the readers in a
// fixed order: nodes first, since the scene walk needs their child lists, then the scene, whose
// walk order decides which nodes give surfaces, then animations and primitives. Refusals travel up
// as false with `why` set, while a field of the wrong kind throws and is caught in ImportModel.
// Accessor reads made here go through Read, so they share one budget of decoded values.
std::vector<double> Numbers(const Json& j, const char* key, std::size_t n, std::vector<double> fallback) {
    const auto it = j.find(key);
    // An absent key is no error: the caller's fallback stands for the default. A present one must
    // have exactly n entries, so callers may index the result without looking at its size.
    if (it == j.end()) return fallback;
    if (!it->is_array() || it->size() != n)
        throw Malformed(std::string("\"") + key + "\" has not " + std::to_string(n) + " numbers");
    std::vector<double> v;
    for (const auto& x : *it) {
        if (!x.is_number()) throw Malformed(std::string("\"") + key + "\" holds a non-number");
        v.push_back(x.get<double>());
    }
    return v;
}

// A node index of the file: an integer naming one of `count` nodes.
bool IsNode(const Json& j, std::size_t count) {
    // The sign is tested before the unsigned comparison, because -1 read as unsigned would turn
    // into a huge number. The integer test comes first so that a string or a float such as 2.0 is
    // turned down without a conversion.
    return j.is_number_integer() && j.get<long long>() >= 0 && j.get<unsigned long long>() < count;
}

// Most nodes read: a model has at most 32 surfaces and 16 tags; this leaves
// room for any skeleton while a file of empty nodes cannot ask for a pose,
// a matrix and a child list for each of millions.
constexpr std::size_t kMaxNodes = 1 << 16;
// Most values decoded from the accessors of one file, all reads together
// (64 MiB of floats): a file that names one accessor a thousand times is
// refused before its copies outgrow memory.
constexpr std::size_t kMaxDecodedValues = std::size_t{1} << 24;

}  // namespace

// Decodes one accessor within what is left of the file's budget. ReadAccessor refuses anything
// larger than the remainder before allocating, so decoded_ cannot pass kMaxDecodedValues and the
// subtraction cannot wrap. After 16,000,000 values, for example, 777,216 remain for all later
// reads.
bool Importer::Read(std::size_t accessor, std::size_t components, std::vector<float>& v, std::size_t& count,
                    std::string& why) {
    if (!ReadAccessor(a_, accessor, components, kMaxDecodedValues - decoded_, v, count, why)) return false;
    decoded_ += v.size();
    return true;
}

// Fills rest_, children_ and parent_, all indexed by node number. The node count is checked before
// the three arrays are sized, as the file alone decides it.
bool Importer::ReadNodes(std::string& why) {
    const Json& nodes = GetArray(doc_, "nodes");
    nodeCount_ = nodes.size();
    if (nodeCount_ > kMaxNodes)
        return Fail(why, std::to_string(nodeCount_) + " nodes, an import reads at most " + std::to_string(kMaxNodes));
    rest_.resize(nodeCount_);
    children_.resize(nodeCount_);
    // -1 marks a node without a parent; ReadScene takes such nodes as roots when the file has no
    // scenes.
    parent_.assign(nodeCount_, -1);
    for (std::size_t i = 0; i < nodeCount_; ++i) {
        const Json& n = nodes[i];
        if (!n.is_object()) return Fail(why, "node " + std::to_string(i) + " is not an object");
        for (const auto& c : GetArray(n, "children")) {
            // IsNode must come first, since parent_ is indexed with the value it has just vetted.
            // A parent already set means another node, or an earlier entry of this same list,
            // claimed the child. Longer loops, such as 1 to 2 and back to 1, pass here, because
            // each node in them still has one parent; the walk in ReadScene deals with those it
            // reaches.
            if (!IsNode(c, nodeCount_) || parent_[c.get<std::size_t>()] >= 0 || c.get<std::size_t>() == i)
                return Fail(why, "node " + std::to_string(i) + ": bad or shared child");
            parent_[c.get<std::size_t>()] = static_cast<int>(i);
            children_[i].push_back(c.get<std::size_t>());
        }
        Pose& p = rest_[i];
        if (n.contains("matrix")) {
            // The key is known to be there, so the empty fallback is not used: the result has 16
            // numbers or Numbers has thrown. They are stored by columns, as glTF writes them,
            // which puts the translation at 12, 13 and 14, where BakeFrames looks for a tag's
            // origin.
            const auto m = Numbers(n, "matrix", 16, {});
            Mat mm{};
            std::copy(m.begin(), m.end(), mm.begin());
            p.matrix = mm;
        }
        // Read even when the node has a matrix. Evaluate prefers the matrix, but drops it once a
        // translation, rotation or scale channel drives the node, and then needs these three.
        // Absent ones default to no move, no turn (the quaternion 0, 0, 0, 1 in x, y, z, w order)
        // and size 1.
        const auto t = Numbers(n, "translation", 3, {0, 0, 0});
        const auto r = Numbers(n, "rotation", 4, {0, 0, 0, 1});
        const auto s = Numbers(n, "scale", 3, {1, 1, 1});
        p.t = {t[0], t[1], t[2]};
        p.r = {r[0], r[1], r[2], r[3]};
        p.s = {s[0], s[1], s[2]};
    }
    return true;
}

// Roots of the scene and the order the nodes are walked in; a node reached
// twice is a cycle.
bool Importer::ReadScene(std::string& why) {
    const Json& scenes = GetArray(doc_, "scenes");
    if (!scenes.empty()) {
        // A file with scenes but no default gets its first one.
        const long long scene = GetInt(doc_, "scene", 0);
        if (scene < 0 || static_cast<std::size_t>(scene) >= scenes.size())
            return Fail(why, "scene " + std::to_string(scene) + " does not exist");
        for (const auto& r : GetArray(scenes[static_cast<std::size_t>(scene)], "nodes")) {
            if (!IsNode(r, nodeCount_)) return Fail(why, "the scene names a node that does not exist");
            roots_.push_back(r.get<std::size_t>());
        }
    } else {
        // Without scenes, every parentless node is a root. Nodes that only form a closed loop all
        // have parents, so they are not reached and stay out of order_.
        for (std::size_t i = 0; i < nodeCount_; ++i)
            if (parent_[i] < 0) roots_.push_back(i);
    }
    order_.clear();
    std::vector<bool> seen(nodeCount_, false);
    // A stack replaces recursion, so a chain of thousands of nodes cannot exhaust the call stack.
    // Roots go on in reverse and come off in file order; the same is done with children below.
    // Root 0 with children 1 and 2, where 1 has child 3, gives the order 0, 1, 3, 2.
    std::vector<std::size_t> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        const std::size_t n = stack.back();
        stack.pop_back();
        // A root listed twice, or one also reached through another root, stops here as well, so
        // order_ holds no node twice.
        if (seen[n]) return Fail(why, "the node hierarchy has a cycle");
        seen[n] = true;
        // A node is appended before its children are pushed. Evaluate relies on this: it
        // multiplies a child by its parent's world matrix, which must be finished by then.
        order_.push_back(n);
        for (auto it = children_[n].rbegin(); it != children_[n].rend(); ++it) stack.push_back(*it);
    }
    return true;
}

// Samplers are read before the channels of the same animation, because a channel is checked
// against the width of the sampler it names.
bool Importer::ReadAnimations(std::string& why) {
    for (const auto& aj : GetArray(doc_, "animations")) {
        Animation anim;
        for (const auto& sj : GetArray(aj, "samplers")) {
            Sampler s;
            s.interpolation = StringAt(sj, "interpolation", "LINEAR");
            if (s.interpolation != "LINEAR" && s.interpolation != "STEP" && s.interpolation != "CUBICSPLINE")
                return Fail(why, "animation sampler: interpolation \"" + s.interpolation + "\"");
            std::size_t n = 0, m = 0;
            // A missing input or output becomes -1, which the cast turns into an index far beyond
            // any accessor.
            if (!Read(static_cast<std::size_t>(GetInt(sj, "input", -1)), 1, s.input, n, why)) return false;
            // 0 accepts any component count, as the sampler does not yet know what it drives. The
            // width worked out below is compared with the channel's path later.
            if (!Read(static_cast<std::size_t>(GetInt(sj, "output", -1)), 0, s.output, m, why)) return false;
            // The comparison is written as "not greater", so equal times are refused along with
            // falling ones. Strict order keeps the gap between neighbouring keys above zero.
            for (std::size_t k = 0; k < n; ++k)
                if (!std::isfinite(s.input[k]) || (k && !(s.input[k] > s.input[k - 1])))
                    return Fail(why, "animation sampler: keyframe times not increasing");
            // A cubic spline stores three entries for each key: in-tangent, value and out-tangent.
            const std::size_t per = s.interpolation == "CUBICSPLINE" ? 3 : 1;
            if (s.output.size() % (n * per) != 0)
                return Fail(why, "animation sampler: output does not match its keyframes");
            // Values for one key, whatever the accessor's own shape. Ten rotation keys hold 40
            // floats when linear, 40 / 10 = 4, and 120 as a cubic spline, 120 / 30 = 4. Ten keys
            // of weights for five morph targets are 50 single values, giving 5.
            s.width = s.output.size() / (n * per);
            anim.samplers.push_back(std::move(s));
        }
        for (const auto& cj : GetArray(aj, "channels")) {
            Channel c;
            // A missing sampler turns into a huge index too, caught by the size comparison below.
            c.sampler = static_cast<std::size_t>(GetInt(cj, "sampler", -1));
            if (!cj.contains("target") || !cj["target"].is_object())
                return Fail(why, "animation channel without target");
            const long long node = GetInt(cj["target"], "node", -1);
            c.path = StringAt(cj["target"], "path");
            // Skipped before the sampler and path are checked, so a channel that names no node
            // cannot fail the import for either.
            if (node < 0) continue;  // an extension's target
            if (static_cast<std::size_t>(node) >= nodeCount_ || c.sampler >= anim.samplers.size())
                return Fail(why, "animation channel names a node or sampler that does not exist");
            c.node = static_cast<std::size_t>(node);
            // Evaluate indexes the sampled values by path without a size check, so the widths must
            // agree here. A path outside the four known ones wants 0, which no sampler with output
            // values has. Weights may have any width: Bake stops at the shorter of the weights and
            // the targets.
            const std::size_t want = c.path == "translation" || c.path == "scale" ? 3 : c.path == "rotation" ? 4 : 0;
            if (c.path != "weights" && want != anim.samplers[c.sampler].width)
                return Fail(why, "animation channel \"" + c.path +
                                     "\": " + std::to_string(anim.samplers[c.sampler].width) + " values a key");
            anim.channels.push_back(c);
        }
        anims_.push_back(std::move(anim));
    }
    return true;
}

// Walks order_ rather than the mesh list, so meshes outside the scene are not read, and a mesh
// hung on two nodes gives two surfaces, each placed by its own node.
bool Importer::ReadPrimitives(std::string& why) {
    const Json& nodes = GetArray(doc_, "nodes");
    const Json& meshes = GetArray(doc_, "meshes");
    for (std::size_t n : order_) {
        const long long mi = GetInt(nodes[n], "mesh", -1);
        if (mi < 0) continue;
        if (static_cast<std::size_t>(mi) >= meshes.size())
            return Fail(why, "node " + std::to_string(n) + " names a mesh that does not exist");
        const Json& mesh = meshes[static_cast<std::size_t>(mi)];
        const auto& prims = GetArray(mesh, "primitives");
        for (std::size_t pi = 0; pi < prims.size(); ++pi) {
            // Refused before the next one's data is read.
            if (prims_.size() >= static_cast<std::size_t>(zymd3::kMaxSurfaces))
                return Fail(why, "more than " + std::to_string(zymd3::kMaxSurfaces) + " surfaces, the format holds " +
                                     std::to_string(zymd3::kMaxSurfaces));
            if (!ReadPrimitive(n, mesh, mi, pi, why)) return false;
        }
    }
    return true;
}

// Reads one primitive into prims_, where it later becomes one surface. Attributes come before
// triangles, because the index checks need the vertex count.
bool Importer::ReadPrimitive(std::size_t n, const Json& mesh, long long mi, std::size_t pi, std::string& why) {
    const auto& prims = GetArray(mesh, "primitives");
    const Json& pj = prims[pi];
    Primitive p;
    p.node = n;
    // Without extras this is a JSON null, on which StringAt gives its fallback, so the lines below
    // need no separate case.
    p.extras = pj.contains("extras") ? pj["extras"] : Json();
    const std::string meshName = StringAt(mesh, "name", "mesh" + std::to_string(mi));
    // A mesh "body" with two primitives gives "body_0" and "body_1"; with a single one it stays
    // "body".
    p.name = StringAt(p.extras, "surface", prims.size() > 1 ? meshName + "_" + std::to_string(pi) : meshName);
    const std::string where = "surface \"" + p.name + "\"";
    if (!ReadAttributes(pj, p, where, why) || !ReadTriangles(pj, p, where, why)) return false;
    // Shader: the name kept in extras, else the image's, else the material's.
    const Json& materials = GetArray(doc_, "materials");
    const long long mat = GetInt(pj, "material", -1);
    // A material index outside the list is no refusal; the shader name just stays empty.
    // MakeSurface uses this name only when the extras list no shaders.
    if (mat >= 0 && static_cast<std::size_t>(mat) < materials.size()) {
        const Json& mj = materials[static_cast<std::size_t>(mat)];
        p.shader = StringAt(mj.contains("extras") ? mj["extras"] : Json(), "shader");
        if (p.shader.empty()) p.shader = ImageName(mj);
        if (p.shader.empty()) p.shader = StringAt(mj, "name");
    }
    // The skin must be in skins_ before the primitive is stored, since Bake looks it up there by
    // node and expects to find it.
    if (!p.joints.empty() && !SkinOf(n, why)) return false;
    // A surface this library exported keeps its name, as the MD3 had it (a
    // model may name two surfaces alike); others are made unique.
    const bool exported = p.extras.is_object() && p.extras.contains("shaders");
    // Both branches record the name, so a later surface from elsewhere also steps aside for an
    // exported one.
    p.name = exported ? Taken(p.name) : UniqueName(p.name);
    prims_.push_back(std::move(p));
    return true;
}

// POSITION sets the vertex count that every other attribute and morph target must match. Optional
// arrays left out of the file stay empty, and baking takes an empty array to mean absent.
bool Importer::ReadAttributes(const Json& pj, Primitive& p, const std::string& where, std::string& why) {
    if (!pj.contains("attributes") || !pj["attributes"].is_object()) return Fail(why, where + ": no attributes");
    const Json& at = pj["attributes"];
    if (!at.contains("POSITION")) return Fail(why, where + ": no POSITION");
    std::size_t count = 0, c2 = 0;
    if (!Read(static_cast<std::size_t>(GetInt(at, "POSITION", -1)), 3, p.position, count, why)) return false;
    p.count = count;
    if (count > static_cast<std::size_t>(zymd3::kMaxVertices))
        return Fail(why, where + ": " + std::to_string(count) + " vertices, the format holds " +
                             std::to_string(zymd3::kMaxVertices));
    // Reads one optional attribute: absent counts as success and leaves `v` empty. The equal count
    // is what lets Bake index every filled array by the same vertex number.
    auto same = [&](const Json& j, const char* key, std::size_t comps, std::vector<float>& v, const char* what) {
        if (!j.contains(key)) return true;
        if (!Read(static_cast<std::size_t>(GetInt(j, key, -1)), comps, v, c2, why)) return false;
        if (c2 != count) return Fail(why, where + ": " + what + " count differs from POSITION");
        return true;
    };
    // Joint indices are integers by the format; a float (NaN, -1, 1e30) has no
    // joint to name.
    if (at.contains("JOINTS_0")) {
        bool normalized = false;
        // The type is asked for before the data is read, because Read hands back floats whatever
        // the file stored. A missing accessor reports type 0 and is refused by the same test.
        const int type = AccessorComponentType(a_, static_cast<std::size_t>(GetInt(at, "JOINTS_0", -1)), normalized);
        if ((type != kUnsignedByte && type != kUnsignedShort) || normalized)
            return Fail(why, where + ": JOINTS_0 of component type " + std::to_string(type) +
                                 ", unsigned bytes or shorts are read");
    }
    if (!same(at, "NORMAL", 3, p.normal, "NORMAL") || !same(at, "TEXCOORD_0", 2, p.texcoord, "TEXCOORD_0") ||
        !same(at, "JOINTS_0", 4, p.joints, "JOINTS_0") || !same(at, "WEIGHTS_0", 4, p.weights, "WEIGHTS_0"))
        return false;
    for (const auto& tj : GetArray(pj, "targets")) {
        std::vector<float> tp, tn;
        if (!same(tj, "POSITION", 3, tp, "morph target") || !same(tj, "NORMAL", 3, tn, "morph target")) return false;
        // Both lists grow for each target, even by an empty array when the target moves only
        // positions or only normals. Bake uses one target number for both, so they must keep the
        // same length.
        p.targetPosition.push_back(std::move(tp));
        p.targetNormal.push_back(std::move(tn));
    }
    return true;
}

// Gathers the corner indices, brings back vertices an export had merged, then turns the list into
// triangles by mode. The restoring has to come before that last step, as it works on the indices.
bool Importer::ReadTriangles(const Json& pj, Primitive& p, const std::string& where, std::string& why) {
    // glTF's default mode is 4, separate triangles; 5 is a strip and 6 a fan.
    const long long mode = GetInt(pj, "mode", 4);
    std::vector<uint32_t> idx;
    if (pj.contains("indices")) {
        std::vector<float> raw;
        std::size_t k = 0;
        bool normalized = false;
        const int type = AccessorComponentType(a_, static_cast<std::size_t>(GetInt(pj, "indices", -1)), normalized);
        if ((type != kUnsignedByte && type != kUnsignedShort && type != kUnsignedInt) || normalized)
            return Fail(why,
                        where + ": indices of component type " + std::to_string(type) + ", unsigned integers are read");
        if (!Read(static_cast<std::size_t>(GetInt(pj, "indices", -1)), 1, raw, k, why)) return false;
        for (float f : raw) {
            // Written as "not at least 0" so that a NaN would fail too. Every index kept is below
            // the vertex count, which Bake's frames and the restoring below are sized by.
            if (!(f >= 0) || f >= static_cast<float>(p.count))
                return Fail(
                    why, where + ": index " + std::to_string(f) + " beyond " + std::to_string(p.count) + " vertices");
            idx.push_back(static_cast<uint32_t>(f));
        }
    } else {
        // Without indices the vertices are taken in their stored order: 0, 1, 2 is the first
        // triangle of mode 4.
        for (std::size_t k = 0; k < p.count; ++k) idx.push_back(static_cast<uint32_t>(k));
    }
    // This library's export merges vertices equal in every frame; the file's
    // own order and corners come back.
    if (mode == 4 && p.extras.is_object() && p.extras.contains("md3Duplicates")) {
        // Each per-vertex array with its number of floats a vertex. An attribute added to
        // Primitive must be listed here as well, or its values would no longer line up with the
        // restored vertices.
        std::vector<std::pair<std::vector<float>*, std::size_t>> attrs{
            {&p.position, 3}, {&p.normal, 3}, {&p.texcoord, 2}, {&p.joints, 4}, {&p.weights, 4}};
        for (auto* targets : {&p.targetPosition, &p.targetNormal})
            for (auto& t : *targets) attrs.emplace_back(&t, 3);
        std::string reason;
        if (!RestoreDuplicates(p.extras["md3Duplicates"], p.count, attrs, idx, reason))
            return Fail(why, where + ": " + reason);
        // Checked a second time, since the restored count can be larger than the one
        // ReadAttributes let through.
        if (p.count > static_cast<std::size_t>(zymd3::kMaxVertices))
            return Fail(why, where + ": " + std::to_string(p.count) + " vertices, the format holds " +
                                 std::to_string(zymd3::kMaxVertices));
    }
    // Swapping the last two corners reverses the winding: (0, 1, 2) is stored as (0, 2, 1).
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        // glTF winds counter-clockwise, the file clockwise.
        p.triangles.push_back({static_cast<int32_t>(a), static_cast<int32_t>(c), static_cast<int32_t>(b)});
    };
    if (mode == 4) {
        // A count that is not a whole number of triangles is a broken file,
        // not one to trim quietly.
        if (idx.size() % 3 != 0)
            return Fail(why, where + ": " + std::to_string(idx.size()) + " triangle corners, not a multiple of 3");
        for (std::size_t k = 0; k + 2 < idx.size(); k += 3) add(idx[k], idx[k + 1], idx[k + 2]);
    } else if (mode == 5) {
        // Each strip triangle shares two corners with the one before, so every second one would
        // face the other way; its first two corners are swapped to make up for that. Indices 0, 1,
        // 2, 3 give add(0, 1, 2) and add(2, 1, 3). The test adds to k rather than subtracting from
        // the size, which would wrap for fewer than two indices.
        for (std::size_t k = 0; k + 2 < idx.size(); ++k)
            k % 2 ? add(idx[k + 1], idx[k], idx[k + 2]) : add(idx[k], idx[k + 1], idx[k + 2]);
    } else if (mode == 6) {
        // All fan triangles share the first corner: 0, 1, 2, 3 give (0, 1, 2) and (0, 2, 3). With
        // fewer than three indices the loop does not run.
        for (std::size_t k = 1; k + 1 < idx.size(); ++k) add(idx[0], idx[k], idx[k + 1]);
    } else {
        // The remaining modes are points and lines, which have no surface to store.
        return Fail(why, where + ": primitive mode " + std::to_string(mode) + " has no triangles");
    }
    if (p.triangles.size() > static_cast<std::size_t>(zymd3::kMaxTriangles))
        return Fail(why, where + ": " + std::to_string(p.triangles.size()) + " triangles, the format holds " +
                             std::to_string(zymd3::kMaxTriangles));
    return true;
}

// `name`, or when a surface already has it (letter case aside, as the game
// compares them) the first of name_2, name_3 … that none has, cut to the
// format's 63 characters; names longer than that are left for the limit
// check to refuse.
std::string Importer::UniqueName(const std::string& name) {
    std::string pick = name;
    // The next suffix is remembered for each lowercased name, so many surfaces of one name do not
    // search from 2 again each time. `k` refers to this stored number, so its increments last. For
    // "arm", "ARM", "arm" the results are "arm", "ARM_2" and "arm_3".
    int& next = nextSuffix_.try_emplace(zymd3::Lower(name), 2).first->second;
    for (int& k = next; taken_.count(zymd3::Lower(pick)); ++k) {
        std::string suffix(1, '_');
        suffix += std::to_string(k);
        pick = name;
        // The base is shortened, not the suffix, which has to survive to tell the names apart: a
        // name of 63 characters is cut to 61 before "_2" is added.
        if (pick.size() <= zymd3::kMaxName) pick.resize(std::min(pick.size(), zymd3::kMaxName - suffix.size()));
        pick.append(suffix);
    }
    return Taken(pick);
}

// Records the name in lower case but returns it as written, so comparison ignores case while the
// model keeps the spelling.
std::string Importer::Taken(const std::string& name) {
    taken_.insert(zymd3::Lower(name));
    return name;
}

// Follows material, base colour texture and image in turn. A missing link or an index outside its
// list gives an empty string, on which ReadPrimitive falls back to the material's name.
std::string Importer::ImageName(const Json& material) {
    const Json* pbr = material.contains("pbrMetallicRoughness") ? &material["pbrMetallicRoughness"] : nullptr;
    if (!pbr || !pbr->is_object() || !pbr->contains("baseColorTexture")) return {};
    const long long t = GetInt((*pbr)["baseColorTexture"], "index", -1);
    const Json& textures = GetArray(doc_, "textures");
    if (t < 0 || static_cast<std::size_t>(t) >= textures.size()) return {};
    const long long i = GetInt(textures[static_cast<std::size_t>(t)], "source", -1);
    const Json& images = GetArray(doc_, "images");
    if (i < 0 || static_cast<std::size_t>(i) >= images.size()) return {};
    const std::string uri = StringAt(images[static_cast<std::size_t>(i)], "uri");
    // A data URI holds the image itself and would make no usable shader name, so such an image
    // goes by its name field, as does one without a URI.
    if (!uri.empty() && uri.rfind("data:", 0) != 0) return uri;
    return StringAt(images[static_cast<std::size_t>(i)], "name");
}

// The joints and inverse bind matrices of node n's skin, read once.
bool Importer::SkinOf(std::size_t n, std::string& why) {
    // Kept by node, so several primitives of one mesh read the skin once and spend the decode
    // budget once.
    if (skins_.count(n)) return true;
    const long long si = GetInt(GetArray(doc_, "nodes")[n], "skin", -1);
    const Json& skins = GetArray(doc_, "skins");
    if (si < 0 || static_cast<std::size_t>(si) >= skins.size())
        return Fail(why, "node " + std::to_string(n) + ": JOINTS_0 without a skin");
    const Json& sj = skins[static_cast<std::size_t>(si)];
    Skin s;
    for (const auto& j : GetArray(sj, "joints")) {
        if (!IsNode(j, nodeCount_)) return Fail(why, "skin names a joint that does not exist");
        s.joints.push_back(j.get<std::size_t>());
    }
    // glTF lets a skin leave its matrices out; each joint then counts as bound with the identity.
    s.inverseBind.assign(s.joints.size(), Identity());
    if (sj.contains("inverseBindMatrices")) {
        std::vector<float> v;
        std::size_t count = 0;
        if (!Read(static_cast<std::size_t>(GetInt(sj, "inverseBindMatrices", -1)), 16, v, count, why)) return false;
        // More matrices than joints are accepted and the surplus is ignored; fewer would make the
        // copy below run past the end of `v`.
        if (count < s.joints.size()) return Fail(why, "skin: fewer inverse bind matrices than joints");
        // Matrix j takes the 16 floats from j * 16 on, so joint 2 has 32 to 47. Both sides store
        // columns first, so no transposing is needed.
        for (std::size_t j = 0; j < s.joints.size(); ++j)
            std::copy(v.begin() + static_cast<long>(j * 16), v.begin() + static_cast<long>(j * 16 + 16),
                      s.inverseBind[j].begin());
    }
    skins_[n] = std::move(s);
    return true;
}

// Returns the finished model, or nothing with a "GLTF" failure added to `findings`.
std::optional<zymd3::Model> ImportModel(std::span<const uint8_t> bytes, const ImportOptions& options,
                                        zymd3::Findings& findings) {
    Document doc;
    std::string why;
    if (!ReadDocument(bytes, options.files, doc, why)) {
        zymd3::Fail(findings, "GLTF", why);
        return std::nullopt;
    }
    // The comparison is negated so that NaN is refused along with zero and negative scales;
    // infinity needs the second test. Bake multiplies every coordinate by this factor.
    if (!(options.scale > 0.0f) || !std::isfinite(options.scale)) {
        zymd3::Fail(findings, "GLTF", "--scale must be positive");
        return std::nullopt;
    }
    zymd3::Model model;
    // The getters and the JSON library throw on fields of the wrong kind from deep inside the
    // readers. Catching here turns them into a finding like any refusal.
    try {
        Importer importer(doc, options);
        if (importer.Run(model, why)) {
            // What an import gives must load and check clean: the file's own
            // data (a scale, a carried block, flags) could make one that
            // does not, whatever the frames are.
            const zymd3::Report report = zymd3::Check(zymd3::Write(model));
            const zymd3::Finding* error = zymd3::FirstError(report.findings);
            // Only an error holds the model back; findings of a lesser kind do not, and they are
            // not passed on to the caller.
            if (!error) return model;
            why = "the MD3 made would not pass check: " + error->code + ": " + error->message;
        }
    } catch (const std::exception& e) {
        why = std::string("malformed glTF: ") + e.what();
    }
    // A refusal by Run, a failed check and a caught exception all meet here, each having set
    // `why`.
    zymd3::Fail(findings, "GLTF", why);
    return std::nullopt;
}

}  // namespace zygltf
