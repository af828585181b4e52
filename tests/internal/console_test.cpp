// The console group "QModel": registration, the five commands as the kernel's
// console calls them, and "ReloadModels", also of files whose tag count
// changed while instances held attachments on their tags.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libtest.h"
#include "pose_models.h"
#include "settings.h"
#include "zyKernel.h"

using namespace zytest;
using namespace posemodels;

namespace {

md3build::Model Tagged(int tagCount, float size = 1.0f) {
    md3build::Model m;
    m.name = "tagged";
    m.surfaces = {Points("body", {{{0, 0, 0}, {size, 0, 0}, {0, size, 0}}})};
    std::vector<md3build::Tag> tags;
    for (int i = 0; i < tagCount; ++i) tags.push_back(At("tag" + std::to_string(i), Vec3{0, 0, 1}));
    m.tags = {tags};
    AddFrameRecords(m, 1);
    return m;
}

class ConsoleTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        vekConsole_SetOutput(
            [](const char* text, void* ctx) { static_cast<ConsoleTest*>(ctx)->printed_.push_back(text); }, this);
    }
    void TearDown() override {
        vekConsole_SetOutput(nullptr, nullptr);
        LibraryTest::TearDown();
    }
    std::vector<std::string> Run(const std::string& line) {
        printed_.clear();
        EXPECT_EQ(vekConsole_Execute(line.c_str()), 0) << line;
        return printed_;
    }
    int Tags(void* h) {
        int n = -1;
        vekQModel_GetNumTags(h, &n);
        return n;
    }
    std::vector<std::string> printed_;
};

using Printed = std::vector<std::string>;

TEST_F(ConsoleTest, RegistersOnceUntilFinalized) {
    vekVariable* sceleton = vekConsole_FindVar("qm_sceleton");
    vekVariable* cleanHier = vekConsole_FindVar("qm_cleanhier");
    ASSERT_NE(sceleton, nullptr);
    ASSERT_NE(cleanHier, nullptr);
    EXPECT_EQ(vekVariable_GetInt(sceleton), 0);
    EXPECT_STREQ(vekVariable_GetText(cleanHier), "0");

    ASSERT_EQ(vekConsole_Execute("qm_sceleton 5"), 0);
    EXPECT_EQ(vekVariable_GetInt(sceleton), 5);
    const unsigned long before = vekConsole_GetRegistrationCount();
    EXPECT_EQ(vekQModel_Initialize(), 0);  // already initialised: nothing registered
    EXPECT_EQ(vekConsole_GetRegistrationCount(), before);
    EXPECT_EQ(vekVariable_GetInt(sceleton), 5);

    ASSERT_EQ(vekQModel_Finalize(), 0);
    // The commands stay registered after Finalize.
    EXPECT_EQ(Run("LerpDelay"), Printed{"LerpDelay = 0"});
    ASSERT_EQ(vekQModel_Initialize(), 0);
    // The five commands again, and the variables back at 0.
    EXPECT_EQ(vekConsole_GetRegistrationCount(), before + 5);
    EXPECT_EQ(vekVariable_GetInt(sceleton), 0);
    EXPECT_EQ(vekVariable_GetInt(cleanHier), 0);
}

TEST_F(ConsoleTest, LerpDelayIsStoredAndPrinted) {
    EXPECT_EQ(Run("LerpDelay"), Printed{"LerpDelay = 0"});
    EXPECT_EQ(Run("lerpdelay 5"), Printed{"LerpDelay = 5"});
    EXPECT_EQ(Run("LerpDelay"), Printed{"LerpDelay = 5"});
    EXPECT_EQ(Run("LerpDelay -12abc"), Printed{"LerpDelay = -12"});
    EXPECT_EQ(Run("LerpDelay 99999999999999"), Printed{"LerpDelay = 2147483647"});
    EXPECT_EQ(Run("LerpDelay none"), Printed{"LerpDelay = 0"});
    // Commands that need their argument are refused by the console without it.
    EXPECT_EQ(vekConsole_Execute("ShowDummies"), E_FAIL);
    EXPECT_EQ(vekConsole_Execute("BonusAnim"), E_FAIL);
}

struct SettingCase {
    const char* line;
    int showDummies, showNormals, bonusAnim;
    float normalLength;
};

// The settings each command line leaves, in sequence (a setting that a line
// does not name keeps its value).
TEST_F(ConsoleTest, CommandsSetTheirSettings) {
    const SettingCase steps[] = {
        {"ShowNormals 1", 0, 1, 1, 1.0f}, {"ShowNormals 1 0.5", 0, 1, 1, 0.5f}, {"ShowNormals 0 2", 0, 0, 1, 2.0f},
        {"ShowNormals 3", 0, 3, 1, 2.0f}, {"ShowNormals 1 abc", 0, 1, 1, 0.0f}, {"SHOWDUMMIES 7", 7, 1, 1, 0.0f},
        {"ShowDummies x", 0, 1, 1, 0.0f}, {"BonusAnim 0", 0, 1, 0, 0.0f},       {"BonusAnim 1", 0, 1, 1, 0.0f},
        {"BonusAnim abc", 0, 1, 0, 0.0f}, {"ShowNormals 0 1", 0, 0, 0, 1.0f},   {"BonusAnim 1", 0, 0, 1, 1.0f},
    };
    for (const SettingCase& c : steps) {
        EXPECT_EQ(Run(c.line), Printed{}) << c.line;
        EXPECT_EQ(vekq::settings.ShowDummies, c.showDummies) << c.line;
        EXPECT_EQ(vekq::settings.ShowNormals, c.showNormals) << c.line;
        EXPECT_EQ(vekq::settings.BonusAnim, c.bonusAnim) << c.line;
        EXPECT_EQ(vekq::settings.NormalLength, c.normalLength) << c.line;
    }
    EXPECT_EQ(vekq::settings.LerpDelay, 0);
}

TEST_F(ConsoleTest, ReloadModelsReadsEveryModelAgain) {
    EXPECT_EQ(Run("ReloadModels"), Printed{"\nOK"});
    dir_->Write("models/first.md3", md3build::Build(Tagged(1)));
    dir_->Write("models/second.md3", md3build::Build(Tagged(2)));
    dir_->WriteText("models/extra.skin", "body,textures/extra\n");
    void* first = Load("models\\first", 1);
    void* second = Load("models\\second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    int skins = 0;
    ASSERT_EQ(vekQModel_GetNumMeshSkins(first, 0, &skins), 0);
    EXPECT_EQ(skins, 2);

    dir_->Write("models/first.md3", md3build::Build(Tagged(3, 2.0f)));
    dir_->Write("models/second.md3", md3build::Build(Tagged(0, 3.0f)));
    EXPECT_EQ(Run("ReloadModels"), Printed{"\nOK"});
    EXPECT_EQ(Tags(first), 3);
    EXPECT_EQ(Tags(second), 0);
    D3DXVECTOR3 lo, hi;
    ASSERT_EQ(vekQModel_GetModelBox(second, &lo, &hi), 0);
    EXPECT_EQ(hi.x, 3.0f);
    // Skin files are not applied again.
    ASSERT_EQ(vekQModel_GetNumMeshSkins(first, 0, &skins), 0);
    EXPECT_EQ(skins, 1);

    // A file that is gone leaves its model empty.
    std::filesystem::remove(dir_->path() / "models/second.md3");
    EXPECT_EQ(Run("ReloadModels"), Printed{"\nOK"});
    EXPECT_EQ(Tags(second), 0);
    int meshes = -1;
    vekQModel_GetNumMeshes(second, &meshes);
    EXPECT_EQ(meshes, 0);
    EXPECT_EQ(vekQModel_GetInstBoxI(second, &lo, &hi), 0);
    EXPECT_EQ(vekQModel_Render(second, nullptr, -100.0f, 0, -1), 0);
}

// Reloading a file with another tag count: the slots of every instance follow
// the new count, new slots come empty, owned attachments of dropped slots go
// with their models (seen by reading their changed file again), and nothing
// reads beyond a slot array.
TEST_F(ConsoleTest, ReloadWithAnotherTagCountResizesTheSlots) {
    dir_->Write("arm.md3", md3build::Build(Tagged(1)));
    dir_->Write("owner.md3", md3build::Build(Tagged(3)));
    void* owner = Load("owner");
    void* twin = Load("owner");
    void* host = Load("arm");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(vekQModel_AttachModel(owner, 0, host), 0);
    ASSERT_EQ(vekQModel_AttachModel(owner, 2, S("tagged_arm_a")), E_FAIL);  // no such file
    dir_->Write("owned.md3", md3build::Build(Tagged(1)));
    ASSERT_EQ(vekQModel_AttachModel(owner, 2, S("owned")), 0);
    ASSERT_EQ(vekQModel_AttachModel(twin, 1, S("owned")), 0);
    ASSERT_EQ(vekQModel_SetTagMatrix(owner, 1, 30.0f, 0.0f, 0.0f), 0);

    dir_->Write("owner.md3", md3build::Build(Tagged(1)));
    dir_->Write("owned.md3", md3build::Build(Tagged(2)));
    EXPECT_EQ(Run("ReloadModels"), Printed{"\nOK"});
    for (void* h : {owner, twin}) {
        EXPECT_EQ(Tags(h), 1);
        EXPECT_EQ(Inst(h)->tagSlotCount, 1);
    }
    EXPECT_EQ(Inst(owner)->Slot(0)->attached, host);
    // Both owned instances went, and their model with the last of them.
    void* again = Load("owned");
    EXPECT_EQ(Tags(again), 2);
    ASSERT_EQ(vekQModel_DestroyModel(&again), 0);

    dir_->Write("owner.md3", md3build::Build(Tagged(4)));
    EXPECT_EQ(Run("ReloadModels"), Printed{"\nOK"});
    ASSERT_EQ(Inst(owner)->tagSlotCount, 4);
    EXPECT_EQ(Inst(owner)->Slot(0)->attached, host);
    for (int t = 1; t < 4; ++t) {
        const vekq::vekQTagSlot* slot = Inst(owner)->Slot(t);
        EXPECT_EQ(slot->attached, nullptr);
        EXPECT_EQ(slot->owned, 0);
        EXPECT_EQ(slot->hasLocalMatrix, 0);
        EXPECT_EQ(slot->callback, nullptr);
    }
    // Every tag of the new file can be used at once.
    EXPECT_EQ(vekQModel_AttachModel(owner, 3, S("owned")), 0);
    D3DXVECTOR3 lo, hi;
    EXPECT_EQ(vekQModel_GetInstBoxI(owner, &lo, &hi), 0);
    EXPECT_EQ(vekQModel_Render(owner, nullptr, -100.0f, 0, -1), 0);
    EXPECT_EQ(vekQModel_AttachModel(owner, 0, static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(vekQModel_DestroyModel(&host), 0);
}

// A reload that destroys another model (its last instance was an owned
// attachment of a dropped slot) does not upset the walk over the registry,
// whether that model comes after the reloaded one or before it.
TEST_F(ConsoleTest, ReloadThatDestroysOtherModels) {
    dir_->Write("early.md3", md3build::Build(Tagged(1)));
    void* early = Load("early");  // registered before the owner
    dir_->Write("owner.md3", md3build::Build(Tagged(2)));
    void* owner = Load("owner");
    ASSERT_NE(early, nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(vekQModel_AttachModel(owner, 0, S("early")), 0);
    ASSERT_EQ(vekQModel_DestroyModel(&early), 0);  // the owned instance keeps it
    dir_->Write("late.md3", md3build::Build(Tagged(1)));
    ASSERT_EQ(vekQModel_AttachModel(owner, 1, S("late")), 0);  // registered after the owner

    dir_->Write("owner.md3", md3build::Build(Tagged(0)));
    EXPECT_EQ(Run("ReloadModels"), Printed{"\nOK"});
    EXPECT_EQ(Inst(owner)->tagSlotCount, 0);
    // Both went: their files are read anew.
    for (const char* name : {"early", "late"}) {
        dir_->Write(std::string(name) + ".md3", md3build::Build(Tagged(4)));
        void* h = Load(name);
        EXPECT_EQ(Tags(h), 4) << name;
        vekQModel_DestroyModel(&h);
    }
}

}  // namespace
