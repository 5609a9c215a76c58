// The run's memory budget on its own: reservations from real threads, granted, waiting in the
// photos' order, refused and cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Tessaloom/wizard/MemoryBudget.h"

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
