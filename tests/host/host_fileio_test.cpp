// File module: case-insensitive resolution of '\\' and '/' paths in a
// mixed-case tree, the Win32 file calls, short writes on demand, folder
// walks of one folder, the base folder, rename and delete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/host_scratch.h"
#include "zyFileIO.h"
#include "zyTestHooks.h"

namespace {

using hosttest::ReadFile;
using hosttest::WriteFile;

// Has to hold the scratch folder's absolute path as well as the short relative ones, because one
// resolution case puts that root in front. The 5000-character name in the refusal test is meant to
// overflow it.
constexpr size_t kPathSize = 512;

// Returns the buffer whether or not the path was found, since a missing path still comes back with
// its existing part resolved. This relies on vekFileIO_ResolvePath leaving a terminated string in
// every case, as the buffer starts uninitialised.
std::string Resolved(const std::string& path, int* exists = nullptr) {
    char out[kPathSize];
    const int found = vekFileIO_ResolvePath(path.c_str(), out, sizeof out);
    if (exists) *exists = found;
    return out;
}

// Fixture that gives each test a fresh mixed-case tree. The tests name files relative to the
// current folder, so they depend on scratch_ having made its folder the current one before SetUp
// writes anything.
class FileIOTest : public ::testing::Test {
protected:
    // The spellings mix upper and lower case so that requests in another case must search the
    // folders instead of opening directly. Changing a name here changes the expected strings, sort
    // order and match counts in the tests below.
    void SetUp() override {
        WriteFile("Models/Players/Bot/Bot.md3", "model");
        WriteFile("Models/Players/Bot/Head.SKIN", "head");
        WriteFile("Models/Players/Bot/lower.skin", "lower");
        WriteFile("Models/Players/Bot/notes.txt", "notes");
        // Lies one level below the folder that is walked, so a walk that descended would offer it
        // and break the count of three .skin matches.
        WriteFile("Models/Players/Bot/Sub/deep.skin", "deep");
        // A folder whose name looks like a skin file: the walk has to offer it with the directory
        // attribute, and delete has to refuse it.
        std::filesystem::create_directories("Models/Players/Bot/folder.skin");
        WriteFile("Top.MD3", "top");
    }
    // The write limit and the base folder are state of the file module, not of the fixture. They
    // are reset here so that a test which stops early at a failed ASSERT does not pass them on to
    // the next one.
    void TearDown() override {
        vekFileIO_FailWritesAfter(-1);
        vekFileIO_SetFolder(nullptr);
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the folder exists for
    // the whole of each test.
    hosttest::ScratchFolder scratch_;
};

// Each row is resolved from the original spelling to the one on disk. The returned flag is checked
// apart from the text, because a path that does not exist still yields a useful result: its last
// parts may name a file about to be created.
TEST_F(FileIOTest, ResolvesSeparatorsAndLetterCase) {
    // Two names that differ in case alone, so the test needs a file system that tells them apart.
    // "DUP/a.TXT" matches neither exactly; 'A' is 0x41 and 'a' is 0x61, so A.txt comes first in
    // byte order and is chosen.
    WriteFile("dup/a.txt", "lower");
    WriteFile("dup/A.txt", "upper");
    const std::string root = scratch_.path().string();
    struct Case {
        std::string given;
        std::string expected;
        int exists;
    };
    const Case cases[] = {
        {"models\\players\\bot\\bot.md3", "Models/Players/Bot/Bot.md3", 1},
        {"MODELS/players\\BOT", "Models/Players/Bot", 1},
        {"models\\\\players//bot\\head.skin", "Models/Players/Bot/Head.SKIN", 1},
        {"models/players/bot/", "Models/Players/Bot", 1},
        {"Models/Players/Bot/Bot.md3", "Models/Players/Bot/Bot.md3", 1},  // exact: no search
        {"./models/players/../players/bot", "./Models/Players/../Players/Bot", 1},
        {root + "\\MODELS\\Players", root + "/Models/Players", 1},
        // The exact spelling wins; otherwise the first in byte order.
        {"dup/a.txt", "dup/a.txt", 1},
        {"DUP/a.TXT", "dup/A.txt", 1},
        // Not there: the existing part resolved, the rest as given.
        {"models\\players\\bot\\new.md3", "Models/Players/Bot/new.md3", 0},
        {"models\\missing\\X.md3", "Models/missing/X.md3", 0},
        {"models/players/bot/bot.md3/inside", "Models/Players/Bot/Bot.md3/inside", 0},
        {"top.md3/", "Top.MD3", 0},  // a file is no folder
    };
    for (const Case& k : cases) {
        // Starts at a value that is neither of the two expected results, so a flag that was not
        // set cannot pass for a real answer.
        int exists = -1;
        EXPECT_EQ(Resolved(k.given, &exists), k.expected) << k.given;
        EXPECT_EQ(exists, k.exists) << k.given;
    }
}

// A path that does not fit gives 0 and an empty string, not a cut one, since a shortened path
// could name some other file.
TEST_F(FileIOTest, RefusesPathsThatDoNotFit) {
    // Eight bytes cannot hold the 14 characters of "models\\players" and the terminator, although
    // that folder exists in the tree.
    char small[8];
    EXPECT_EQ(vekFileIO_ResolvePath("models\\players", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    char out[kPathSize];
    const std::string huge(5000, 'a');
    EXPECT_EQ(vekFileIO_ResolvePath(huge.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(vekFileIO_ResolvePath(nullptr, out, sizeof out), 0);
    EXPECT_EQ(vekFileIO_ResolvePath("", out, sizeof out), 0);
    // The same limits seen through the open call: an overlong or null name gives the invalid
    // handle, even with a disposition that would create the file.
    EXPECT_EQ(vekCreateFile(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(vekCreateFile(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

// Writes a file through one handle, reads it back through another opened under a different
// spelling, then tries the edges: reading at the end, bad seeks, the wrong access and handles the
// module did not give out.
TEST_F(FileIOTest, ReadsWritesAndSeeksLikeWin32) {
    // The folders are found in any case, while the new file keeps the spelling given here; the
    // plain read of Saved.bin below depends on that.
    HANDLE out = vekCreateFile("models\\players\\bot\\Saved.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(vekWriteFile(out, "hello world", 11, &written, nullptr));
    EXPECT_EQ(written, 11u);
    EXPECT_TRUE(vekCloseHandle(out));
    EXPECT_FALSE(vekCloseHandle(out));  // closed handles are refused, not reused
    EXPECT_EQ(ReadFile("Models/Players/Bot/Saved.bin"), "hello world");

    HANDLE in = vekCreateFile("MODELS/PLAYERS/BOT/saved.BIN", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    // Preset to a nonzero value so that the check shows the high half of the size being written,
    // not left alone.
    DWORD high = 7;
    EXPECT_EQ(vekGetFileSize(in, &high), 11u);
    EXPECT_EQ(high, 0u);
    char buffer[16] = {};
    DWORD read = 0;
    // One move of the file pointer, the absolute position it must return, and the five bytes that
    // a read from there must give.
    struct Seek {
        LONG distance;
        DWORD method;
        DWORD position;
        const char* next5;
    };
    // The rows run in order on one handle, and the second depends on the first. In the 11 bytes of
    // "hello world", seeking to 6 and reading 5 leaves the pointer at 11; 10 back is 1, where
    // "ello " starts; 5 before the end is 6 again.
    const Seek seeks[] = {{6, FILE_BEGIN, 6, "world"}, {-10, FILE_CURRENT, 1, "ello "}, {-5, FILE_END, 6, "world"}};
    for (const Seek& s : seeks) {
        EXPECT_EQ(vekSetFilePointer(in, s.distance, nullptr, s.method), s.position);
        ASSERT_TRUE(vekReadFile(in, buffer, 5, &read, nullptr));
        EXPECT_EQ(std::string(buffer, read), s.next5);
    }
    // At the end: success with a short count.
    EXPECT_TRUE(vekReadFile(in, buffer, 5, &read, nullptr));
    EXPECT_EQ(read, 0u);
    // A position before the start and an unknown method are both refused with the error value.
    EXPECT_EQ(vekSetFilePointer(in, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(vekSetFilePointer(in, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    // With a pointer for the high half, the distance is the two halves together. Zero goes in and
    // zero must come back, as the new position, 3, fits in the low half.
    LONG highPart = 0;
    EXPECT_EQ(vekSetFilePointer(in, 3, &highPart, FILE_BEGIN), 3u);
    EXPECT_EQ(highPart, 0);
    EXPECT_FALSE(vekWriteFile(in, "x", 1, &written, nullptr));  // opened for reading
    EXPECT_TRUE(vekCloseHandle(in));

    // The address of a local variable stands for a handle that did not come from the module. The
    // calls must report failure and must not treat the memory behind it as one of their own
    // records.
    int dummy = 0;
    HANDLE foreign = &dummy;
    EXPECT_FALSE(vekReadFile(foreign, buffer, 1, &read, nullptr));
    EXPECT_FALSE(vekReadFile(INVALID_HANDLE_VALUE, buffer, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(vekGetFileSize(foreign, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(vekSetFilePointer(INVALID_HANDLE_VALUE, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
}

// Each disposition is tried with and without an existing file. The content left afterwards tells
// opening from truncating, which the success of the call alone would not show.
TEST_F(FileIOTest, DispositionsFollowWin32) {
    struct Case {
        DWORD disposition;
        bool existsBefore;
        bool opens;
        const char* contentAfter;  // after writing "new" through the handle
    };
    // Where the old content is kept, writing "new" at the start replaces three bytes, so "old
    // content" becomes "new content"; where the file is truncated, "new" is all that remains. The
    // value 99 is no disposition and must leave the file as it was.
    const Case cases[] = {
        {CREATE_NEW, false, true, "new"},
        {CREATE_NEW, true, false, "old content"},
        {CREATE_ALWAYS, false, true, "new"},
        {CREATE_ALWAYS, true, true, "new"},
        {OPEN_EXISTING, false, false, "<missing>"},
        {OPEN_EXISTING, true, true, "new content"},
        {OPEN_ALWAYS, false, true, "new"},
        {OPEN_ALWAYS, true, true, "new content"},
        {TRUNCATE_EXISTING, false, false, "<missing>"},
        {TRUNCATE_EXISTING, true, true, "new"},
        {99, true, false, "old content"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << k.disposition << " exists " << k.existsBefore);
        // Clears what the previous row left behind, so existsBefore alone decides the starting
        // state.
        std::filesystem::remove("Models/Players/target.txt");
        if (k.existsBefore) WriteFile("Models/Players/target.txt", "old content");
        HANDLE h = vekCreateFile("models\\players\\target.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, k.disposition,
                                 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, k.opens);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written;
            EXPECT_TRUE(vekWriteFile(h, "new", 3, &written, nullptr));
            EXPECT_TRUE(vekCloseHandle(h));
        }
        EXPECT_EQ(ReadFile("Models/Players/target.txt"), k.contentAfter);
    }
    // Folders do not open as files; new files need their folder.
    EXPECT_EQ(vekCreateFile("models\\players", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(vekCreateFile("models\\nowhere\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

// Checks the hook that makes writes run short: the failing call still stores the part that fitted,
// reports its length and returns false.
TEST_F(FileIOTest, InjectedShortWritesActLikeAFullDisk) {
    HANDLE h = vekCreateFile("short.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The limit counts bytes across calls. "abc" uses 3 of the 5, "defg" gets its first 2 in and
    // fails, and "hij" gets none.
    vekFileIO_FailWritesAfter(5);
    DWORD written = 99;
    EXPECT_TRUE(vekWriteFile(h, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_FALSE(vekWriteFile(h, "defg", 4, &written, nullptr));
    EXPECT_EQ(written, 2u);
    EXPECT_FALSE(vekWriteFile(h, "hij", 3, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(vekWriteFile(h, "", 0, &written, nullptr));  // nothing asked, nothing missing
    // Minus one lifts the limit. The pointer has moved by the five bytes really stored, so "!"
    // lands straight after "abcde" with no gap.
    vekFileIO_FailWritesAfter(-1);
    EXPECT_TRUE(vekWriteFile(h, "!", 1, &written, nullptr));
    EXPECT_TRUE(vekCloseHandle(h));
    EXPECT_EQ(ReadFile("short.bin"), "abcde!");

    // A limit of zero makes the very first write fail, while creating the file still works because
    // the limit concerns writes alone.
    vekFileIO_FailWritesAfter(0);
    h = vekCreateFile("none.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_FALSE(vekWriteFile(h, "x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
    vekCloseHandle(h);
}

// Keeps what one callback was given. The strings are copied, so the record does not depend on the
// callback's pointers after it returns.
struct Offer {
    std::string name, path;
    int depth;
    DWORD attributes;
    void* param;
};

// Callback for the walks; param must point to a vector of Offer. Returning 1 asks for the next
// match, while 0 would end the walk.
int Collect(const char* name, const char* path, int depth, DWORD attributes, void* param) {
    auto* offers = static_cast<std::vector<Offer>*>(param);
    offers->push_back({name, path, depth, attributes, param});
    return 1;
}

// The walk returns the number of matches offered. Names come in a fixed order that ignores case,
// and paths carry the spelling on disk even though the pattern was written in another one.
TEST_F(FileIOTest, RecurseTreeOffersTheMatchesOfThatOneFolder) {
    std::vector<Offer> offers;
    EXPECT_EQ(vekFileIO_RecurseTree("models\\PLAYERS\\bot\\*.skin", Collect, &offers), 3);
    ASSERT_EQ(offers.size(), 3u);
    const char* names[] = {"folder.skin", "Head.SKIN", "lower.skin"};  // sorted, case ignored
    for (size_t i = 0; i < offers.size(); ++i) {
        EXPECT_EQ(offers[i].name, names[i]);
        EXPECT_EQ(offers[i].path, std::string("Models/Players/Bot/") + names[i]);
        EXPECT_EQ(offers[i].depth, 0);
        EXPECT_EQ(offers[i].param, &offers);
    }
    // Sorting puts folder.skin first, so entry 0 is the folder and entry 1 an ordinary file.
    EXPECT_EQ(offers[0].attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(offers[1].attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The path opens as it is, without this module's help.
    const int fd = ::open(offers[1].path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);

    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // "*.*" also matches Sub, which has no dot, as Win32 patterns do. A pattern that ends in a
    // separator has an empty name part and matches nothing, and a missing folder gives a count of
    // zero, not an error.
    const Case cases[] = {
        {"models/players/bot/?ower.*", {"lower.skin"}},
        {"models/players/bot/*.*", {"Bot.md3", "folder.skin", "Head.SKIN", "lower.skin", "notes.txt", "Sub"}},
        {"models/players/bot/b*", {"Bot.md3"}},
        {"*.md3", {"Top.MD3"}},                         // no folder: the current one, bare names
        {"models\\players\\bot\\bot.md3\\*.skin", {}},  // a model path with '/' searched as a folder
        {"models\\nowhere\\*.skin", {}},
        {"models\\players\\bot\\", {}},
    };
    for (const Case& k : cases) {
        offers.clear();
        EXPECT_EQ(vekFileIO_RecurseTree(k.pattern, Collect, &offers), long(k.names.size())) << k.pattern;
        std::vector<std::string> got;
        for (const Offer& o : offers) got.push_back(o.name);
        EXPECT_EQ(got, k.names) << k.pattern;
    }
    offers.clear();
    // With no folder in the pattern, the path offered is the bare name, with no "./" in front.
    vekFileIO_RecurseTree("*.md3", Collect, &offers);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].path, "Top.MD3");
}

// Six entries match the pattern, but the callback returns 0 at the first. The result is 1, so the
// offer that ended the walk is counted too. A null pattern or callback is an error, unlike a
// pattern without matches.
TEST_F(FileIOTest, RecurseTreeStopsWhenTheCallbackSaysSo) {
    int calls = 0;
    const auto first = [](const char*, const char*, int, DWORD, void* param) {
        ++*static_cast<int*>(param);
        return 0;
    };
    EXPECT_EQ(vekFileIO_RecurseTree("models/players/bot/*", first, &calls), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(vekFileIO_RecurseTree(nullptr, first, &calls), E_FAIL);
    EXPECT_EQ(vekFileIO_RecurseTree("*", nullptr, nullptr), E_FAIL);
}

// The base folder is text that the module stores and hands back with a closing '/'. Opening a
// relative path through vekCreateFile does not put it in front.
TEST_F(FileIOTest, BaseFolderIsReportedNotApplied) {
    char folder[256];
    ASSERT_EQ(vekFileIO_GetFolder(folder, nullptr), 0);
    EXPECT_EQ(std::string(folder), std::filesystem::current_path().string() + "/");

    // This folder does not exist and is still accepted. The backslash stays as given and a '/' is
    // added at the end; "/data/" below already ends in one and gets no second.
    vekFileIO_SetFolder("elsewhere\\data");
    ASSERT_EQ(vekFileIO_GetFolder(folder, nullptr), 0);
    EXPECT_STREQ(folder, "elsewhere\\data/");
    // Relative paths still open relative to the current folder.
    HANDLE h = vekCreateFile("top.md3", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    vekCloseHandle(h);

    vekFileIO_SetFolder("/data/");
    vekFileIO_GetFolder(folder, nullptr);
    EXPECT_STREQ(folder, "/data/");
    // Takes whatever the refused call prints to the error stream, so that an expected refusal does
    // not clutter the test output.
    testing::internal::CaptureStderr();
    vekFileIO_SetFolder(std::string(300, 'x').c_str());  // does not fit: the old one stays
    testing::internal::GetCapturedStderr();
    vekFileIO_GetFolder(folder, nullptr);
    EXPECT_STREQ(folder, "/data/");
    // The second argument has to be null; any pointer there makes the call fail.
    int reserved = 0;
    EXPECT_EQ(vekFileIO_GetFolder(folder, &reserved), E_FAIL);
    EXPECT_EQ(vekFileIO_GetFolder(nullptr, nullptr), E_FAIL);

    // An empty name drops the stored folder, and the current one is reported again.
    vekFileIO_SetFolder("");
    vekFileIO_GetFolder(folder, nullptr);
    EXPECT_EQ(std::string(folder), std::filesystem::current_path().string() + "/");
}

// The target is given in lower case but exists as Bot.md3. Rename must find and replace that
// entry; creating bot.md3 beside it would leave two files that differ in case alone.
TEST_F(FileIOTest, RenameReplacesAndDeleteRemovesFilesOnly) {
    WriteFile("Models/Players/Bot/Bot.tmp", "fresh");
    EXPECT_TRUE(vekFileIO_Rename("models\\players\\bot\\bot.tmp", "models\\players\\bot\\bot.md3"));
    EXPECT_EQ(ReadFile("Models/Players/Bot/Bot.md3"), "fresh");  // the existing spelling was replaced
    EXPECT_FALSE(std::filesystem::exists("Models/Players/Bot/Bot.tmp"));
    EXPECT_FALSE(std::filesystem::exists("Models/Players/Bot/bot.md3"));
    EXPECT_FALSE(vekFileIO_Rename("models\\players\\bot\\gone.tmp", "models\\players\\bot\\x.md3"));

    EXPECT_TRUE(vekFileIO_Delete("MODELS/players/bot/NOTES.TXT"));
    EXPECT_FALSE(std::filesystem::exists("Models/Players/Bot/notes.txt"));
    // The second delete of the same file fails, as the first has removed it.
    EXPECT_FALSE(vekFileIO_Delete("models/players/bot/notes.txt"));
    EXPECT_FALSE(vekFileIO_Delete("models/players/bot/folder.skin"));
    EXPECT_TRUE(std::filesystem::is_directory("Models/Players/Bot/folder.skin"));
}

}  // namespace

namespace {

// A read either returns the whole file in a buffer, to be released with vekFileIO_FreeFile, or
// fails with both outputs cleared and a reason in vekFileIO_LastReadError.
TEST_F(FileIOTest, ReadFileTakesRegularFilesWholeAndRefusesTheRest) {
    void* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(vekFileIO_ReadFile("models\\players\\bot\\BOT.md3", &data, &size, 1024), 0);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(data, "model", 5), 0);
    vekFileIO_FreeFile(data);

    // Spelled as on disk, a name is opened before anything is asked about
    // it; what the open found must still be refused for the reason the
    // status gives. Spelled otherwise, it is resolved first.
    ASSERT_EQ(vekFileIO_ReadFile("Models\\Players\\Bot\\Bot.md3", &data, &size, 1024), 0);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(data, "model", 5), 0);
    vekFileIO_FreeFile(data);

    // Nothing ever writes to this FIFO, so a read that waited for data would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo("pipe.md3", 0600), 0);
    struct Case {
        const char* name;
        size_t limit;
        const char* reason;
    };
    // Several objects appear under their exact spelling and under another, to take both the direct
    // open and the search, and the reason must be the same. Top.MD3 holds the three bytes "top",
    // one more than its limit of 2.
    const Case cases[] = {
        {"missing.md3", 1024, "no such file"},       {"models/players/bot", 1024, "a directory"},
        {"Models/Players/Bot", 1024, "a directory"}, {"Models\\Players\\Bot\\", 1024, "a directory"},
        {"Top.MD3/", 1024, "no such file"},          {"pipe.md3", 1024, "not a regular file"},
        {"PIPE.md3", 1024, "not a regular file"},    {"/dev/null", 1024, "not a regular file"},
        {"Top.MD3", 2, "larger than the limit"},     {"top.md3", 2, "larger than the limit"},
    };
    for (const Case& c : cases) {
        // Both outputs start with nonzero values, so the checks below show that a failure clears
        // them.
        data = &size;
        size = 7;
        EXPECT_EQ(vekFileIO_ReadFile(c.name, &data, &size, c.limit), E_FAIL) << c.name;
        EXPECT_EQ(data, nullptr) << c.name;
        EXPECT_EQ(size, 0u) << c.name;
        EXPECT_STREQ(vekFileIO_LastReadError(), c.reason) << c.name;

        // Opening for reads at offsets refuses the same files for the same reasons.
        void* file = &size;
        unsigned long long length = 7;
        EXPECT_EQ(vekFileIO_OpenRead(c.name, c.limit, &file, &length), E_FAIL) << c.name;
        EXPECT_EQ(file, nullptr) << c.name;
        EXPECT_EQ(length, 0u) << c.name;
        EXPECT_STREQ(vekFileIO_LastReadError(), c.reason) << c.name;
    }
}

// A loose file of the search path is opened by the real path its index
// holds, before any status is taken: what stands there by the time of the
// read (a FIFO, a folder, nothing) is refused for what it is, at once.
TEST_F(FileIOTest, SearchPathFilesReplacedAfterTheIndexAreRefusedForWhatTheyAre) {
    WriteFile("game/models/swapped.md3", "model");
    ASSERT_EQ(vekFileIO_AddGameFolder("game"), 0);
    struct Case {
        const char* becomes;
        const char* reason;
    };
    const Case cases[] = {{"fifo", "not a regular file"}, {"folder", "a directory"}, {"nothing", "no such file"}};
    for (const Case& c : cases) {
        // remove_all also takes away the folder made in an earlier row. The "nothing" row matches
        // neither branch below and leaves the place empty.
        std::filesystem::remove_all("game/models/swapped.md3");
        if (std::strcmp(c.becomes, "fifo") == 0) {
            ASSERT_EQ(::mkfifo("game/models/swapped.md3", 0600), 0);
        } else if (std::strcmp(c.becomes, "folder") == 0) {
            std::filesystem::create_directories("game/models/swapped.md3");
        }
        // The variable's own address serves as a nonnull start value, so the null check afterwards
        // means something.
        void* data = &data;
        size_t size = 7;
        EXPECT_EQ(vekFileIO_ReadFile("MODELS\\swapped.md3", &data, &size, 1024), E_FAIL) << c.becomes;
        EXPECT_EQ(data, nullptr) << c.becomes;
        EXPECT_STREQ(vekFileIO_LastReadError(), c.reason) << c.becomes;
        void* file = &size;
        unsigned long long length = 7;
        EXPECT_EQ(vekFileIO_OpenRead("models/swapped.md3", 1024, &file, &length), E_FAIL) << c.becomes;
        EXPECT_EQ(file, nullptr) << c.becomes;
        EXPECT_STREQ(vekFileIO_LastReadError(), c.reason) << c.becomes;
    }
    // A regular file put back is read again.
    WriteFile("game/models/swapped.md3", "again");
    void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(vekFileIO_ReadFile("models/swapped.md3", &data, &size, 1024), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "again");
    vekFileIO_FreeFile(data);
    // TearDown does not reset the search path, so the test removes its own folder before the
    // scratch tree goes.
    vekFileIO_ClearSearchPath();
}

// The length is fixed when the file is opened, and each read is checked against it as offset and
// count together.
TEST_F(FileIOTest, ReadsAtOffsetsStayInsideTheLengthOfTheOpen) {
    WriteFile("offsets.bin", "0123456789");
    void* file = nullptr;
    unsigned long long length = 0;
    ASSERT_EQ(vekFileIO_OpenRead("OFFSETS.bin", 64, &file, &length), 0);
    EXPECT_STREQ(vekFileIO_LastReadError(), "");
    ASSERT_EQ(length, 10u);
    struct Case {
        unsigned long long offset;
        size_t bytes;
        const char* expected;  // null: refused
    };
    // Zero bytes at offset 10, the end, are allowed, but at 11 they are refused. In the last row
    // offset plus count wraps round to 1, so a bounds check that simply added the two would
    // wrongly let it through.
    const Case cases[] = {
        {0, 10, "0123456789"}, {7, 3, "789"}, {10, 0, ""}, {8, 3, nullptr}, {11, 0, nullptr}, {~0ull, 2, nullptr},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        const long result = vekFileIO_ReadAt(file, c.offset, out, c.bytes);
        if (c.expected) {
            EXPECT_EQ(result, 0) << c.offset << "+" << c.bytes;
            EXPECT_EQ(std::string(out, c.bytes), c.expected);
        } else {
            EXPECT_EQ(result, E_FAIL) << c.offset << "+" << c.bytes;
        }
    }
    // A file cut short after the open fails the read of what is gone.
    ASSERT_EQ(::truncate("offsets.bin", 4), 0);
    char out[8];
    // Bytes 2 and 3 are still there. The next read ends at 7, inside the recorded length of 10 but
    // beyond the 4 bytes left, so the failure must come from the read itself and not from the
    // bounds check.
    EXPECT_EQ(vekFileIO_ReadAt(file, 2, out, 2), 0);
    EXPECT_EQ(vekFileIO_ReadAt(file, 2, out, 5), E_FAIL);
    vekFileIO_CloseRead(file);
    // Closing a null file is allowed and does nothing, while reading from one is an error.
    vekFileIO_CloseRead(nullptr);
    EXPECT_EQ(vekFileIO_ReadAt(nullptr, 0, out, 1), E_FAIL);
}

}  // namespace

namespace {

TEST_F(FileIOTest, OnlyRegularFilesOpenAndWalksOfferNoOthers) {
    // A FIFO without a writer would block an ordinary open for reading (and
    // one for writing without a reader): both must come back at once,
    // refused, as must a device.
    ASSERT_EQ(::mkfifo("Models/Players/Bot/pipe.skin", 0600), 0);
    for (const char* path : {"models/players/bot/pipe.skin", "/dev/null"}) {
        // Two paths, two kinds of access and three dispositions make twelve opens. OPEN_ALWAYS and
        // CREATE_ALWAYS are included because they may create or truncate, and must do neither to
        // something that is not a regular file.
        for (DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
            for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
                EXPECT_EQ(vekCreateFile(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr),
                          INVALID_HANDLE_VALUE)
                    << path << " " << access << " " << disposition;
            }
        }
    }
    // The refused CREATE_ALWAYS must not have replaced the FIFO with a new file.
    EXPECT_EQ(std::filesystem::status("Models/Players/Bot/pipe.skin").type(), std::filesystem::file_type::fifo);
    std::vector<Offer> offers;
    // Three is the count without the FIFO: folder.skin, Head.SKIN and lower.skin. Folders are
    // still offered, though they do not open as files.
    EXPECT_EQ(vekFileIO_RecurseTree("models\\players\\bot\\*.skin", Collect, &offers), 3);
    for (const Offer& o : offers) EXPECT_NE(o.name, "pipe.skin");
}

// A temporary is written beside its target and takes the target's place when committed, so readers
// see the old content until then. Closing the handle without a commit discards it.
TEST_F(FileIOTest, TemporariesAreExclusiveAndCommitOverTheirTarget) {
    WriteFile("t/target.md3", "old");
    ::chmod("t/target.md3", 0640);
    // Both names resolve to the same target, yet each call must get a file of its own, or the two
    // writers would mix their bytes.
    HANDLE first = vekFileIO_CreateTemporary("T/TARGET.md3");
    HANDLE second = vekFileIO_CreateTemporary("t/target.md3");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(vekWriteFile(first, "first", 5, &written, nullptr));
    ASSERT_TRUE(vekWriteFile(second, "second", 6, &written, nullptr));
    // Two temporaries of their own beside the target, which is untouched.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator("t")) {
        (void)e;
        ++entries;
    }
    // The target and the two temporaries.
    EXPECT_EQ(entries, 3u);
    EXPECT_EQ(ReadFile("t/target.md3"), "old");
    // One is given up: it goes. The other replaces the target, mode kept.
    EXPECT_TRUE(vekCloseHandle(second));
    EXPECT_TRUE(vekFileIO_CommitTemporary(first));
    EXPECT_EQ(ReadFile("t/target.md3"), "first");
    struct stat st;
    ASSERT_EQ(::stat("t/target.md3", &st), 0);
    // The mask drops the file type bits and compares the permissions alone. The replaced file had
    // 0640, and the temporary must take that over instead of bringing its own mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    entries = 0;
    for (const auto& e : std::filesystem::directory_iterator("t")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // A handle of an ordinary file is no temporary; a committed one is gone.
    HANDLE plain = vekCreateFile("t/plain", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_FALSE(vekFileIO_CommitTemporary(plain));
    // The commit has used up the handle, so a second one is refused just as for a closed handle.
    EXPECT_FALSE(vekFileIO_CommitTemporary(first));
    // The target turned into a FIFO after the temporary was made: the FIFO
    // stays, the temporary goes.
    HANDLE late = vekFileIO_CreateTemporary("t/late");
    ASSERT_NE(late, INVALID_HANDLE_VALUE);
    ASSERT_EQ(::mkfifo("t/late", 0600), 0);
    EXPECT_FALSE(vekFileIO_CommitTemporary(late));
    EXPECT_EQ(std::filesystem::status("t/late").type(), std::filesystem::file_type::fifo);
    // No temporary is made for a target that is a FIFO or a folder, whose parent folder is
    // missing, or whose name is empty or null.
    EXPECT_EQ(vekFileIO_CreateTemporary("t/late"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(vekFileIO_CreateTemporary("t"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(vekFileIO_CreateTemporary("nofolder/x"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(vekFileIO_CreateTemporary(""), INVALID_HANDLE_VALUE);
    EXPECT_EQ(vekFileIO_CreateTemporary(nullptr), INVALID_HANDLE_VALUE);
    entries = 0;
    for (const auto& e : std::filesystem::directory_iterator("t")) {
        (void)e;
        ++entries;
    }
    // The final count shows that neither the failed commit nor the refused creations left a
    // temporary behind.
    EXPECT_EQ(entries, 3u);  // target.md3, plain, late
}

}  // namespace
