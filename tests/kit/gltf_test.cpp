// glTF conversion: the MD3 parser as the builder's inverse, the export and
// import round trip over the corpus (quantized and --float), the shaders the
// materials name, the format limits an import refuses with a reason, and
// the tool writing only where it safely can.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <set>

#include "edit_support.h"
#include "tool_run.h"
#include "zygltf/asset.h"
#include "zygltf/export.h"
#include "zygltf/import.h"
#include "zymd3/content.h"
#include "zymd3/md3.h"
#include "zymd3/shaders.h"
#include "zymd3/skins.h"
#include "zymd3/text.h"

namespace {

namespace fs = std::filesystem;
using md3build::Model;
using Json = nlohmann::ordered_json;

// The model of MD3 bytes through the kit's reader.
zymd3::Model ReadModel(const std::vector<uint8_t>& bytes) {
    zymd3::Findings findings;
    std::optional<zymd3::Model> m = zymd3::Read(bytes, findings);
    EXPECT_TRUE(m) << (zymd3::FirstError(findings) ? zymd3::FirstError(findings)->message : "");
    return m ? *m : zymd3::Model{};
}

std::string FirstMessage(const zymd3::Findings& findings) {
    const zymd3::Finding* f = zymd3::FirstError(findings);
    return f ? f->message : std::string();
}

// The JSON of a .glb the export made.
Json JsonOf(const std::vector<uint8_t>& glb) {
    zymd3::Findings findings;
    const std::optional<zygltf::Asset> asset = zygltf::ReadAsset(glb, {}, findings);
    EXPECT_TRUE(asset) << FirstMessage(findings);
    return asset ? Json::parse(asset->json) : Json();
}

// The JSON array at j[key], empty when absent.
const Json& ArrayAt(const Json& j, const char* key) {
    static const Json empty = Json::array();
    return j.contains(key) && j[key].is_array() ? j[key] : empty;
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The direction of a packed normal.
md3build::Vec3 Dir(uint16_t code) {
    return md3build::DecodeNormal(code);
}

double AngleBetween(uint16_t a, uint16_t b) {
    const auto x = Dir(a), y = Dir(b);
    const double d = x.x * y.x + x.y * y.y + x.z * y.z;
    return std::acos(std::clamp(d, -1.0, 1.0));
}

// Each byte of the two codes (azimuth, polar angle; 255 steps a turn) at
// most one step apart.
bool WithinOneStep(uint16_t a, uint16_t b) {
    auto near = [](int x, int y) {
        const int d = std::abs(x - y) % 255;
        return d <= 1 || d >= 254;
    };
    return near(a >> 8, b >> 8) && near(a & 0xff, b & 0xff);
}

// The tag axes the export keeps: rows orthonormalised (x kept, y made
// orthogonal, z their cross product).
std::array<zymd3::Vec3, 3> Orthonormal(const zymd3::Tag& t) {
    auto norm = [](zymd3::Vec3 v) {
        const double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        return l > 0 ? zymd3::Vec3{float(v.x / l), float(v.y / l), float(v.z / l)} : v;
    };
    const auto x = norm(t.axis[0]);
    const float d = x.x * t.axis[1].x + x.y * t.axis[1].y + x.z * t.axis[1].z;
    const auto y = norm({t.axis[1].x - d * x.x, t.axis[1].y - d * x.y, t.axis[1].z - d * x.z});
    return {x, y, {x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x}};
}

// Export then import one model and compare what the round trip keeps.
void RoundTrip(const fs::path& file, bool quantized) {
    SCOPED_TRACE(file.string() + (quantized ? "" : " --float"));
    const zymd3::Model a = ReadModel(zytest::ReadGameFile(file.string()));
    zygltf::ScenePart part;
    part.model = a;
    part.file = file.string();
    part.label = file.stem().string();
    zygltf::ExportOptions options;
    options.quantized = quantized;
    options.stem = "t";
    zygltf::ExportOutput out;
    zymd3::Findings findings;
    ASSERT_TRUE(zygltf::ExportScene({part}, options, out, findings)) << FirstMessage(findings);
    // glTF allows no matrix on a node an animation targets, which the
    // validator does not check for weights.
    const Json json = JsonOf(out.main);
    for (const auto& anim : ArrayAt(json, "animations"))
        for (const auto& channel : ArrayAt(anim, "channels"))
            EXPECT_FALSE(json["nodes"][channel["target"]["node"].get<std::size_t>()].contains("matrix"));
    const std::optional<zymd3::Model> imported = zygltf::ImportModel(out.main, {}, findings);
    ASSERT_TRUE(imported) << FirstMessage(findings);
    const zymd3::Model& b = *imported;

    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.frames.size(), std::max<std::size_t>(1, a.frames.size()));
    EXPECT_EQ(b.scale.has_value(), a.scale.has_value());
    EXPECT_EQ(b.extra.has_value(), a.extra.has_value());
    if (a.extra && b.extra) {
        EXPECT_EQ(b.extra->data, a.extra->data);
    }
    std::size_t kept = 0;
    const double step = 2 * std::numbers::pi / 255;
    for (const auto& sa : a.surfaces) {
        if (sa.frames.empty() || sa.frames[0].empty() || sa.triangles.empty()) continue;
        ASSERT_LT(kept, b.surfaces.size());
        const auto& sb = b.surfaces[kept++];
        EXPECT_EQ(sb.name, sa.name);
        ASSERT_EQ(sb.shaders.size(), sa.shaders.size());
        for (std::size_t i = 0; i < sa.shaders.size(); ++i) EXPECT_EQ(sb.shaders[i].name, sa.shaders[i].name);
        ASSERT_EQ(sb.triangles.size(), sa.triangles.size());
        for (std::size_t i = 0; i < sa.triangles.size(); ++i) {
            EXPECT_EQ(sb.triangles[i].a, sa.triangles[i].a);
            EXPECT_EQ(sb.triangles[i].b, sa.triangles[i].b);
            EXPECT_EQ(sb.triangles[i].c, sa.triangles[i].c);
        }
        ASSERT_EQ(sb.texCoords.size(), sa.texCoords.size());
        for (std::size_t i = 0; i < sa.texCoords.size(); ++i) {
            EXPECT_EQ(sb.texCoords[i].s, sa.texCoords[i].s);
            EXPECT_EQ(sb.texCoords[i].t, sa.texCoords[i].t);
        }
        ASSERT_EQ(sb.frames.size(), std::max<std::size_t>(1, a.frames.size()));
        int badCoords = 0, badNormals = 0;
        for (std::size_t f = 0; f < sb.frames.size(); ++f) {
            const auto& fa = sa.frames[std::min(f, sa.frames.size() - 1)];
            for (std::size_t v = 0; v < fa.size(); ++v) {
                const auto& x = fa[v];
                const auto& y = sb.frames[f][v];
                badCoords += x.x != y.x || x.y != y.y || x.z != y.z;
                const bool off = !WithinOneStep(x.normal, y.normal) && AngleBetween(x.normal, y.normal) > step * 1.01;
                if (off && badNormals < 2)
                    ADD_FAILURE() << "frame " << f << " vertex " << v << ": " << x.normal << " became " << y.normal;
                badNormals += off;
            }
        }
        EXPECT_EQ(badCoords, 0) << sa.name;
        EXPECT_EQ(badNormals, 0) << sa.name;
    }
    EXPECT_EQ(kept, b.surfaces.size());
    if (a.frames.empty() || a.tags.empty() || a.tags[0].empty()) return;
    ASSERT_EQ(b.tags.size(), a.tags.size());
    double worst = 0;
    for (std::size_t f = 0; f < a.tags.size(); ++f) {
        ASSERT_EQ(b.tags[f].size(), a.tags[f].size());
        for (std::size_t t = 0; t < a.tags[f].size(); ++t) {
            const auto& x = a.tags[f][t];
            const auto& y = b.tags[f][t];
            EXPECT_EQ(y.name, x.name);
            const auto ax = Orthonormal(x);
            worst = std::max({worst, std::fabs(double(x.origin.x) - y.origin.x),
                              std::fabs(double(x.origin.y) - y.origin.y), std::fabs(double(x.origin.z) - y.origin.z)});
            for (std::size_t k = 0; k < 3; ++k)
                worst = std::max({worst, std::fabs(double(ax[k].x) - y.axis[k].x),
                                  std::fabs(double(ax[k].y) - y.axis[k].y), std::fabs(double(ax[k].z) - y.axis[k].z)});
        }
    }
    // Origins are compared relative to their size: floats of a few hundred
    // units carry about 3e-5 of rounding.
    EXPECT_LT(worst, 1e-5 * 64) << "tags";
}

constexpr int kShards = 6;
class CorpusRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(CorpusRoundTrip, KeepsCoordinatesNormalsTexCoordsTrianglesTagsAndNames) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    const auto models = zytest::CorpusModels();
    ASSERT_FALSE(models.empty()) << zytest::CorpusDescription();
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < models.size(); i += kShards) {
        RoundTrip(models[i], true);
        // --float takes the other path through both converters; a third of
        // the corpus keeps the run short under the sanitizers.
        if (i % 3 == 0) RoundTrip(models[i], false);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusRoundTrip, ::testing::Range(0, kShards));

// A .glb of a model, its images left out, is at most 2.6 times the MD3 file.
// Below 1 KiB of MD3 the document every glTF needs whatever it holds (asset,
// scene, node, buffer, views, the extension declared twice: some 700 bytes)
// outweighs the data, so those few files may take the MD3 plus 1 KiB. The
// figures over the corpus go to the log so that a change shows its cost.
TEST(GltfExport, EveryCorpusGlbIsAtMost2Point6TimesItsMd3) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    const auto models = zytest::CorpusModels();
    ASSERT_FALSE(models.empty()) << zytest::CorpusDescription();
    std::vector<double> ratios;
    double glbTotal = 0, md3Total = 0;
    for (const std::string& model : models) {
        const fs::path file = model;
        const std::vector<uint8_t> bytes = zytest::ReadGameFile(model);
        zygltf::ScenePart part;
        part.model = ReadModel(bytes);
        part.file = model;
        part.label = file.stem().string();
        zygltf::ExportOutput out;
        zymd3::Findings findings;
        ASSERT_TRUE(zygltf::ExportScene({part}, {}, out, findings)) << model << ": " << FirstMessage(findings);
        const double md3 = static_cast<double>(bytes.size());
        const double glb = static_cast<double>(out.main.size() - out.imageBytes);
        const double ratio = glb / md3;
        // Normals that turn past a right angle from the first frame do not
        // fit a normalized byte delta and go as floats in that frame's one
        // target: the players' animated parts take up to 2.6 times their MD3.
        const double budget = md3 < 1024 ? md3 + 1024 : 2.6 * md3;
        EXPECT_LE(glb, budget) << model << ": " << glb << " bytes of .glb for " << md3 << " of MD3, ratio " << ratio;
        ratios.push_back(ratio);
        glbTotal += glb;
        md3Total += static_cast<double>(bytes.size());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("glb/md3 over %zu models: overall %.3f, median %.3f, max %.3f\n", ratios.size(), glbTotal / md3Total,
                ratios[ratios.size() / 2], ratios.back());
}

// A glTF with one triangle primitive of `vertices` vertices.
std::vector<uint8_t> Triangles(std::size_t vertices, const std::string& name) {
    Json doc;
    doc["asset"] = {{"version", "2.0"}};
    std::vector<float> pos(vertices * 3, 0.0f);
    for (std::size_t i = 0; i < vertices; ++i) pos[i * 3] = static_cast<float>(i % 7);
    const auto* p = reinterpret_cast<const uint8_t*>(pos.data());
    const std::vector<uint8_t> bin(p, p + pos.size() * 4);
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteLength", bin.size()}});
    doc["accessors"].push_back(
        {{"bufferView", 0}, {"componentType", zygltf::kFloat}, {"count", vertices}, {"type", "VEC3"}});
    doc["meshes"].push_back({{"name", name}, {"primitives", {{{"attributes", {{"POSITION", 0}}}}}}});
    doc["nodes"].push_back({{"mesh", 0}});
    doc["scenes"] = {{{"nodes", {0}}}};
    doc["buffers"].push_back({{"byteLength", bin.size()}});
    return zygltf::MakeGlb(doc.dump(), bin);
}

// A glTF written by hand: arrays as accessors over views of one buffer.
struct HandMade {
    Json doc = {{"asset", {{"version", "2.0"}}}};
    std::vector<uint8_t> bin;

    // Appends `bytes` as a view of its own, on 4 bytes.
    int AddView(std::span<const uint8_t> bytes) {
        bin.resize((bin.size() + 3) / 4 * 4, 0);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        return static_cast<int>(doc["bufferViews"].size() - 1);
    }
    int Floats(const std::vector<float>& v, const char* type, std::size_t per) {
        const int view = AddView({reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4});
        Json a = {{"bufferView", view}, {"componentType", zygltf::kFloat}, {"count", v.size() / per}, {"type", type}};
        if (per == 3 || per == 1) {
            std::vector<float> lo(per, 1e30f), hi(per, -1e30f);
            for (std::size_t i = 0; i < v.size(); ++i) {
                lo[i % per] = std::min(lo[i % per], v[i]);
                hi[i % per] = std::max(hi[i % per], v[i]);
            }
            a["min"] = lo;
            a["max"] = hi;
        }
        doc["accessors"].push_back(a);
        return static_cast<int>(doc["accessors"].size() - 1);
    }
    int Scalars(const std::vector<uint8_t>& v, int componentType, const char* type, std::size_t count) {
        const int view = AddView(v);
        doc["accessors"].push_back(
            {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
        return static_cast<int>(doc["accessors"].size() - 1);
    }
    std::vector<uint8_t> Glb() {
        doc["buffers"] = {{{"byteLength", bin.size()}}};
        return zygltf::MakeGlb(doc.dump(), bin);
    }
};

zymd3::Model Import(const std::vector<uint8_t>& glb, zygltf::ImportOptions options = {}) {
    zymd3::Findings findings;
    std::optional<zymd3::Model> m = zygltf::ImportModel(glb, options, findings);
    EXPECT_TRUE(m) << FirstMessage(findings);
    return m ? *m : zymd3::Model{};
}

// glTF's (x, y, z) (z front, y up) in the file's axes (x front, z up), in
// stored 1/64 units.
std::array<int, 3> Stored(double x, double y, double z) {
    return {static_cast<int>(std::lround(z * 64)), static_cast<int>(std::lround(x * 64)),
            static_cast<int>(std::lround(y * 64))};
}

std::array<int, 3> At(const zymd3::Surface& s, std::size_t frame, std::size_t v) {
    const auto& x = s.frames.at(frame).at(v);
    return {x.x, x.y, x.z};
}

// Several meshes, one of them hung twice, under transformed nodes: every
// primitive of every node is a surface of its own, its node's transform
// baked (normals through the inverse transpose, a mirror turning the
// winding), each with a name no other surface has.
TEST(GltfImport, BakesEachPrimitiveOfEveryNodeAsASurfaceWithAUniqueName) {
    HandMade h;
    const float r = std::sqrt(0.5f);
    const int pos = h.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int nor = h.Floats({r, r, 0, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
    const Json prim = {{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}}};
    h.doc["meshes"] = {{{"name", "leaf"}, {"primitives", {prim, prim}}}, {{"name", "LEAF_0"}, {"primitives", {prim}}}};
    h.doc["nodes"] = {
        {{"name", "parent"}, {"translation", {10, 0, 0}}, {"children", {1}}},
        {{"name", "a"}, {"mesh", 0}, {"translation", {1, 2, 3}}},
        {{"name", "b"}, {"mesh", 0}, {"scale", {2, 1, 1}}},
        {{"name", "c"}, {"mesh", 1}, {"scale", {-1, 1, 1}}},
    };
    h.doc["scenes"] = {{{"nodes", {0, 2, 3}}}};
    const zymd3::Model m = Import(h.Glb());
    ASSERT_EQ(m.surfaces.size(), 5u);
    const char* const names[] = {"leaf_0", "leaf_1", "leaf_0_2", "leaf_1_2", "LEAF_0_3"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(m.surfaces[i].name, names[i]);
    EXPECT_EQ(At(m.surfaces[1], 0, 1), Stored(12, 2, 3));  // through the parent and its own translation
    EXPECT_EQ(At(m.surfaces[2], 0, 1), Stored(2, 0, 0));
    EXPECT_EQ(At(m.surfaces[4], 0, 1), Stored(-1, 0, 0));
    // Stretched twice along x, a normal of (1, 1, 0) leans to (1, 2, 0).
    const zymd3::Vec3 n = zymd3::DecodeNormal(m.surfaces[2].frames[0][0].normal);
    const double len = std::sqrt(5.0);
    EXPECT_GT(n.y * (1 / len) + n.z * (2 / len), std::cos(2 * std::numbers::pi / 255))
        << n.x << " " << n.y << " " << n.z;
    // The file winds clockwise: (0, 2, 1) for glTF's (0, 1, 2), mirrored back.
    const auto& plain = m.surfaces[0].triangles.at(0);
    const auto& mirrored = m.surfaces[4].triangles.at(0);
    EXPECT_EQ((std::array<int32_t, 3>{plain.a, plain.b, plain.c}), (std::array<int32_t, 3>{0, 2, 1}));
    EXPECT_EQ((std::array<int32_t, 3>{mirrored.a, mirrored.b, mirrored.c}), (std::array<int32_t, 3>{0, 1, 2}));
}

// Two joints, the second turning a quarter about z over one second: the
// frames at the keyframes (and at --fps between them) are the skinned
// positions worked out by hand; the skinned mesh's own node transform is
// not applied, as glTF says.
TEST(GltfImport, BakesASkinnedAnimationAtItsKeyframes) {
    HandMade h;
    const int pos = h.Floats({0, 0, 0, 0, 2, 0, 0, 1.5f, 0, 1, 1, 0}, "VEC3", 3);
    const int joints = h.Scalars({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, zygltf::kUnsignedByte, "VEC4", 4);
    const int weights = h.Floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
    const std::vector<uint16_t> idx = {0, 1, 2, 1, 3, 2};
    const int indices = h.Scalars(
        {reinterpret_cast<const uint8_t*>(idx.data()), reinterpret_cast<const uint8_t*>(idx.data()) + idx.size() * 2},
        zygltf::kUnsignedShort, "SCALAR", idx.size());
    const int inverseBind = h.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,  //
                                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                                     "MAT4", 16);
    const float s = std::sqrt(0.5f);
    const int times = h.Floats({0, 1}, "SCALAR", 1);
    const int turn = h.Floats({0, 0, 0, 1, 0, 0, s, s}, "VEC4", 4);
    const Json arm = {{"attributes", {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                      {"indices", indices}};
    h.doc["meshes"] = Json::array({{{"name", "arm"}, {"primitives", Json::array({arm})}}});
    h.doc["skins"] = {{{"joints", {1, 2}}, {"inverseBindMatrices", inverseBind}}};
    h.doc["nodes"] = {{{"name", "arm"}, {"mesh", 0}, {"skin", 0}, {"translation", {5, 0, 0}}},
                      {{"name", "shoulder"}, {"children", {2}}},
                      {{"name", "elbow"}, {"translation", {0, 1, 0}}}};
    h.doc["scenes"] = {{{"nodes", {0, 1}}}};
    const Json sampler = {{"input", times}, {"output", turn}};
    const Json channel = {{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}};
    h.doc["animations"] = Json::array({{{"samplers", Json::array({sampler})}, {"channels", Json::array({channel})}}});
    const std::vector<uint8_t> glb = h.Glb();

    const zymd3::Model keys = Import(glb);
    ASSERT_EQ(keys.surfaces.size(), 1u);
    ASSERT_EQ(keys.surfaces[0].frames.size(), 2u);
    const double q = std::sqrt(0.5);
    struct Expect {
        std::size_t frame, vertex;
        std::array<int, 3> at;
    };
    const Expect rows[] = {
        {0, 0, Stored(0, 0, 0)},        {0, 1, Stored(0, 2, 0)},  {0, 2, Stored(0, 1.5, 0)}, {0, 3, Stored(1, 1, 0)},
        {1, 0, Stored(0, 0, 0)},        {1, 1, Stored(-1, 1, 0)},  // the elbow's vertex turned about the elbow
        {1, 2, Stored(-0.25, 1.25, 0)},                            // half of each joint
        {1, 3, Stored(0, 2, 0)},
    };
    for (const Expect& e : rows) EXPECT_EQ(At(keys.surfaces[0], e.frame, e.vertex), e.at) << e.frame << "/" << e.vertex;

    zygltf::ImportOptions half;
    half.fps = 2.0f;
    const zymd3::Model sampled = Import(glb, half);
    ASSERT_EQ(sampled.surfaces.at(0).frames.size(), 3u);
    EXPECT_EQ(At(sampled.surfaces[0], 1, 1), Stored(-q, 1 + q, 0));  // an eighth of a turn at 0.5 s
    EXPECT_EQ(At(sampled.surfaces[0], 2, 1), Stored(-1, 1, 0));
}

TEST(GltfImport, RefusesWhatTheFormatCannotHoldAndWritesNothing) {
    const fs::path dir = fs::temp_directory_path() / ("zymodel_gltf_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {Triangles(5121, "body"), "surface \"body\": 5121 vertices, the format holds 4096"},
        {Triangles(3, std::string(70, 'n')), "70 characters, the format holds 63"},
        {Triangles(5, "body"), "5 triangle corners, not a multiple of 3"},
        {std::vector<uint8_t>{'g', 'l', 'T', 'F', 2, 0, 0, 0, 200, 0, 0, 0}, "a .glb shorter than its header"},
        {std::vector<uint8_t>{'{', '}'}, "not a glTF 2 asset"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "in.glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        const zytest::ToolRun r = zytest::RunToolIn(dir, dir, "import in.glb -o out.md3");
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One line for the failure, after the export's warnings.
        const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        EXPECT_EQ(last.rfind("zymodel: cannot write", 0), 0u) << r.err;
        std::size_t failures = 0;
        for (std::size_t at = r.err.find("zymodel: cannot"); at != std::string::npos;
             at = r.err.find("zymodel: cannot", at + 1))
            ++failures;
        EXPECT_EQ(failures, 1u) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.md3"));
    }
    // The same file within the limits imports.
    const auto ok = Triangles(300, "body");
    std::ofstream(dir / "in.glb", std::ios::binary)
        .write(reinterpret_cast<const char*>(ok.data()), static_cast<std::streamsize>(ok.size()));
    const zytest::ToolRun good = zytest::RunToolIn(dir, dir, "import in.glb -o out.md3");
    EXPECT_EQ(good.status, 0) << good.err;
    const zymd3::Model imported = ReadModel(ReadBytes(dir / "out.md3"));
    EXPECT_EQ(imported.surfaces.at(0).triangles.size(), 100u);
    fs::remove_all(dir);
}

// A buffer's URI names a file in the glTF's folder or below, however it
// spells its way up: a content source takes '\\' for a separator as the game
// does, so a URI checked for "../" alone reads the file above.
TEST(GltfImport, BufferUrisStayInTheFilesFolder) {
    zymd3::MemorySource source;
    const std::vector<uint8_t> secret(36, 7);
    source.Add("secret.bin", secret);
    source.Add("g/sub/mine one.bin", secret);
    const zygltf::ExternalFiles files{&source, "g"};
    struct Case {
        const char* uri;
        bool reads;
    };
    const Case cases[] = {
        {"..\\secret.bin", false},    {"sub\\..\\..\\secret.bin", false},
        {"%2e%2e/secret.bin", false}, {"%2E%2E%5Csecret.bin", false},
        {"/secret.bin", false},       {"\\secret.bin", false},
        {"c:secret.bin", false},      {"sub//mine one.bin", false},
        {"sub/mine%0a.bin", false},   {"%zz.bin", false},
        {"sub/mine%20one.bin", true}, {"./sub\\mine one.bin", true},
    };
    for (const Case& c : cases) {
        const nlohmann::json buffer = {{"uri", c.uri}, {"byteLength", 36}};
        const std::string json = nlohmann::json{{"asset", {{"version", "2.0"}}}, {"buffers", {buffer}}}.dump();
        zymd3::Findings findings;
        const auto asset =
            zygltf::ReadAsset(std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()), files, findings);
        EXPECT_EQ(asset.has_value(), c.reads) << c.uri << (findings.empty() ? "" : ": " + findings[0].message);
        if (!c.reads && !findings.empty()) {
            EXPECT_NE(findings[0].message.find("leaves the file's folder"), std::string::npos) << c.uri;
        }
    }
}

// JSON nested past what the parser's recursion can take is refused before
// parsing, whatever the container.
TEST(GltfImport, RefusesJsonNestedTooDeep) {
    for (const std::string& text : {std::string(110000, '['), std::string(600, '[') + std::string(600, ']'),
                                    R"({"a":)" + std::string(513, '{')}) {
        zymd3::Findings findings;
        EXPECT_FALSE(
            zygltf::ImportModel(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), {}, findings));
        ASSERT_FALSE(findings.empty());
        EXPECT_NE(findings[0].message.find("nests deeper than 512 levels"), std::string::npos) << findings[0].message;
        const std::vector<uint8_t> glb = zygltf::MakeGlb(text, {});
        findings.clear();
        EXPECT_FALSE(zygltf::ImportModel(glb, {}, findings));
        ASSERT_FALSE(findings.empty());
        EXPECT_NE(findings[0].message.find("nests deeper than 512 levels"), std::string::npos) << findings[0].message;
    }
    // Brackets inside strings are no nesting.
    const std::string quoted = R"({"asset":{"version":"2.0"},"extras":")" + std::string(1000, '[') + R"("})";
    zymd3::Findings findings;
    EXPECT_TRUE(
        zygltf::ReadAsset(std::span(reinterpret_cast<const uint8_t*>(quoted.data()), quoted.size()), {}, findings))
        << (findings.empty() ? "" : findings[0].message);
}

// A FIFO where the import or one of its buffers is read must be refused, not
// read: a blocking read would never end.
TEST(GltfImport, RefusesFifosInsteadOfWaitingOnThem) {
    const fs::path dir = fs::temp_directory_path() / ("zymodel_gltf_fifo_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "pipe.glb").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    std::ofstream(dir / "in.gltf")
        << R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "pipe.bin", "byteLength": 4}]})";
    const char* const commands[] = {"import pipe.glb -o out.md3", "import in.gltf -o out.md3"};
    for (const char* command : commands) {
        const zytest::ToolRun r = zytest::RunToolIn(dir, dir, command);
        EXPECT_EQ(r.status, 1) << command << ": " << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << command << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.md3"));
    }
    fs::remove_all(dir);
}

// Rotates v by the unit quaternion q (x, y, z, w).
std::array<double, 3> Rotate(const Json& q, std::array<double, 3> v) {
    const double x = q[0].get<double>(), y = q[1].get<double>(), z = q[2].get<double>(), w = q[3].get<double>();
    const std::array<double, 3> u{x, y, z};
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto t = cross(u, v);
    const std::array<double, 3> t2{2 * t[0], 2 * t[1], 2 * t[2]};
    const auto c = cross(u, t2);
    return {v[0] + w * t2[0] + c[0], v[1] + w * t2[1] + c[1], v[2] + w * t2[2] + c[2]};
}

// What clients read from an export: the front on glTF's +z and up on +y
// (the file's +x and +z), one morph target per frame after the first with
// positions and normals together and named in mesh.extras.targetNames (the
// frame's name, else frame_N), node names unique over two parts with the
// same tags while each tag node keeps its MD3 name for an import, and sparse
// accessors stating byteOffset. Vertices equal in every frame are written
// once and an import puts the file's vertices and corners back.
TEST(GltfExport, WritesWhatClientsReadAndImportsBackExactly) {
    // Enough frames for the weights, one frame's target at a time, to go
    // sparse.
    constexpr std::size_t kFrames = 24;
    zymd3::Model m = ReadModel(md3build::Build(zytest::AnimatedBoxes(static_cast<int>(kFrames))));
    ASSERT_EQ(m.frames.size(), kFrames);
    Json targetNames = Json::array();
    for (std::size_t f = 1; f < kFrames; ++f) targetNames.push_back(f == 2 ? "frame_2" : "fr");
    m.frames[2].name.clear();
    // A copy of vertex 0 named by one corner: the merge leaves it out.
    zymd3::Surface& s = m.surfaces[0];
    const std::size_t original = s.frames[0].size();
    for (auto& frame : s.frames) frame.push_back(frame[0]);
    s.texCoords.push_back(s.texCoords[0]);
    const int32_t copy = static_cast<int32_t>(original);
    if (s.triangles[1].a == 0)
        s.triangles[1].a = copy;
    else if (s.triangles[1].b == 0)
        s.triangles[1].b = copy;
    else
        s.triangles[1].c = copy;
    for (const bool quantized : {true, false}) {
        SCOPED_TRACE(quantized ? "quantized" : "--float");
        std::vector<zygltf::ScenePart> parts(2);
        parts[0].model = m;
        parts[0].label = "body";
        parts[1].model = m;
        parts[1].label = "gun";
        parts[1].parent = 0;
        parts[1].parentTag = 1;
        zygltf::ExportOptions options;
        options.quantized = quantized;
        zygltf::ExportOutput out;
        zymd3::Findings findings;
        ASSERT_TRUE(zygltf::ExportScene(parts, options, out, findings)) << FirstMessage(findings);
        const Json json = JsonOf(out.main);
        const Json& root = json["nodes"][json["scenes"][0]["nodes"][0].get<std::size_t>()];
        ASSERT_TRUE(root.contains("rotation"));
        const auto front = Rotate(root["rotation"], {1, 0, 0}), up = Rotate(root["rotation"], {0, 0, 1});
        EXPECT_NEAR(front[2], 1.0, 1e-12);
        EXPECT_NEAR(up[1], 1.0, 1e-12);
        std::set<std::string> names;
        std::size_t tagNodes = 0;
        for (const auto& node : ArrayAt(json, "nodes")) {
            EXPECT_TRUE(names.insert(node.value("name", "")).second) << node.value("name", "");
            if (!node.contains("extras") || !node["extras"].contains("tag")) continue;
            ++tagNodes;
            const std::string tag = node["extras"]["tag"].get<std::string>();
            EXPECT_TRUE(tag == "tag_head" || tag == "tag_weapon") << tag;
            EXPECT_EQ(node["name"], (tagNodes <= 2 ? "body:" : "gun:") + tag);
        }
        EXPECT_EQ(tagNodes, 4u);
        for (const auto& mesh : ArrayAt(json, "meshes")) {
            EXPECT_EQ(mesh["extras"]["targetNames"], targetNames);
            for (const auto& prim : ArrayAt(mesh, "primitives")) {
                ASSERT_EQ(ArrayAt(prim, "targets").size(), kFrames - 1);
                for (const auto& target : prim["targets"]) {
                    EXPECT_TRUE(target.contains("POSITION"));
                    EXPECT_TRUE(target.contains("NORMAL"));
                }
            }
            const Json& first = mesh["primitives"][0];
            EXPECT_EQ(json["accessors"][first["attributes"]["POSITION"].get<std::size_t>()]["count"], original);
            EXPECT_TRUE(first["extras"].contains("md3Duplicates"));
        }
        std::size_t sparse = 0;
        for (const auto& accessor : ArrayAt(json, "accessors"))
            if (accessor.contains("sparse")) {
                ++sparse;
                EXPECT_TRUE(accessor["sparse"]["indices"].contains("byteOffset"));
                EXPECT_TRUE(accessor["sparse"]["values"].contains("byteOffset"));
            }
        EXPECT_GT(sparse, 0u) << "the weights of one frame at a time are sparse";

        zygltf::ExportOutput alone;
        ASSERT_TRUE(zygltf::ExportModel(m, options, alone, findings)) << FirstMessage(findings);
        const std::optional<zymd3::Model> back = zygltf::ImportModel(alone.main, {}, findings);
        ASSERT_TRUE(back) << FirstMessage(findings);
        ASSERT_EQ(back->surfaces.size(), m.surfaces.size());
        const zymd3::Surface& b = back->surfaces[0];
        ASSERT_EQ(b.frames.size(), s.frames.size());
        ASSERT_EQ(b.frames[0].size(), s.frames[0].size());
        for (std::size_t f = 0; f < s.frames.size(); ++f)
            for (std::size_t v = 0; v < s.frames[f].size(); ++v) {
                EXPECT_EQ(b.frames[f][v].x, s.frames[f][v].x) << f << " " << v;
                EXPECT_EQ(b.frames[f][v].y, s.frames[f][v].y) << f << " " << v;
                EXPECT_EQ(b.frames[f][v].z, s.frames[f][v].z) << f << " " << v;
            }
        ASSERT_EQ(b.triangles.size(), s.triangles.size());
        for (std::size_t t = 0; t < s.triangles.size(); ++t) {
            EXPECT_EQ(b.triangles[t].a, s.triangles[t].a) << t;
            EXPECT_EQ(b.triangles[t].b, s.triangles[t].b) << t;
            EXPECT_EQ(b.triangles[t].c, s.triangles[t].c) << t;
        }
        ASSERT_FALSE(back->tags.empty());
        EXPECT_EQ(back->tags[0][1].name, "tag_weapon");
    }
}

// A broken md3Duplicates list is refused with a reason, never read past.
TEST(GltfImport, RefusesDuplicateListsThatDoNotFitTheVertices) {
    const zymd3::Model m = ReadModel(md3build::Build(zytest::AnimatedBoxes(2)));
    zygltf::ExportOutput out;
    zymd3::Findings findings;
    ASSERT_TRUE(zygltf::ExportModel(m, {}, out, findings));
    const std::optional<zygltf::Asset> asset = zygltf::ReadAsset(out.main, {}, findings);
    ASSERT_TRUE(asset && asset->buffers.size() == 1);
    const Json json = Json::parse(asset->json);
    const Json cases[] = {Json("x"), Json::array({Json::array({0})}), Json::array({Json::array({1, 5})}),
                          Json::array({Json::array({1, 0, 100000})}),
                          Json::array({Json::array({3, 0}), Json::array({2, 0})})};
    for (const Json& bad : cases) {
        SCOPED_TRACE(bad.dump());
        Json j = json;
        j["meshes"][0]["primitives"][0]["extras"]["md3Duplicates"] = bad;
        zymd3::Findings read;
        const std::optional<zymd3::Model> back =
            zygltf::ImportModel(zygltf::MakeGlb(j.dump(), asset->buffers[0]), {}, read);
        EXPECT_FALSE(back);
        EXPECT_NE(FirstMessage(read).find("md3Duplicates"), std::string::npos) << FirstMessage(read);
    }
}

// The material of every exported primitive names the shader its surface
// draws with: the skin's line for it when exported with a skin set, else the
// first shader record as zymd3::Read finds it at the surface's shader
// offset (reading the records from right after the surface header gave most
// weapons and items the wrong shader or none).
TEST(GltfExport, EveryCorpusMaterialNamesTheSurfacesShaderOrItsSkinLine) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    const auto models = zytest::CorpusModels();
    ASSERT_FALSE(models.empty()) << zytest::CorpusDescription();
    const std::unique_ptr<zymd3::ContentSource> source = zymd3::SearchPathSource();
    std::size_t skinned = 0, withImage = 0;
    zymd3::ShaderLibrary shaders(*source);
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        const zymd3::Model m = ReadModel(zytest::ReadGameFile(model));
        const std::string folder = model.substr(0, model.find_last_of('/') + 1);
        const std::string skin = folder + zymd3::SkinSetFile(zymd3::SkinStem(model), "default");
        std::optional<zymd3::SkinFile> lines;
        if (source->Exists(skin)) {
            zymd3::Findings ignored;
            lines = zymd3::ReadSkin(*source, skin, model, ignored);
        }
        zygltf::ExportOptions options;
        options.content = source.get();
        options.skins = true;
        zygltf::ExportOutput out;
        zymd3::Findings findings;
        ASSERT_TRUE(zygltf::ExportFile(model, {}, options, out, findings)) << FirstMessage(findings);
        const Json json = JsonOf(out.main);
        std::vector<const Json*> prims;
        for (const auto& mesh : ArrayAt(json, "meshes"))
            for (const auto& prim : ArrayAt(mesh, "primitives")) prims.push_back(&prim);
        std::size_t at = 0;
        for (const zymd3::Surface& s : m.surfaces) {
            if (s.frames.empty() || s.frames[0].empty() || s.triangles.empty()) continue;
            ASSERT_LT(at, prims.size());
            const Json& prim = *prims[at++];
            std::string want = s.shaders.empty() ? std::string() : s.shaders[0].name;
            if (lines)
                for (const zymd3::SkinEntry& e : lines->entries)
                    if (!e.tag && e.surface == zymd3::Lower(s.name)) {
                        want = e.shader;
                        ++skinned;
                        break;
                    }
            if (want.empty()) {
                EXPECT_FALSE(prim.contains("material")) << s.name;
                continue;
            }
            ASSERT_TRUE(prim.contains("material")) << s.name << " should draw " << want;
            const Json& material = json["materials"][prim["material"].get<std::size_t>()];
            EXPECT_EQ(material.value("name", ""), want) << s.name;
            // An image the game would draw from (what check finds) is in the
            // file.
            const std::optional<std::string> image = shaders.ImageFor(want);
            if (image && !image->empty()) {
                ++withImage;
                EXPECT_TRUE(material.contains("pbrMetallicRoughness") &&
                            material["pbrMetallicRoughness"].contains("baseColorTexture"))
                    << s.name << " draws " << *image << ", which the file leaves out";
            }
        }
        EXPECT_EQ(at, prims.size());
    }
    EXPECT_GT(skinned, 0u) << "no corpus model took a shader from its skin";
    EXPECT_GT(withImage, 0u) << "no corpus material had an image to check";
}

// The tool writes through the kit's safe writer: a FIFO as the output is
// refused at once (no open that waits for a reader), a link planted where the
// output goes and leading nowhere is refused without creating its
// destination; an output already there keeps its permission bits.
TEST(GltfTool, RefusesFifoAndDanglingLinkOutputsAndKeepsTheMode) {
    const fs::path dir = fs::temp_directory_path() / ("zymodel_gltf_write_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto md3 = md3build::Build(zytest::AnimatedBoxes(2));
    std::ofstream(dir / "in.md3", std::ios::binary)
        .write(reinterpret_cast<const char*>(md3.data()), static_cast<std::streamsize>(md3.size()));
    ASSERT_EQ(zytest::RunToolIn(dir, dir, "export in.md3 -o in.glb").status, 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.glb").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.md3").c_str(), 0600), 0);
    fs::create_symlink(dir / "nowhere" / "victim.glb", dir / "link.glb");
    fs::create_symlink(dir / "nowhere" / "victim.md3", dir / "link.md3");
    struct Case {
        const char* command;
        const char* reason;
    };
    const Case cases[] = {
        {"export in.md3 -o pipe.glb", "a FIFO"},
        {"import in.glb -o pipe.md3", "a FIFO"},
        {"export in.md3 -o link.glb", "a link that leads nowhere"},
        {"import in.glb -o link.md3", "a link that leads nowhere"},
    };
    for (const Case& c : cases) {
        const zytest::ToolRun r = zytest::RunToolIn(dir, dir, c.command);
        EXPECT_EQ(r.status, 1) << c.command << ": " << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << c.command << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.command << ": " << r.err;
        // One line for the failure, after the export's warnings.
        const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        EXPECT_EQ(last.rfind("zymodel: cannot write", 0), 0u) << r.err;
        std::size_t failures = 0;
        for (std::size_t at = r.err.find("zymodel: cannot"); at != std::string::npos;
             at = r.err.find("zymodel: cannot", at + 1))
            ++failures;
        EXPECT_EQ(failures, 1u) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        left += entry.path().filename().string().find(".saving-") != std::string::npos;
    EXPECT_EQ(left, 0u) << "a temporary was left behind";
    // Written again over itself, an output keeps its mode.
    fs::permissions(dir / "in.glb", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(zytest::RunToolIn(dir, dir, "export in.md3 -o in.glb").status, 0);
    EXPECT_EQ(fs::status(dir / "in.glb").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove_all(dir);
}

}  // namespace
