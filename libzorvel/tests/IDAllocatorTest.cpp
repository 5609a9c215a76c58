#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/IDAllocator.h"

namespace
{
std::vector<unsigned> Alloc_n(IIDAllocatorBase& allocator, int count)
{
    std::vector<unsigned> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(allocator.Alloc());
    return ids;
}
}

TEST(IDAllocator, NewAllocatorsCountFromOne)
{
    CCycleIDAllocator cycle;
    CPriorityIDAllocator priority;
    EXPECT_EQ(Alloc_n(cycle, 3), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(Alloc_n(priority, 3), (std::vector<unsigned>{1, 2, 3}));
}

TEST(IDAllocator, CycleReusesTheNumberReturnedLongestAgoFirst)
{
    CCycleIDAllocator allocator;
    Alloc_n(allocator, 5);
    allocator.Recycle(4);
    allocator.Recycle(2);
    EXPECT_EQ(Alloc_n(allocator, 3), (std::vector<unsigned>{4, 2, 6}));
}

TEST(IDAllocator, PriorityReusesTheLargestReturnedNumberFirst)
{
    CPriorityIDAllocator allocator;
    Alloc_n(allocator, 5);
    allocator.Recycle(2);
    allocator.Recycle(4);
    EXPECT_EQ(Alloc_n(allocator, 3), (std::vector<unsigned>{4, 2, 6}));
}

TEST(IDAllocator, ReturningZeroLeavesNoLastingTrace)
{
    CCycleIDAllocator allocator;
    allocator.Recycle(0);
    EXPECT_EQ(allocator.Alloc(), 1u);
    EXPECT_EQ(allocator.Alloc(), 2u);
}

TEST(IDAllocator, CopyTakesTheCounterAndTheKeptNumbers)
{
    CCycleIDAllocator original;
    Alloc_n(original, 3);
    original.Recycle(2);
    CCycleIDAllocator copy(original);
    EXPECT_EQ(Alloc_n(copy, 2), (std::vector<unsigned>{2, 4}));
    EXPECT_EQ(Alloc_n(original, 2), (std::vector<unsigned>{2, 4}));  // the original is untouched

    CPriorityIDAllocator assigned;
    CPriorityIDAllocator source;
    Alloc_n(source, 4);
    source.Recycle(1);
    source.Recycle(3);
    assigned = source;
    EXPECT_EQ(Alloc_n(assigned, 3), (std::vector<unsigned>{3, 1, 5}));
}

// Each thread holds every number it allocates while it recycles some of them: a number
// held by two threads at once would show that Alloc and Recycle race.
TEST(IDAllocator, ThreadsNeverHoldTheSameNumber)
{
    CCycleIDAllocator allocator;
    constexpr int thread_count = 4;
    std::vector<std::set<unsigned>> held(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            std::vector<unsigned> mine;
            for (int round = 0; round < 2000; ++round)
            {
                mine.push_back(allocator.Alloc());
                if (round % 3 == 2)
                {
                    allocator.Recycle(mine.front());
                    mine.erase(mine.begin());
                }
            }
            held[t].insert(mine.begin(), mine.end());
            EXPECT_EQ(held[t].size(), mine.size());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<unsigned> all;
    size_t total = 0;
    for (const auto& ids : held)
    {
        all.insert(ids.begin(), ids.end());
        total += ids.size();
    }
    EXPECT_EQ(all.size(), total);
}

TEST(StringIDGenerator, AppendsTheCounterInLowerCaseHexadecimal)
{
    CStringIDGenerator item("item");
    std::vector<std::string> ids;
    for (int i = 0; i < 11; ++i)
        ids.push_back(item.GenerateID());
    EXPECT_EQ(ids.front(), "item1");
    EXPECT_EQ(ids[8], "item9");
    EXPECT_EQ(ids[9], "itema");
    EXPECT_EQ(ids[10], "itemb");

    CStringIDGenerator bare(nullptr);
    std::string last;
    for (int i = 0; i < 16; ++i)
        last = bare.GenerateID();
    EXPECT_EQ(last, "10");

    CStringIDGenerator copy(item);
    EXPECT_EQ(copy.GenerateID(), "itemc");
}
