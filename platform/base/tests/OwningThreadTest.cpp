/*
 * Checks that an object belongs to the thread that built it until another thread takes it, and
 * that debug builds die on a check made elsewhere.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/OwningThread.h"

TEST(OwningThread, BelongsToItsThreadUntilAnotherTakesIt)
{
    COwningThread owner;
    EXPECT_TRUE(owner.Is_current());
    owner.Check("here");
    bool current_elsewhere = true;
    std::thread([&] { current_elsewhere = owner.Is_current(); }).join();
    EXPECT_FALSE(current_elsewhere);
    std::thread([&] { owner.Take(); }).join();
    EXPECT_FALSE(owner.Is_current());
}

TEST(OwningThreadDeathTest, ACallFromAnotherThreadStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "release builds check nothing";
#else
    // The child process runs the test binary afresh instead of only forking, which is unreliable
    // around threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    COwningThread owner;
    EXPECT_DEATH(std::thread([&] { owner.Check("CExample::Use"); }).join(),
                 "CExample::Use: called on a thread that does not own the object");
#endif
}
