// zymd3's MD3 data: Read of builder-made files gives the data they were built
// from (shader records where the surface's shader offset puts them), Write
// packs it as the builder does and Read gives it back; every corpus model
// reads, writes and reads back the same; Read refuses exactly what Check
// refuses, for the same reason; surfaces sharing their data are held to a
// budget; the summary and format line of a pack entry; the packed normals.
#include "zymd3/md3.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "libtest.h"
#include "md3builder.h"
#include "support/pack_fixture.h"
#include "zyFileIO.h"
#include "zymd3/check.h"

namespace {

bool SameFloat(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool SameVec(const zymd3::Vec3& a, const zymd3::Vec3& b) {
    return SameFloat(a.x, b.x) && SameFloat(a.y, b.y) && SameFloat(a.z, b.z);
}

// Where two models differ first, or empty when they hold the same data
// (floats compared bit for bit).
std::string Difference(const zymd3::Model& a, const zymd3::Model& b) {
    if (a.name != b.name || a.flags != b.flags || a.skinCount != b.skinCount) return "header";
    if (a.scale.has_value() != b.scale.has_value() || (a.scale && !SameFloat(*a.scale, *b.scale))) return "scale";
    if (a.frames.size() != b.frames.size()) return "frame count";
    for (std::size_t f = 0; f < a.frames.size(); ++f) {
        const zymd3::Frame &x = a.frames[f], &y = b.frames[f];
        if (!SameVec(x.mins, y.mins) || !SameVec(x.maxs, y.maxs) || !SameVec(x.origin, y.origin) ||
            !SameFloat(x.radius, y.radius) || x.name != y.name)
            return "frame " + std::to_string(f);
    }
    if (a.tags.size() != b.tags.size()) return "tag frames";
    for (std::size_t f = 0; f < a.tags.size(); ++f) {
        if (a.tags[f].size() != b.tags[f].size()) return "tags of frame " + std::to_string(f);
        for (std::size_t t = 0; t < a.tags[f].size(); ++t) {
            const zymd3::Tag &x = a.tags[f][t], &y = b.tags[f][t];
            bool same = x.name == y.name && SameVec(x.origin, y.origin);
            for (int k = 0; k < 3; ++k) same = same && SameVec(x.axis[k], y.axis[k]);
            if (!same) return "tag " + std::to_string(t) + " of frame " + std::to_string(f);
        }
    }
    if (a.surfaces.size() != b.surfaces.size()) return "surface count";
    for (std::size_t i = 0; i < a.surfaces.size(); ++i) {
        const zymd3::Surface &x = a.surfaces[i], &y = b.surfaces[i];
        const std::string which = "surface " + std::to_string(i);
        if (x.name != y.name || x.flags != y.flags) return which + " header";
        if (x.shaders.size() != y.shaders.size()) return which + " shader count";
        for (std::size_t k = 0; k < x.shaders.size(); ++k)
            if (x.shaders[k].name != y.shaders[k].name || x.shaders[k].index != y.shaders[k].index)
                return which + " shader " + std::to_string(k);
        if (x.triangles.size() != y.triangles.size()) return which + " triangle count";
        for (std::size_t t = 0; t < x.triangles.size(); ++t)
            if (x.triangles[t].a != y.triangles[t].a || x.triangles[t].b != y.triangles[t].b ||
                x.triangles[t].c != y.triangles[t].c)
                return which + " triangle " + std::to_string(t);
        if (x.texCoords.size() != y.texCoords.size()) return which + " vertex count";
        for (std::size_t v = 0; v < x.texCoords.size(); ++v)
            if (!SameFloat(x.texCoords[v].s, y.texCoords[v].s) || !SameFloat(x.texCoords[v].t, y.texCoords[v].t))
                return which + " texture coordinate " + std::to_string(v);
        if (x.frames.size() != y.frames.size()) return which + " frame count";
        for (std::size_t f = 0; f < x.frames.size(); ++f) {
            if (x.frames[f].size() != y.frames[f].size()) return which + " frame " + std::to_string(f) + " size";
            for (std::size_t v = 0; v < x.frames[f].size(); ++v) {
                const zymd3::Vertex &p = x.frames[f][v], &q = y.frames[f][v];
                if (p.x != q.x || p.y != q.y || p.z != q.z || p.normal != q.normal)
                    return which + " vertex " + std::to_string(v) + " of frame " + std::to_string(f);
            }
        }
    }
    if (a.extra.has_value() != b.extra.has_value()) return "extra block";
    if (a.extra && (a.extra->word != b.extra->word || a.extra->data != b.extra->data)) return "extra block data";
    return {};
}

zymd3::Vec3 Kit(const md3build::Vec3& v) {
    return {v.x, v.y, v.z};
}

// The data a builder model holds, as Read should give it.
zymd3::Model Expected(const md3build::Model& m) {
    zymd3::Model out;
    out.name = m.name;
    out.flags = m.flags;
    out.skinCount = m.skinCount;
    if (m.scaleBlock) out.scale = m.scaleBlock->scale;
    for (const md3build::Frame& f : m.frames)
        out.frames.push_back({Kit(f.mins), Kit(f.maxs), Kit(f.origin), f.radius, f.name});
    for (const std::vector<md3build::Tag>& frame : m.tags) {
        out.tags.emplace_back();
        for (const md3build::Tag& t : frame)
            out.tags.back().push_back({t.name, Kit(t.origin), {Kit(t.axis[0]), Kit(t.axis[1]), Kit(t.axis[2])}});
    }
    for (const md3build::Surface& s : m.surfaces) {
        zymd3::Surface k;
        k.name = s.name;
        k.flags = s.flags;
        for (const md3build::Shader& sh : s.shaders) k.shaders.push_back({sh.name, sh.index});
        for (const md3build::Triangle& t : s.triangles) k.triangles.push_back({t.a, t.b, t.c});
        for (const md3build::TexCoord& st : s.texCoords) k.texCoords.push_back({st.s, st.t});
        for (const auto& frame : s.frames) {
            k.frames.emplace_back();
            for (const md3build::Vertex& v : frame) k.frames.back().push_back({v.x, v.y, v.z, v.normal});
        }
        out.surfaces.push_back(std::move(k));
    }
    if (m.extraBlock) out.extra = zymd3::Extra{m.extraBlock->word, m.extraBlock->data};
    return out;
}

md3build::Model Boxes() {
    md3build::Model m;
    m.name = "boxes";
    m.flags = 3;
    m.skinCount = 1;
    m.surfaces.push_back(md3build::MakeBox("body", "models/x/body.tga", {-1, -1, 0}, {1, 1, 2}));
    m.surfaces.push_back(md3build::MakeBox("head", "models/x/head", {-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3}));
    m.surfaces[1].shaders.push_back({"models/x/head_red", 7});
    m.surfaces[1].flags = 5;
    for (md3build::Surface& s : m.surfaces) md3build::AppendShiftedFrame(s, {0, 0, 1});
    for (std::size_t f = 0; f < 2; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame" + std::to_string(f)));
        m.tags.push_back({md3build::Tag{"tag_head", {0, 0, 2.0f + f}, {}},
                          md3build::Tag{"tag_weapon", {1, 0, 1}, {md3build::Vec3{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}});
    }
    return m;
}

struct Built {
    const char* what;
    std::function<void(md3build::Model&)> change;
    bool packed;  // the builder's layout is the writer's
};

const std::vector<Built>& BuiltCases() {
    static const std::vector<Built> cases = {
        {"two surfaces, two frames, two tags", [](md3build::Model&) {}, true},
        {"IDP4 scale",
         [](md3build::Model& m) {
             m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 2.5f};
         },
         true},
        {"IDP5 block",
         [](md3build::Model& m) {
             m.extraBlock = md3build::ExtraBlock{"IDP5", {}, 77, {1, 2, 3, 4, 5}};
         },
         true},
        {"IDP4 and IDP5",
         [](md3build::Model& m) {
             m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 0.5f};
             m.extraBlock = md3build::ExtraBlock{"IDP5", {}, 1, std::vector<uint8_t>(40, 9)};
         },
         true},
        // The shader records after the triangles, where the shader offset
        // says: they are taken from there, not from after the header.
        {"shaders after the triangles",
         [](md3build::Model& m) {
             for (md3build::Surface& s : m.surfaces)
                 s.order = {md3build::Part::Triangles, md3build::Part::Shaders, md3build::Part::TexCoords,
                            md3build::Part::Vertices};
         },
         false},
        {"gaps and padding",
         [](md3build::Model& m) {
             m.padBeforeFrames = 12;
             m.surfaces[0].gapBefore = {8, 0, 4, 16};
             m.surfaces[0].padAfter = 20;
         },
         false},
        {"no tags, one surface without frames",
         [](md3build::Model& m) {
             m.tags.clear();
             m.frames.clear();
             for (md3build::Surface& s : m.surfaces) s.frames.clear();
         },
         true},
        {"names that fill their fields",
         [](md3build::Model& m) {
             m.name = std::string(64, 'n');
             m.frames[0].name = std::string(16, 'f');
             for (std::vector<md3build::Tag>& row : m.tags) row[0].name = std::string(64, 't');
         },
         true},
    };
    return cases;
}

TEST(Md3Read, BuiltFilesReadAsBuiltAndWriteBack) {
    for (const Built& c : BuiltCases()) {
        md3build::Model m = Boxes();
        c.change(m);
        const std::vector<uint8_t> bytes = md3build::Build(m);
        zymd3::Findings findings;
        const std::optional<zymd3::Model> read = zymd3::Read(bytes, findings);
        ASSERT_TRUE(read) << c.what << ": " << (findings.empty() ? "" : zymd3::Describe(findings.back()));
        EXPECT_TRUE(findings.empty()) << c.what << ": " << zymd3::Describe(findings.front());
        EXPECT_EQ(Difference(*read, Expected(m)), "") << c.what;

        const std::vector<uint8_t> written = zymd3::Write(*read);
        if (c.packed) {
            EXPECT_EQ(written, bytes) << c.what << ": the writer packs as the builder does";
        }
        zymd3::Findings again;
        const std::optional<zymd3::Model> back = zymd3::Read(written, again);
        ASSERT_TRUE(back) << c.what;
        EXPECT_TRUE(again.empty()) << c.what;
        EXPECT_EQ(Difference(*back, *read), "") << c.what;
        // The clean file the writer makes has nothing the checker refuses.
        EXPECT_EQ(zymd3::Check(written).Refusal(), nullptr) << c.what;
    }
}

TEST(Md3Read, ShaderRecordsThatDoNotFitAreReadAfterTheHeader) {
    // The shader offset points past the surface's end: the library, and so
    // Read, takes the records right after the header, and says so.
    md3build::Model m = Boxes();
    m.surfaces[0].shadersOffset = 100000;
    zymd3::Findings findings;
    const std::optional<zymd3::Model> read = zymd3::Read(md3build::Build(m), findings);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->surfaces[0].shaders[0].name, "models/x/body.tga");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].code, "OFFSET");
    EXPECT_EQ(findings[0].severity, zymd3::Severity::Warning);
    EXPECT_EQ(findings[0].message,
              "surface 0's shaders offset 100000 does not hold its shader records; they are read after its header");
}

TEST(Md3Read, EveryCorpusModelReadsWritesAndReadsBackTheSame) {
    ZYTEST_NEED_CORPUS();
    zytest::CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << zytest::CorpusDescription();
    const std::vector<std::string> models = zytest::CorpusModels();
    ASSERT_FALSE(models.empty());
    for (const std::string& path : models) {
        const std::vector<uint8_t> bytes = zytest::ReadGameFile(path);
        zymd3::Findings findings;
        const std::optional<zymd3::Model> read = zymd3::Read(bytes, findings);
        ASSERT_TRUE(read) << path << ": " << zymd3::Describe(findings.back());
        const std::vector<uint8_t> written = zymd3::Write(*read);
        zymd3::Findings again;
        const std::optional<zymd3::Model> back = zymd3::Read(written, again);
        ASSERT_TRUE(back) << path << ": " << zymd3::Describe(again.back());
        EXPECT_EQ(Difference(*back, *read), "") << path;
        EXPECT_EQ(zymd3::Write(*back), written) << path;
    }
}

// ---- Refusals ----------------------------------------------------------------------

struct Damage {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
};

std::vector<uint8_t> BuiltWith(const std::function<void(md3build::Model&)>& change) {
    md3build::Model m = Boxes();
    change(m);
    return md3build::Build(m);
}

std::vector<uint8_t> Cut(std::size_t size) {
    std::vector<uint8_t> b = md3build::Build(Boxes());
    b.resize(size);
    return b;
}

const std::vector<Damage>& Damages() {
    static const std::vector<Damage> cases = {
        {"empty", [] { return std::vector<uint8_t>{}; }},
        {"short foreign",
         [] {
             return std::vector<uint8_t>{'P', 'K', 3, 4, 0};
         }},
        {"short header", [] { return Cut(50); }},
        {"no block room", [] { return Cut(112); }},
        {"cut in the frames", [] { return Cut(200); }},
        {"cut in the tags", [] { return Cut(400); }},
        {"cut in a surface", [] { return Cut(1500); }},
        {"cut by 20", [] { return Cut(md3build::Build(Boxes()).size() - 20); }},
        {"ident", [] { return BuiltWith([](md3build::Model& m) { m.ident = "IDP2"; }); }},
        {"version", [] { return BuiltWith([](md3build::Model& m) { m.version = 16; }); }},
        {"negative frames", [] { return BuiltWith([](md3build::Model& m) { m.frameCount = -1; }); }},
        {"negative vertices", [] { return BuiltWith([](md3build::Model& m) { m.surfaces[1].vertexCount = -2; }); }},
        {"negative offset", [] { return BuiltWith([](md3build::Model& m) { m.surfaces[0].trianglesOffset = -8; }); }},
        {"frames offset outside", [] { return BuiltWith([](md3build::Model& m) { m.framesOffset = 1 << 30; }); }},
        {"surface past the end",
         [] { return BuiltWith([](md3build::Model& m) { m.surfaces[0].endOffset = 1 << 29; }); }},
        {"scale",
         [] { return BuiltWith([](md3build::Model& m) {
                  m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 0};
              }); }},
        {"index", [] { return BuiltWith([](md3build::Model& m) { m.surfaces[1].triangles[3].c = 99; }); }},
        {"vertices past the end",
         [] { return BuiltWith([](md3build::Model& m) { m.surfaces[1].vertexCount = 100000; }); }},
        {"IDP5 too long",
         [] {
             return BuiltWith([](md3build::Model& m) { m.extraBlock = md3build::ExtraBlock{"IDP5", 4000, 0, {}}; });
         }},
        {"5 bytes after", [] { return BuiltWith([](md3build::Model& m) {
                                   m.trailing = {1, 2, 3, 4, 5};
                               }); }},
        // What the library loads: Read gives it too.
        {"1 byte after", [] { return BuiltWith([](md3build::Model& m) { m.trailing = {1}; }); }},
        {"12 bytes after", [] { return BuiltWith([](md3build::Model& m) { m.trailing.assign(12, 0); }); }},
        {"tags offset off", [] { return BuiltWith([](md3build::Model& m) { m.tagsOffset = 1000; }); }},
    };
    return cases;
}

class Md3Refusals : public zytest::LibraryTest {};

TEST_F(Md3Refusals, ReadRefusesWhatCheckAndTheLibraryRefuseForTheSameReason) {
    int refused = 0;
    for (const Damage& d : Damages()) {
        const std::vector<uint8_t> bytes = d.bytes();
        zymd3::Findings findings;
        const std::optional<zymd3::Model> read = zymd3::Read(bytes, findings);
        const zymd3::Report report = zymd3::Check(bytes);
        const std::optional<zymd3::Finding> load = zymd3::LoadRefusal(bytes);
        void* h = LoadBytes("damaged.md3", bytes);
        const bool loaded = h != nullptr;
        if (h) vekQModel_DestroyModel(&h);
        EXPECT_EQ(read.has_value(), loaded) << d.what;
        EXPECT_EQ(load.has_value(), !loaded) << d.what;
        if (read) continue;
        ++refused;
        ASSERT_NE(report.Refusal(), nullptr) << d.what;
        const zymd3::Finding* error = zymd3::FirstError(findings);
        ASSERT_NE(error, nullptr) << d.what;
        EXPECT_TRUE(error->refuses) << d.what;
        EXPECT_EQ(zymd3::Describe(*error), zymd3::Describe(*report.Refusal())) << d.what;
        ASSERT_TRUE(load) << d.what;
        EXPECT_EQ(zymd3::Describe(*load), zymd3::Describe(*report.Refusal())) << d.what;
    }
    EXPECT_GE(refused, 18);
}

// 32 surfaces over the same bytes (each end offset 0): the data they claim
// grows with the square of the file. The library loads it; Read holds what it
// decodes to its budget and says why it stops.
TEST(Md3Read, SharedSurfacesPastTheBudgetAreRefusedAsALimit) {
    md3build::Model m;
    md3build::Surface grid;
    grid.name = "grid";
    grid.shaders.push_back({"models/x/grid", 0});
    grid.frames.emplace_back();
    for (int v = 0; v < 1000; ++v) {
        grid.frames[0].push_back(
            md3build::MakeVertex({static_cast<float>(v % 10), static_cast<float>(v / 10), 0}, {0, 0, 1}));
        grid.texCoords.push_back({0, 0});
    }
    for (int t = 0; t + 2 < 1000; ++t) grid.triangles.push_back({t, t + 1, t + 2});
    m.surfaces = {grid};
    m.frames.push_back(md3build::BoundsOfFrame(m, 0, "f"));
    m.surfaces[0].endOffset = 0;
    m.surfaceCount = 32;
    const std::vector<uint8_t> bytes = md3build::Build(m);

    zymd3::Findings findings;
    EXPECT_FALSE(zymd3::Read(bytes, findings));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].code, "LIMIT");
    EXPECT_FALSE(findings[0].refuses);
    EXPECT_NE(findings[0].message.find("for a file of " + std::to_string(bytes.size()) + " bytes"), std::string::npos)
        << findings[0].message;
    EXPECT_EQ(zymd3::Check(bytes).Refusal(), nullptr);
    EXPECT_FALSE(zymd3::LoadRefusal(bytes));

    // Four of them fit.
    m.surfaceCount = 4;
    findings.clear();
    const std::optional<zymd3::Model> few = zymd3::Read(md3build::Build(m), findings);
    ASSERT_TRUE(few);
    EXPECT_EQ(few->surfaces.size(), 4u);
}

// A surface may claim a billion frames of no vertices: no byte backs them,
// but each would still be a frame to make. They count against the budget.
TEST(Md3Read, FramesOfNoVerticesCountAgainstTheBudget) {
    md3build::Model m;
    md3build::Surface empty;
    empty.name = "empty";
    empty.frameCount = 1 << 30;
    m.surfaces = {empty};
    m.frames.emplace_back();
    const std::vector<uint8_t> bytes = md3build::Build(m);
    zymd3::Findings findings;
    EXPECT_FALSE(zymd3::Read(bytes, findings));
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].code, "LIMIT");
    EXPECT_EQ(zymd3::Check(bytes).Refusal(), nullptr);
}

// ---- Summary --------------------------------------------------------------------------

TEST(Md3Summary, APackEntryGivesItsFormatLine) {
    zytest::TempDir dir;
    md3build::Model m = Boxes();
    m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 0.25f};
    m.extraBlock = md3build::ExtraBlock{"IDP5", {}, 3, std::vector<uint8_t>(20, 1)};
    const std::vector<uint8_t> built = md3build::Build(m);
    ASSERT_TRUE(packtest::WritePack(dir.path() / "base/pak0.pk3",
                                    {{"models/x/boxes.md3", std::string(built.begin(), built.end())}}));
    vekFileIO_ClearSearchPath();
    ASSERT_EQ(vekFileIO_AddGameFolder((dir.path() / "base").c_str()), 0);
    ASSERT_EQ(vekFileIO_FindFile("models/x/boxes.md3", nullptr, 0, nullptr, 0, nullptr), VEKFILEIO_IN_PACK);
    void* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(vekFileIO_ReadFile("models/x/boxes.md3", &data, &size, size_t{1} << 20), 0);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    vekFileIO_FreeFile(data);
    vekFileIO_ClearSearchPath();

    zymd3::Findings findings;
    const std::optional<zymd3::Summary> s = zymd3::Summarize(bytes, findings);
    ASSERT_TRUE(s);
    EXPECT_EQ(zymd3::FormatLine(*s), "IDP3 version 15, IDP4 scale 0.25, IDP5 block of 32 bytes");
    const md3build::Layout layout = md3build::ComputeLayout(m);
    EXPECT_EQ(s->name, "boxes");
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->tagCount, 2);
    EXPECT_EQ(s->fileSize, bytes.size());
    ASSERT_EQ(s->surfaces.size(), 2u);
    EXPECT_EQ(s->surfaces[1].name, "head");
    EXPECT_EQ(s->surfaces[1].start, layout.surfaces[1].start);
    EXPECT_EQ(s->surfaces[1].shaderCount, 2);
    EXPECT_EQ(s->surfaces[1].endOffset, layout.surfaces[1].endOffset);

    // A plain file has the bare line; a short one has no summary.
    const std::optional<zymd3::Summary> plain = zymd3::Summarize(md3build::Build(Boxes()), findings);
    ASSERT_TRUE(plain);
    EXPECT_EQ(zymd3::FormatLine(*plain), "IDP3 version 15");
    EXPECT_TRUE(findings.empty());
    EXPECT_FALSE(zymd3::Summarize(std::vector<uint8_t>(40, 0), findings));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(zymd3::Describe(findings[0]), "TRUNCATED: the header needs 108 bytes, the file has 40");
}

// ---- Normals and coordinates -----------------------------------------------------------

TEST(Md3Normals, PackedNormalsComeBackWithinAStep) {
    const zymd3::Vec3 directions[] = {{0, 0, 1},  {0, 0, -1}, {1, 0, 0},      {0, 1, 0},     {-1, 0, 0},
                                      {0, -1, 0}, {1, 1, 1},  {-3, 2, -0.5f}, {0.1f, -5, 2}, {2, 0, -2}};
    for (const zymd3::Vec3& d : directions) {
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const zymd3::Vec3 n = zymd3::DecodeNormal(zymd3::EncodeNormal(d));
        const float dot = (n.x * d.x + n.y * d.y + n.z * d.z) / length;
        // One step is 2 pi / 255 of either angle.
        EXPECT_GT(dot, std::cos(2.0f * 3.14159265f / 255.0f)) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    }
    EXPECT_EQ(zymd3::EncodeNormal({0, 0, 0}), 0);
    EXPECT_EQ(zymd3::EncodeNormal({0, 0, 7}), 0);
    // +x: azimuth 0, 90 degrees from +z (a quarter of 255 steps, rounded).
    EXPECT_EQ(zymd3::EncodeNormal({1, 0, 0}), 64);
}

TEST(Md3Normals, CoordinatesRoundAndClamp) {
    struct Case {
        float value;
        int16_t coord;
    };
    const Case cases[] = {{0.0f, 0},        {1.0f, 64},    {-1.0f, -64},    {0.5f / 64, 1}, {-1.6f / 64, -2},
                          {511.99f, 32767}, {1e9f, 32767}, {-1e9f, -32768}, {NAN, -32768},  {-512.0f, -32768}};
    for (const Case& c : cases) EXPECT_EQ(zymd3::EncodeCoord(c.value), c.coord) << c.value;
    EXPECT_FLOAT_EQ(zymd3::DecodeCoord(64), 1.0f);
    EXPECT_FLOAT_EQ(zymd3::DecodeCoord(-32, 3.0f), -1.5f);
}

}  // namespace
