// Surfaces as primitives: the first frame as the base attributes, every
// later frame as a morph target, quantized (KHR_mesh_quantization) unless
// floats are asked for.
#include <algorithm>
#include <cmath>

#include "exporter.h"
#include "merge.h"
#include "zymd3/text.h"

namespace zygltf {
namespace {

// The unit normal of a packed code, rounded to bytes so that its length is
// as close to 1 as the bytes allow (the validator holds normals to unit
// length).
std::array<int, 3> ByteNormal(uint16_t packed) {
    const zymd3::Vec3 n = zymd3::DecodeNormal(packed);
    const double v[3] = {n.x * 127.0, n.y * 127.0, n.z * 127.0};
    std::array<int, 3> best{};
    double bestErr = 1e9;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
                const std::array<int, 3> c{static_cast<int>(std::lround(v[0])) + dx,
                                           static_cast<int>(std::lround(v[1])) + dy,
                                           static_cast<int>(std::lround(v[2])) + dz};
                if (std::abs(c[0]) > 127 || std::abs(c[1]) > 127 || std::abs(c[2]) > 127) continue;
                const double len = std::sqrt(double(c[0] * c[0] + c[1] * c[1] + c[2] * c[2])) / 127.0;
                double dir = 0;
                for (int k = 0; k < 3; ++k) dir += std::fabs(c[k] - v[k]);
                const double err = std::fabs(len - 1.0) * 1000.0 + dir;
                if (err < bestErr) {
                    bestErr = err;
                    best = c;
                }
            }
    return best;
}

// The triangle corners of `s` as glTF indices (the file winds clockwise,
// glTF counter-clockwise). False with `why` set for a corner out of range.
bool Indices(const zymd3::Surface& s, std::size_t count, const std::string& where, std::vector<uint16_t>& indices,
             std::string& why) {
    for (std::size_t t = 0; t < s.triangles.size(); ++t) {
        const auto& tri = s.triangles[t];
        for (int32_t v : {tri.a, tri.c, tri.b}) {
            if (v < 0 || static_cast<std::size_t>(v) >= count) {
                why = where + ": triangle " + std::to_string(t) + " names vertex " + std::to_string(v) + " of " +
                      std::to_string(count);
                return false;
            }
            indices.push_back(static_cast<uint16_t>(v));
        }
    }
    return true;
}

// The shader a surface draws with in skin set `set`: the set's line for it,
// else its first shader record.
std::string SkinOf(const ScenePart& p, std::size_t set, const zymd3::Surface& s) {
    if (set < p.skinSets.size()) {
        const std::string name = zymd3::Lower(s.name);
        for (const auto& [mesh, shader] : p.skinSets[set].shaders)
            if (mesh == name) return shader;
    }
    return s.shaders.empty() ? std::string() : s.shaders[0].name;
}

// What an import gives back of the surface; values it takes as default are
// left out.
Json SurfaceExtras(const zymd3::Surface& s) {
    Json shaders = Json::array();
    for (const auto& sh : s.shaders) {
        Json one = Json::object();
        if (!sh.name.empty()) one["name"] = sh.name;
        if (sh.index) one["index"] = sh.index;
        shaders.push_back(std::move(one));
    }
    Json extras = {{"surface", s.name}};
    if (s.flags) extras["flags"] = s.flags;
    extras["shaders"] = shaders;
    return extras;
}

}  // namespace

bool Exporter::Primitive(std::size_t index, const zymd3::Surface& s, Json& prim, std::string& why) {
    const std::string where = parts_[index].label + " surface \"" + s.name + "\"";
    const std::size_t count = s.frames[0].size();
    if (count > 65535) return why = where + ": " + std::to_string(count) + " vertices, glTF indices hold 65535", false;
    if (s.texCoords.size() != count)
        return why = where + ": " + std::to_string(s.texCoords.size()) + " texture coordinates for " +
                     std::to_string(count) + " vertices",
               false;
    for (const auto& frame : s.frames)
        if (frame.size() != count) return why = where + ": frames of different vertex counts", false;
    std::vector<uint16_t> indices;
    if (!Indices(s, count, where, indices, why)) return false;
    const MergedVertices merged = MergeVertices(s, indices);
    std::vector<std::vector<zymd3::Vertex>> frames(s.frames.size());
    for (std::size_t f = 0; f < s.frames.size(); ++f) {
        frames[f].reserve(merged.kept.size());
        for (uint32_t i : merged.kept) frames[f].push_back(s.frames[f][i]);
    }
    const Attribute position = Positions(frames[0], nullptr), normal = Normals(frames[0], nullptr);
    Attribute st{kFloat, false, 2, {}};
    for (uint32_t i : merged.kept) {
        st.values.push_back(s.texCoords[i].s);
        st.values.push_back(s.texCoords[i].t);
    }
    const auto base = acc_.Interleaved({&position, &normal, &st}, {true, false, false});
    prim["attributes"] = {{"POSITION", base[0]}, {"NORMAL", base[1]}, {"TEXCOORD_0", base[2]}};
    prim["indices"] = acc_.Indices(merged.indices);
    if (const std::size_t targets = targets_[index]) {
        // A surface with fewer frames than the part holds its last.
        Json list = Json::array();
        for (std::size_t f = 1; f <= targets; ++f) {
            const auto& frame = frames[std::min(f, frames.size() - 1)];
            list.push_back({{"POSITION", acc_.Vertex(Positions(frame, &frames[0]), true, true)},
                            {"NORMAL", acc_.Vertex(Normals(frame, &frames[0]), true, false)}});
        }
        prim["targets"] = list;
    }
    PrimitiveMaterial(index, s, prim);
    prim["extras"] = SurfaceExtras(s);
    if (!merged.duplicates.empty()) prim["extras"]["md3Duplicates"] = merged.duplicates;
    return true;
}

// The material of the default skin set and, with several sets, the
// variants' mappings.
void Exporter::PrimitiveMaterial(std::size_t index, const zymd3::Surface& s, Json& prim) {
    const ScenePart& p = parts_[index];
    const std::size_t sets = std::max<std::size_t>(1, p.skinSets.size());
    // A surface without a shader has no material to give.
    if (const std::string skin = SkinOf(p, 0, s); !skin.empty() || variantNames_.size() > 1)
        prim["material"] = Material(skin);
    if (variantNames_.size() > 1) {
        Json mappings = Json::array();
        for (std::size_t v = 0; v < variantNames_.size(); ++v)
            mappings.push_back({{"material", Material(SkinOf(p, std::min(v, sets - 1), s))}, {"variants", {v}}});
        prim["extensions"]["KHR_materials_variants"]["mappings"] = mappings;
    }
}

// Positions of `frame` (minus `base` for a morph target): the stored
// integers under quantization, model units with floats.
Attribute Exporter::Positions(const std::vector<zymd3::Vertex>& frame, const std::vector<zymd3::Vertex>* base) {
    Attribute a;
    std::vector<double> v;
    v.reserve(frame.size() * 3);
    bool fitsShort = true, fitsByte = base != nullptr;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const auto& p = frame[i];
        const int xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            int value = xyz[k];
            if (base) {
                const auto& b = (*base)[i];
                value -= k == 0 ? b.x : (k == 1 ? b.y : b.z);
            }
            fitsShort = fitsShort && value >= -32767 && value <= 32767;
            fitsByte = fitsByte && value >= -128 && value <= 127;
            v.push_back(value);
        }
    }
    if (o_.quantized && fitsShort) {
        // A target's small moves fit a byte, which the extension allows for
        // target positions: half the bytes of a short.
        a.componentType = fitsByte ? kByte : kShort;
        usedQuantization_ = true;
    } else if (o_.quantized) {
        // A quantized model whose target does not fit in int16 keeps the
        // integer units in floats.
        usedQuantization_ = true;
    } else {
        for (double& x : v) x *= zymd3::kCoordUnit;
    }
    a.values = std::move(v);
    return a;
}

// ByteNormal of each code, worked out once per code.
std::array<int, 3> Exporter::CachedByteNormal(uint16_t packed) {
    if (!byteNormals_) {
        byteNormals_.reset(new std::array<int8_t, 3>[65536]);
        byteNormalKnown_.assign(65536 / 64, 0);
    }
    std::array<int8_t, 3>& slot = byteNormals_[packed];
    uint64_t& known = byteNormalKnown_[packed / 64];
    const uint64_t bit = uint64_t{1} << (packed % 64);
    if (!(known & bit)) {
        const std::array<int, 3> n = ByteNormal(packed);  // each within +-127
        slot = {static_cast<int8_t>(n[0]), static_cast<int8_t>(n[1]), static_cast<int8_t>(n[2])};
        known |= bit;
    }
    return {slot[0], slot[1], slot[2]};
}

// Normals of `frame`, or their deltas to `base` for a morph target.
Attribute Exporter::Normals(const std::vector<zymd3::Vertex>& frame, const std::vector<zymd3::Vertex>* base) {
    Attribute a;
    a.values.reserve(frame.size() * 3);
    if (!o_.quantized) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const zymd3::Vec3 n = zymd3::DecodeNormal(frame[i].normal);
            const zymd3::Vec3 b = base ? zymd3::DecodeNormal((*base)[i].normal) : zymd3::Vec3{0, 0, 0};
            a.values.push_back(static_cast<double>(n.x - b.x));
            a.values.push_back(static_cast<double>(n.y - b.y));
            a.values.push_back(static_cast<double>(n.z - b.z));
        }
        return a;
    }
    usedQuantization_ = true;
    bool fitsByte = true;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const auto n = CachedByteNormal(frame[i].normal);
        const auto b = base ? CachedByteNormal((*base)[i].normal) : std::array<int, 3>{0, 0, 0};
        for (std::size_t k = 0; k < 3; ++k) {
            const int d = n[k] - b[k];
            fitsByte = fitsByte && d >= -127 && d <= 127;
            a.values.push_back(d);
        }
    }
    a.normalized = true;
    a.componentType = kByte;
    if (!fitsByte) {
        // A delta past one unit (a normal turning more than a right angle)
        // does not fit a normalized integer: this target's normals go as
        // floats, which the extension allows for targets.
        a.componentType = kFloat;
        a.normalized = false;
        for (double& x : a.values) x /= 127.0;
    }
    return a;
}

}  // namespace zygltf
