// Player module: animation.cfg read as the game reads it (header words, rows
// by position, the legs rule, the optional rows, refusals), the game's frame
// rule at a time, and a player assembled from a pack, skinned by set, posed
// by animation name; every corpus player's animation.cfg against its parts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "md3builder.h"
#include "support/corpus.h"
#include "support/host_scratch.h"
#include "support/pack_fixture.h"
#include "support/player_parts.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyPlayer.h"

namespace fs = std::filesystem;
using namespace zyplayer;

namespace {

// 25 rows; the legs start at 40 in the file's numbering, 20 after the gesture.
std::string Rows(int count) {
    // TORSO_GESTURE and LEGS_WALKCR must stay rows 6 and 13, because the formula below uses those
    // numbers directly. Torso row 11 starts at 20 + 5 * 2 = 30 and legs row 22 at 40 + 9 * 3 = 67,
    // and the expectations further down rely on both.
    std::string text;
    for (int i = 0; i < count; ++i) {
        const int first = i < TORSO_GESTURE ? i * 2 : (i < LEGS_WALKCR ? 20 + (i - 6) * 2 : 40 + (i - 13) * 3);
        // The columns are first frame, frame count, loop count and rate. Three rows differ so that
        // each special case is met: a negative count, a loop of 2 and a rate of 0. The name after
        // the slashes makes the parser skip a comment on every row.
        text += std::to_string(first) + "\t" + (i == BOTH_DEAD1 ? "-2" : "2") + " " + (i == LEGS_RUN ? "2" : "0") +
                " " + (i == TORSO_DROP ? "0" : "10") + "  // " + AnimationName(i) + "\n";
    }
    return text;
}

AnimationConfig Parse(const std::string& text, std::string* error = nullptr) {
    AnimationConfig config;
    std::string why;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void; after a failed
    // parse the caller goes on with whatever config holds.
    EXPECT_TRUE(ParseAnimationConfig(text.data(), text.size(), &config, &why)) << why;
    if (error) *error = why;
    return config;
}

TEST(AnimationConfigTest, ReadsHeaderWordsAndRowsAsTheGameDoes) {
    // The header mixes both comment styles, a block comment ending just before a keyword, uneven
    // spacing, upper case and unknown words, so a tokenizer that works line by line would fail
    // here.
    const std::string text =
        "// a player\nfootsteps   BOOT\n/* block\ncomment */ headoffset 1 -2 3.5\n"
        "fixedtorso\nsex female\nhat red\n" +
        Rows(25);
    const AnimationConfig c = Parse(text);
    EXPECT_EQ(c.sex, 'f');
    EXPECT_EQ(c.footsteps, "boot");
    EXPECT_FLOAT_EQ(c.headOffset[1], -2.0f);
    EXPECT_FLOAT_EQ(c.headOffset[2], 3.5f);
    EXPECT_TRUE(c.fixedTorso);
    EXPECT_FALSE(c.fixedLegs);
    EXPECT_EQ(c.rows, 25);
    // "hat" and "red" are words of no meaning, each skipped.
    ASSERT_EQ(c.warnings.size(), 2u);
    EXPECT_NE(c.warnings[0].find("hat"), std::string::npos);

    EXPECT_EQ(c.animations[BOTH_DEATH1].first, 0);
    // The sign of the -2 in the file moves into the reversed flag, and the count itself is kept
    // positive.
    EXPECT_TRUE(c.animations[BOTH_DEAD1].reversed);
    EXPECT_EQ(c.animations[BOTH_DEAD1].frames, 2);
    EXPECT_EQ(c.animations[TORSO_STAND].first, 30);
    EXPECT_FLOAT_EQ(c.animations[TORSO_DROP].fps, 1.0f);  // 0 would never advance
    // Legs rule: first(LEGS_WALKCR) 40 - first(TORSO_GESTURE) 20.
    EXPECT_EQ(c.animations[LEGS_WALKCR].first, 20);
    // Row 22 starts at 67 in the file, and taking off the 20 torso-only frames gives 47. Torso
    // rows such as TORSO_STAND above keep their file number.
    EXPECT_EQ(c.animations[LEGS_IDLE].first, 40 + 9 * 3 - 20);
    EXPECT_EQ(c.animations[LEGS_RUN].loop, 2);
    // The optional rows, absent, are TORSO_GESTURE's.
    EXPECT_EQ(c.animations[TORSO_NEGATIVE].first, 20);
    EXPECT_EQ(c.animations[TORSO_NEGATIVE].frames, 2);

    // Present optional rows are taken as they are (no legs rule).
    const AnimationConfig full = Parse("sex x\n" + Rows(25) + "100 5 0 15\n101 6 0 15\n");
    // An unknown letter is no error: x gives m.
    EXPECT_EQ(full.sex, 'm');
    EXPECT_EQ(full.rows, 27);
    // The two extra rows fill the optional slots in order, and 100 stays 100 instead of becoming
    // 80. TORSO_PATROL, still absent, falls back to the gesture row's 20.
    EXPECT_EQ(full.animations[TORSO_GETFLAG].first, 100);
    EXPECT_EQ(full.animations[TORSO_GUARDBASE].frames, 6);
    EXPECT_EQ(full.animations[TORSO_PATROL].first, 20);
}

TEST(AnimationConfigTest, RefusesWhatCannotBeATable) {
    // The broken inputs stop at different points: too few rows, no rows, a row cut short after a
    // full table, a word inside a row, a bad header value, and a complete table made too long only
    // by trailing spaces.
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {Rows(24), "24 animation rows"},
        {"sex m\n", "0 animation rows"},
        {Rows(25) + "7 8", "has 2 of its 4 numbers"},
        {"0 1 0 x\n" + Rows(24), "not four numbers"},
        {"headoffset 1 2 up\n" + Rows(25), "headoffset"},
        {Rows(25) + std::string(kMaxConfigBytes, ' '), "larger than"},
    };
    for (const auto& c : cases) {
        AnimationConfig config;
        // A marker value: a parser that wrote its output before refusing would replace it, as the
        // text with sex m would.
        config.sex = 'n';
        std::string why;
        EXPECT_FALSE(ParseAnimationConfig(c.text.data(), c.text.size(), &config, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(config.sex, 'n');  // untouched
    }
}

TEST(AnimationConfigTest, FramesFollowTheGamesLoopRule) {
    Animation looping{10, 4, 2, 10};  // frames 10..13, the last two repeat
    Animation holding{10, 4, 0, 10};
    Animation reversed{10, 4, 0, 10, true};
    // Time times rate gives the position. For the looping row 0.35 s is 3.5, between frame 13 and
    // the wrap back to 12; 0.45 s is 4.5, which falls past the end and lands at 12.5. Without a
    // loop the last frame is held with lerp 0, the reversed row counts down from 13, and a
    // negative time gives the start.
    const struct {
        const Animation* animation;
        float seconds;
        int a, b;
        float lerp;
    } cases[] = {
        {&looping, 0.0f, 10, 11, 0.0f},   {&looping, 0.25f, 12, 13, 0.5f},  {&looping, 0.35f, 13, 12, 0.5f},
        {&looping, 0.45f, 12, 13, 0.5f},  {&looping, 100.0f, 12, 13, 0.0f}, {&holding, 0.35f, 13, 13, 0.0f},
        {&holding, 9.0f, 13, 13, 0.0f},   {&holding, 0.25f, 12, 13, 0.5f},  {&reversed, 0.0f, 13, 12, 0.0f},
        {&reversed, 0.25f, 11, 10, 0.5f}, {&reversed, 5.0f, 10, 10, 0.0f},  {&looping, -1.0f, 10, 11, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const FramePose pose = PoseAt(*c.animation, c.seconds);
        EXPECT_EQ(pose.a, c.a);
        EXPECT_EQ(pose.b, c.b);
        EXPECT_NEAR(pose.lerp, c.lerp, 1e-4f);
    }
}

md3build::Model Part(int frames, const std::vector<std::string>& tags, const char* mesh) {
    // The two fixed numbers matter to the pose test, which expects a tag to rise by one unit per
    // frame: tag_head stands at 30.5 halfway between frames 30 and 31.
    return zytest::PlayerPart(frames, tags, mesh, 0.0f, 1.0f);
}

std::string Bytes(const md3build::Model& m) {
    return zytest::FileBytes(m);
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vekQModel_Initialize();
        // The gaps in this pack are needed. Only lower has a level 1 file and a default skin, and
        // head has no skin at all, yet loading blue and default must still succeed.
        const std::string dir = "models/players/bot/";
        // Lower's rows end at 55 once the 20 torso-only frames are left out.
        const std::vector<packtest::PackEntry> entries = {
            {dir + "lower.md3", Bytes(Part(60, {"tag_torso"}, "l_legs"))},
            {dir + "upper.md3", Bytes(Part(60, {"tag_head", "tag_weapon"}, "u_torso"))},
            {dir + "head.md3", Bytes(Part(1, {}, "h_head"))},
            {dir + "lower_1.md3", Bytes(Part(60, {"tag_torso"}, "l_legs"))},
            {dir + "animation.cfg", "sex n\n" + Rows(25)},
            {dir + "lower_default.skin", "l_legs,models/players/bot/legs.tga\n"},
            {dir + "lower_blue.skin", "l_legs,models/players/bot/blue.tga\n"},
            {dir + "upper_blue.skin", "u_torso,models/players/bot/blue_u.tga\n"},
        };
        ASSERT_TRUE(packtest::WritePack("game/pak0.pk3", entries));
        ASSERT_EQ(vekFileIO_AddGameFolder("game"), 0);
    }
    void TearDown() override {
        // The search path belongs to the library and not to the fixture, so it is emptied here or
        // the next test would still find this pack.
        vekFileIO_ClearSearchPath();
        vekQModel_Finalize();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so it outlives the search
    // path entry made in between.
    hosttest::ScratchFolder scratch_;
};

std::string SkinOf(void* part) {
    int skin = -1;
    // Zeroed first, so if the calls below write nothing the result is an empty string, which
    // equals no expected skin path.
    char name[256] = {};
    vekQModel_GetMeshSkin(part, 0, &skin);
    vekQModel_GetMeshSkinName(part, 0, skin, name);
    return name;
}

TEST_F(PlayerTest, LoadsFromAPackAndPosesLegsAndTorsoApart) {
    Player player;
    std::string error;
    ASSERT_TRUE(player.Load("models/players/bot", 0, "blue", &error)) << error;
    EXPECT_EQ(player.Config().sex, 'n');
    EXPECT_EQ(SkinOf(player.Lower()), "models/players/bot/blue.tga");
    EXPECT_EQ(SkinOf(player.Upper()), "models/players/bot/blue_u.tga");
    // Every row fits: the legs rule brought LEGS_TURN (file frames 73..74)
    // into the 60 frames of lower.
    EXPECT_TRUE(player.Config().warnings.empty()) << player.Config().warnings.front();

    // LEGS_IDLE: file frames 67..68, lower's 47..48; TORSO_STAND 30..31.
    ASSERT_TRUE(player.Pose(FindAnimation("legs_idle"), FindAnimation("TORSO_STAND"), 0.05f));
    EXPECT_NEAR(vekQModel_GetFrame(player.Lower()), 47.5f, 1e-4f);
    EXPECT_NEAR(vekQModel_GetFrame(player.Upper()), 30.5f, 1e-4f);
    // The head hangs on upper's tag_head, whose height is the torso frame.
    D3DXMATRIX tag;
    char head[] = "tag_head";
    ASSERT_GE(vekQModel_GetTagAnimated(player.Upper(), head, &tag), 0);
    EXPECT_NEAR(tag._42, 30.5f, 1e-3f);  // drawing axes: y up
    EXPECT_FALSE(player.Pose(-1, TORSO_STAND, 0));

    // Level 1 lacks upper_1 and head_1: the whole player comes at level 0.
    ASSERT_TRUE(player.Load("models/players/bot", 1, "default", &error)) << error;
    EXPECT_EQ(player.Level(), 0);
    EXPECT_EQ(SkinOf(player.Lower()), "models/players/bot/legs.tga");
}

TEST_F(PlayerTest, RefusesUnknownSetsAndMissingPlayersWithAReason) {
    Player player;
    std::string error;
    EXPECT_FALSE(player.Load("models/players/bot", 0, "green", &error));
    // The message names each set once, though blue has a file for both lower and upper.
    EXPECT_NE(error.find("sets there: blue default"), std::string::npos) << error;
    // A refused load leaves no part behind for the caller to use by mistake.
    EXPECT_EQ(player.Lower(), nullptr);
    EXPECT_FALSE(player.Load("models/players/nobody", 0, "default", &error));
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
}

TEST(PlayerCorpusTest, EveryPlayersAnimationsFitItsParts) {
    ZYTEST_NEED_CORPUS();
    vekQModel_Initialize();
    zytest::CorpusSearchPath search;
    ASSERT_TRUE(search.ok()) << zytest::CorpusDescription();
    std::vector<std::string> players;
    // The callback is a plain function pointer, so the lambda can capture nothing and the vector
    // travels through param. Returning 1 keeps the listing going.
    vekFileIO_ListFiles(
        "models/players/*/animation.cfg",
        [](const char* path, const char*, unsigned long long, int, void* param) {
            // Some folders of the patch pack hold only a new lower part.
            const std::string folder = fs::path(path).parent_path().string();
            // The result is used as a truth value, which relies on VEKFILEIO_NOT_FOUND being 0.
            if (vekFileIO_FindFile((folder + "/head.md3").c_str(), nullptr, 0, nullptr, 0, nullptr) &&
                vekFileIO_FindFile((folder + "/upper.md3").c_str(), nullptr, 0, nullptr, 0, nullptr))
                static_cast<std::vector<std::string>*>(param)->push_back(folder);
            return 1;
        },
        &players);
    // Without this minimum an empty listing would let the loop below pass without checking
    // anything.
    EXPECT_GE(players.size(), 10u);
    for (const std::string& folder : players) {
        SCOPED_TRACE(folder);
        Player player;
        std::string error;
        ASSERT_TRUE(player.Load(folder, 0, "default", &error)) << error;
        const AnimationConfig& c = player.Config();
        const int lower = vekQModel_GetNumFrames(player.Lower()), upper = vekQModel_GetNumFrames(player.Upper());
        for (int i = 0; i < kAnimationCount; ++i) {
            SCOPED_TRACE(AnimationName(i));
            const Animation& a = c.animations[i];
            const int frames = PartOf(i) == Part::kLegs ? lower : upper;
            EXPECT_TRUE(a.fits);
            // The sum is one past the last frame, so equality is allowed.
            EXPECT_LE(a.first + a.frames, frames);
        }
        // The legs file starts its rows where the torso-only frames end.
        EXPECT_EQ(c.animations[LEGS_WALKCR].first, c.animations[TORSO_GESTURE].first);
        EXPECT_TRUE(player.Pose(LEGS_RUN, TORSO_ATTACK, 1.7f));
    }
    // Each Player is local to the loop and already gone by now, so no part is still held when the
    // library shuts down.
    vekQModel_Finalize();
}

}  // namespace
