#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "libzorvel/Net/SendBacklog.h"
#include "libzorvel/tests/SanitizerBuild.h"

namespace
{
// The process's resident memory, in bytes (/proc/self/statm).
long long Resident_bytes()
{
    long long pages = 0;
    long long resident = 0;
    if (FILE* file = fopen("/proc/self/statm", "r"))
    {
        if (fscanf(file, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        fclose(file);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Takes up to count bytes off the front, a piece at a time, in takes of at most step;
// what was taken goes to out, when given.
void Take(CSendBacklog& backlog, size_t count, size_t step, std::string* out = nullptr)
{
    for (size_t taken = 0; taken < count && !backlog.Is_empty();)
    {
        size_t length = 0;
        const char* front = backlog.Get_front(&length);
        size_t now = std::min({length, step, count - taken});
        if (out)
            out->append(front, now);
        backlog.Remove_front(now);
        taken += now;
    }
}
}  // namespace

// Appends and takes of every size, across the pieces' edges, keep the bytes and their order.
TEST(SendBacklog, BytesComeOutInOrderWhateverTheAppendsAndTakes)
{
    const size_t piece = CSendBacklog::piece_bytes;
    const size_t appends[] = {1, piece - 1, 2, piece, 3 * piece + 5, 7, piece - 7, 0, 100};
    const size_t steps[] = {1 << 10, piece, piece + 1, 3 * piece + 17};
    for (size_t step : steps)
    {
        CSendBacklog backlog;
        std::string sent;
        std::string received;
        for (size_t length : appends)
        {
            std::string bytes;
            for (size_t i = 0; i < length; ++i)
                bytes += static_cast<char>('a' + (sent.size() + i) % 23);
            ASSERT_TRUE(backlog.Append(bytes.data(), bytes.size()));
            sent += bytes;
            // Half of what waits goes each time, so that appends land behind a front in use.
            Take(backlog, backlog.Get_length() / 2, step, &received);
            EXPECT_EQ(backlog.Get_length(), sent.size() - received.size()) << step;
        }
        Take(backlog, SIZE_MAX, step, &received);
        EXPECT_TRUE(backlog.Is_empty());
        EXPECT_TRUE(received == sent) << step;
    }
}

// A reader that has drained half of a large answer holds half; one that left holds nothing.
TEST(SendBacklog, WhatHasGoneGoesBackToTheSystemAtOnce)
{
    if (sanitizer_build)
        GTEST_SKIP() << "a sanitizer keeps shadow memory for the pieces, which the resident size counts";
    const size_t size = 64u << 20;
    const long long slack = 2 * CSendBacklog::piece_bytes;
    std::string chunk(CSendBacklog::piece_bytes / 4, 'x');
    CSendBacklog backlog;
    const long long start = Resident_bytes();
    while (backlog.Get_length() < size)
        ASSERT_TRUE(backlog.Append(chunk.data(), chunk.size()));
    const long long full = Resident_bytes();
    EXPECT_GE(full - start, static_cast<long long>(size) - slack);
    Take(backlog, size / 2, 64u << 10);
    const long long half = Resident_bytes();
    EXPECT_LE(half - start, static_cast<long long>(size / 2) + slack);
    backlog.Clear();
    EXPECT_LE(Resident_bytes() - start, slack);
}
