// Saving models and backing up their files: the packed layout with its
// recomputed offsets, the blocks, names carried byte for byte, the safe
// replacement of the target on a short write, and the dated backup names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "edit_support.h"
#include "libtest.h"
#include "md3_independent.h"
#include "md3builder.h"
#include "vekQModel.h"
#include "zyFileIO.h"
#include "zyTestHooks.h"
#include "zyWin.h"

using namespace zytest;
namespace fs = std::filesystem;

namespace {

// A third surface without any shader record: it draws with an unnamed
// in-memory record that must never reach the file.
md3build::Model WithBareSurface(md3build::Model m) {
    md3build::Surface bare = md3build::MakeBox("bare", "unused", {2, 2, 2}, {3, 3, 3});
    bare.shaders.clear();
    while (bare.frames.size() < m.frames.size()) md3build::AppendShiftedFrame(bare, {0, 0, 0});
    m.surfaces.push_back(bare);
    return m;
}

// The file the writer makes of `m`: packed, shader records at 108, and the
// header's endOffset the length of the file.
std::vector<uint8_t> PackedFile(md3build::Model m) {
    for (auto& s : m.surfaces) {
        s.order = {md3build::Part::Shaders, md3build::Part::Triangles, md3build::Part::TexCoords,
                   md3build::Part::Vertices};
        s.gapBefore = {0, 0, 0, 0};
        s.padAfter = 0;
    }
    m.padBeforeFrames = 0;
    m.trailing.clear();
    m.endOffset.reset();
    m.endOffset = static_cast<int32_t>(md3build::ComputeLayout(m).fileSize);
    return md3build::Build(m);
}

class WriterTest : public LibraryTest {
protected:
    // Saves `handle` to `name` and returns the bytes written.
    std::vector<uint8_t> SaveAs(void* handle, const std::string& name) {
        EXPECT_EQ(vekQModel_SaveModel(handle, S(name)), 0);
        return ReadBytes(dir_->path() / name);
    }
    std::vector<std::string> FilesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct BlockCase {
    const char* label;
    bool scaleBlock;
    bool extraBlock;
};

void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.label;
}

class WriterBlocksTest : public WriterTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(WriterBlocksTest, PackedFileComesBackByteForByte) {
    md3build::Model m = WithBareSurface(AnimatedBoxes());
    if (GetParam().scaleBlock) m.scaleBlock = md3build::ScaleBlock{"IDP4", 7, 2.0f};
    if (GetParam().extraBlock) m.extraBlock = md3build::ExtraBlock{"IDP5", std::nullopt, 0x1234u, {1, 2, 3, 0, 5}};
    const std::vector<uint8_t> file = PackedFile(m);
    void* h = LoadBytes("models/packed.md3", file);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SaveAs(h, "out.md3"), file);
    // Twice in a row, and the totals the host reads do not move.
    unsigned long triangles = 0, vertices = 0;
    ASSERT_EQ(vekQModel_GetModelInfo(h, &triangles, &vertices), 0);
    EXPECT_EQ(SaveAs(h, "again.md3"), file);
    unsigned long triangles2 = 0, vertices2 = 0;
    vekQModel_GetModelInfo(h, &triangles2, &vertices2);
    EXPECT_EQ(triangles2, triangles);
    EXPECT_EQ(vertices2, vertices);
    EXPECT_EQ(vertices, 3u * 24u);
}

INSTANTIATE_TEST_SUITE_P(Blocks, WriterBlocksTest,
                         ::testing::Values(BlockCase{"none", false, false}, BlockCase{"scale", true, false},
                                           BlockCase{"extra", false, true}, BlockCase{"both", true, true}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(WriterTest, OtherLayoutsAreWrittenPacked) {
    // Triangles first and shader records behind them, as other tools write,
    // with gaps between the parts, padding at the end of each surface and
    // before the frames, and a stale endOffset.
    md3build::Model m = AnimatedBoxes();
    for (auto& s : m.surfaces) {
        s.order = {md3build::Part::Triangles, md3build::Part::Shaders, md3build::Part::Vertices,
                   md3build::Part::TexCoords};
        s.gapBefore = {4, 8, 0, 12};
        s.padAfter = 16;
    }
    m.padBeforeFrames = 20;
    m.endOffset = 999;
    void* h = LoadBytes("models/layout.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);
    const std::vector<uint8_t> written = SaveAs(h, "out.md3");
    EXPECT_EQ(written, PackedFile(m));

    // What another reader finds there: shader records where shadersOffset
    // says, which is 108, and the length of the file in the header.
    auto back = md3indep::Read(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->endOffset, static_cast<int32_t>(written.size()));
    for (const auto& mesh : back->meshes) {
        EXPECT_EQ(mesh.shadersOffset, 108);
        EXPECT_EQ(mesh.shadersReadAt, 108u);
    }
    EXPECT_EQ(back->meshes[1].shaders, (std::vector<std::string>{"textures/head", "textures/head_alt"}));
}

TEST_F(WriterTest, ScaleBelowOneIsBakedAndNotWrittenBack) {
    md3build::Model m = AnimatedBoxes();
    m.surfaces[0].frames[0][0].x = -3;
    m.surfaces[0].frames[0][1].x = 3;
    m.scaleBlock = md3build::ScaleBlock{"IDP4", 0, 0.5f};
    void* h = LoadBytes("models/half.md3", md3build::Build(m));
    ASSERT_NE(h, nullptr);

    md3build::Model expected = m;
    expected.scaleBlock.reset();
    for (auto& s : expected.surfaces)
        for (auto& v : s.frames[0]) {
            v.x = static_cast<int16_t>(v.x / 2);
            v.y = static_cast<int16_t>(v.y / 2);
            v.z = static_cast<int16_t>(v.z / 2);
        }
    const std::vector<uint8_t> written = SaveAs(h, "out.md3");
    EXPECT_EQ(written, PackedFile(expected));
    auto back = md3indep::Read(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->framesOffset, 108);
    EXPECT_EQ(back->meshes[0].At(0, 0).x, -1);
    EXPECT_EQ(back->meshes[0].At(0, 1).x, 1);
}

TEST_F(WriterTest, AddedSkinsStayOutOfTheFile) {
    md3build::Model m = AnimatedBoxes();
    const std::vector<uint8_t> file = PackedFile(m);
    void* h = LoadBytes("models/skins.md3", file);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(MD3Of(h)->AddSkin("head", "textures/added"), 0);
    int skins = 0;
    ASSERT_EQ(vekQModel_GetNumMeshSkins(h, 1, &skins), 0);
    ASSERT_EQ(skins, 3);
    EXPECT_EQ(SaveAs(h, "out.md3"), file);
}

TEST_F(WriterTest, NullPathWritesOverTheModelsOwnFileAndOtherNamesLeaveItsName) {
    void* h = LoadBytes("models/own.md3", PackedFile(AnimatedBoxes()));
    ASSERT_NE(h, nullptr);
    MD3Of(h)->header.flags = 77;
    ASSERT_EQ(vekQModel_SaveModel(h, S("copy.md3")), 0);
    char fileName[256];
    MD3Of(h)->GetFileName(fileName);
    EXPECT_STREQ(fileName, "models/own.md3");
    EXPECT_STREQ(MD3Of(h)->name, "models\\own.md3");

    ASSERT_EQ(vekQModel_SaveModel(h, nullptr), 0);
    auto back = md3indep::ReadFile((dir_->path() / "models/own.md3").string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->flags, 77);
    EXPECT_EQ(FilesIn(dir_->path() / "models"), (std::vector<std::string>{"own.md3"}));
}

TEST_F(WriterTest, ShortWriteLeavesTheOldFileAndNoTemporary) {
    const std::vector<uint8_t> original = PackedFile(AnimatedBoxes());
    void* h = LoadBytes("models/disk.md3", original);
    ASSERT_NE(h, nullptr);
    MD3Of(h)->header.flags = 99;  // so that a save would change the file
    unsigned long triangles = 0, vertices = 0;
    vekQModel_GetModelInfo(h, &triangles, &vertices);
    for (long cut : {0L, 50L, 108L, 2000L, static_cast<long>(original.size()) - 1}) {
        SCOPED_TRACE(cut);
        vekFileIO_FailWritesAfter(cut);
        EXPECT_EQ(vekQModel_SaveModel(h, nullptr), E_FAIL);
        vekFileIO_FailWritesAfter(-1);
        EXPECT_EQ(ReadBytes(dir_->path() / "models/disk.md3"), original);
        EXPECT_EQ(FilesIn(dir_->path() / "models"), (std::vector<std::string>{"disk.md3"}));
        unsigned long t = 0, v = 0;
        vekQModel_GetModelInfo(h, &t, &v);
        EXPECT_EQ(t, triangles);
        EXPECT_EQ(v, vertices);
    }
    // With room on the disk again the same save goes through.
    ASSERT_EQ(vekQModel_SaveModel(h, nullptr), 0);
    auto back = md3indep::ReadFile((dir_->path() / "models/disk.md3").string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->flags, 99);
}

TEST_F(WriterTest, RefusedSaves) {
    void* h = LoadBytes("models/refuse.md3", PackedFile(AnimatedBoxes()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vekQModel_SaveModel(nullptr, S("x.md3")), E_FAIL);
    // A name longer than the path buffers is refused, not cut to another name.
    EXPECT_EQ(vekQModel_SaveModel(h, S(std::string(300, 'a') + ".md3")), E_FAIL);
    // A folder that is not there: nothing is made.
    EXPECT_EQ(vekQModel_SaveModel(h, S("nofolder/sub/x.md3")), E_FAIL);
    EXPECT_FALSE(fs::exists(dir_->path() / "nofolder"));
    vekQModel_Finalize();
    int dummy = 0;
    EXPECT_EQ(vekQModel_SaveModel(&dummy, S("x.md3")), E_FAIL);
    EXPECT_EQ(vekQModel_BackupModel(&dummy), E_FAIL);
    ASSERT_EQ(vekQModel_Initialize(), 0);
    EXPECT_FALSE(fs::exists(dir_->path() / "x.md3"));
}

// A save onto something that is not a regular file is refused and leaves it
// as it was, with no temporary beside it.
struct OddTarget {
    const char* label;
    void (*make)(const fs::path& at);
    fs::file_type kind;  // what stays there (of the path itself)
};

void PrintTo(const OddTarget& c, std::ostream* out) {
    *out << c.label;
}

class WriterOddTargetTest : public WriterTest, public ::testing::WithParamInterface<OddTarget> {};

TEST_P(WriterOddTargetTest, IsRefusedAndLeftAsItWas) {
    void* h = LoadBytes("models/src.md3", PackedFile(AnimatedBoxes()));
    ASSERT_NE(h, nullptr);
    const fs::path target = dir_->path() / "out/target.md3";
    fs::create_directories(target.parent_path());
    GetParam().make(target);
    EXPECT_EQ(vekQModel_SaveModel(h, S("out/target.md3")), E_FAIL);
    EXPECT_EQ(fs::symlink_status(target).type(), GetParam().kind);
    EXPECT_EQ(FilesIn(target.parent_path()), (std::vector<std::string>{"target.md3"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WriterOddTargetTest,
    ::testing::Values(OddTarget{"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                                fs::file_type::fifo},
                      OddTarget{"folder", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
                      OddTarget{"socket",
                                [](const fs::path& p) {
                                    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                    sockaddr_un address{};
                                    address.sun_family = AF_UNIX;
                                    ASSERT_LT(p.string().size(), sizeof(address.sun_path));
                                    std::strcpy(address.sun_path, p.c_str());
                                    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
                                    ::close(s);
                                },
                                fs::file_type::socket},
                      OddTarget{"linkToDevice", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
                                fs::file_type::symlink},
                      OddTarget{"danglingLink", [](const fs::path& p) { fs::create_symlink("nowhere/at/all", p); },
                                fs::file_type::symlink}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(WriterTest, PlantedLinksAreNeverWrittenThrough) {
    // A link where the temporary of a save used to be made, pointing at a
    // file nobody named: the save must neither write it nor turn the target
    // into that link.
    const std::vector<uint8_t> victim = {1, 2, 3};
    dir_->Write("victim.bin", victim);
    void* h = LoadBytes("models/own.md3", PackedFile(AnimatedBoxes()));
    ASSERT_NE(h, nullptr);
    fs::create_symlink(dir_->path() / "victim.bin", dir_->path() / "models/own.md3.saving");
    ASSERT_EQ(vekQModel_SaveModel(h, nullptr), 0);
    EXPECT_EQ(ReadBytes(dir_->path() / "victim.bin"), victim);
    EXPECT_EQ(fs::symlink_status(dir_->path() / "models/own.md3").type(), fs::file_type::regular);
    EXPECT_EQ(ReadBytes(dir_->path() / "models/own.md3"), PackedFile(AnimatedBoxes()));
}

TEST_F(WriterTest, LinkedTargetWritesTheFileItPointsToAndStaysALink) {
    void* h = LoadBytes("models/src.md3", PackedFile(AnimatedBoxes()));
    ASSERT_NE(h, nullptr);
    dir_->Write("real/model.md3", {9, 9, 9});
    fs::create_symlink("../real/model.md3", dir_->path() / "models/link.md3");
    ASSERT_EQ(vekQModel_SaveModel(h, S("models/link.md3")), 0);
    EXPECT_EQ(fs::symlink_status(dir_->path() / "models/link.md3").type(), fs::file_type::symlink);
    EXPECT_EQ(ReadBytes(dir_->path() / "real/model.md3"), PackedFile(AnimatedBoxes()));
    EXPECT_EQ(FilesIn(dir_->path() / "real"), (std::vector<std::string>{"model.md3"}));
}

TEST_F(WriterTest, PermissionsOfTheTargetAreKept) {
    void* h = LoadBytes("models/src.md3", PackedFile(AnimatedBoxes()));
    ASSERT_NE(h, nullptr);
    const mode_t previous = ::umask(022);
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755), fs::perms(0444)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        dir_->Write("kept.md3", {0});
        fs::permissions(dir_->path() / "kept.md3", mode);
        ASSERT_EQ(vekQModel_SaveModel(h, S("kept.md3")), 0);
        EXPECT_EQ(fs::status(dir_->path() / "kept.md3").permissions(), mode);
    }
    // A new file gets what the umask leaves of 0666, as any new file does.
    ASSERT_EQ(vekQModel_SaveModel(h, S("new.md3")), 0);
    EXPECT_EQ(fs::status(dir_->path() / "new.md3").permissions(), fs::perms(0644));
    ::umask(previous);
}

TEST_F(WriterTest, AbandonedTemporariesGoAndOnesInUseStay) {
    void* h = LoadBytes("models/own.md3", PackedFile(AnimatedBoxes()));
    ASSERT_NE(h, nullptr);
    dir_->WriteText("models/own.md3.saving-dead00", "left by a save that was killed");
    dir_->WriteText("models/own.md3.saving-live00", "a save running elsewhere");
    const int live = ::open((dir_->path() / "models/own.md3.saving-live00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    ASSERT_EQ(vekQModel_SaveModel(h, nullptr), 0);
    ::close(live);
    EXPECT_EQ(FilesIn(dir_->path() / "models"), (std::vector<std::string>{"own.md3", "own.md3.saving-live00"}));
}

// Runs `work(0)` and `work(1)` in two child processes at once and expects
// both to exit with 0 (the count of their failures).
template <class Work>
void InTwoProcesses(Work&& work) {
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(work(c));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST_F(WriterTest, TwoProcessesSavingOneTargetLeaveOneWholeFile) {
    // Two versions of one model saved over the same target, over and over,
    // from two processes at once: every save goes through its own temporary,
    // so the target ends as one of the two complete files, never a mix.
    const std::vector<uint8_t> a = PackedFile(AnimatedBoxes(40));
    const std::vector<uint8_t> b = PackedFile(AnimatedBoxes(70));
    void* ha = LoadBytes("models/a.md3", a);
    void* hb = LoadBytes("models/b.md3", b);
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    InTwoProcesses([&](int c) {
        int failed = 0;
        for (int i = 0; i < 40; ++i) failed += vekQModel_SaveModel(c == 0 ? ha : hb, S("shared.md3")) < 0;
        return failed;
    });
    const std::vector<uint8_t> shared = ReadBytes(dir_->path() / "shared.md3");
    EXPECT_TRUE(shared == a || shared == b);
    EXPECT_EQ(FilesIn(dir_->path()), (std::vector<std::string>{"models", "shared.md3"}));
}

// What a save writes must load again, or the save is refused and the file
// kept: a model of neither frames nor surfaces would be a bare header.
struct EmptyCase {
    const char* label;
    int frames;    // frame records kept
    int surfaces;  // surfaces kept
    bool saves;
};

void PrintTo(const EmptyCase& c, std::ostream* out) {
    *out << c.label;
}

class WriterEmptyTest : public WriterTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(WriterEmptyTest, SavedFilesLoadAgainOrTheSaveIsRefused) {
    const std::vector<uint8_t> original = PackedFile(AnimatedBoxes());
    void* h = LoadBytes("models/edit.md3", original);
    ASSERT_NE(h, nullptr);
    vekq::vekQMD3Model* m = MD3Of(h);
    if (GetParam().frames == 0) {
        m->header.frameCount = 0;
        for (int i = 0; i < m->header.surfaceCount; ++i) m->surfaces[i].header.frameCount = 0;
    }
    m->header.surfaceCount = std::min(m->header.surfaceCount, GetParam().surfaces);
    const long result = vekQModel_SaveModel(h, nullptr);
    if (!GetParam().saves) {
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(ReadBytes(dir_->path() / "models/edit.md3"), original);
        return;
    }
    ASSERT_EQ(result, 0);
    ASSERT_EQ(vekQModel_DestroyModel(&h), 0);
    void* again = Load("models/edit.md3");
    ASSERT_NE(again, nullptr);
    int meshes = -1;
    vekQModel_GetNumMeshes(again, &meshes);
    EXPECT_EQ(meshes, GetParam().surfaces);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterEmptyTest,
                         ::testing::Values(EmptyCase{"nothing", 0, 0, false}, EmptyCase{"framesOnly", 3, 0, true},
                                           EmptyCase{"surfacesWithoutFrames", 0, 2, true}),
                         [](const auto& param) { return std::string(param.param.label); });

class BackupTest : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        vekFileIO_SetFolder(dir_->str().c_str());
    }
    void TearDown() override {
        zyWin_SetLocalTime(nullptr);
        vekFileIO_SetFolder(nullptr);
        WriterTest::TearDown();
    }
    static void At(int hour, int minute, int second) {
        SYSTEMTIME t{};
        t.wYear = 2003;
        t.wMonth = 11;
        t.wDay = 6;
        t.wHour = static_cast<WORD>(hour);
        t.wMinute = static_cast<WORD>(minute);
        t.wSecond = static_cast<WORD>(second);
        zyWin_SetLocalTime(&t);
    }
};

TEST_F(BackupTest, DatedCopyBesideTheModel) {
    const std::vector<uint8_t> original = PackedFile(AnimatedBoxes());
    dir_->Write("models/bot/bot.md3", original);
    void* h = Load("models\\bot\\bot.md3");
    ASSERT_NE(h, nullptr);
    At(14, 5, 9);
    ASSERT_EQ(vekQModel_BackupModel(h), 0);
    const fs::path folder = dir_->path() / "models/bot/backup_2003y11m06d";
    EXPECT_EQ(ReadBytes(folder / "bot.md3.14_05_09"), original);

    // Within the same second an earlier copy is never replaced: the next
    // takes a counter after the time. A second later the plain name again.
    // The model in memory plays no part.
    std::vector<uint8_t> changed = original;
    changed[72] = 1;
    dir_->Write("models/bot/bot.md3", changed);
    ASSERT_EQ(vekQModel_BackupModel(h), 0);
    ASSERT_EQ(vekQModel_BackupModel(h), 0);
    EXPECT_EQ(ReadBytes(folder / "bot.md3.14_05_09"), original);
    EXPECT_EQ(ReadBytes(folder / "bot.md3.14_05_09.1"), changed);
    EXPECT_EQ(ReadBytes(folder / "bot.md3.14_05_09.2"), changed);
    At(14, 5, 10);
    ASSERT_EQ(vekQModel_BackupModel(h), 0);
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"bot.md3.14_05_09", "bot.md3.14_05_09.1", "bot.md3.14_05_09.2",
                                                         "bot.md3.14_05_10"}));
}

TEST_F(BackupTest, InterruptedCopiesAreClearedAndRunningOnesKept) {
    dir_->Write("models/bot/bot.md3", PackedFile(AnimatedBoxes()));
    void* h = Load("models\\bot\\bot.md3");
    ASSERT_NE(h, nullptr);
    const fs::path folder = dir_->path() / "models/bot/backup_2003y11m06d";
    fs::create_directories(folder);
    // Left by a copier that died, and one whose copier still runs (it holds
    // the lock on its temporary).
    dir_->WriteText("models/bot/backup_2003y11m06d/bot.md3.10_00_00.zycopy-Ab12Cd", "dead");
    dir_->WriteText("models/bot/backup_2003y11m06d/bot.md3.10_00_01.zycopy-Ef34Gh", "running");
    const int running = ::open((folder / "bot.md3.10_00_01.zycopy-Ef34Gh").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    At(11, 0, 0);
    ASSERT_EQ(vekQModel_BackupModel(h), 0);
    ::close(running);
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"bot.md3.10_00_01.zycopy-Ef34Gh", "bot.md3.11_00_00"}));
}

TEST_F(BackupTest, BackupsAtOnceFromTwoProcessesAllStay) {
    dir_->Write("models/bot/bot.md3", PackedFile(AnimatedBoxes()));
    void* h = Load("models\\bot\\bot.md3");
    ASSERT_NE(h, nullptr);
    At(12, 0, 0);
    constexpr int kEach = 20;
    InTwoProcesses([&](int) {
        int failed = 0;
        for (int i = 0; i < kEach; ++i) failed += vekQModel_BackupModel(h) < 0;
        return failed;
    });
    EXPECT_EQ(FilesIn(dir_->path() / "models/bot/backup_2003y11m06d").size(), 2u * kEach);
}

// The folder is the part before the last separator, whichever it is.
TEST_F(BackupTest, EitherSeparatorFindsTheFolder) {
    const struct {
        const char* folder;
        const char* name;
    } cases[] = {
        {"models/fw", "models/fw/bot.md3"}, {"models/bw", "models\\bw\\bot.md3"}, {"models/mx", "models\\mx/bot.md3"}};
    At(8, 7, 6);
    for (const auto& c : cases) {
        dir_->Write(std::string(c.folder) + "/bot.md3", PackedFile(AnimatedBoxes()));
        void* h = Load(c.name);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(vekQModel_BackupModel(h), 0) << c.name;
        EXPECT_TRUE(fs::exists(dir_->path() / c.folder / "backup_2003y11m06d/bot.md3.08_07_06")) << c.name;
    }
}

TEST_F(BackupTest, RootedPathsAreBackedUpBesideTheirFile) {
    dir_->Write("abs/ship.md3", PackedFile(AnimatedBoxes()));
    void* h = Load((dir_->path() / "abs/ship.md3").string());
    ASSERT_NE(h, nullptr);
    At(1, 2, 3);
    ASSERT_EQ(vekQModel_BackupModel(h), 0);
    EXPECT_TRUE(fs::exists(dir_->path() / "abs/backup_2003y11m06d/ship.md3.01_02_03"));
}

TEST_F(BackupTest, Failures) {
    // No separator in the model's path.
    dir_->Write("loose.md3", PackedFile(AnimatedBoxes()));
    void* loose = Load("loose.md3");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(vekQModel_BackupModel(loose), E_FAIL);
    EXPECT_EQ(vekQModel_BackupModel(nullptr), E_FAIL);

    // The file is gone from the disk: the copy fails, the day's folder stays.
    dir_->Write("models/gone/gone.md3", PackedFile(AnimatedBoxes()));
    void* gone = Load("models/gone/gone.md3");
    ASSERT_NE(gone, nullptr);
    fs::remove(dir_->path() / "models/gone/gone.md3");
    At(9, 0, 0);
    EXPECT_EQ(vekQModel_BackupModel(gone), E_FAIL);
    EXPECT_TRUE(fs::is_directory(dir_->path() / "models/gone/backup_2003y11m06d"));
}

}  // namespace
