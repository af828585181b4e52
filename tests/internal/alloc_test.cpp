// The scoped scratch: what an operation asks for goes with the scope unless
// kept, and one refused block marks the whole scratch as failed.
#include "alloc.h"

#include <gtest/gtest.h>

#include "zyMemLeak.h"
#include "zyTestHooks.h"

namespace {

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
