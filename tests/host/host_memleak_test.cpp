// Memory tracker: the live set with files and lines, the report, and the
// one-shot fault injection that the library's allocator consults.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zyMemLeak.h"
#include "zyTestHooks.h"

namespace {

struct Seen {
    const void* block;
    std::string file;
    int line;
};

std::vector<Seen> LiveBlocks() {
    std::vector<Seen> seen;
    vekMemLeak_EnumLive(
        [](const void* block, const char* file, int line, void* ctx) {
            static_cast<std::vector<Seen>*>(ctx)->push_back({block, file, line});
        },
        &seen);
    return seen;
}

// The library's allocator in miniature: ask, then report the outcome.
// Blocks are addresses in `pool`; null means the allocation failed.
class FakeAllocator {
public:
    void* Allocate() {
        if (vekMemLeak_ShouldFail()) {
            vekMemLeak_AllocFailed(1, "fake.cpp", 1);
            return nullptr;
        }
        if (used_ == kPoolSize) return nullptr;
        void* block = &pool_[used_++];
        vekMemLeak_Alloc(block, "fake.cpp", 1);
        return block;
    }
    ~FakeAllocator() {
        for (size_t i = 0; i < used_; ++i) vekMemLeak_Free(&pool_[i]);
    }

private:
    static constexpr size_t kPoolSize = 16;
    char pool_[kPoolSize] = {};
    size_t used_ = 0;
};

class MemLeakTest : public ::testing::Test {
protected:
    void TearDown() override { vekMemLeak_FailAfter(-1); }
};

TEST_F(MemLeakTest, TracksLiveBlocksOldestFirstWithFileAndLine) {
    char blocks[3];
    const unsigned long before = vekMemLeak_GetLiveCount();
    std::string file = "model.cpp";
    vekMemLeak_Alloc(&blocks[2], file.c_str(), 30);
    file = "reader.cpp";  // the tracker keeps its own copy of the name
    vekMemLeak_Alloc(&blocks[0], file.c_str(), 10);
    vekMemLeak_Alloc(&blocks[1], "skins.cpp", 20);
    EXPECT_EQ(vekMemLeak_GetLiveCount(), before + 3);

    vekMemLeak_Free(&blocks[0]);
    std::vector<Seen> live = LiveBlocks();
    ASSERT_EQ(live.size(), before + 2);
    EXPECT_EQ(live[before].block, &blocks[2]);
    EXPECT_EQ(live[before].file, "model.cpp");
    EXPECT_EQ(live[before].line, 30);
    EXPECT_EQ(live[before + 1].block, &blocks[1]);
    EXPECT_EQ(live[before + 1].file, "skins.cpp");

    testing::internal::CaptureStderr();
    EXPECT_EQ(vekMemLeak_ReportLeaks(), before + 2);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("model.cpp(30)"), std::string::npos) << report;
    EXPECT_NE(report.find("skins.cpp(20)"), std::string::npos) << report;

    vekMemLeak_Free(&blocks[2]);
    vekMemLeak_Free(&blocks[1]);
    EXPECT_EQ(vekMemLeak_GetLiveCount(), before);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vekMemLeak_ReportLeaks(), before);
    EXPECT_EQ(testing::internal::GetCapturedStderr().empty(), before == 0);
}

// The records of neighbouring blocks share runs of the tracker's table:
// blocks packed tight, blocks a kilobyte or a page apart (whose runs fall on
// one another) and a mix, freed out of order, must each be found again,
// and nothing else.
TEST_F(MemLeakTest, BlocksPackedOrStridedAreEachFoundAgain) {
    struct Layout {
        const char* what;
        size_t stride;
    };
    static constexpr Layout kLayouts[] = {
        {"packed", 16}, {"a kilobyte apart", 1024}, {"a page apart", 4096}, {"uneven", 48}};
    constexpr size_t kBlocks = 6000;
    for (const Layout& layout : kLayouts) {
        std::vector<char> pool(kBlocks * layout.stride);
        const unsigned long before = vekMemLeak_GetLiveCount();
        for (size_t i = 0; i < kBlocks; ++i)
            vekMemLeak_Alloc(&pool[i * layout.stride], "strided.cpp", static_cast<int>(i));
        ASSERT_EQ(vekMemLeak_GetLiveCount(), before + kBlocks) << layout.what;
        // Every third block first, then the rest from the far end: holes
        // all over the runs before the rest goes.
        testing::internal::CaptureStderr();
        for (size_t i = 0; i < kBlocks; i += 3) vekMemLeak_Free(&pool[i * layout.stride]);
        const size_t gone = (kBlocks + 2) / 3;
        std::vector<Seen> live = LiveBlocks();
        ASSERT_EQ(live.size(), before + kBlocks - gone) << layout.what;
        for (size_t k = 0, i = 1; i < kBlocks; ++i) {
            if (i % 3 == 0) continue;
            ASSERT_EQ(live[before + k].block, &pool[i * layout.stride]) << layout.what << " block " << i;
            ASSERT_EQ(live[before + k].line, static_cast<int>(i)) << layout.what;
            ++k;
        }
        for (size_t i = kBlocks; i-- > 0;)
            if (i % 3 != 0) vekMemLeak_Free(&pool[i * layout.stride]);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << layout.what;
        EXPECT_EQ(vekMemLeak_GetLiveCount(), before) << layout.what;
    }
}

TEST_F(MemLeakTest, ForeignFreesAreReportedNotFatal) {
    char block;
    const unsigned long before = vekMemLeak_GetLiveCount();
    testing::internal::CaptureStderr();
    vekMemLeak_Free(&block);  // never reported allocated
    vekMemLeak_Free(nullptr);
    vekMemLeak_Alloc(&block, "a.cpp", 1);
    vekMemLeak_Free(&block);
    vekMemLeak_Free(&block);  // freed twice
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(vekMemLeak_GetLiveCount(), before);
    // Two reports: the foreign block and the second free; null is silent.
    size_t count = 0;
    for (size_t at = messages.find("unknown block"); at != std::string::npos;
         at = messages.find("unknown block", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << messages;
}

// FailAfter(k): the (k+1)-th allocation fails, once; the others succeed.
TEST_F(MemLeakTest, FailAfterFailsExactlyTheChosenAllocationOnce) {
    constexpr int kAttempts = 6;
    for (long k = -1; k < kAttempts; ++k) {
        FakeAllocator allocator;
        const unsigned long failedBefore = vekMemLeak_GetFailedCount();
        vekMemLeak_FailAfter(k);
        std::vector<bool> failed;
        for (int i = 0; i < kAttempts; ++i) failed.push_back(allocator.Allocate() == nullptr);
        for (int i = 0; i < kAttempts; ++i) EXPECT_EQ(failed[i], i == k) << "k " << k << ", allocation " << i;
        EXPECT_EQ(vekMemLeak_GetFailedCount() - failedBefore, k >= 0 ? 1u : 0u) << k;
    }
}

TEST_F(MemLeakTest, OnlySuccessfulAllocationsCountDown) {
    FakeAllocator allocator;
    vekMemLeak_FailAfter(1);
    // Questions alone (an allocator that then got no memory from the system
    // and reported nothing live) do not count.
    EXPECT_EQ(vekMemLeak_ShouldFail(), 0);
    EXPECT_EQ(vekMemLeak_ShouldFail(), 0);
    EXPECT_NE(allocator.Allocate(), nullptr);
    EXPECT_EQ(allocator.Allocate(), nullptr);
    EXPECT_NE(allocator.Allocate(), nullptr);

    // A new FailAfter replaces a pending one; -1 withdraws it.
    vekMemLeak_FailAfter(0);
    vekMemLeak_FailAfter(2);
    EXPECT_NE(allocator.Allocate(), nullptr);
    vekMemLeak_FailAfter(-1);
    for (int i = 0; i < 4; ++i) EXPECT_NE(allocator.Allocate(), nullptr);
}

}  // namespace
