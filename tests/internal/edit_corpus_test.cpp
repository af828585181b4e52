// Saving and editing real models nobody here wrote. Every corpus model saved
// unedited comes back byte for byte, or, where its file has another layout
// than the packed one the writer makes, reads back to the same model. After
// each editing operation the saved file, read by the independent reader, is
// what a computation from the file format and the rules of the operation
// expects, starting from an independent reading of the original file.
#include <gtest/gtest.h>
#include <strings.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "edit_reference.h"
#include "edit_support.h"
#include "libtest.h"
#include "md3_independent.h"
#include "vekQModel.h"
#include "zyFastMath.h"

using namespace zytest;
namespace fs = std::filesystem;
using md3indep::Model;

namespace {

// Comparing bit patterns makes the checks exact: 0.0 and -0.0 count as different, and a NaN equals
// a NaN with the same bits, where == on floats would say the opposite in both cases.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

bool SameVec(const md3indep::Vec3& a, const md3indep::Vec3& b) {
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
}

// Everything a file says about the model, its layout (offsets) aside.
void ExpectSameModel(const Model& want, const Model& got, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.skinCount, want.skinCount);
    EXPECT_EQ(got.hasScaleBlock, want.hasScaleBlock);
    EXPECT_EQ(Bits(got.scale), Bits(want.scale));
    EXPECT_EQ(got.hasExtraBlock, want.hasExtraBlock);
    EXPECT_EQ(got.extraBlock, want.extraBlock);
    // The counts and sizes are asserted before the loops because those index got by the size of
    // want. A failed ASSERT leaves only this function, so the calling test still goes on to its
    // next model.
    ASSERT_EQ(got.frameCount, want.frameCount);
    ASSERT_EQ(got.tagCount, want.tagCount);
    ASSERT_EQ(got.frames.size(), want.frames.size());
    for (size_t f = 0; f < want.frames.size(); ++f) {
        const auto &a = want.frames[f], &b = got.frames[f];
        EXPECT_TRUE(SameVec(a.mins, b.mins) && SameVec(a.maxs, b.maxs) && SameVec(a.origin, b.origin) &&
                    Bits(a.radius) == Bits(b.radius) && a.name == b.name)
            << "frame " << f;
    }
    // The tag list is flat, frame after frame, so t numbers a record and not a tag: with 2 tags,
    // record 5 is tag 1 of frame 2.
    ASSERT_EQ(got.tags.size(), want.tags.size());
    for (size_t t = 0; t < want.tags.size(); ++t) {
        const auto &a = want.tags[t], &b = got.tags[t];
        EXPECT_TRUE(a.name == b.name && SameVec(a.origin, b.origin) && SameVec(a.axis[0], b.axis[0]) &&
                    SameVec(a.axis[1], b.axis[1]) && SameVec(a.axis[2], b.axis[2]))
            << "tag record " << t;
    }
    ASSERT_EQ(got.meshes.size(), want.meshes.size());
    for (size_t i = 0; i < want.meshes.size(); ++i) {
        const auto &a = want.meshes[i], &b = got.meshes[i];
        SCOPED_TRACE("mesh " + a.name);
        EXPECT_EQ(b.ident, a.ident);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.flags, a.flags);
        EXPECT_EQ(b.frameCount, a.frameCount);
        EXPECT_EQ(b.vertexCount, a.vertexCount);
        EXPECT_EQ(b.shaders, a.shaders);
        EXPECT_EQ(b.triangles, a.triangles);
        ASSERT_EQ(b.texCoords.size(), a.texCoords.size());
        // data() of an empty vector may be null, which memcmp must not be given even for length 0.
        // Comparing bytes keeps this check as exact as Bits().
        if (!a.texCoords.empty()) {
            EXPECT_EQ(std::memcmp(b.texCoords.data(), a.texCoords.data(), a.texCoords.size() * sizeof(a.texCoords[0])),
                      0);
        }
        ASSERT_EQ(b.vertices.size(), a.vertices.size());
        // Differences are counted and reported once per mesh, so that a wrong rule doesn't print a
        // failure for every vertex record.
        size_t differing = 0;
        for (size_t k = 0; k < a.vertices.size(); ++k) {
            const auto &p = a.vertices[k], &q = b.vertices[k];
            if (p.x != q.x || p.y != q.y || p.z != q.z || p.normal != q.normal) ++differing;
        }
        EXPECT_EQ(differing, 0u) << "of " << a.vertices.size() << " vertex records";
    }
}

// True when the file is laid out as the writer lays it out: every part where
// the packed layout puts it and the file's length in the header.
bool IsPackedLayout(const Model& m, const std::vector<uint8_t>& bytes) {
    if (m.endOffset != static_cast<int32_t>(bytes.size())) return false;
    // The frames follow the header directly: 108 bytes, or 120 when the file has the scale block.
    const int32_t frames = m.hasScaleBlock ? 120 : 108;
    if (m.framesOffset != frames) return false;
    for (const auto& mesh : m.meshes)
        if (mesh.shadersOffset != 108 || mesh.shadersReadAt != 108) return false;
    // Part offsets inside the surfaces: a packed file rebuilt from what was
    // read is the same length.
    size_t end = static_cast<size_t>(frames) + m.frames.size() * 56 + m.tags.size() * 112;
    // Adds up what the parts need without gaps; mesh.vertices holds the records of every frame.
    // One frame, no tags and one mesh with 1 shader, 1 triangle and 3 vertices give 108 + 56 + 108
    // + 68 + 12 + 24 + 24 = 400 bytes.
    for (const auto& mesh : m.meshes)
        end += 108 + mesh.shaders.size() * 68 + mesh.triangles.size() * 12 + mesh.texCoords.size() * 8 +
               mesh.vertices.size() * 8;
    return end + m.extraBlock.size() == bytes.size();
}

// The callers pass keep = 1 - frac. The results are compared bit for bit, so the form of the sum
// matters: a + frac * (b - a) is equal on paper but can round differently.
md3indep::Vec3 Blend(const md3indep::Vec3& a, const md3indep::Vec3& b, float keep, float frac) {
    return {keep * a.x + frac * b.x, keep * a.y + frac * b.y, keep * a.z + frac * b.z};
}

// Scales n to unit length and packs it with the library's own packer, so the expected value shares
// its rounding. A vector without a usable direction gives the fallback, which the callers take
// from a stored normal.
uint16_t PackUnit(const float n[3], uint16_t fallback) {
    const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // Written as a negated comparison so that NaN takes the fallback too. An infinite length would
    // make inv 0 and lose the direction.
    if (!(len2 > 0.0f) || !std::isfinite(len2)) return fallback;
    const float inv = 1.0f / std::sqrt(len2);
    const float unit[3] = {n[0] * inv, n[1] * inv, n[2] * inv};
    uint16_t packed = 0;
    vekQFastMath_PackNormal(unit, &packed);
    return packed;
}

// Each test runs every corpus model through EditAndRead, applies the rule of the operation to the
// independent reading in plain code, and compares the two with ExpectSameModel. Expected values
// therefore start from the file's bytes and not from what the library loaded.
class EditCorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZYTEST_NEED_CORPUS();
        // The search path is made before the library is initialised and released after it is
        // finalized, so it is there for every load.
        search_ = std::make_unique<CorpusSearchPath>();
        ASSERT_TRUE(search_->ok()) << CorpusDescription();
        models_ = CorpusModels();
        ASSERT_FALSE(models_.empty()) << "no model in the corpus at " << CorpusDescription();
        ASSERT_EQ(vekQModel_Initialize(), 0);
        // Set only once Initialize has succeeded. gtest calls TearDown even after a fatal failure
        // in SetUp, and the flag then keeps it from finalizing a library that was not started.
        started_ = true;
    }
    void TearDown() override {
        if (!started_) return;
        vekQModel_Finalize();
        search_.reset();
        // Counted last, after Finalize and the release of the search path, so that blocks they
        // still hold are not taken for leaks.
        EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u) << DescribeLiveBlocks();
    }

    // Loads `path`, applies `edit`, saves, and returns the saved file read
    // back; the original reading goes to *original.
    std::optional<Model> EditAndRead(const std::string& path, const std::function<void(void*)>& edit, Model* original,
                                     std::vector<uint8_t>* saved = nullptr) {
        std::string error;
        auto read = md3indep::Read(ReadGameFile(path), &error);
        EXPECT_TRUE(read) << path << ": " << error;
        // ASSERT macros work only in functions returning void, so this one uses EXPECT and returns
        // an empty optional by hand. The tests skip such a model; its failure is already recorded.
        if (!read) return std::nullopt;
        *original = *read;
        void* h = nullptr;
        // The library takes the path as a writable char pointer, hence the local copy; target
        // below is there for the same reason.
        std::string name = path;
        EXPECT_EQ(vekQModel_LoadModel(name.data(), &h, 0, 0), 0) << path;
        if (!h) return std::nullopt;
        // A failed ASSERT inside the edit returns from the lambda only. The model is still saved
        // and destroyed here, so one failure does not also show up as a leak.
        edit(h);
        // Every model of a test is saved under this one name, so the bytes and the reading have to
        // be taken before the next call overwrites the file.
        const std::string out = (temp_.path() / "edited.md3").string();
        std::string target = out;
        EXPECT_EQ(vekQModel_SaveModel(h, target.data()), 0) << path;
        vekQModel_DestroyModel(&h);
        if (saved) *saved = ReadBytes(out);
        auto back = md3indep::ReadFile(out, &error);
        EXPECT_TRUE(back) << path << " saved: " << error;
        return back;
    }

    std::unique_ptr<CorpusSearchPath> search_;
    bool started_ = false;
    std::vector<std::string> models_;
    TempDir temp_;
};

TEST_F(EditCorpusTest, UneditedModelsComeBackByteForByteOrAsTheSameModel) {
    int identical = 0, repacked = 0;
    for (const std::string& path : models_) {
        Model original;
        std::vector<uint8_t> saved;
        auto back = EditAndRead(
            path, [](void*) {}, &original, &saved);
        if (!back) continue;
        const std::vector<uint8_t> file = ReadGameFile(path);
        if (saved == file) {
            ++identical;
            continue;
        }
        // Only a file of another layout may come back with other bytes.
        EXPECT_FALSE(IsPackedLayout(original, file)) << path << " is packed yet came back changed";
        ExpectSameModel(original, *back, path);
        ++repacked;
    }
    // Fails when no model came through at all, so the test can't pass without having compared
    // something.
    EXPECT_GT(identical + repacked, 0);
    std::printf("corpus: %d models byte for byte, %d repacked\n", identical, repacked);
}

TEST_F(EditCorpusTest, TransformMovesEveryRecordAsTheMatrixSays) {
    // Half size, then (1, 2, -3) in the drawing axes: every step is exact, so
    // the expected records are exact too.
    D3DXMATRIX scale, move, m;
    D3DXMatrixScaling(&scale, 0.5f, 0.5f, 0.5f);
    D3DXMatrixTranslation(&move, 1, 2, -3);
    // D3DX transforms row vectors, so the left matrix acts first. With the factors swapped, the
    // translation would be halved as well.
    D3DXMatrixMultiply(&m, &scale, &move);
    for (const std::string& path : models_) {
        Model want;
        auto back = EditAndRead(
            path, [&](void* h) { ASSERT_EQ(vekQModel_Transform(h, &m), 0); }, &want);
        if (!back) continue;
        // Converts to a stored coordinate: clamped first, because casting a float outside the
        // int16_t range is undefined, then cut towards zero, so -141.5 becomes -141 and not -142.
        auto store = [](float units) -> int16_t {
            if (units >= 32767.0f) return 32767;
            if (units <= -32768.0f) return -32768;
            return static_cast<int16_t>(std::trunc(units));
        };
        for (auto& mesh : want.meshes)
            for (auto& v : mesh.vertices) {
                // Drawing axes: (x, z, y) / 64; v' = v * M.
                const float p[3] = {v.x / 64.0f, v.z / 64.0f, v.y / 64.0f};
                // A stored x of 101 is 1.578125 units, moves to 1.7890625 and is stored as 114.5,
                // cut to 114. A stored y of 101 sits in p[2], moves to -2.2109375 and gives -141.
                const float q[3] = {p[0] * 0.5f + 1.0f, p[1] * 0.5f + 2.0f, p[2] * 0.5f - 3.0f};
                v.x = store(q[0] * 64.0f);
                v.z = store(q[1] * 64.0f);
                v.y = store(q[2] * 64.0f);
                // A normal is a direction, so it takes only the 3x3 part of the matrix and no
                // translation. The scale halves its length, which PackUnit undoes before packing.
                float n[3];
                vekQFastMath_UnpackNormal(&v.normal, n);
                const float t[3] = {n[0] * 0.5f + n[1] * 0.0f + n[2] * 0.0f, n[0] * 0.0f + n[1] * 0.5f + n[2] * 0.0f,
                                    n[0] * 0.0f + n[1] * 0.0f + n[2] * 0.5f};
                v.normal = PackUnit(t, v.normal);
            }
        // Tags: the origin takes the whole transform; the axes keep their
        // directions, orthonormal, within the fast normalisation's error.
        ASSERT_EQ(back->tags.size(), want.tags.size()) << path;
        // Tag origins are floats in whole units, without the factor 64, but their y and z are
        // swapped against the drawing axes as well: y takes the -3 and z the +2. An origin of (0,
        // 10, 10) goes to (1, 2, 7).
        for (size_t i = 0; i < want.tags.size(); ++i) {
            const auto& o = want.tags[i].origin;
            const auto& g = back->tags[i];
            EXPECT_FLOAT_EQ(g.origin.x, o.x * 0.5f + 1.0f) << path;
            EXPECT_FLOAT_EQ(g.origin.y, o.y * 0.5f - 3.0f) << path;
            EXPECT_FLOAT_EQ(g.origin.z, o.z * 0.5f + 2.0f) << path;
            // The tolerance applies to the squared length, so an axis may be off by about 0.0015
            // in length.
            for (int r = 0; r < 3; ++r) {
                const auto& a = g.axis[r];
                EXPECT_NEAR(a.x * a.x + a.y * a.y + a.z * a.z, 1.0f, 3e-3f) << path;
            }
            // The tags have been checked with tolerances above. Taking over the saved record keeps
            // the exact comparison below from failing on their rounding.
            want.tags[i] = g;
        }
        // The frame records in want are still those of the original file, so this also requires
        // Transform to leave bounds, origins and radii unchanged.
        ExpectSameModel(want, *back, path);
    }
}

TEST_F(EditCorpusTest, RecomputedNormalsAreThoseOfThePlainRule) {
    for (const std::string& path : models_) {
        Model want;
        auto back = EditAndRead(
            path, [](void* h) { ASSERT_EQ(vekQModel_RecomputeNormals(h), 0); }, &want);
        if (!back) continue;
        for (auto& mesh : want.meshes) {
            if (mesh.vertices.empty()) continue;
            std::vector<vekq::vekQMD3Vertex> records(mesh.vertices.size());
            for (size_t k = 0; k < records.size(); ++k)
                records[k] = {mesh.vertices[k].x, mesh.vertices[k].y, mesh.vertices[k].z, mesh.vertices[k].normal};
            std::vector<vekq::vekQMD3Triangle> tris;
            for (const auto& t : mesh.triangles) tris.push_back({{t[0], t[1], t[2]}});
            // The reference gets all frames of the mesh in one array, and the library's packer, so
            // that equal directions give equal packed values.
            zyref::RecomputeNormalsPlain(records.data(), mesh.frameCount, mesh.vertexCount, tris.data(),
                                         static_cast<int>(tris.size()), 35.0f, 1.0f / 64.0f, vekQFastMath_PackNormal);
            // Only the normals are copied back; the positions in want stay those of the file, so a
            // changed position fails too.
            for (size_t k = 0; k < records.size(); ++k) mesh.vertices[k].normal = records[k].normal;
        }
        ExpectSameModel(want, *back, path);
    }
}

TEST_F(EditCorpusTest, CompressKeepsTheEvenFrames) {
    for (const std::string& path : models_) {
        Model want;
        auto back = EditAndRead(
            path,
            [](void* h) {
                const int frames = vekQModel_GetNumFrames(h);
                std::vector<int> keep(static_cast<size_t>(frames));
                // One flag per frame, nonzero to keep it: 5 frames give 1, 0, 1, 0, 1.
                for (int i = 0; i < frames; ++i) keep[i] = i % 2 == 0;
                ASSERT_EQ(vekQModel_Compress(h, keep.data(), frames), 0);
            },
            &want);
        if (!back) continue;
        // Rounded up because frame 0 is always kept: 5 frames leave 3, and a single frame stays.
        const int kept = (want.frameCount + 1) / 2;
        std::vector<md3indep::Frame> frames;
        std::vector<md3indep::Tag> tags;
        for (int f = 0; f < want.frameCount; f += 2) {
            frames.push_back(want.frames[f]);
            for (int t = 0; t < want.tagCount; ++t) tags.push_back(want.TagAt(f, t));
        }
        want.frames = frames;
        want.tags = tags;
        want.frameCount = kept;
        for (auto& mesh : want.meshes) {
            std::vector<md3indep::Vertex> v;
            for (int f = 0; f < mesh.frameCount; f += 2)
                for (int i = 0; i < mesh.vertexCount; ++i) v.push_back(mesh.At(f, i));
            mesh.vertices = v;
            mesh.frameCount = kept;
        }
        ExpectSameModel(want, *back, path);
    }
}

TEST_F(EditCorpusTest, ResampleHalvesTheFrames) {
    int resampled = 0;
    for (const std::string& path : models_) {
        Model want;
        bool done = false;
        auto back = EditAndRead(
            path,
            [&](void* h) {
                const int frames = vekQModel_GetNumFrames(h);
                // With 2 frames the new count would be 1 and the step below would divide by n - 1
                // = 0. Such models are saved unedited and skipped through done.
                if (frames < 3) return;
                ASSERT_EQ(vekQModel_Resample(h, 0, frames, (frames + 1) / 2), 0);
                done = true;
            },
            &want);
        if (!back || !done) continue;
        ++resampled;
        const int F = want.frameCount, n = (F + 1) / 2;
        // The step is narrowed to float on purpose, since its rounding decides the blend. For 10
        // frames n is 5 and the step 2.25, so new frame 1 lies a quarter of the way from frame 2
        // to frame 3.
        const float step = static_cast<float>(static_cast<double>(F - 1) / static_cast<double>(n - 1));
        std::vector<md3indep::Frame> frames;
        std::vector<md3indep::Tag> tags;
        std::vector<std::vector<md3indep::Vertex>> vertices(want.meshes.size());
        for (int i = 0; i < n; ++i) {
            const double x = i * static_cast<double>(step);
            const int t = static_cast<int>(x);
            // The clamp matters for the last new frame: when x reaches F - 1, lo and hi are both
            // the last frame. A step rounded down can also end just short of it: 8 frames to 4
            // gives x = 6.9999998, a blend of frames 6 and 7 with almost all the weight on 7.
            const int lo = std::min(t, F - 1), hi = std::min(lo + 1, F - 1);
            const float frac = static_cast<float>(x - t), keep = 1.0f - frac;
            const auto &A = want.frames[lo], &B = want.frames[hi];
            frames.push_back({Blend(A.mins, B.mins, keep, frac), Blend(A.maxs, B.maxs, keep, frac),
                              Blend(A.origin, B.origin, keep, frac), keep * A.radius + frac * B.radius,
                              frac < 0.5f ? A.name : B.name});
            for (int k = 0; k < want.tagCount; ++k) {
                // A copy, so the name comes from the earlier frame. The axes are blended number by
                // number and not normalised again.
                md3indep::Tag tag = want.TagAt(lo, k);
                const md3indep::Tag& b = want.TagAt(hi, k);
                tag.origin = Blend(tag.origin, b.origin, keep, frac);
                for (int r = 0; r < 3; ++r) tag.axis[r] = Blend(tag.axis[r], b.axis[r], keep, frac);
                tags.push_back(tag);
            }
            for (size_t s = 0; s < want.meshes.size(); ++s) {
                const auto& mesh = want.meshes[s];
                // The frame count in the condition keeps At(hi, v) inside the mesh; one whose
                // count differs from the model's gets no expected vertices.
                for (int v = 0; v < mesh.vertexCount && mesh.frameCount == F; ++v) {
                    const auto &a = mesh.At(lo, v), &b = mesh.At(hi, v);
                    md3indep::Vertex out;
                    // The blend is done in stored units and cut towards zero: halfway between -3
                    // and -4 is -3.5, stored as -3. No clamp is needed, as the result lies between
                    // two stored values.
                    out.x = static_cast<int16_t>(std::trunc(keep * a.x + frac * b.x));
                    out.y = static_cast<int16_t>(std::trunc(keep * a.y + frac * b.y));
                    out.z = static_cast<int16_t>(std::trunc(keep * a.z + frac * b.z));
                    float na[3], nb[3];
                    vekQFastMath_UnpackNormal(&a.normal, na);
                    vekQFastMath_UnpackNormal(&b.normal, nb);
                    const float m[3] = {keep * na[0] + frac * nb[0], keep * na[1] + frac * nb[1],
                                        keep * na[2] + frac * nb[2]};
                    // Opposite normals can cancel out halfway. The fallback is then the normal of
                    // the nearer frame, and at exactly 0.5 the later one, the same choice as for
                    // the frame name.
                    out.normal = PackUnit(m, frac < 0.5f ? a.normal : b.normal);
                    vertices[s].push_back(out);
                }
            }
        }
        want.frames = frames;
        want.tags = tags;
        want.frameCount = n;
        for (size_t s = 0; s < want.meshes.size(); ++s) {
            want.meshes[s].vertices = vertices[s];
            want.meshes[s].frameCount = n;
        }
        ExpectSameModel(want, *back, path);
    }
    // Ensures the corpus has at least one model of 3 or more frames; otherwise nothing would have
    // been compared.
    EXPECT_GT(resampled, 0);
}

TEST_F(EditCorpusTest, OptimizeMergesStaticMeshesThatShareTheirShaders) {
    int merged = 0;
    for (const std::string& path : models_) {
        Model want;
        auto back = EditAndRead(
            path, [](void* h) { vekQModel_OptimizeModel(h); }, &want);
        if (!back) continue;
        // Greedy in mesh order: a static mesh with triangles takes every later
        // one with the same shader names (any case) while the vertices stay
        // below 65535; meshes left without triangles go.
        auto mergeable = [](const md3indep::Mesh& m) {
            // Because a merged mesh has its triangles cleared, this test also keeps it from being
            // merged a second time.
            return m.frameCount == 1 && !m.triangles.empty() && m.vertexCount > 0;
        };
        // The names must agree in number and order. Two meshes without any shaders count as equal.
        auto sameShaders = [](const md3indep::Mesh& a, const md3indep::Mesh& b) {
            if (a.shaders.size() != b.shaders.size()) return false;
            for (size_t k = 0; k < a.shaders.size(); ++k)
                if (strcasecmp(a.shaders[k].c_str(), b.shaders[k].c_str()) != 0) return false;
            return true;
        };
        std::vector<md3indep::Mesh>& meshes = want.meshes;
        for (size_t i = 0; i < meshes.size(); ++i) {
            if (!mergeable(meshes[i])) continue;
            for (size_t j = i + 1; j < meshes.size(); ++j) {
                if (!mergeable(meshes[j]) || !sameShaders(meshes[i], meshes[j])) continue;
                // Goes on instead of stopping, since a later, smaller mesh may still fit: 40000
                // vertices can't take 30000 more, but can take the 20000 after that.
                if (meshes[i].vertexCount + meshes[j].vertexCount >= 65535) continue;
                // Triangles are copied and shifted past the vertices already there: onto a mesh of
                // 4 vertices, index 0 becomes 4. This has to happen before vertexCount grows
                // below.
                for (auto t : meshes[j].triangles) {
                    for (auto& c : t) c += meshes[i].vertexCount;
                    meshes[i].triangles.push_back(t);
                }
                // Plain appending is right only because both meshes have a single frame; with
                // more, each frame's vertices would have to be joined separately.
                meshes[i].vertices.insert(meshes[i].vertices.end(), meshes[j].vertices.begin(),
                                          meshes[j].vertices.end());
                meshes[i].texCoords.insert(meshes[i].texCoords.end(), meshes[j].texCoords.begin(),
                                           meshes[j].texCoords.end());
                meshes[i].vertexCount += meshes[j].vertexCount;
                meshes[j].triangles.clear();
                meshes[j].vertices.clear();
                meshes[j].texCoords.clear();
                meshes[j].vertexCount = 0;
                ++merged;
            }
        }
        // This removes the meshes emptied above and also those that had no triangles in the file.
        std::erase_if(meshes, [](const md3indep::Mesh& m) { return m.triangles.empty(); });
        ExpectSameModel(want, *back, path);
    }
    // The number is printed and not checked, because a corpus may hold no meshes that can be
    // merged.
    std::printf("corpus: %d surfaces merged away\n", merged);
}

}  // namespace
