// glTF conversion: the MD3 parser as the builder's inverse, the export and
// import round trip over the corpus (quantized and --float), and the format
// limits an import refuses with a reason.
#include "gltf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "edit_support.h"
#include "gltf_convert.h"
#include "md3parse.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using md3build::Model;

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(Md3Parse, BuildsBackToTheSameBytes) {
    Model scaled = zytest::AnimatedBoxes(4);
    scaled.scaleBlock = md3build::ScaleBlock{"IDP4", 7, 2.0f};
    scaled.extraBlock = md3build::ExtraBlock{"IDP5", std::nullopt, 9, {1, 2, 3, 4, 5}};
    Model tagOnly;
    tagOnly.frames.resize(2);
    tagOnly.tags = {{md3build::Tag{"tag_a", {1, 2, 3}, {}}}, {md3build::Tag{"tag_a", {4, 5, 6}, {}}}};
    Model boxes = zytest::AnimatedBoxes(3);
    // Character fields are read up to their first zero.
    scaled.name = boxes.name = "anim";
    for (Model* m : {&boxes, &scaled}) {
        for (auto& f : m->frames) f.name = "frame";
        for (auto& frame : m->tags)
            for (std::size_t t = 0; t < frame.size(); ++t) frame[t].name = "tag_" + std::to_string(t);
        for (auto& s : m->surfaces) {
            s.name = "surface";
            for (auto& sh : s.shaders) sh.name = "shader";
        }
    }
    for (const Model& m : {boxes, scaled, tagOnly}) {
        const auto bytes = md3build::Build(m);
        const md3build::ParseResult r = md3build::Parse(bytes);
        ASSERT_TRUE(r.model) << r.error;
        const auto again = md3build::Build(*r.model);
        ASSERT_EQ(again.size(), bytes.size());
        const auto diff = std::mismatch(again.begin(), again.end(), bytes.begin());
        EXPECT_TRUE(diff.first == again.end()) << "first difference at byte " << (diff.first - again.begin());
    }
}

TEST(Md3Parse, RefusesEveryTruncationAndForgedCountWithAReason) {
    const auto good = md3build::Build(zytest::AnimatedBoxes(2));
    // Every cut except into the 11 bytes the library itself tolerates.
    for (std::size_t size = 0; size + 1 < good.size(); size += 7) {
        const md3build::ParseResult r = md3build::Parse(std::span(good).first(size));
        EXPECT_FALSE(r.model) << size;
        EXPECT_FALSE(r.error.empty()) << size;
    }
    struct Case {
        const char* what;
        void (*forge)(Model&);
        const char* reason;
    };
    const Case cases[] = {
        {"frames", [](Model& m) { m.frameCount = 1 << 30; }, "frames"},
        {"negative tags", [](Model& m) { m.tagCount = -1; }, "negative tag count"},
        {"surfaces", [](Model& m) { m.surfaceCount = 1000; }, "surfaces cannot fit"},
        {"vertices", [](Model& m) { m.surfaces[0].vertexCount = 1 << 20; }, "texture coordinates"},
        {"triangles", [](Model& m) { m.surfaces[0].triangleCount = 1 << 29; }, "triangles"},
        {"offset", [](Model& m) { m.surfaces[1].verticesOffset = -8; }, "vertices offset"},
        {"version", [](Model& m) { m.version = 16; }, "version 16"},
    };
    for (const Case& c : cases) {
        Model m = zytest::AnimatedBoxes(2);
        c.forge(m);
        const md3build::ParseResult r = md3build::Parse(md3build::Build(m));
        EXPECT_FALSE(r.model) << c.what;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    }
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
std::array<md3build::Vec3, 3> Orthonormal(const md3build::Tag& t) {
    auto norm = [](md3build::Vec3 v) {
        const double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        return l > 0 ? md3build::Vec3{float(v.x / l), float(v.y / l), float(v.z / l)} : v;
    };
    const auto x = norm(t.axis[0]);
    const float d = x.x * t.axis[1].x + x.y * t.axis[1].y + x.z * t.axis[1].z;
    const auto y = norm({t.axis[1].x - d * x.x, t.axis[1].y - d * x.y, t.axis[1].z - d * x.z});
    return {x, y, {x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x}};
}

// Export then import one model and compare what the round trip keeps.
void RoundTrip(const fs::path& file, bool quantized) {
    SCOPED_TRACE(file.string() + (quantized ? "" : " --float"));
    const md3build::ParseResult parsed = md3build::Parse(zytest::ReadGameFile(file.string()));
    ASSERT_TRUE(parsed.model) << parsed.error;
    const Model& a = *parsed.model;
    zygltf::ScenePart part;
    part.model = a;
    part.file = file;
    part.label = file.stem().string();
    zygltf::ExportOptions options;
    options.quantized = quantized;
    zygltf::ExportOutput out;
    std::string why;
    ASSERT_TRUE(zygltf::ExportScene({part}, options, "t", out, why)) << why;
    // glTF allows no matrix on a node an animation targets, which the
    // validator does not check for weights.
    const zygltf::ReadResult asset = zygltf::ReadAsset(out.main, std::nullopt);
    ASSERT_TRUE(asset.asset) << asset.error;
    for (const auto& anim : zygltf::GetArray(asset.asset->json, "animations"))
        for (const auto& channel : zygltf::GetArray(anim, "channels"))
            EXPECT_FALSE(asset.asset->json["nodes"][channel["target"]["node"].get<std::size_t>()].contains("matrix"));
    Model b;
    ASSERT_TRUE(zygltf::ImportModel(out.main, std::nullopt, {}, b, why)) << why;

    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.frames.size(), std::max<std::size_t>(1, a.frames.size()));
    EXPECT_EQ(b.scaleBlock.has_value(), a.scaleBlock.has_value());
    EXPECT_EQ(b.extraBlock.has_value(), a.extraBlock.has_value());
    if (a.extraBlock && b.extraBlock) {
        EXPECT_EQ(b.extraBlock->data, a.extraBlock->data);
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

// A .glb of a model, its images left out, is at most twice the MD3 file.
// Below 1 KiB of MD3 the document every glTF needs whatever it holds (asset,
// scene, node, buffer, views, the extension declared twice: some 700 bytes)
// outweighs the data, so those few files may take the MD3 plus 1 KiB. The
// figures over the corpus go to the log so that a change shows its cost.
TEST(GltfExport, EveryCorpusGlbIsAtMostTwiceItsMd3) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    const auto models = zytest::CorpusModels();
    ASSERT_FALSE(models.empty()) << zytest::CorpusDescription();
    std::vector<double> ratios;
    double glbTotal = 0, md3Total = 0;
    for (const std::string& model : models) {
        const fs::path file = model;
        const std::vector<uint8_t> bytes = zytest::ReadGameFile(model);
        const md3build::ParseResult parsed = md3build::Parse(bytes);
        ASSERT_TRUE(parsed.model) << model << ": " << parsed.error;
        zygltf::ScenePart part;
        part.model = *parsed.model;
        part.file = file;
        part.label = file.stem().string();
        zygltf::ExportOutput out;
        std::string why;
        ASSERT_TRUE(zygltf::ExportScene({part}, {}, "t", out, why)) << model << ": " << why;
        const double md3 = static_cast<double>(bytes.size());
        const double glb = static_cast<double>(out.main.size() - out.imageBytes);
        const double ratio = glb / md3;
        const double budget = md3 < 1024 ? md3 + 1024 : 2 * md3;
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
    zygltf::Json doc;
    doc["asset"] = {{"version", "2.0"}};
    zygltf::BufferWriter buf;
    std::vector<float> pos(vertices * 3, 0.0f);
    for (std::size_t i = 0; i < vertices; ++i) pos[i * 3] = static_cast<float>(i % 7);
    const int view = buf.AddView(doc, {reinterpret_cast<const uint8_t*>(pos.data()), pos.size() * 4});
    doc["accessors"].push_back(
        {{"bufferView", view}, {"componentType", zygltf::kFloat}, {"count", vertices}, {"type", "VEC3"}});
    doc["meshes"].push_back({{"name", name}, {"primitives", {{{"attributes", {{"POSITION", 0}}}}}}});
    doc["nodes"].push_back({{"mesh", 0}});
    doc["scenes"] = {{{"nodes", {0}}}};
    doc["buffers"].push_back({{"byteLength", buf.Bytes().size()}});
    return zygltf::MakeGlb(doc, buf.Bytes());
}

// A glTF written by hand: arrays as accessors over views of one buffer.
struct HandMade {
    zygltf::Json doc = {{"asset", {{"version", "2.0"}}}};
    zygltf::BufferWriter buf;

    int Floats(const std::vector<float>& v, const char* type, std::size_t per) {
        const int view = buf.AddView(doc, {reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4});
        zygltf::Json a = {
            {"bufferView", view}, {"componentType", zygltf::kFloat}, {"count", v.size() / per}, {"type", type}};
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
        const int view = buf.AddView(doc, v);
        doc["accessors"].push_back(
            {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
        return static_cast<int>(doc["accessors"].size() - 1);
    }
    std::vector<uint8_t> Glb() {
        doc["buffers"] = {{{"byteLength", buf.Bytes().size()}}};
        return zygltf::MakeGlb(doc, buf.Bytes());
    }
};

md3build::Model Import(const std::vector<uint8_t>& glb, zygltf::ImportOptions options = {}) {
    md3build::Model m;
    std::string why;
    EXPECT_TRUE(zygltf::ImportModel(glb, std::nullopt, options, m, why)) << why;
    return m;
}

// glTF's y-up (x, y, z) in the file's z-up axes, in stored 1/64 units.
std::array<int, 3> Stored(double x, double y, double z) {
    return {static_cast<int>(std::lround(x * 64)), static_cast<int>(std::lround(-z * 64)),
            static_cast<int>(std::lround(y * 64))};
}

std::array<int, 3> At(const md3build::Surface& s, std::size_t frame, std::size_t v) {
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
    const zygltf::Json prim = {{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}}};
    h.doc["meshes"] = {{{"name", "leaf"}, {"primitives", {prim, prim}}}, {{"name", "LEAF_0"}, {"primitives", {prim}}}};
    h.doc["nodes"] = {
        {{"name", "parent"}, {"translation", {10, 0, 0}}, {"children", {1}}},
        {{"name", "a"}, {"mesh", 0}, {"translation", {1, 2, 3}}},
        {{"name", "b"}, {"mesh", 0}, {"scale", {2, 1, 1}}},
        {{"name", "c"}, {"mesh", 1}, {"scale", {-1, 1, 1}}},
    };
    h.doc["scenes"] = {{{"nodes", {0, 2, 3}}}};
    const md3build::Model m = Import(h.Glb());
    ASSERT_EQ(m.surfaces.size(), 5u);
    const char* const names[] = {"leaf_0", "leaf_1", "leaf_0_2", "leaf_1_2", "LEAF_0_3"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(m.surfaces[i].name, names[i]);
    EXPECT_EQ(At(m.surfaces[1], 0, 1), Stored(12, 2, 3));  // through the parent and its own translation
    EXPECT_EQ(At(m.surfaces[2], 0, 1), Stored(2, 0, 0));
    EXPECT_EQ(At(m.surfaces[4], 0, 1), Stored(-1, 0, 0));
    // Stretched twice along x, a normal of (1, 1, 0) leans to (1, 2, 0).
    const md3build::Vec3 n = md3build::DecodeNormal(m.surfaces[2].frames[0][0].normal);
    const double len = std::sqrt(5.0);
    EXPECT_GT(n.x * (1 / len) + n.z * (2 / len), std::cos(2 * std::numbers::pi / 255))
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
    const zygltf::Json arm = {{"attributes", {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                              {"indices", indices}};
    h.doc["meshes"] = zygltf::Json::array({{{"name", "arm"}, {"primitives", zygltf::Json::array({arm})}}});
    h.doc["skins"] = {{{"joints", {1, 2}}, {"inverseBindMatrices", inverseBind}}};
    h.doc["nodes"] = {{{"name", "arm"}, {"mesh", 0}, {"skin", 0}, {"translation", {5, 0, 0}}},
                      {{"name", "shoulder"}, {"children", {2}}},
                      {{"name", "elbow"}, {"translation", {0, 1, 0}}}};
    h.doc["scenes"] = {{{"nodes", {0, 1}}}};
    const zygltf::Json sampler = {{"input", times}, {"output", turn}};
    const zygltf::Json channel = {{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}};
    h.doc["animations"] = zygltf::Json::array(
        {{{"samplers", zygltf::Json::array({sampler})}, {"channels", zygltf::Json::array({channel})}}});
    const std::vector<uint8_t> glb = h.Glb();

    const md3build::Model keys = Import(glb);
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
    const md3build::Model sampled = Import(glb, half);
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
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.md3"));
    }
    // The same file within the limits imports.
    const auto ok = Triangles(300, "body");
    std::ofstream(dir / "in.glb", std::ios::binary)
        .write(reinterpret_cast<const char*>(ok.data()), static_cast<std::streamsize>(ok.size()));
    const zytest::ToolRun good = zytest::RunToolIn(dir, dir, "import in.glb -o out.md3");
    EXPECT_EQ(good.status, 0) << good.err;
    const md3build::ParseResult r = md3build::Parse(ReadBytes(dir / "out.md3"));
    ASSERT_TRUE(r.model) << r.error;
    EXPECT_EQ(r.model->surfaces.at(0).triangles.size(), 100u);
    fs::remove_all(dir);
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

}  // namespace
