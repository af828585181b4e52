// The scoped scratch: what an operation asks for goes with the scope unless
// kept, and one refused block marks the whole scratch as failed.
#include "alloc.h"

#include <gtest/gtest.h>

#include <string>

#include "zyMemLeak.h"
#include "zyTestHooks.h"

namespace {

// Every block is on the tracker's account from its allocation to its free,
// with its file and line; a block of nothing is a block of its own, and a
// zero-filled one holds zeros.
TEST(AllocTest, EveryBlockIsAccountedFromAllocationToFree) {
    const unsigned long before = vekMemLeak_GetLiveCount();
    void* empty = vekq::AllocBlock(0, "alloc_test.cpp", 1);
    void* alsoEmpty = vekq::AllocFilledBlock(0, "alloc_test.cpp", 2);
    auto* zeroed = static_cast<unsigned char*>(vekq::AllocBlock(4096, "alloc_test.cpp", 3));
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(alsoEmpty, nullptr);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_NE(empty, alsoEmpty);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(zeroed[i], 0) << i;
    EXPECT_EQ(vekMemLeak_GetLiveCount(), before + 3);
    struct Found {
        const void* block;
        int line = 0;
    } found{zeroed};
    vekMemLeak_EnumLive(
        [](const void* block, const char* file, int line, void* ctx) {
            auto* f = static_cast<Found*>(ctx);
            if (block == f->block && std::string(file) == "alloc_test.cpp") f->line = line;
        },
        &found);
    EXPECT_EQ(found.line, 3);
    vekq::FreeBlock(zeroed);
    vekq::FreeBlock(alsoEmpty);
    vekq::FreeBlock(empty);
    vekq::FreeBlock(nullptr);
    EXPECT_EQ(vekMemLeak_GetLiveCount(), before);
}

TEST(ScopedScratchTest, FreesWhatItHandedOutButWhatWasKept) {
    const unsigned long before = vekMemLeak_GetLiveCount();
    int* kept = nullptr;
    {
        vekq::ScopedScratch scratch;
        // More blocks than its first list holds, so the list grows too.
        for (int i = 0; i < 20; ++i) ASSERT_NE(VEKQ_SCRATCH(scratch, int, 4), nullptr);
        kept = VEKQ_SCRATCH(scratch, int, 3);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept[2], 0);  // zero-filled
        EXPECT_EQ(VEKQ_SCRATCH(scratch, int, 0), nullptr);
        EXPECT_TRUE(scratch.Ok());  // nothing asked for is no failure
        scratch.Keep(kept);
        EXPECT_GT(vekMemLeak_GetLiveCount(), before + 20);
    }
    EXPECT_EQ(vekMemLeak_GetLiveCount(), before + 1);
    VEKQ_FREE(kept);
    EXPECT_EQ(vekMemLeak_GetLiveCount(), before);
}

TEST(ScopedScratchTest, ARefusedBlockFailsTheScratchAndLeaksNothing) {
    const unsigned long before = vekMemLeak_GetLiveCount();
    // Every position of the failure: a record block, or the list growing.
    for (long k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        {
            vekq::ScopedScratch scratch;
            vekMemLeak_FailAfter(k);
            int refused = 0;
            for (int i = 0; i < 10; ++i) refused += VEKQ_SCRATCH(scratch, double, 2) == nullptr;
            vekMemLeak_FailAfter(-1);
            EXPECT_EQ(refused, 1);
            EXPECT_FALSE(scratch.Ok());
        }
        EXPECT_EQ(vekMemLeak_GetLiveCount(), before);
    }
}

}  // namespace
