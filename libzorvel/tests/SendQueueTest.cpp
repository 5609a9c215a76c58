#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libzorvel/Net/SendQueue.h"
#include "libzorvel/tests/SanitizerBuild.h"

namespace
{
// Everything the process's allocator has handed out and not had back, in bytes.
size_t Allocated_bytes()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}


// Takes everything waiting, in sends of at most max bytes, each released at once.
std::string Drain(CSendQueue& queue, unsigned int max)
{
    std::string out;
    CSendQueue::SPiece piece;
    while (queue.Take_front(max, piece))
    {
        out.append(piece.Get_data(), piece.length);
        queue.Release(piece);
    }
    return out;
}
}

TEST(SendQueue, BytesComeOutInOrderWhateverTheirPiecesAndSends)
{
    std::string pattern;
    for (int i = 0; i < 300000; ++i)
        pattern += static_cast<char>('a' + i % 23);
    struct
    {
        const char* name;
        std::vector<unsigned int> appends;
        unsigned int max;
    } cases[] = {
        {"small pieces", {1, 2, 500, 7, 8192, 1}, 102400},
        {"one past a chunk", {CSendQueue::chunk_bytes + 1}, 102400},
        {"several chunks at once", {3, 250000, 5}, 65536},
        {"a cache filled to its chunk, then more", {60000, 42400, 1, 40000}, 1000},
    };
    for (const auto& c : cases)
    {
        CSendQueue queue;
        std::string expected;
        size_t at = 0;
        for (unsigned int length : c.appends)
        {
            ASSERT_TRUE(queue.Append(pattern.data() + at, length, 64u << 20)) << c.name;
            expected.append(pattern, at, length);
            at += length;
        }
        EXPECT_EQ(queue.Get_length(), expected.size()) << c.name;
        EXPECT_EQ(Drain(queue, c.max), expected) << c.name;
        EXPECT_EQ(queue.Get_length(), 0u) << c.name;
    }
}

// A peer that reads at a fraction of the rate the bytes come: every send that ends
// starts the next on what waits, while more piles up behind it until the bound refuses
// it. What the queue's buffers take stays within the bound all along, the part of a cache
// already sent included. A fresh cache comes from the library's buffer pool with whatever
// memory an earlier user left in it (counted, never more than the pool keeps), so the
// bytes that fit are the bound less that, less a few caches. Beside the buffers, each cache
// has its small bookkeeping (a list entry, the buffer's header), a few hundred bytes at most.
TEST(SendQueue, ASlowReadersQueueHoldsNoMoreMemoryThanItsBound)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer's allocator does not say what is allocated";
    constexpr unsigned int bound = 64u << 20;
    constexpr size_t pooled = CDynamicBufferManager<CDynamicBufferCoreBase<char>>::max_free_bytes;
    const std::string line(500, 'p');
    const size_t before = Allocated_bytes();
    size_t peak = 0;
    size_t taken = 0;
    {
        CSendQueue queue;
        CSendQueue::SPiece in_flight;
        size_t appended = 0;
        for (; queue.Append(line.data(), static_cast<unsigned int>(line.size()), bound); appended += line.size())
        {
            // A send of 100 KB ends for every 300 KB that come.
            if (appended % (300u << 10) < line.size())
            {
                queue.Release(in_flight);
                queue.Take_front(102400, in_flight);
                peak = std::max(peak, Allocated_bytes() - before);
            }
        }
        peak = std::max(peak, Allocated_bytes() - before);
        taken = queue.Get_length() + in_flight.length;
        const size_t bookkeeping = (bound / CSendQueue::chunk_bytes + 16) * 256;
        EXPECT_LE(peak, bound + bookkeeping) << appended << " bytes appended, " << taken << " waiting";
        EXPECT_GE(taken, bound - pooled - 3 * CSendQueue::chunk_bytes) << peak << " bytes allocated at the peak";
        queue.Release(in_flight);
    }
}
