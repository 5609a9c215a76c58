// The run's memory budget on its own: reservations from real threads, granted, waiting in the
// photos' order, refused and cancelled, and the heap's free memory beside them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/wizard/MemoryBudget.h"
#include "libzorvel/tests/SanitizerBuild.h"

namespace
{
// Until the condition holds, or false after the deadline.
bool until(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Reservations that wait on threads of their own; what each was told, in the order told.
class CWaiters
{
public:
    explicit CWaiters(CMemoryBudget& budget) : m_budget(budget) {}
    ~CWaiters()
    {
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // Starts the reservation and returns once it waits.
    void Start(size_t ticket, uint64_t bytes)
    {
        const unsigned waiting = m_budget.Get_waiting();
        m_threads.emplace_back([this, ticket, bytes] {
            const EMemoryGrant grant = m_budget.Reserve(ticket, bytes, true);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_told.push_back({ticket, grant});
        });
        EXPECT_TRUE(until([&] { return m_budget.Get_waiting() == waiting + 1; })) << "ticket " << ticket << " never waited";
    }
    std::vector<std::pair<size_t, EMemoryGrant>> Told()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_told;
    }
    bool Until_told(size_t count)
    {
        return until([&] { return Told().size() == count; });
    }

private:
    CMemoryBudget& m_budget;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::vector<std::pair<size_t, EMemoryGrant>> m_told;
};

using CTold = std::vector<std::pair<size_t, EMemoryGrant>>;
constexpr EMemoryGrant granted = EMemoryGrant::granted;
}

TEST(MemoryBudget, OnlyMoreThanTheWholeBudgetIsRefusedAndNothingWaitsWhenNothingIsHeld)
{
    CMemoryBudget budget(100);
    // The whole budget, with nothing held: at once, even asked not to wait.
    EXPECT_EQ(budget.Reserve(4, 100, false), granted);
    // More than the whole: refused at once, whatever is held and whoever waits.
    EXPECT_EQ(budget.Reserve(1, 101, true), EMemoryGrant::too_large);
    EXPECT_EQ(budget.Reserve(2, 1, false), EMemoryGrant::busy);
    budget.Release(100);
    EXPECT_EQ(budget.Get_held(), 0u);
    EXPECT_EQ(budget.Reserve(2, 60, true), granted);
    EXPECT_EQ(budget.Reserve(3, 40, true), granted);
    EXPECT_EQ(budget.Get_held(), 100u);
    EXPECT_EQ(budget.Get_waiting(), 0u);
}

TEST(MemoryBudget, WaitersAreServedInThePhotosOrderAndSmallerLaterOnesDoNotPassALargeOne)
{
    CMemoryBudget budget(100);
    ASSERT_EQ(budget.Reserve(0, 100, true), granted);
    CWaiters waiters(budget);
    waiters.Start(5, 100);
    waiters.Start(3, 60);
    waiters.Start(7, 10);
    // Each grant below needs a release, so what each was told comes in the order granted.
    budget.Release(100);
    ASSERT_TRUE(waiters.Until_told(1));
    EXPECT_EQ(waiters.Told(), (CTold{{3, granted}}));
    // 10 would fit beside the 60 held, but earlier photos wait; one earlier than those that
    // wait goes first where it fits.
    EXPECT_EQ(budget.Reserve(8, 10, false), EMemoryGrant::busy);
    EXPECT_EQ(budget.Reserve(1, 10, false), granted);
    budget.Release(70);
    ASSERT_TRUE(waiters.Until_told(2));
    EXPECT_EQ(waiters.Told(), (CTold{{3, granted}, {5, granted}}));
    EXPECT_EQ(budget.Get_waiting(), 1u);
    budget.Release(100);
    ASSERT_TRUE(waiters.Until_told(3));
    EXPECT_EQ(waiters.Told(), (CTold{{3, granted}, {5, granted}, {7, granted}}));
    EXPECT_EQ(budget.Get_held(), 10u);
}

TEST(MemoryBudget, CancelWakesEveryWaiterAndTurnsAwayEveryLaterReservation)
{
    CMemoryBudget budget(100);
    ASSERT_EQ(budget.Reserve(0, 100, true), granted);
    CWaiters waiters(budget);
    waiters.Start(1, 50);
    waiters.Start(2, 100);
    budget.Cancel();
    ASSERT_TRUE(waiters.Until_told(2));
    for (const auto& [ticket, grant] : waiters.Told())
        EXPECT_EQ(grant, EMemoryGrant::cancelled) << "ticket " << ticket;
    EXPECT_EQ(budget.Get_waiting(), 0u);
    EXPECT_EQ(budget.Reserve(3, 1, true), EMemoryGrant::cancelled);
    EXPECT_EQ(budget.Get_held(), 100u);
}

TEST(MemoryBudget, AReservationKeepsLessAtOnceReservesMoreAnewAndGivesBackWhatItHoldsWhenItGoes)
{
    CMemoryBudget budget(100);
    {
        CMemoryReservation reservation(budget, 1);
        EXPECT_EQ(reservation.Hold(70, true), granted);
        EXPECT_EQ(reservation.Hold(40, false), granted);
        EXPECT_EQ(budget.Get_held(), 40u);
        // More than is free beside another's 50, and no longer holding its own while it waits:
        // the other is let through, and a cancel ends the wait.
        CMemoryReservation other(budget, 2);
        EXPECT_EQ(other.Hold(50, true), granted);
        EXPECT_EQ(reservation.Hold(60, false), EMemoryGrant::busy);
        EXPECT_EQ(reservation.Get_bytes(), 0u);
        EXPECT_EQ(budget.Get_held(), 50u);
        std::thread waiter([&] { EXPECT_EQ(reservation.Hold(60, true), EMemoryGrant::cancelled); });
        EXPECT_TRUE(until([&] { return budget.Get_waiting() == 1; }));
        budget.Cancel();
        waiter.join();
        EXPECT_TRUE(reservation.Is_cancelled());
    }
    EXPECT_EQ(budget.Get_held(), 0u);
}

// Medium photos' blocks come from the heap (under the size from which glibc maps a block
// alone); those of the photos that went stay there as holes between those of photos still at
// work, which the heap cannot hand back by itself. A larger photo's block, too large for any
// hole, is mapped anew beside them: granted what the budget has left, the process held the
// holes beside it.
TEST(MemoryBudget, AGrantThatTheHeapsFreeMemoryWouldPushPastTheBudgetGivesThatMemoryBack)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's allocator keeps its own books and holds freed blocks back";
    constexpr uint64_t megabyte = 1024 * 1024;
    // The large block is more than glibc ever keeps from mapping alone (32 MiB).
    constexpr size_t medium = 5 * megabyte, photos = 16, large = medium * photos / 2;
    // A mapped block freed raises glibc's threshold for mapping blocks alone to its size.
    static char* volatile block;
    block = static_cast<char*>(std::malloc(medium + megabyte));
    std::free(block);
    const uint64_t before = Get_resident_memory();
    const size_t mapped_before = mallinfo2().hblkhd;

    CMemoryBudget budget(medium * photos);
    std::vector<std::unique_ptr<CMemoryReservation>> reservations;
    std::vector<char*> blocks;
    for (size_t i = 0; i < photos; ++i)
    {
        reservations.push_back(std::make_unique<CMemoryReservation>(budget, i));
        ASSERT_EQ(reservations.back()->Hold(medium, false), granted);
        blocks.push_back(static_cast<char*>(std::malloc(medium)));
        std::memset(blocks.back(), 1, medium);
    }
    const bool mapped_alone = mallinfo2().hblkhd >= mapped_before + medium;
    // Every other photo goes.
    for (size_t i = 0; i < photos; i += 2)
    {
        std::free(blocks[i]);
        blocks[i] = nullptr;
        reservations[i].reset();
    }
    if (mapped_alone)
    {
        for (char* kept : blocks)
            std::free(kept);
        GTEST_SKIP() << "the allocator maps blocks of " << medium / megabyte << " MiB alone here";
    }
    CMemoryReservation larger(budget, photos);
    ASSERT_EQ(larger.Hold(large, false), granted);
    char* const large_block = static_cast<char*>(std::malloc(large));
    std::memset(large_block, 1, large);
    const uint64_t grown = Get_resident_memory() - before;
    std::free(large_block);
    for (char* kept : blocks)
        std::free(kept);
    // Beside the budget, what else the process's threads touched meanwhile.
    EXPECT_LE(grown, budget.Get_total() + 16 * megabyte)
        << "grew by " << grown / megabyte << " MiB for a budget of " << budget.Get_total() / megabyte << " MiB";
}
