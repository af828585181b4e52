// The level-of-detail class: names and paths, Create's level sets, the three
// level-selection rules, the placement matrix and its order, bonus motion,
// box and centre, the tag operations, and copies that own their instances.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "drawtest.h"
#include "instance.h"
#include "libtest.h"
#include "md3builder.h"
#include "model.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyKernel.h"
#include "zyTestHooks.h"
#include "zysh.h"

using namespace zytest;
using md3build::Vec3;

namespace {

constexpr float kPi = 3.14159265f;

// A model of `boxes` unit boxes side by side (12 triangles each), two frames,
// one tag "tag_hand" at `tagOrigin`.
md3build::Model LevelModel(int boxes, Vec3 tagOrigin) {
    md3build::Model m;
    m.name = "level";
    for (int b = 0; b < boxes; ++b) {
        const float x = 2.0f * static_cast<float>(b);
        md3build::Surface s = md3build::MakeBox("box" + std::to_string(b), "", Vec3{x, 0, 0}, Vec3{x + 1, 2, 3});
        md3build::AppendShiftedFrame(s, Vec3{0, 0, 1});
        m.surfaces.push_back(s);
    }
    for (size_t f = 0; f < 2; ++f) {
        m.frames.push_back(md3build::BoundsOfFrame(m, f, "frame"));
        m.tags.push_back({md3build::Tag{"tag_hand", tagOrigin, {}}});
    }
    return m;
}

vekq::vekQMD3Model* ModelOf(void* handle) {
    return static_cast<vekq::vekQMD3Model*>(static_cast<vekq::vekQInstanceBase*>(handle)->GetModel());
}
vekq::vekQModelInstance* InstanceOf(void* handle) {
    return static_cast<vekq::vekQModelInstance*>(handle);
}

// Handle names of the surfaces of the model behind `handle`.
std::set<std::string> SurfacesOf(void* handle) {
    std::set<std::string> out;
    vekq::vekQMD3Model* model = ModelOf(handle);
    for (int i = 0; i < model->header.surfaceCount; ++i) out.insert(zysh_HandleName(model->surfaces[i].renderSurface));
    return out;
}
// Surfaces drawn since the log was cleared.
std::set<std::string> DrawnSurfaces() {
    std::set<std::string> out;
    for (const zyshCall& c : zysh_GetCalls())
        if ((c.fn == "vekQShader_DrawSurface" || c.fn == "vekQShader_DrawSurfaceLerp") && c.args.size() > 2)
            out.insert(c.args[2]);
    return out;
}

// The matrix on top of the stack when a tag callback runs.
std::vector<D3DXMATRIX> seenMatrices;
void RecordMatrix(void*) {
    D3DXMATRIX m;
    vekQShader_GetMatrix(&m);
    seenMatrices.push_back(m);
}

// The centre is protected; a probe reads it.
class CentreProbe : public vekQLODModel {
public:
    using vekQLODModel::vekQLODModel;
    D3DXVECTOR3 Centre() const { return center; }
};

class LODTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        zysh_Reset();
        zysh_SetLogEnabled(1);
        vekKernel_ClearCalls();
        seenMatrices.clear();
    }
    void TearDown() override {
        vekFileIO_SetFolder(nullptr);
        vekConsole_Execute("BonusAnim 1");
        LibraryTest::TearDown();
    }
    // Writes models/props/<name><suffix>.md3 under the temporary folder.
    void WriteLevel(const std::string& file, const md3build::Model& m) {
        dir_->Write("models/props/" + file + ".md3", md3build::Build(m));
    }
};

TEST_F(LODTest, NamesAreBuiltLowerCasedAndRefusedWhenTooLong) {
    struct Case {
        const char* name;
        const char* folder;
        std::string expected;
    };
    const std::string longFolder(300, 'f');
    const Case cases[] = {
        {"Tree", "", "tree"},
        {"Tree", "Props", "models\\props\\tree"},
        {"Tree", nullptr, "tree"},
        {"tree", longFolder.c_str(), ""},
    };
    for (const Case& c : cases) {
        std::string name = c.name, folder = c.folder ? c.folder : "";
        vekQLODModel lod(name.data(), c.folder ? folder.data() : nullptr, 0);
        EXPECT_EQ(std::string(lod.GetModelName()), c.expected) << c.name << " / " << folder.size();
        EXPECT_EQ(lod.IsCreated(), 0);
        EXPECT_EQ(lod.GetNumLODs(), 0);
    }
    // A refused name loads nothing, even with a file of the empty name there.
    vekQLODModel refused(S("tree"), const_cast<char*>(longFolder.c_str()), 0);
    EXPECT_EQ(refused.Create(), E_FAIL);
}

TEST_F(LODTest, CreateLoadsLevelsUpToTheFirstGapAndTheVariant) {
    WriteLevel("tree", LevelModel(1, {}));
    WriteLevel("tree_1", LevelModel(2, {}));
    WriteLevel("tree_3", LevelModel(3, {}));
    WriteLevel("tree_fp", LevelModel(4, {}));
    vekQLODModel lod(S("Tree"), S("Props"), 0);
    ASSERT_EQ(lod.Create(), 0);
    EXPECT_EQ(lod.IsCreated(), 1);
    EXPECT_EQ(lod.GetNumLODs(), 2);
    ASSERT_NE(lod.GetModel(0), nullptr);
    ASSERT_NE(lod.GetModel(1), nullptr);
    EXPECT_EQ(lod.GetModel(2), nullptr);
    EXPECT_EQ(lod.GetModel(3), nullptr);  // never tried after the gap
    ASSERT_NE(lod.GetModel(5), nullptr);
    EXPECT_EQ(lod.GetModel(6), nullptr);
    EXPECT_EQ(lod.GetModel(-1), nullptr);
    EXPECT_EQ(ModelOf(lod.GetModel(1))->header.surfaceCount, 2);
    EXPECT_EQ(ModelOf(lod.GetModel(5))->header.surfaceCount, 4);

    // A second Create changes nothing.
    void* first = lod.GetModel(0);
    EXPECT_EQ(lod.Create(), 0);
    EXPECT_EQ(lod.GetModel(0), first);
    EXPECT_EQ(ModelOf(first)->GetNumInstances(), 1);

    // Every level starts frozen: drawing in a new kernel frame does not move it.
    vekTimer_Step(0.5f);
    lod.Render(0, 0, nullptr, 1.0f);
    EXPECT_EQ(vekQModel_GetFrame(lod.GetModel(0)), 0.0f);

    // Rewind and SetTime reach every loaded slot.
    lod.Rewind(0.75f);
    lod.SetTime(3.0f);
    for (int slot : {0, 1, 5}) {
        EXPECT_FLOAT_EQ(vekQModel_GetFrame(lod.GetModel(slot)), 0.75f) << slot;
        EXPECT_EQ(InstanceOf(lod.GetModel(slot))->timeOverride, 3.0f) << slot;
    }

    lod.Destroy();
    EXPECT_EQ(lod.IsCreated(), 0);
    EXPECT_EQ(lod.GetNumLODs(), 0);
    for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(lod.GetModel(slot), nullptr);
    EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u) << DescribeLiveBlocks();
    // And it loads again.
    EXPECT_EQ(lod.Create(), 0);
    EXPECT_EQ(lod.GetNumLODs(), 2);
}

TEST_F(LODTest, CreateWithoutLevelZeroFailsAndTriesNothingElse) {
    WriteLevel("bush_1", LevelModel(1, {}));
    WriteLevel("bush_fp", LevelModel(1, {}));
    vekQLODModel lod(S("bush"), S("props"), 0);
    EXPECT_EQ(lod.Create(), E_FAIL);
    EXPECT_EQ(lod.IsCreated(), 0);
    EXPECT_EQ(lod.GetNumLODs(), 0);
    for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(lod.GetModel(slot), nullptr);
    EXPECT_EQ(lod.GetLOD(0), nullptr);
    unsigned long tris = 7, verts = 7;
    lod.GetModelInfo(0, &tris, &verts);
    EXPECT_EQ(tris, 0u);
    EXPECT_EQ(verts, 0u);
    EXPECT_EQ(lod.SetTagAngles(S("tag_hand"), 1, 2, 3), E_FAIL);
    EXPECT_EQ(lod.SetTagMatrix(S("tag_hand"), nullptr), E_FAIL);
    EXPECT_EQ(lod.AttachCustom(S("tag_hand"), RecordMatrix, nullptr), E_FAIL);
    EXPECT_EQ(lod.AttachModel(S("tag_hand"), nullptr), E_FAIL);
    zysh_ClearCalls();
    lod.Render(0, 1, nullptr, 1.0f);
    EXPECT_TRUE(zysh_GetCalls().empty());
}

TEST_F(LODTest, PathsLongerThanTheirBuffersAreRefused) {
    WriteLevel("rock", LevelModel(1, {}));
    // base folder + name beyond 255 characters: no level loads, nothing overflows.
    const std::string base = "/" + std::string(250, 'b') + "/";
    vekFileIO_SetFolder(base.c_str());
    vekQLODModel lod(S("rock"), S("props"), 0);
    EXPECT_EQ(lod.Create(), E_FAIL);
    EXPECT_EQ(lod.GetNumLODs(), 0);
}

class LODLevelsTest : public LODTest {
protected:
    void SetUp() override {
        LODTest::SetUp();
        WriteLevel("pine", LevelModel(1, {}));
        WriteLevel("pine_1", LevelModel(2, {}));
        WriteLevel("pine_2", LevelModel(3, {}));
        WriteLevel("fir", LevelModel(1, {}));
        WriteLevel("fir_1", LevelModel(2, {}));
        WriteLevel("fir_2", LevelModel(3, {}));
        WriteLevel("fir_fp", LevelModel(4, {}));
    }
};

TEST_F(LODLevelsTest, EachMemberSelectsItsLevelByItsOwnRule) {
    vekQLODModel pine(S("pine"), S("props"), 0);  // three levels, no variant
    vekQLODModel fir(S("fir"), S("props"), 0);    // three levels and the variant
    ASSERT_EQ(pine.Create(), 0);
    ASSERT_EQ(fir.Create(), 0);
    ASSERT_EQ(pine.GetNumLODs(), 3);
    ASSERT_EQ(fir.GetNumLODs(), 3);
    ASSERT_EQ(pine.GetModel(5), nullptr);
    ASSERT_NE(fir.GetModel(5), nullptr);

    struct Case {
        int requested;
        int pineSlot;
        int firSlot;
    };
    const Case renderCases[] = {{0, 0, 0}, {1, 1, 1}, {7, 2, 2}, {-4, 0, 0}, {5, 2, 5}, {3, 2, 2}, {4, 2, 2}};
    for (const Case& c : renderCases) {
        for (int flags : {0, 16}) {
            zysh_ClearCalls();
            pine.Render(c.requested, static_cast<unsigned long>(flags), nullptr, 1.0f);
            EXPECT_EQ(DrawnSurfaces(), SurfacesOf(pine.GetModel(c.pineSlot))) << "pine level " << c.requested;
            zysh_ClearCalls();
            fir.Render(c.requested, static_cast<unsigned long>(flags), nullptr, 1.0f);
            EXPECT_EQ(DrawnSurfaces(), SurfacesOf(fir.GetModel(c.firSlot))) << "fir level " << c.requested;
        }
    }

    // GetLOD clamps to 0-5 and falls to the highest loaded level.
    EXPECT_EQ(fir.GetLOD(9), fir.GetModel(5));
    EXPECT_EQ(pine.GetLOD(9), pine.GetModel(2));
    EXPECT_EQ(fir.GetLOD(4), fir.GetModel(2));
    EXPECT_EQ(fir.GetLOD(-3), fir.GetModel(0));

    // GetModelInfo never reaches the variant.
    unsigned long tris = 0, verts = 0;
    fir.GetModelInfo(5, &tris, &verts);
    EXPECT_EQ(tris, 36u);
    EXPECT_EQ(verts, 72u);
    fir.GetModelInfo(-1, &tris, &verts);
    EXPECT_EQ(tris, 12u);
}

// Render places the level by v * centre * bonus * offset * scale * position.
TEST_F(LODLevelsTest, PlacementAppliesCentreOffsetScaleAndPositionInOrder) {
    vekQLODModel pine(S("pine"), S("props"), 0);
    ASSERT_EQ(pine.Create(), 0);
    ASSERT_EQ(pine.AttachCustom(S("tag_hand"), RecordMatrix, nullptr), 0);
    pine.SetScale(2.0f, 3.0f, 4.0f);
    pine.SetOffset(1.0f, -1.0f, 0.5f);
    D3DXVECTOR3 position = {10.0f, 20.0f, 30.0f};
    const float factor = 0.5f;

    // Level 0's box spans (0,0,0)-(1,2,3) in the file's axes, so the centre is
    // (0.5, 1, 1.5); in the drawing axes it is removed as (0.5, 1.5, 1).
    D3DXMATRIX tag;
    ASSERT_EQ(vekQModel_GetTagAnimated(pine.GetModel(0), S("tag_hand"), &tag), 0);
    const D3DXVECTOR3 point = {1.0f, 2.0f, 3.0f};
    const D3DXVECTOR3 inTag = Transform(point, tag);
    auto place = [&](bool centre) {
        D3DXVECTOR3 p = inTag;
        if (centre) p = {p.x - 0.5f, p.y - 1.5f, p.z - 1.0f};
        p = {p.x + 1.0f, p.y - 1.0f, p.z + 0.5f};
        p = {p.x * factor * 2.0f, p.y * factor * 3.0f, p.z * factor * 4.0f};
        return D3DXVECTOR3{p.x + 10.0f, p.y + 20.0f, p.z + 30.0f};
    };

    struct Case {
        unsigned long flags;
        bool centre;
    };
    for (const Case& c : {Case{16, false}, Case{1, true}, Case{17, true}}) {
        seenMatrices.clear();
        zysh_ClearCalls();
        const int depth = zysh_GetMatrixDepth();
        pine.Render(0, c.flags, &position, factor);
        EXPECT_EQ(zysh_GetMatrixDepth(), depth);
        ASSERT_EQ(seenMatrices.size(), 1u);
        EXPECT_TRUE(VectorNear(Transform(point, seenMatrices[0]), place(c.centre), 1e-3f)) << "flags " << c.flags;
        EXPECT_EQ(ShaderCalls("vekQShader_PushMatrix").size(), 2u);  // placement and tag
        EXPECT_EQ(ShaderCalls("vekQShader_PopMatrix").size(), 2u);
    }

    // Without flags nothing is placed and nothing of the placement pushed.
    seenMatrices.clear();
    zysh_ClearCalls();
    pine.Render(0, 0, &position, factor);
    ASSERT_EQ(seenMatrices.size(), 1u);
    EXPECT_TRUE(MatrixNear(seenMatrices[0], tag));
    EXPECT_EQ(ShaderCalls("vekQShader_PushMatrix").size(), 1u);  // the tag's only

    // A null position places at the origin.
    seenMatrices.clear();
    pine.Render(0, 16, nullptr, factor);
    ASSERT_EQ(seenMatrices.size(), 1u);
    const D3DXVECTOR3 atOrigin = place(false);
    EXPECT_TRUE(VectorNear(Transform(point, seenMatrices[0]),
                           D3DXVECTOR3{atOrigin.x - 10.0f, atOrigin.y - 20.0f, atOrigin.z - 30.0f}, 1e-3f));
}

TEST_F(LODLevelsTest, BonusMotionUsesOneMatrixTurnFirst) {
    vekQLODModel pine(S("pine"), S("props"), 0);
    ASSERT_EQ(pine.Create(), 0);
    ASSERT_EQ(pine.AttachCustom(S("tag_hand"), RecordMatrix, nullptr), 0);
    D3DXMATRIX tag;
    ASSERT_EQ(vekQModel_GetTagAnimated(pine.GetModel(0), S("tag_hand"), &tag), 0);

    // At kernel time pi/4: bob 4.0 up, turn a quarter.
    unsigned long ticks = 1000;
    auto at = [&](float time) {
        vekTimer_Set(ticks, ticks, time, 0.0f);
        ++ticks;
    };
    D3DXMATRIX cw, ccw;
    D3DXMatrixRotationY(&cw, kPi / 2);
    D3DXMatrixRotationY(&ccw, -kPi / 2);
    const D3DXMATRIX bob = Translation(0.0f, 4.0f, 0.0f);
    struct Case {
        unsigned long flags;
        D3DXMATRIX expected;
    };
    const Case cases[] = {
        {4 | 8 | 2, Mul(bob, cw)}, {8 | 2, Mul(bob, ccw)}, {2, bob}, {32, Identity()},  // higher bits only place
    };
    for (const Case& c : cases) {
        at(kPi / 4);
        seenMatrices.clear();
        pine.Render(0, c.flags, nullptr, 1.0f);
        ASSERT_EQ(seenMatrices.size(), 1u);
        EXPECT_TRUE(MatrixNear(seenMatrices[0], Mul(tag, c.expected), 1e-3f)) << "flags " << c.flags;
    }

    // With the motion switched off the bob matrices are the identity.
    ASSERT_EQ(vekConsole_Execute("BonusAnim 0"), 0);
    at(1.0f);
    seenMatrices.clear();
    pine.Render(0, 4, nullptr, 1.0f);
    ASSERT_EQ(seenMatrices.size(), 1u);
    EXPECT_TRUE(MatrixNear(seenMatrices[0], tag));
}

TEST_F(LODLevelsTest, TagOperationsReachEverySlotWithTheTag) {
    vekQLODModel fir(S("fir"), S("props"), 0);
    ASSERT_EQ(fir.Create(), 0);
    const int slots[] = {0, 1, 2, 5};
    auto local = [&](int slot) -> vekq::vekQTagSlot& { return *InstanceOf(fir.GetModel(slot))->Slot(0); };

    // Angles in degrees: first yaw, second roll, third pitch.
    struct Case {
        float a, b, c;
        float yaw, pitch, roll;
    };
    const Case cases[] = {
        {90, 0, 0, kPi / 2, 0, 0}, {0, 90, 0, 0, 0, kPi / 2}, {0, 0, 90, 0, kPi / 2, 0}, {0, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(fir.SetTagAngles(S("TAG_HAND"), c.a, c.b, c.c), 0);
        D3DXMATRIX expected;
        D3DXMatrixRotationYawPitchRoll(&expected, c.yaw, c.pitch, c.roll);
        for (int slot : slots) {
            EXPECT_EQ(local(slot).hasLocalMatrix, 1) << slot;  // (0,0,0) sets the identity, it does not clear
            EXPECT_TRUE(MatrixNear(local(slot).localMatrix, expected, 1e-5f)) << c.a << " " << c.b << " " << c.c;
        }
    }
    const D3DXMATRIX host = Translation(1, 2, 3);
    ASSERT_EQ(fir.SetTagMatrix(S("tag_hand"), const_cast<D3DXMATRIX*>(&host)), 0);
    for (int slot : slots) EXPECT_TRUE(MatrixNear(local(slot).localMatrix, host));
    ASSERT_EQ(fir.SetTagMatrix(S("tag_hand"), nullptr), 0);
    for (int slot : slots) EXPECT_EQ(local(slot).hasLocalMatrix, 0);
    // A tag no slot has changes nothing and is no failure.
    EXPECT_EQ(fir.SetTagMatrix(S("tag_none"), const_cast<D3DXMATRIX*>(&host)), 0);
    EXPECT_EQ(fir.SetTagAngles(nullptr, 1, 2, 3), E_FAIL);

    // AttachCustom hangs the callback on every slot.
    ASSERT_EQ(fir.AttachCustom(S("tag_hand"), RecordMatrix, &fir), 0);
    for (int slot : slots) {
        EXPECT_EQ(local(slot).callback, &RecordMatrix);
        EXPECT_EQ(local(slot).callbackParam, &fir);
    }
}

TEST_F(LODLevelsTest, AttachModelHangsTheMatchingLevels) {
    CentreProbe fir(S("fir"), S("props"), 0);
    vekQLODModel pine(S("pine"), S("props"), 0);
    vekQLODModel never(S("pine"), S("props"), 0);
    ASSERT_EQ(fir.Create(), 0);
    auto attached = [&](int slot) { return InstanceOf(fir.GetModel(slot))->Slot(0)->attached; };

    // Another object with nothing loaded: refused, nothing changes.
    EXPECT_EQ(fir.AttachModel(S("tag_hand"), &never), E_FAIL);
    for (int slot : {0, 1, 2, 5}) EXPECT_EQ(attached(slot), nullptr);

    ASSERT_EQ(pine.Create(), 0);
    ASSERT_EQ(fir.AttachModel(S("tag_hand"), &pine), 0);
    EXPECT_EQ(attached(0), pine.GetModel(0));
    EXPECT_EQ(attached(1), pine.GetModel(1));
    EXPECT_EQ(attached(2), pine.GetModel(2));
    EXPECT_EQ(attached(5), pine.GetModel(2));  // pine has no variant: its highest level
    EXPECT_EQ(InstanceOf(fir.GetModel(0))->Slot(0)->owned, 0);

    // The box (file axes) grows by the attachment placed by the tag 10 up,
    // and the centre is measured again.
    WriteLevel("elm", LevelModel(1, {0, 0, 10}));
    CentreProbe elm(S("elm"), S("props"), 0);
    ASSERT_EQ(elm.Create(), 0);
    EXPECT_TRUE(VectorNear(elm.Centre(), D3DXVECTOR3{0.5f, 1, 1.5f}));
    ASSERT_EQ(elm.AttachModel(S("tag_hand"), &pine), 0);
    D3DXVECTOR3 lo, hi;
    elm.GetBox(&lo, &hi);
    EXPECT_TRUE(VectorNear(lo, D3DXVECTOR3{0, 0, 0}));
    EXPECT_TRUE(VectorNear(hi, D3DXVECTOR3{1, 2, 13}, 1e-3f));
    EXPECT_TRUE(VectorNear(elm.Centre(), D3DXVECTOR3{0.5f, 1, 6.5f}, 1e-3f));

    ASSERT_EQ(fir.AttachModel(S("tag_hand"), nullptr), 0);
    for (int slot : {0, 1, 2, 5}) EXPECT_EQ(attached(slot), nullptr);
}

TEST_F(LODTest, BoxAndCentre) {
    CentreProbe lod(S("oak"), S("props"), 0);
    D3DXVECTOR3 lo, hi;
    lod.GetBox(&lo, &hi);
    EXPECT_EQ(lo.x, 1e38f);
    EXPECT_EQ(lo.z, 1e38f);
    EXPECT_EQ(hi.y, -1e38f);
    lod.Centry();
    EXPECT_TRUE(VectorNear(lod.Centre(), D3DXVECTOR3{0, 0, 0}));

    WriteLevel("oak", LevelModel(2, {0, 0, 10}));
    WriteLevel("oak_fp", LevelModel(1, {0, 0, 20}));
    ASSERT_EQ(lod.Create(), 0);
    lod.GetBox(&lo, &hi);
    EXPECT_TRUE(VectorNear(lo, D3DXVECTOR3{0, 0, 0}));
    EXPECT_TRUE(VectorNear(hi, D3DXVECTOR3{3, 2, 3}));
    EXPECT_TRUE(VectorNear(lod.Centre(), D3DXVECTOR3{1.5f, 1, 1.5f}));

    // GetTagLocal looks in the variant first (its tag is 20 up, file z: the
    // matrix's second row of translation after the exchange of axes).
    D3DXMATRIX m;
    ASSERT_EQ(lod.GetTagLocal(S("tag_hand"), &m), 1);
    EXPECT_NEAR(m._42, 20.0f, 1e-4f);
    EXPECT_NEAR(m._43, 0.0f, 1e-5f);
    EXPECT_EQ(lod.GetTagLocal(S("tag_none"), &m), 0);
}

// Copies own instances of their own: the source can go, and every instance is
// released exactly once (the fixture checks that no block is left).
TEST_F(LODLevelsTest, CopiesOwnTheirInstances) {
    auto source = std::make_unique<vekQLODModel>(S("fir"), S("props"), 0);
    ASSERT_EQ(source->Create(), 0);
    source->Rewind(1.0f);
    vekQLODModel copy(*source);
    EXPECT_EQ(copy.IsCreated(), 1);
    EXPECT_EQ(copy.GetNumLODs(), 3);
    EXPECT_STREQ(copy.GetModelName(), "models\\props\\fir");
    for (int slot : {0, 1, 2, 5}) {
        ASSERT_NE(copy.GetModel(slot), nullptr);
        EXPECT_NE(copy.GetModel(slot), source->GetModel(slot));
        EXPECT_EQ(ModelOf(copy.GetModel(slot)), ModelOf(source->GetModel(slot)));
        EXPECT_EQ(ModelOf(copy.GetModel(slot))->GetNumInstances(), 2);
        // Fresh instances, as Create makes them: frozen at frame 0.
        EXPECT_EQ(InstanceOf(copy.GetModel(slot))->animEnabled, 0);
        EXPECT_EQ(vekQModel_GetFrame(copy.GetModel(slot)), 0.0f);
    }
    EXPECT_EQ(copy.GetModel(3), nullptr);

    const std::set<std::string> level1 = SurfacesOf(copy.GetModel(1));
    source.reset();
    zysh_ClearCalls();
    copy.Render(1, 16, nullptr, 1.0f);
    EXPECT_EQ(DrawnSurfaces(), level1);
    EXPECT_EQ(ModelOf(copy.GetModel(1))->GetNumInstances(), 1);

    // Assignment releases what the target held and takes instances of its own.
    vekQLODModel pine(S("pine"), S("props"), 0);
    ASSERT_EQ(pine.Create(), 0);
    void* oldPine = pine.GetModel(0);
    vekq::vekQMD3Model* pineModel = ModelOf(oldPine);
    EXPECT_EQ(pineModel->GetNumInstances(), 1);
    pine = copy;
    EXPECT_STREQ(pine.GetModelName(), "models\\props\\fir");
    EXPECT_NE(pine.GetModel(0), copy.GetModel(0));
    EXPECT_EQ(ModelOf(pine.GetModel(0)), ModelOf(copy.GetModel(0)));
    vekQLODModel& alias = pine;
    pine = alias;  // itself: nothing changes
    EXPECT_EQ(pine.GetNumLODs(), 3);
    zysh_ClearCalls();
    pine.Render(5, 1, nullptr, 1.0f);
    EXPECT_EQ(DrawnSurfaces(), SurfacesOf(copy.GetModel(5)));

    // A copy of an object that was never created holds nothing.
    vekQLODModel empty(S("elm"), S("props"), 1);
    vekQLODModel emptyCopy = empty;
    EXPECT_EQ(emptyCopy.IsCreated(), 0);
    EXPECT_EQ(emptyCopy.GetModel(0), nullptr);
    EXPECT_STREQ(emptyCopy.GetModelName(), "models\\props\\elm");
}

// Real level sets: some corpus players ship "_1" and "_2" files.
TEST_F(LODTest, CorpusLevelSets) {
    ZYTEST_NEED_CORPUS();
    CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << CorpusDescription();
    struct Case {
        const char* player;
        const char* part;
        int levels;
    };
    for (const Case& c : {Case{"gargoyle", "head", 3}, Case{"angelyss", "lower", 3}, Case{"liz", "upper", 1}}) {
        std::string folder = std::string("players\\") + c.player;
        vekQLODModel lod(S(c.part), folder.data(), 1);
        ASSERT_EQ(lod.Create(), 0) << c.player;
        EXPECT_EQ(lod.GetNumLODs(), c.levels) << c.player;
        EXPECT_EQ(lod.GetModel(5), nullptr);
        // The levels really are coarser.
        unsigned long t0 = 0, tLast = 0, v = 0;
        lod.GetModelInfo(0, &t0, &v);
        lod.GetModelInfo(4, &tLast, &v);
        if (c.levels > 1) {
            EXPECT_LT(tLast, t0) << c.player;
        }
    }
}

}  // namespace
