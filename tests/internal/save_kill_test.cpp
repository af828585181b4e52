// Saves and backups killed with SIGKILL at random moments: after every kill
// the target is byte for byte either the old file or the complete new one,
// every backup present is a whole copy, and what the killed process left
// behind is cleared by the next save or backup.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "edit_support.h"
#include "libtest.h"
#include "md3builder.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyWin.h"

using namespace zytest;
namespace fs = std::filesystem;

namespace {

// Each run kills for about this long; the kills land anywhere in a save.
constexpr auto kRunFor = std::chrono::milliseconds(1500);
constexpr int kMaxDelayMicroseconds = 4000;

class SaveKillTest : public LibraryTest {
protected:
    // Forks a child that runs `work` (over and over with `repeat`, else once
    // and then waits), lets it run for a random moment and kills it.
    template <typename Work>
    void RunAndKill(std::mt19937& random, bool repeat, Work work) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            do work();
            while (repeat);
            for (;;) ::pause();
        }
        std::uniform_int_distribution<int> delay(0, kMaxDelayMicroseconds);
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
    }
    std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(SaveKillTest, TargetIsAlwaysTheOldOrTheWholeNewFile) {
    // The old and the new file differ in length and throughout, so that any
    // mix of the two or a cut file shows.
    const std::vector<uint8_t> old = md3build::Build(AnimatedBoxes(3));
    void* h = LoadBytes("models/new.md3", md3build::Build(AnimatedBoxes(200)));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vekQModel_SaveModel(h, nullptr), 0);
    const std::vector<uint8_t> fresh = ReadBytes(dir_->path() / "models/new.md3");
    const fs::path target = dir_->path() / "models/target.md3";

    std::mt19937 random(12345);
    int rounds = 0, old_seen = 0, new_seen = 0;
    const auto end = std::chrono::steady_clock::now() + kRunFor;
    while (std::chrono::steady_clock::now() < end) {
        dir_->Write("models/target.md3", old);
        RunAndKill(random, true, [h] { vekQModel_SaveModel(h, S("models/target.md3")); });
        const std::vector<uint8_t> now = ReadBytes(target);
        ASSERT_TRUE(now == old || now == fresh) << "round " << rounds << ": " << now.size() << " bytes";
        (now == old ? old_seen : new_seen)++;
        ++rounds;
    }
    // Both outcomes were met, so the kills did land before and after the
    // rename.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
    // The temporaries of killed saves go with the next save.
    ASSERT_EQ(vekQModel_SaveModel(h, S("models/target.md3")), 0);
    std::vector<std::string> names = Names(dir_->path() / "models");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.md3", "target.md3"}));
}

TEST_F(SaveKillTest, BackupsAreWholeCopiesAndLeftoversGo) {
    const std::vector<uint8_t> source = md3build::Build(AnimatedBoxes(200));
    dir_->Write("models/bot/bot.md3", source);
    vekFileIO_SetFolder(dir_->str().c_str());
    void* h = Load("models\\bot\\bot.md3");
    ASSERT_NE(h, nullptr);
    SYSTEMTIME t{};
    t.wYear = 2003;
    t.wMonth = 11;
    t.wDay = 6;
    t.wHour = 14;
    zyWin_SetLocalTime(&t);
    const fs::path folder = dir_->path() / "models/bot/backup_2003y11m06d";

    std::mt19937 random(54321);
    const auto end = std::chrono::steady_clock::now() + kRunFor;
    int round = 0;
    while (std::chrono::steady_clock::now() < end) {
        // A new second each round, so that the counters stay short.
        t.wSecond = static_cast<WORD>(round % 60);
        t.wMinute = static_cast<WORD>(round / 60 % 60);
        zyWin_SetLocalTime(&t);
        RunAndKill(random, false, [h] { vekQModel_BackupModel(h); });
        ++round;
    }
    ASSERT_EQ(vekQModel_BackupModel(h), 0);
    zyWin_SetLocalTime(nullptr);
    vekFileIO_SetFolder(nullptr);
    int copies = 0;
    for (const std::string& name : Names(folder)) {
        EXPECT_EQ(name.find(".zycopy-"), std::string::npos) << name;
        EXPECT_EQ(ReadBytes(folder / name), source) << name;
        ++copies;
    }
    EXPECT_GT(copies, 1);
}

}  // namespace
