// Tags and attachments: the fast normalisation and the tag matrices against a
// computation of their own, tag lookup, the ownership rules of the three
// attach forms, refused attachments, local matrices and animated tags.
#include "tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libtest.h"
#include "pose_models.h"
#include "tag_reference.h"
#include "zyKernel.h"

using namespace zytest;
using namespace posemodels;

namespace {

md3build::Tag TagWith(const std::string& name, const Vec3& origin, const Vec3& a0, const Vec3& a1, const Vec3& a2) {
    return md3build::Tag{name, origin, {a0, a1, a2}};
}

// One frame, one small surface and the given tags.
md3build::Model WithTags(const std::vector<md3build::Tag>& tags) {
    md3build::Model m;
    m.name = "tags";
    m.surfaces = {Points("body", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}})};
    m.tags = {tags};
    AddFrameRecords(m, 1);
    return m;
}

// Frames whose tag "tag_a" moves and turns: in frame f its origin is
// (f, 2f, 3f) and its first axis leans by f/4 toward y.
md3build::Model MovingTag(int frames) {
    md3build::Model m;
    m.name = "moving";
    std::vector<std::vector<Vec3>> points;
    for (int f = 0; f < frames; ++f) {
        const float x = static_cast<float>(f);
        points.push_back({{x, 0, 0}, {x, 1, 0}, {x, 0, 1}});
        m.tags.push_back({TagWith("tag_a", Vec3{x, 2 * x, 3 * x}, Vec3{1, x / 4, 0}, Vec3{-x / 4, 1, 0}, Vec3{0, 0, 1}),
                          At("tag_b", Vec3{0, 0, x})});
    }
    m.surfaces = {Points("body", points)};
    AddFrameRecords(m, static_cast<size_t>(frames));
    return m;
}

void ExpectSameBits(const D3DXMATRIX& got, const tagref::Mat& want) {
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(tagref::Bits(got.m[i / 4][i % 4]), tagref::Bits(want[static_cast<size_t>(i)]))
            << "element " << i << ": " << got.m[i / 4][i % 4] << " vs " << want[static_cast<size_t>(i)];
}

tagref::Mat ReferenceOf(const md3build::Tag& t) {
    const float o[3] = {t.origin.x, t.origin.y, t.origin.z};
    float a[3][3];
    for (int r = 0; r < 3; ++r) {
        a[r][0] = t.axis[static_cast<size_t>(r)].x;
        a[r][1] = t.axis[static_cast<size_t>(r)].y;
        a[r][2] = t.axis[static_cast<size_t>(r)].z;
    }
    return tagref::TagMatrix(o, a);
}

class TagsTest : public LibraryTest {
protected:
    D3DXMATRIX Local(void* h, const std::string& name) {
        D3DXMATRIX m{};
        EXPECT_EQ(vekQModel_GetTagLocal(h, S(name), &m), 0) << name;
        return m;
    }
};

// Every entry of the reciprocal square root table and every exponent: tag i's
// first axis (x, 0, 0) comes out as x * FastRSqrt(x * x), with x * x falling
// into table entry i.
TEST_F(TagsTest, FastNormalizationMatchesItsTableBitForBit) {
    std::vector<md3build::Tag> tags;
    std::vector<float> xs;
    for (uint32_t i = 0; i < 1024; ++i) {
        const uint32_t parity = i >> 9;
        const uint32_t exponent = 2 * (1 + (i * 7) % 126) + parity;  // 2 ... 253, every one reached
        const float square = tagref::FromBits((exponent << 23) | ((i & 0x1FFu) << 14) | 0x2000u);
        const float x = std::sqrt(square);
        ASSERT_EQ(((tagref::Bits(x * x) >> 14) & 0x3FFu), i);
        xs.push_back(x);
        std::string name = "t";  // appended: see AddFrameRecords on GCC 12's -Wrestrict
        name += std::to_string(i);
        tags.push_back(TagWith(name, Vec3{}, Vec3{x, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}));
    }
    // The two values the table is known by.
    tags.push_back(TagWith("four", Vec3{}, Vec3{2, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}));
    tags.push_back(TagWith("quarter", Vec3{}, Vec3{0.5f, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}));
    void* h = LoadBytes("table.md3", md3build::Build(WithTags(tags)));
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < xs.size(); ++i) {
        const float x = xs[i];
        const D3DXMATRIX m = Local(h, "t" + std::to_string(i));
        ASSERT_EQ(tagref::Bits(m._11), tagref::Bits(x * tagref::RSqrt(x * x))) << "entry " << i;
    }
    EXPECT_EQ(Local(h, "four")._11, 2.0f * 0.499755859375f);
    EXPECT_EQ(Local(h, "quarter")._11, 0.5f * 1.9990234375f);
}

TEST(FastRSqrtTest, KnownValues) {
    EXPECT_EQ(vekq::FastRSqrt(1.0f), 0.99951171875f);
    EXPECT_EQ(vekq::FastRSqrt(2.0f), 0.70703125f);
    EXPECT_EQ(vekq::FastRSqrt(4.0f), 0.499755859375f);
    EXPECT_EQ(vekq::FastRSqrt(0.25f), 1.9990234375f);
    for (float x : {1e-30f, 3e-7f, 0.1f, 7.0f, 123456.0f, 3e30f})
        EXPECT_NEAR(vekq::FastRSqrt(x) * std::sqrt(x), 1.0f, 0.0006f) << x;
}

// Matrix to tag: rows normalised, the second and third exchanged as the axes
// are; back through TagToMatrix a right-handed orthonormal matrix returns.
TEST(MatrixToTagTest, UndoesTagToMatrix) {
    const float angles[][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 1.25f, 0}, {0, 0, -2}, {0.3f, -0.7f, 2.1f}};
    for (const auto& a : angles) {
        D3DXMATRIX rotation, placed, back;
        D3DXMatrixRotationYawPitchRoll(&rotation, a[0], a[1], a[2]);
        D3DXMATRIX move;
        D3DXMatrixTranslation(&move, 1, -2, 3);
        D3DXMatrixMultiply(&placed, &rotation, &move);
        float origin[3], axis[3][3];
        vekq::MatrixToTag(origin, axis, &placed);
        EXPECT_EQ(origin[0], 1.0f);
        EXPECT_EQ(origin[1], 3.0f);
        EXPECT_EQ(origin[2], -2.0f);
        for (int k = 0; k < 3; ++k) {
            const int from[3] = {0, 2, 1};
            EXPECT_NEAR(axis[0][k], placed.m[0][from[k]], 1e-3);
            EXPECT_NEAR(axis[1][k], placed.m[2][from[k]], 1e-3);
            EXPECT_NEAR(axis[2][k], placed.m[1][from[k]], 1e-3);
        }
        vekq::TagToMatrix(origin, axis, &back);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i / 4][i % 4], placed.m[i / 4][i % 4], 2e-3) << i;
    }
    // Rows of other lengths are brought to about unit length, not
    // orthogonalised.
    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 2, 3, 4);
    float origin[3], axis[3][3];
    vekq::MatrixToTag(origin, axis, &scaled);
    EXPECT_NEAR(axis[0][0], 1.0f, 1e-3);
    EXPECT_NEAR(axis[1][1], 1.0f, 1e-3);
    EXPECT_NEAR(axis[2][2], 1.0f, 1e-3);
}

TEST_F(TagsTest, TagMatricesExchangeTheSecondAndThirdAxes) {
    const std::vector<md3build::Tag> tags = {
        At("plain", Vec3{1, 2, 3}),
        TagWith("turned", Vec3{-4, 0.5f, 7}, Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}),
        // Not orthonormal: the first and third axes rebuild the frame.
        TagWith("skewed", Vec3{0.25f, -3, 9}, Vec3{2, 0.5f, 0.25f}, Vec3{5, 5, 5}, Vec3{0.1f, -0.2f, 3}),
        TagWith("tilted", Vec3{0, 0, 0}, Vec3{0.6f, 0, 0.8f}, Vec3{0, 1, 0}, Vec3{-0.8f, 0, 0.6f}),
    };
    void* h = LoadBytes("conv.md3", md3build::Build(WithTags(tags)));
    ASSERT_NE(h, nullptr);
    // The record with the identity axes: the first row keeps the error of the
    // fast normalisation, the others are exact.
    EXPECT_EQ(Rows(Local(h, "plain")),
              (std::vector<float>{0.99951171875f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 3, 2, 1}));
    for (const md3build::Tag& t : tags) {
        SCOPED_TRACE(t.name);
        ExpectSameBits(Local(h, t.name), ReferenceOf(t));
    }
}

TEST_F(TagsTest, DegenerateAxesGiveTheIdentityAtTheOrigin) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<md3build::Tag> tags = {
        TagWith("zero", Vec3{1, 2, 3}, Vec3{}, Vec3{}, Vec3{}),
        TagWith("parallel", Vec3{1, 2, 3}, Vec3{0, 2, 0}, Vec3{1, 0, 0}, Vec3{0, -5, 0}),
        TagWith("firstZero", Vec3{1, 2, 3}, Vec3{}, Vec3{0, 1, 0}, Vec3{0, 0, 1}),
        TagWith("notANumber", Vec3{1, 2, 3}, Vec3{nan, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}),
    };
    void* h = LoadBytes("degenerate.md3", md3build::Build(WithTags(tags)));
    ASSERT_NE(h, nullptr);
    for (const md3build::Tag& t : tags) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(Rows(Local(h, t.name)), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 3, 2, 1}));
    }
}

TEST_F(TagsTest, FindTagIgnoresCaseAndTakesTheFirst) {
    const std::string full(64, 'q');  // fills the field, no terminator
    void* h = LoadBytes(
        "find.md3",
        md3build::Build(WithTags({At("tag_head", {}), At("tag_weapon", {}), At("TAG_Weapon", {}), At(full, {})})));
    ASSERT_NE(h, nullptr);
    int index = 99;
    EXPECT_EQ(vekQModel_FindTag(h, S("TAG_WEAPON"), &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(vekQModel_FindTag(h, S(full), &index), 0);
    EXPECT_EQ(index, 3);
    for (const std::string& missing : {std::string("tag_torso"), full.substr(0, 63), full + "q", std::string()}) {
        index = 99;
        EXPECT_EQ(vekQModel_FindTag(h, S(missing), &index), E_FAIL) << missing;
        EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(vekQModel_FindTag(h, nullptr, &index), E_FAIL);
}

// The ownership rules. An attachment that went with its model can be seen by
// loading its file again after it changed on disk: a model that is still
// registered is handed out again unread.
class AttachTest : public TagsTest {
protected:
    void SetUp() override {
        TagsTest::SetUp();
        WriteArm(1);
        owner_ = LoadBytes("owner.md3", md3build::Build(WithTags({At("tag_a", {1, 0, 0}), At("tag_b", {0, 1, 0})})));
        ASSERT_NE(owner_, nullptr);
    }
    void WriteArm(int tagCount) {
        std::vector<md3build::Tag> tags;
        for (int i = 0; i < tagCount; ++i) tags.push_back(At("arm" + std::to_string(i), {}));
        dir_->Write("arm.md3", md3build::Build(WithTags(tags)));
    }
    // The arm's tag count as a fresh load sees it (the handle is destroyed).
    int ArmTagsNow() {
        void* arm = Load("arm");
        EXPECT_NE(arm, nullptr);
        int n = -1;
        vekQModel_GetNumTags(arm, &n);
        vekQModel_DestroyModel(&arm);
        return n;
    }
    vekq::vekQTagSlot& Slot(int t) { return *Inst(owner_)->Slot(t); }
    void* owner_ = nullptr;
};

TEST_F(AttachTest, FileOverloadOwnsAndReplacementDestroys) {
    ASSERT_EQ(vekQModel_AttachModel(owner_, 0, S("arm")), 0);
    void* arm = Slot(0).attached;
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(Slot(0).owned, 1);
    WriteArm(2);
    // Still loaded: the registry hands out the model read before.
    EXPECT_EQ(ArmTagsNow(), 1);
    // An empty name clears the slot and destroys the owned instance with its
    // model; owned stays set with nothing attached.
    ASSERT_EQ(vekQModel_AttachModel(owner_, 0, S("")), 0);
    EXPECT_EQ(Slot(0).attached, nullptr);
    EXPECT_EQ(ArmTagsNow(), 2);

    // Replacement by a handle destroys the owned attachment too.
    ASSERT_EQ(vekQModel_AttachModel(owner_, 1, S("arm")), 0);
    WriteArm(3);
    void* host = Load("owner");
    ASSERT_EQ(vekQModel_AttachModel(owner_, 1, host), 0);
    EXPECT_EQ(Slot(1).attached, host);
    EXPECT_EQ(Slot(1).owned, 0);
    EXPECT_EQ(ArmTagsNow(), 3);

    // The owner's destruction takes its owned attachment along.
    ASSERT_EQ(vekQModel_AttachModel(owner_, 0, S("arm")), 0);
    WriteArm(1);
    ASSERT_EQ(vekQModel_DestroyModel(&owner_), 0);
    EXPECT_EQ(ArmTagsNow(), 1);
    // ...but not a handle it did not own.
    int n = 0;
    EXPECT_EQ(vekQModel_GetNumTags(host, &n), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(AttachTest, FailedFileAttachLeavesTheSlot) {
    ASSERT_EQ(vekQModel_AttachModel(owner_, 0, S("arm")), 0);
    void* before = Slot(0).attached;
    // A file that is not there: nothing attached, the slot as it was.
    EXPECT_EQ(vekQModel_AttachModel(owner_, 0, S("no_such_arm_for_tags_test")), E_FAIL);
    EXPECT_EQ(Slot(0).attached, before);
    // A tag index equal to the tag count: the file is loaded and let go
    // again, model and all, so that a changed file is read anew.
    dir_->Write("fresh.md3", md3build::Build(WithTags({At("f", {})})));
    EXPECT_EQ(vekQModel_AttachModel(owner_, 2, S("fresh")), E_FAIL);
    dir_->Write("fresh.md3", md3build::Build(WithTags({At("f", {}), At("g", {})})));
    void* fresh = Load("fresh");
    ASSERT_NE(fresh, nullptr);
    int n = 0;
    vekQModel_GetNumTags(fresh, &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Slot(0).attached, before);
}

TEST_F(AttachTest, BadTagsAndDetaching) {
    void* b = Load("owner");
    void* c = Load("owner");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(vekQModel_AttachModel(owner_, 0, b), 0);
    ASSERT_EQ(vekQModel_AttachModel(b, 1, c), 0);
    // The same instance on two tags is allowed.
    EXPECT_EQ(vekQModel_AttachModel(owner_, 1, c), 0);
    EXPECT_EQ(Slot(1).attached, c);
    for (int bad : {-1, 2}) {
        EXPECT_EQ(vekQModel_AttachModel(owner_, bad, b), E_FAIL);
        EXPECT_EQ(vekQModel_SetTagMatrix(owner_, bad, 1.0f, 0.0f, 0.0f), E_FAIL);
    }
    EXPECT_EQ(vekQModel_AttachModel(owner_, S("tag_c"), b), E_FAIL);
    // Detaching with null.
    EXPECT_EQ(vekQModel_AttachModel(owner_, S("TAG_A"), static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(Slot(0).attached, nullptr);
    // Host handles are the host's to destroy; the slots that held them were
    // emptied first.
    EXPECT_EQ(vekQModel_AttachModel(owner_, 1, static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(vekQModel_AttachModel(b, 1, static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(vekQModel_DestroyModel(&b), 0);
    EXPECT_EQ(vekQModel_DestroyModel(&c), 0);
}

void Callback(void*) {}

TEST_F(AttachTest, CallbacksHighlightsAndLocalMatrices) {
    int param = 0;
    void* b = Load("owner");
    ASSERT_EQ(vekQModel_AttachModel(owner_, 1, b), 0);
    ASSERT_EQ(vekQModel_AttachCustom(owner_, S("tag_b"), Callback, &param), 0);
    EXPECT_EQ(Slot(1).callback, &Callback);
    EXPECT_EQ(Slot(1).callbackParam, &param);
    EXPECT_EQ(Slot(1).attached, b);
    ASSERT_EQ(vekQModel_AttachCustom(owner_, S("tag_b"), nullptr, nullptr), 0);
    EXPECT_EQ(Slot(1).callback, nullptr);
    EXPECT_EQ(vekQModel_AttachCustom(owner_, S("tag_x"), Callback, &param), E_FAIL);

    ASSERT_EQ(vekQModel_HighlightTag(owner_, 99), 0);
    EXPECT_EQ(Inst(owner_)->GetHighlight(), 99);

    // Degrees: a is the yaw, b the roll and c the pitch.
    const float k = 0.017453292f;
    struct {
        float a, b, c, yaw, pitch, roll;
    } angles[] = {{90, 0, 0, 90 * k, 0, 0},
                  {0, 90, 0, 0, 0, 90 * k},
                  {0, 0, 90, 0, 90 * k, 0},
                  {10, 20, 30, 10 * k, 30 * k, 20 * k}};
    for (const auto& an : angles) {
        ASSERT_EQ(vekQModel_SetTagMatrix(owner_, 0, an.a, an.b, an.c), 0);
        D3DXMATRIX want;
        D3DXMatrixRotationYawPitchRoll(&want, an.yaw, an.pitch, an.roll);
        EXPECT_EQ(Slot(0).hasLocalMatrix, 1);
        EXPECT_EQ(Rows(Slot(0).localMatrix), Rows(want));
    }
    // All zero clears; the bytes stay but are no longer in force.
    const std::vector<float> last = Rows(Slot(0).localMatrix);
    ASSERT_EQ(vekQModel_SetTagMatrix(owner_, 0, 0.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(Slot(0).hasLocalMatrix, 0);
    EXPECT_EQ(Rows(Slot(0).localMatrix), last);
    D3DXMATRIX given;
    D3DXMatrixTranslation(&given, 1, 2, 3);
    ASSERT_EQ(vekQModel_SetTagMatrix(owner_, 0, static_cast<void*>(&given)), 0);
    EXPECT_EQ(Rows(Slot(0).localMatrix), Rows(given));
    ASSERT_EQ(vekQModel_SetTagMatrix(owner_, 0, static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(Slot(0).hasLocalMatrix, 0);
    EXPECT_EQ(vekQModel_AttachModel(owner_, 1, static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(vekQModel_DestroyModel(&b), 0);
}

TEST_F(TagsTest, AnimatedTagsFollowThePoseAsItStands) {
    void* h = LoadBytes("moving.md3", md3build::Build(MovingTag(4)));
    ASSERT_NE(h, nullptr);
    const md3build::Model m = MovingTag(4);
    struct {
        int a, b;
        float f;
    } poses[] = {{0, 1, 0.0f}, {1, 2, 0.25f}, {2, 3, 0.5f}, {3, 0, 0.75f}};
    for (const auto& p : poses) {
        ASSERT_EQ(vekQModel_RewindAnimation(h, p.a, p.b, p.f), 0);
        const float before = vekQModel_GetFrame(h);
        D3DXMATRIX got;
        ASSERT_EQ(vekQModel_GetTagAnimated(h, S("tag_a"), &got), 0);
        const md3build::Tag& ta = m.tags[static_cast<size_t>(p.a)][0];
        const md3build::Tag& tb = m.tags[static_cast<size_t>(p.b)][0];
        const float oa[3] = {ta.origin.x, ta.origin.y, ta.origin.z};
        const float ob[3] = {tb.origin.x, tb.origin.y, tb.origin.z};
        float aa[3][3], ab[3][3];
        for (int r = 0; r < 3; ++r) {
            const size_t rr = static_cast<size_t>(r);
            aa[r][0] = ta.axis[rr].x, aa[r][1] = ta.axis[rr].y, aa[r][2] = ta.axis[rr].z;
            ab[r][0] = tb.axis[rr].x, ab[r][1] = tb.axis[rr].y, ab[r][2] = tb.axis[rr].z;
        }
        ExpectSameBits(got, tagref::BlendedTagMatrix(oa, aa, ob, ab, p.f));
        EXPECT_EQ(vekQModel_GetFrame(h), before);  // not advanced
    }
    // The first-frame matrix does not follow the pose.
    EXPECT_EQ(Rows(Local(h, "tag_b")),
              (std::vector<float>{0.99951171875f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

    // A one-frame model: the animated matrix is the first-frame one, whatever
    // the pose.
    void* still = LoadBytes("still.md3", md3build::Build(MovingTag(1)));
    ASSERT_NE(still, nullptr);
    ASSERT_EQ(vekQModel_RewindAnimation(still, 0, 0, 0.5f), 0);
    D3DXMATRIX animated;
    ASSERT_EQ(vekQModel_GetTagAnimated(still, S("tag_a"), &animated), 0);
    EXPECT_EQ(Rows(animated), Rows(Local(still, "tag_a")));
}

TEST_F(TagsTest, ModelWithoutFramesHasNoTagRecords) {
    md3build::Model m = WithTags({At("tag_a", {})});
    m.surfaces[0].frames.clear();
    DeclareTagsWithoutFrames(m, 1);
    void* h = LoadBytes("noframes.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    int n = 0;
    EXPECT_EQ(vekQModel_GetNumTags(h, &n), 0);
    EXPECT_EQ(n, 1);
    char name[64] = "untouched";
    EXPECT_EQ(vekQModel_GetTagName(h, 0, name), E_FAIL);
    EXPECT_STREQ(name, "untouched");
    int index = 5;
    EXPECT_EQ(vekQModel_FindTag(h, S("tag_a"), &index), E_FAIL);
    EXPECT_EQ(index, -1);
    D3DXMATRIX out;
    EXPECT_EQ(Inst(h)->GetModel()->GetTagLocal(0, &out), E_FAIL);
    EXPECT_EQ(Inst(h)->GetModel()->GetTagAnimated(Inst(h), 0, &out), E_FAIL);
    // A slot still exists; an attachment there has no tag to be placed by.
    void* other = LoadBytes("plain.md3", md3build::Build(WithTags({})));
    ASSERT_EQ(vekQModel_AttachModel(h, 0, other), 0);
    D3DXVECTOR3 lo{}, hi{};
    EXPECT_EQ(vekQModel_GetInstBox(h, &lo, &hi), 0);
    EXPECT_EQ(vekQModel_AttachModel(h, 0, static_cast<void*>(nullptr)), 0);
}

TEST_F(TagsTest, NullHandles) {
    int index = 0;
    D3DXMATRIX m;
    EXPECT_EQ(vekQModel_FindTag(nullptr, S("t"), &index), E_FAIL);
    EXPECT_EQ(vekQModel_AttachModel(nullptr, 0, static_cast<void*>(nullptr)), E_FAIL);
    EXPECT_EQ(vekQModel_AttachModel(nullptr, S("t"), static_cast<void*>(nullptr)), E_FAIL);
    EXPECT_EQ(vekQModel_AttachModel(nullptr, 0, S("file")), E_FAIL);
    EXPECT_EQ(vekQModel_AttachCustom(nullptr, S("t"), Callback, nullptr), E_FAIL);
    EXPECT_EQ(vekQModel_HighlightTag(nullptr, 0), E_FAIL);
    EXPECT_EQ(vekQModel_SetTagMatrix(nullptr, 0, static_cast<void*>(&m)), E_FAIL);
    EXPECT_EQ(vekQModel_SetTagMatrix(nullptr, 0, 1.0f, 2.0f, 3.0f), E_FAIL);
    EXPECT_EQ(vekQModel_GetTagLocal(nullptr, S("t"), &m), E_FAIL);
    EXPECT_EQ(vekQModel_GetTagAnimated(nullptr, S("t"), &m), E_FAIL);
}

}  // namespace
