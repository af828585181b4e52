// The Windows stand-ins: zero-filled global blocks, local time with its test
// override, and directory creation and file copy over case-insensitive paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/host_scratch.h"
#include "zyTestHooks.h"
#include "zyWin.h"

namespace {

using hosttest::ReadFile;
using hosttest::WriteFile;

TEST(WinTest, GlobalBlocksAreZeroFilledAndLockToThemselves) {
    const size_t before = zyWin_GetBlockCount();
    constexpr size_t kBytes = 4096;
    HGLOBAL h = GlobalAlloc(GHND, kBytes);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(p, h);
    EXPECT_EQ(GlobalSize(h), kBytes);
    size_t nonzero = 0;
    for (size_t i = 0; i < kBytes; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    std::memset(p, 0xAB, kBytes);   // the whole block is usable
    EXPECT_FALSE(GlobalUnlock(h));  // last lock gone, as Win32 reports it
    EXPECT_EQ(GlobalFree(h), nullptr);

    // Empty requests still give distinct, freeable blocks.
    HGLOBAL a = GlobalAlloc(GHND, 0), b = GlobalAlloc(GHND, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(GlobalSize(a), 0u);
    EXPECT_EQ(zyWin_GetBlockCount(), before + 2);
    EXPECT_EQ(GlobalFree(a), nullptr);
    EXPECT_EQ(GlobalFree(b), nullptr);
    EXPECT_EQ(zyWin_GetBlockCount(), before);

    // Freed or foreign blocks are refused, not touched.
    EXPECT_EQ(GlobalFree(a), a);
    int local = 0;
    EXPECT_EQ(GlobalLock(&local), nullptr);
    EXPECT_EQ(GlobalSize(&local), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

// Many blocks made and freed in a shuffled order, as a model's load and
// destroy do: every live block keeps its own size and lock count through the
// table's growth and the removals around it, and the count follows.
TEST(WinTest, ManyBlocksKeepTheirRecordsThroughGrowthAndRemovals) {
    const size_t before = zyWin_GetBlockCount();
    std::mt19937 random(7);
    std::vector<std::pair<HGLOBAL, size_t>> live;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 3000; ++i) {
            const size_t bytes = 1 + random() % 200;
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(GlobalLock(h), h);
            live.emplace_back(h, bytes);
        }
        std::shuffle(live.begin(), live.end(), random);
        for (size_t i = 0; i < live.size() / 2; ++i) {
            EXPECT_FALSE(GlobalUnlock(live.back().first));
            EXPECT_EQ(GlobalFree(live.back().first), nullptr);
            live.pop_back();
        }
        ASSERT_EQ(zyWin_GetBlockCount(), before + live.size());
        for (const auto& [h, bytes] : live) ASSERT_EQ(GlobalSize(h), bytes);
    }
    for (const auto& [h, bytes] : live) {
        EXPECT_FALSE(GlobalUnlock(h));  // locked once each, so the last lock goes
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
    EXPECT_EQ(zyWin_GetBlockCount(), before);
}

TEST(WinTest, LockCountsFollowWin32) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_EQ(GlobalLock(h), h);
    ASSERT_EQ(GlobalLock(h), h);
    EXPECT_TRUE(GlobalUnlock(h));   // still locked once
    EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
    EXPECT_FALSE(GlobalUnlock(h));  // was not locked
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(WinTest, LocalTimeCanBeFixedForTests) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2020);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wMilliseconds, 999);

    const SYSTEMTIME fixed{2003, 11, 4, 6, 14, 5, 9, 250};
    zyWin_SetLocalTime(&fixed);
    SYSTEMTIME got{};
    GetLocalTime(&got);
    EXPECT_EQ(std::memcmp(&got, &fixed, sizeof got), 0);
    zyWin_SetLocalTime(nullptr);
    GetLocalTime(&got);
    EXPECT_GE(got.wYear, 2020);
    GetLocalTime(nullptr);  // ignored
}

class WinFilesTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile("Models/Bot/Bot.md3", "model bytes"); }
    hosttest::ScratchFolder scratch_;
};

TEST_F(WinFilesTest, CreateDirectoryResolvesTheExistingPart) {
    EXPECT_TRUE(CreateDirectoryA("models\\bot\\backup_2003y11m06d", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory("Models/Bot/backup_2003y11m06d"));
    EXPECT_FALSE(CreateDirectoryA("MODELS/BOT/Backup_2003y11m06d", nullptr));  // exists, in another case
    EXPECT_FALSE(CreateDirectoryA("models\\bot\\bot.md3", nullptr));           // a file of that name
    EXPECT_FALSE(CreateDirectoryA("models\\none\\deeper", nullptr));           // one level only
    EXPECT_FALSE(std::filesystem::exists("Models/none"));
    EXPECT_FALSE(CreateDirectoryA(nullptr, nullptr));
    EXPECT_FALSE(CreateDirectoryA(std::string(5000, 'd').c_str(), nullptr));
}

TEST_F(WinFilesTest, CopyFileMakesNewTargetsAndHonoursFailIfExists) {
    ASSERT_TRUE(CreateDirectoryA("models\\bot\\backup_x", nullptr));
    const char* target = "models\\bot\\backup_x\\bot.md3.14_05_09";
    EXPECT_TRUE(CopyFileA("models\\bot\\bot.md3", target, FALSE));
    EXPECT_EQ(ReadFile("Models/Bot/backup_x/bot.md3.14_05_09"), "model bytes");

    WriteFile("Models/Bot/Bot.md3", "second version");
    EXPECT_FALSE(CopyFileA("models\\bot\\bot.md3", target, TRUE));
    EXPECT_EQ(ReadFile("Models/Bot/backup_x/bot.md3.14_05_09"), "model bytes");
    EXPECT_TRUE(CopyFileA("models\\bot\\bot.md3", "MODELS/BOT/BACKUP_X/BOT.MD3.14_05_09", FALSE));
    EXPECT_EQ(ReadFile("Models/Bot/backup_x/bot.md3.14_05_09"), "second version");  // replaced in its own spelling

    // Nothing but the copies is left in the folder.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator("Models/Bot/backup_x")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(WinFilesTest, CopyFileRefusesWhatWouldLoseData) {
    struct Case {
        const char* what;
        const char* source;
        const char* target;
    };
    const Case cases[] = {
        {"missing source", "models\\bot\\gone.md3", "models\\bot\\copy.md3"},
        {"onto itself", "models\\bot\\bot.md3", "MODELS\\Bot\\BOT.md3"},
        {"folder as source", "models\\bot", "models\\copy"},
        {"folder as target", "models\\bot\\bot.md3", "models\\bot\\.."},
        {"target folder missing", "models\\bot\\bot.md3", "models\\none\\copy.md3"},
        {"null source", nullptr, "models\\copy.md3"},
        {"null target", "models\\bot\\bot.md3", nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_FALSE(CopyFileA(k.source, k.target, FALSE)) << k.what;
    }
    EXPECT_EQ(ReadFile("Models/Bot/Bot.md3"), "model bytes");
    EXPECT_FALSE(std::filesystem::exists("Models/Bot/copy.md3"));
    EXPECT_FALSE(std::filesystem::exists("Models/copy"));
}

}  // namespace
