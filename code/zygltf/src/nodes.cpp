// The scene: a node per part (the root turned to glTF's axes), a node per
// tag with the parts hung on them, the mesh node, and the document's end.
#include <algorithm>
#include <cmath>

#include "exporter.h"

namespace zygltf {
namespace {

// The file's axes (x front, y left, z up) to glTF's (z front, x left, y up):
// x -> z, y -> x, z -> y, a third of a turn about (1, 1, 1), exact in floats.
constexpr std::array<double, 4> kToGltf{-0.5, -0.5, -0.5, 0.5};

using V3 = std::array<double, 3>;

bool Normalize(V3& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 1e-12)
        for (double& c : v) c /= l;
    return l > 1e-12;
}

// The unit quaternion of the rotation whose matrix has columns x, y, z.
std::array<double, 4> QuatOfColumns(const V3& x, const V3& y, const V3& z) {
    const double m00 = x[0], m10 = x[1], m20 = x[2], m01 = y[0], m11 = y[1], m21 = y[2], m02 = z[0], m12 = z[1],
                 m22 = z[2];
    std::array<double, 4> q{};
    const double tr = m00 + m11 + m22;
    if (tr > 0) {
        const double s = std::sqrt(tr + 1.0) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
        q = {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
    }
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= l;
    return q;
}

}  // namespace

std::array<double, 4> QuatOfAxes(const zymd3::Tag& t) {
    V3 x{t.axis[0].x, t.axis[0].y, t.axis[0].z}, y{t.axis[1].x, t.axis[1].y, t.axis[1].z};
    if (!Normalize(x)) return {0, 0, 0, 1};
    const double d = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    for (std::size_t k = 0; k < 3; ++k) y[k] -= d * x[k];
    if (!Normalize(y)) return {0, 0, 0, 1};
    const V3 z{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    return QuatOfColumns(x, y, z);
}

bool Exporter::Run(std::string& why) {
    doc_["asset"] = {{"version", "2.0"}};
    for (const SkinSet& set : parts_[0].skinSets) variantNames_.push_back(set.name);
    for (const auto& p : parts_) variantNames_.resize(std::max(variantNames_.size(), p.skinSets.size()));
    partNode_.assign(parts_.size(), -1);
    meshNode_.assign(parts_.size(), -1);
    tagNodes_.assign(parts_.size(), {});
    targets_.assign(parts_.size(), 0);
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (!BuildPart(i, why)) return false;
    if (!HangParts(why)) return false;
    doc_["scenes"] = Json::array({{{"nodes", {partNode_[0]}}}});
    doc_["scene"] = 0;
    BuildAnimations();
    Finish();
    return true;
}

// Hangs each part on its parent's tag.
bool Exporter::HangParts(std::string& why) {
    for (std::size_t i = 1; i < parts_.size(); ++i) {
        const ScenePart& p = parts_[i];
        if (p.parent < 0 || static_cast<std::size_t>(p.parent) >= parts_.size() || p.parentTag < 0 ||
            static_cast<std::size_t>(p.parentTag) >= tagNodes_[static_cast<std::size_t>(p.parent)].size()) {
            why = "part \"" + p.label + "\" hangs on a tag its parent does not have";
            return false;
        }
        const int tagNode = tagNodes_[static_cast<std::size_t>(p.parent)][static_cast<std::size_t>(p.parentTag)];
        doc_["nodes"][static_cast<std::size_t>(tagNode)]["children"].push_back(partNode_[i]);
    }
    return true;
}

// Extensions, the buffer, and the bytes of the file(s).
void Exporter::Finish() {
    if (variantNames_.size() > 1) {
        Json variants = Json::array();
        for (const auto& v : variantNames_) variants.push_back({{"name", v}});
        doc_["extensions"]["KHR_materials_variants"]["variants"] = variants;
        doc_["extensionsUsed"].push_back("KHR_materials_variants");
    }
    if (o_.quantized && usedQuantization_) {
        doc_["extensionsUsed"].push_back("KHR_mesh_quantization");
        doc_["extensionsRequired"].push_back("KHR_mesh_quantization");
    }
    // Compressed views keep their plain bytes' place in buffer 1, which has
    // no data: readers that decode the extension fill it.
    const std::size_t fallback = acc_.Finish(1);
    if (!buf_.Bytes().empty()) {
        Json b = {{"byteLength", buf_.Bytes().size()}};
        if (!o_.binary) b["uri"] = o_.stem + ".bin";
        doc_["buffers"].push_back(std::move(b));
    }
    if (fallback) {
        doc_["buffers"].push_back(
            {{"byteLength", fallback}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}});
        doc_["extensionsUsed"].push_back("EXT_meshopt_compression");
        doc_["extensionsRequired"].push_back("EXT_meshopt_compression");
    }
    // Names from a file are bytes, not always UTF-8: a byte that is not
    // UTF-8 is written as U+FFFD rather than refusing the file.
    const auto handler = Json::error_handler_t::replace;
    if (o_.binary) {
        out_.main = MakeGlb(doc_.dump(-1, ' ', false, handler), buf_.Bytes());
    } else {
        const std::string text = doc_.dump(1, ' ', false, handler);
        out_.main.assign(text.begin(), text.end());
        if (!buf_.Bytes().empty()) out_.beside.emplace_back(o_.stem + ".bin", buf_.Bytes());
    }
}

// What an import gives back; values it takes as default are left out.
Json Exporter::Md3Extras(const zymd3::Model& m) const {
    Json md3 = Json::object();
    if (!m.name.empty()) md3["name"] = m.name;
    if (m.flags) md3["flags"] = m.flags;
    if (m.skinCount) md3["skinCount"] = m.skinCount;
    if (m.scale) md3["scale"] = {{"ident", "IDP4"}, {"reserved", 0}, {"value", *m.scale}};
    if (m.extra) md3["idp5"] = {{"word", m.extra->word}, {"data", Base64Encode(m.extra->data)}};
    Json frameNames = Json::array();
    for (const auto& f : m.frames) frameNames.push_back(f.name);
    md3["frames"] = frameNames;
    return md3;
}

// Targets: every frame after the first of the longest surface, each
// carrying positions and normals together.
void Exporter::PlanTargets(std::size_t index) {
    const zymd3::Model& m = parts_[index].model;
    std::size_t frames = 0;
    for (const auto& s : m.surfaces) frames = std::max(frames, s.frames.size());
    targets_[index] = frames > 1 ? frames - 1 : 0;
}

bool Exporter::BuildPart(std::size_t index, std::string& why) {
    part_ = index;
    const ScenePart& p = parts_[index];
    const zymd3::Model& m = p.model;
    Json partNode = {{"name", p.label}};
    // The root turns the file's axes into glTF's, the front to +z.
    if (index == 0) partNode["rotation"] = Floats({kToGltf[0], kToGltf[1], kToGltf[2], kToGltf[3]});
    partNode["extras"] = {{"md3", Md3Extras(m)}};
    PlanTargets(index);
    Json primitives = Json::array();
    for (const zymd3::Surface& s : m.surfaces) {
        if (s.frames.empty() || s.frames[0].empty() || s.triangles.empty()) {
            zymd3::Warn(findings_, "SURFACE_EMPTY",
                        p.label + " surface \"" + s.name + "\" has no vertices or triangles and is left out",
                        {{"surface", s.name}});
            continue;
        }
        Json prim;
        if (!Primitive(index, s, prim, why)) return false;
        primitives.push_back(std::move(prim));
    }
    Json children = Json::array();
    PlaceMesh(index, primitives, partNode, children);
    const std::size_t tagCount = m.tags.empty() ? 0 : m.tags[0].size();
    for (std::size_t t = 0; t < tagCount; ++t) {
        const zymd3::Tag& tag = m.tags[0][t];
        const auto q = QuatOfAxes(tag);
        // Two parts may have tags of one name (a player's upper and head
        // both have tag_head's kin): the part's label makes the node's name
        // unique, the tag's own name is kept for an import.
        doc_["nodes"].push_back({{"name", p.label + ":" + tag.name},
                                 {"translation", Floats({tag.origin.x, tag.origin.y, tag.origin.z})},
                                 {"rotation", Floats({q[0], q[1], q[2], q[3]})},
                                 {"extras", {{"tag", tag.name}}}});
        tagNodes_[index].push_back(static_cast<int>(doc_["nodes"].size() - 1));
        children.push_back(tagNodes_[index].back());
    }
    if (!children.empty()) partNode["children"] = children;
    doc_["nodes"].push_back(std::move(partNode));
    partNode_[index] = static_cast<int>(doc_["nodes"].size() - 1);
    if (meshNode_[index] == -2) meshNode_[index] = partNode_[index];
    return true;
}

// The mesh of a part: on the part's own node when no tag hangs there, else
// on a child node of its own.
void Exporter::PlaceMesh(std::size_t index, Json& primitives, Json& partNode, Json& children) {
    if (primitives.empty()) return;
    const ScenePart& p = parts_[index];
    const std::size_t targets = targets_[index];
    const std::size_t tagCount = p.model.tags.empty() ? 0 : p.model.tags[0].size();
    // A mesh of one surface is named by it, which an import reads back as
    // the surface's name.
    std::string meshName = p.label;
    if (primitives.size() == 1) {
        meshName = primitives[0]["extras"]["surface"].get<std::string>();
        primitives[0]["extras"].erase("surface");
    }
    Json mesh = {{"name", meshName}, {"primitives", primitives}};
    if (targets) {
        mesh["weights"] = std::vector<int>(targets, 0);
        // Clients name shape keys by these (three.js, Blender): the frame
        // records' names, which tools leave empty at times.
        Json names = Json::array();
        for (std::size_t f = 1; f <= targets; ++f) {
            const std::string name = f < p.model.frames.size() ? p.model.frames[f].name : std::string();
            names.push_back(name.empty() ? "frame_" + std::to_string(f) : name);
        }
        mesh["extras"] = {{"targetNames", names}};
    }
    doc_["meshes"].push_back(std::move(mesh));
    const double scale = p.model.scale ? *p.model.scale : 1.0f;
    const double nodeScale = o_.quantized ? scale * zymd3::kCoordUnit : scale;
    Json node = {{"name", p.label + "_mesh"}, {"mesh", doc_["meshes"].size() - 1}};
    if (nodeScale != 1.0) node["scale"] = Floats({nodeScale, nodeScale, nodeScale});
    if (tagCount == 0) {
        partNode["mesh"] = node["mesh"];
        if (index == 0 && targets == 0) {
            // The turn to glTF's axes and the scale as one matrix: exact, and
            // shorter than the two; only where nothing animates the node, as
            // glTF allows no matrix on a target.
            const Json s = Num(nodeScale), z = 0, one = 1;
            partNode.erase("rotation");
            partNode["matrix"] = Json::array({z, z, s, z, s, z, z, z, z, s, z, z, z, z, z, one});
        } else if (node.contains("scale")) {
            partNode["scale"] = node["scale"];
        }
        meshNode_[index] = -2;  // the part's node, once it has its index
        return;
    }
    doc_["nodes"].push_back(std::move(node));
    meshNode_[index] = static_cast<int>(doc_["nodes"].size() - 1);
    children.push_back(meshNode_[index]);
}

bool ExportScene(const std::vector<ScenePart>& parts, const ExportOptions& options, ExportOutput& out,
                 zymd3::Findings& findings) {
    if (parts.empty()) return zymd3::Fail(findings, "EXPORT", "nothing to export");
    ExportOutput result;
    zymd3::Findings warnings;
    std::string why;
    try {
        Exporter e(parts, options, result, warnings);
        if (!e.Run(why)) return zymd3::Fail(findings, "EXPORT", why);
    } catch (const std::exception& e) {
        return zymd3::Fail(findings, "EXPORT", std::string("export failed: ") + e.what());
    }
    findings.insert(findings.end(), warnings.begin(), warnings.end());
    out = std::move(result);
    return true;
}

bool ExportModel(const zymd3::Model& model, const ExportOptions& options, ExportOutput& out,
                 zymd3::Findings& findings) {
    std::vector<ScenePart> parts(1);
    parts[0].model = model;
    parts[0].label = options.stem;
    return ExportScene(parts, options, out, findings);
}

}  // namespace zygltf
