/*
 * Runs each test against a freshly started model library inside a throwaway current folder, then
 * uses the memory tracker to find blocks the test left behind. The folder is entered before the
 * library starts, so the relative names that tests write are the same names they load. Teardown
 * works backwards: finalise, count, leave the folder, delete it.
 */
#include "libtest.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zyMemLeak.h"
#include "zyTestHooks.h"

namespace zytest {

namespace {

// The list of names that failed to open outlives Finalize by design; its
// blocks carry their own tag. Everything else live after a test is a leak.
// The runtime tags them with this name in the memory tracker.
bool IsMissingListBlock(const char* file) {
    return file && std::strcmp(file, "missing-file list") == 0;
}

}  // namespace

unsigned long LiveBlocksOutsideMissingList() {
    unsigned long count = 0;
    vekMemLeak_EnumLive(
        [](const void*, const char* file, int, void* ctx) {
            // The lambda captures nothing, so the running total reaches it through the context
            // pointer.
            if (!IsMissingListBlock(file)) ++*static_cast<unsigned long*>(ctx);
        },
        &count);
    return count;
}

std::string DescribeLiveBlocks() {
    std::ostringstream out;
    vekMemLeak_EnumLive(
        [](const void*, const char* file, int line, void* ctx) {
            if (!IsMissingListBlock(file)) *static_cast<std::ostringstream*>(ctx) << file << ":" << line << "\n";
        },
        &out);
    return out.str();
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once, the counter the folders within one:
    // x0, then x1.
    std::string name = "zymodeltest" + std::to_string(getpid()) + "x" + std::to_string(counter++);
    path_ = std::filesystem::temp_directory_path() / name;
    // An earlier process with the same id may have left its folder behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    std::filesystem::path full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

std::string TempDir::WriteText(const std::string& relative, const std::string& text) const {
    return Write(relative, std::vector<uint8_t>(text.begin(), text.end()));
}

void LibraryTest::SetUp() {
    dir_ = std::make_unique<TempDir>();
    previousCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_->path());
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(vekQModel_Initialize(), 0);
}

void LibraryTest::TearDown() {
    // Must precede the count, or blocks the library still holds would show as leaks.
    vekQModel_Finalize();
    // Disarms allocation failures a test left armed, before the next test starts.
    vekMemLeak_FailAfter(-1);
    // EXPECT, not ASSERT, so the folder is restored even after a leak.
    EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u) << DescribeLiveBlocks();
    std::filesystem::current_path(previousCwd_);
    dir_.reset();
}

void* LibraryTest::LoadBytes(const std::string& relative, const std::vector<uint8_t>& bytes, int loadSkins) {
    dir_->Write(relative, bytes);
    return Load(relative, loadSkins);
}

void* LibraryTest::Load(const std::string& relative, int loadSkins) {
    void* handle = nullptr;
    // The loader takes a mutable char*, so it gets a copy.
    std::string name = relative;
    if (vekQModel_LoadModel(name.data(), &handle, loadSkins, 0) != 0) return nullptr;
    return handle;
}

}  // namespace zytest
