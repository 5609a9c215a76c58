// The run's memory budget on its own: reservations from real threads, granted, waiting in the
// photos' order, refused and cancelled, and the heap's free memory beside them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Tessaloom/Pallworth/HugePageHeap.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/wizard/MemoryBudget.h"
#include "libzorvel/tests/SanitizerBuild.h"
#include "platform/base/testing/RerunTestAlone.h"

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
// Names the test whose process counts the whole heap alone.
constexpr const char* heap_alone_variable = "TESSALOOM_HEAP_ALONE";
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
// work, which the heap cannot hand back by itself. Here medium photos at work (sixteen unless
// told) in a budget of sixteen's size, every other one gone since.
class CHeapWithHoles
{
public:
    static constexpr uint64_t megabyte = 1024 * 1024;
    static constexpr size_t medium = 5 * megabyte, photos = 16;

    explicit CHeapWithHoles(size_t count = photos)
    {
        // What earlier tests left free in the heap would take the photos' blocks without a page
        // faulted in, as part of what the process held before: given back first, the blocks are
        // the process's new memory, as a run's photos are.
        Give_back_heap_free_memory();
        // A mapped block freed raises glibc's threshold for mapping blocks alone to its size.
        static char* volatile block;
        block = static_cast<char*>(std::malloc(medium + megabyte));
        std::free(block);
        m_resident_before = Get_resident_memory();
        const size_t mapped_before = mallinfo2().hblkhd;
        m_budget = std::make_unique<CMemoryBudget>(medium * photos);
        for (size_t i = 0; i < count; ++i)
        {
            m_reservations.push_back(std::make_unique<CMemoryReservation>(*m_budget, i));
            m_reservations.back()->Hold(medium, false);
            m_blocks.push_back(static_cast<char*>(std::malloc(medium)));
            std::memset(m_blocks.back(), 1, medium);
        }
        m_mapped_alone = mallinfo2().hblkhd >= mapped_before + medium;
        for (size_t i = 0; i < count; i += 2)
            Let_go_of(i);
    }
    ~CHeapWithHoles() { Let_go_of_the_rest(); }

    CMemoryBudget& Budget() { return *m_budget; }
    uint64_t Resident_before() const { return m_resident_before; }
    // Where glibc maps such blocks alone, it leaves no holes.
    bool Mapped_alone() const { return m_mapped_alone; }
    // The i-th photo goes, its block freed and its reservation given back.
    void Let_go_of(size_t i)
    {
        std::free(m_blocks[i]);
        m_blocks[i] = nullptr;
        m_reservations[i].reset();
    }
    // The photos still at work go too.
    void Let_go_of_the_rest()
    {
        for (size_t i = 0; i < m_blocks.size(); ++i)
            Let_go_of(i);
    }

private:

    uint64_t m_resident_before = 0;
    bool m_mapped_alone = false;
    std::unique_ptr<CMemoryBudget> m_budget;
    std::vector<std::unique_ptr<CMemoryReservation>> m_reservations;  // before the budget goes
    std::vector<char*> m_blocks;
};

// A larger photo's block, too large for any hole, is mapped anew beside them: granted what the
// budget has left, the process held the holes beside it.
TEST(MemoryBudget, AGrantThatTheHeapsFreeMemoryWouldPushPastTheBudgetGivesThatMemoryBack)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's allocator keeps its own books and holds freed blocks back";
    constexpr uint64_t megabyte = CHeapWithHoles::megabyte;
    // The large block is more than glibc ever keeps from mapping alone (32 MiB).
    constexpr size_t large = CHeapWithHoles::medium * CHeapWithHoles::photos / 2;
    CHeapWithHoles heap;
    if (heap.Mapped_alone())
        GTEST_SKIP() << "the allocator maps blocks of " << CHeapWithHoles::medium / megabyte << " MiB alone here";
    CMemoryBudget& budget = heap.Budget();
    CMemoryReservation larger(budget, CHeapWithHoles::photos);
    ASSERT_EQ(larger.Hold(large, false), granted);
    char* const large_block = static_cast<char*>(std::malloc(large));
    std::memset(large_block, 1, large);
    const uint64_t grown = Get_resident_memory() - heap.Resident_before();
    std::free(large_block);
    heap.Let_go_of_the_rest();
    // Beside the budget, what else the process's threads touched meanwhile.
    EXPECT_LE(grown, budget.Get_total() + 16 * megabyte)
        << "grew by " << grown / megabyte << " MiB for a budget of " << budget.Get_total() / megabyte << " MiB";
}

// Giving back walks the whole heap with its one lock held, and what it gave back is the
// system's until a block takes it again: the grants after it do not have the heap give back
// again, but for what is freed anew. The counts are of the whole heap, which threads that
// earlier tests left behind share: so counted in a process of its own, this program started
// again for this test alone.
TEST(MemoryBudget, TheHeapGivesBackWhatWasFreedOnceNotAgainAtEveryGrantAfter)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's allocator keeps its own books and holds freed blocks back";
    if (Rerun_test_alone(heap_alone_variable))
        return;
    constexpr uint64_t megabyte = CHeapWithHoles::megabyte;
    constexpr size_t photos = CHeapWithHoles::photos, half = CHeapWithHoles::medium * photos / 2;
    CHeapWithHoles heap;
    if (heap.Mapped_alone())
        GTEST_SKIP() << "the allocator maps blocks of " << CHeapWithHoles::medium / megabyte << " MiB alone here";
    CMemoryBudget& budget = heap.Budget();
    // Half the budget held, and half kept free in the holes: each small photo's grant would reach
    // into them until they are given back.
    for (size_t photo = photos; photo < photos + 200; ++photo)
    {
        CMemoryReservation small(budget, photo);
        ASSERT_EQ(small.Hold(megabyte, false), granted);
    }
    EXPECT_EQ(budget.Get_heap_give_backs(), 1u);
    // Half the photos at work go, their blocks freed anew between those of the others, and a
    // photo of half the budget comes: beside the rest, those holes would take more than is left.
    for (size_t i = 1; i < photos; i += 4)
        heap.Let_go_of(i);
    CMemoryReservation larger(budget, photos + 200);
    ASSERT_EQ(larger.Hold(half + megabyte, false), granted);
    EXPECT_EQ(budget.Get_heap_give_backs(), 2u);
}

// A photo's pixels are a block mapped alone, allocated before the photo is decoded into it:
// with eight jobs some photo's block is always allocated and not yet written whole. Here four
// medium photos at work and the holes of four gone, 20 MiB of each; photo X, granted 36 MiB,
// has its block and has written some of it when photo Y's grant of the 24 MiB left would
// reach into the holes. Then both are written whole: the holes given back, the process grew
// by the budget.
TEST(MemoryBudget, ABlockAllocatedAndNotYetWrittenDoesNotHideTheHeapsFreeMemoryFromAGrant)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's allocator keeps its own books and holds freed blocks back";
    constexpr uint64_t megabyte = CHeapWithHoles::megabyte;
    constexpr size_t at_work_first = 8, x_bytes = 36 * megabyte, y_bytes = 24 * megabyte;
    for (const size_t quarters_written : {0, 1, 4})
    {
        SCOPED_TRACE(testing::Message() << "X written " << quarters_written << "/4 at Y's grant");
        CHeapWithHoles heap(at_work_first);
        if (heap.Mapped_alone())
            GTEST_SKIP() << "the allocator maps blocks of " << CHeapWithHoles::medium / megabyte << " MiB alone here";
        CMemoryBudget& budget = heap.Budget();
        CMemoryReservation x(budget, at_work_first), y(budget, at_work_first + 1);
        ASSERT_EQ(x.Hold(x_bytes, false), granted);
        EXPECT_EQ(budget.Get_heap_give_backs(), 0u) << "held and holes fit the budget at X's grant";
        char* const x_block = static_cast<char*>(std::malloc(x_bytes));
        const size_t x_written = x_bytes / 4 * quarters_written;
        std::memset(x_block, 1, x_written);
        ASSERT_EQ(y.Hold(y_bytes, false), granted);
        EXPECT_EQ(budget.Get_heap_give_backs(), 1u) << "the budget held whole beside the holes at Y's grant";
        std::memset(x_block + x_written, 1, x_bytes - x_written);
        char* const y_block = static_cast<char*>(std::malloc(y_bytes));
        std::memset(y_block, 1, y_bytes);
        const uint64_t grown = Get_resident_memory() - heap.Resident_before();
        std::free(x_block);
        std::free(y_block);
        // Beside the budget, what else the process's threads touched meanwhile.
        EXPECT_LE(grown, budget.Get_total() + 16 * megabyte)
            << "grew by " << grown / megabyte << " MiB for a budget of " << budget.Get_total() / megabyte << " MiB";
    }
}

// A grant that fills the budget to its last byte, with the heap keeping a little free beside the
// photos: pages that blocks in use fill only in part, small blocks freed since. A give-back
// could not return it, and walking the heap for it at every such grant costs every job its
// lock; a few MiB freed anew is given back at each grant all the same. So counted in a process
// of its own, where no earlier test's thread frees meanwhile.
TEST(MemoryBudget, ALittleTheHeapKeepsFreeIsNoCauseForAGiveBackWhenAGrantFillsTheBudget)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's allocator keeps its own books and holds freed blocks back";
    if (Rerun_test_alone(heap_alone_variable))
        return;
    constexpr uint64_t kilobyte = 1024, megabyte = 1024 * kilobyte;
    // Blocks the heap keeps below glibc's least threshold for mapping a block alone.
    constexpr size_t block = 64 * kilobyte;
    constexpr unsigned grants = 5;
    const struct
    {
        const char* name;
        size_t freed_before_each_grant;
        unsigned give_backs;
    } cases[] = {
        {"a few pages", 16 * kilobyte, 0},
        {"a quarter of a MiB", 256 * kilobyte, 0},
        {"four MiB", 4 * megabyte, grants},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Give_back_heap_free_memory();
        CMemoryBudget budget(64 * megabyte);
        // Each block freed stays a hole before the fence after it, which the heap never trims.
        std::vector<char*> fences;
        for (unsigned grant = 0; grant < grants; ++grant)
        {
            std::vector<char*> blocks;
            for (size_t freed = 0; freed < c.freed_before_each_grant; freed += block)
            {
                const size_t size = std::min(block, c.freed_before_each_grant - freed);
                blocks.push_back(static_cast<char*>(std::malloc(size)));
                std::memset(blocks.back(), 1, size);
            }
            fences.push_back(static_cast<char*>(std::malloc(block)));
            std::memset(fences.back(), 1, block);
            for (char* freed : blocks)
                std::free(freed);
            CMemoryReservation whole(budget, grant);
            ASSERT_EQ(whole.Hold(budget.Get_total(), false), granted);
        }
        EXPECT_EQ(budget.Get_heap_give_backs(), c.give_backs);
        for (char* fence : fences)
            std::free(fence);
    }
}
