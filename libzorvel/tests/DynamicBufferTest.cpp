#include <gtest/gtest.h>

#include <string>

#include "libzorvel/Net/NetBuffer.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/tests/TestModule.h"

namespace
{
std::string Text(CDynamicBuffer& buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

// Each test starts from empty pools, so that new buffers are made anew (also those of a
// derived fixture's members, made after this constructor).
class DynamicBuffer : public testing::Test
{
protected:
    DynamicBuffer()
    {
        CDynamicBufferManager<CDynamicBufferCoreBase<char>>::Instance().Free_idle_cores();
        CDynamicBufferManager<CDynamicBufferCoreBase<wchar_t>>::Instance().Free_idle_cores();
    }
};
}

TEST_F(DynamicBuffer, NewBufferIsEmptyAndTerminated)
{
    CDynamicBuffer fresh;
    EXPECT_EQ(fresh.Get_length(), 0u);
    EXPECT_EQ(fresh.Get_data()[0], '\0');
    EXPECT_EQ(fresh.Get_capacity(), 1u);
}

TEST_F(DynamicBuffer, GrowthFollowsTheStepRule)
{
    struct SCase
    {
        unsigned int appended;
        unsigned int capacity;
    } cases[] = {{10, 8192}, {20000, 20000}, {8192, 8192}, {8193, 8193}};
    for (const SCase& c : cases)
    {
        // Hold every buffer of the table at once so none reuses another's memory.
        static std::vector<CDynamicBuffer> keep;
        keep.emplace_back();
        CDynamicBuffer& buffer = keep.back();
        ASSERT_EQ(buffer.Get_capacity(), 0u) << "expected a core made anew";
        std::string data(c.appended, 'x');
        buffer.Append(data.data(), c.appended);
        EXPECT_EQ(buffer.Get_capacity(), c.capacity) << c.appended;
        EXPECT_EQ(Text(buffer), data);
    }
}

TEST_F(DynamicBuffer, RemoveFrontMovesTheViewAndReserveMovesTheContentBackIntoTheAllocation)
{
    CDynamicBuffer buffer;
    buffer.Append("0123456789", 10);
    ASSERT_EQ(buffer.Get_capacity(), 8192u);
    buffer.Remove_front(5);
    EXPECT_EQ(buffer.Get_capacity(), 8187u);
    EXPECT_EQ(Text(buffer), "56789");
    buffer.Reserve(8190);  // the allocation holds it: no new one
    EXPECT_EQ(buffer.Get_capacity(), 8192u);
    EXPECT_EQ(Text(buffer), "56789");
    buffer.Reserve(8193);  // it does not: exactly what was asked
    EXPECT_EQ(buffer.Get_capacity(), 8193u);
    EXPECT_EQ(Text(buffer), "56789");
    buffer.Remove_front(5);  // emptied: the full view comes back
    EXPECT_EQ(buffer.Get_length(), 0u);
    EXPECT_EQ(buffer.Get_capacity(), 8193u);
}

namespace
{
// Counts how often the content moved, and the bytes copied by those moves, while a buffer
// is fed.
struct SMoveCounter
{
    CDynamicBuffer& buffer;
    const char* last = nullptr;
    unsigned int moves = 0;
    unsigned long long copied = 0;
    // After each append of count bytes.
    void Look(unsigned int count)
    {
        const char* data = buffer.Get_data();
        if (last && data != last)
        {
            ++moves;
            copied += buffer.Get_length() - count;
        }
        last = data;
    }
};

unsigned int Log2(unsigned int n)
{
    unsigned int log = 0;
    while (n >>= 1)
        ++log;
    return log;
}
}

TEST_F(DynamicBuffer, AppendingInSmallPiecesCopiesTheContentLogarithmicallyOften)
{
    constexpr unsigned int total = 4u << 20;
    const unsigned int bound = Log2(total / CDynamicBufferCoreBase<char>::growth_step) + 2;
    struct SCase
    {
        const char* name;
        void (*append)(CDynamicBuffer&, unsigned int index);
    } cases[] = {
        {"Append", [](CDynamicBuffer& b, unsigned int i) { b.Append(i % 2 ? "abcdefghij" : "0123456789", 10); }},
        {"Append_char", [](CDynamicBuffer& b, unsigned int i) { b.Append_char(static_cast<char>('a' + i % 26)); }},
        {"Printf", [](CDynamicBuffer& b, unsigned int i) { b.Printf("%08u;", i); }},
    };
    for (const SCase& c : cases)
    {
        CDynamicBuffer buffer;
        SMoveCounter counter{buffer};
        for (unsigned int i = 0; buffer.Get_length() < total; ++i)
        {
            unsigned int before = buffer.Get_length();
            c.append(buffer, i);
            counter.Look(buffer.Get_length() - before);
        }
        EXPECT_LE(counter.moves, bound) << c.name;
    }
}

// A connection's pending send: appended in small pieces through the bounded append, and
// sent from the front meanwhile. Bytes are numbered modulo a prime so that any byte lost,
// doubled or reordered by a move shows.
class WriteCache : public DynamicBuffer
{
protected:
    static constexpr unsigned int piece = 4096;
    static constexpr unsigned int period = 251;

    WriteCache()
    {
        for (unsigned int i = 0; i < piece + period; ++i)
            pattern.push_back(static_cast<char>(i % period));
    }
    bool Append(unsigned int bound)
    {
        unsigned int before = buffer.Get_length();
        if (!Append_bounded(buffer, pattern.data() + appended % period, piece, bound))
            return false;
        appended += piece;
        counter.Look(buffer.Get_length() - before);
        return true;
    }
    void Send(unsigned int n)
    {
        ASSERT_EQ(memcmp(buffer.Get_data(), pattern.data() + sent % period, n), 0) << "at byte " << sent;
        buffer.Remove_front(n);
        counter.last += n;  // the view moved, not the content
        sent += n;
    }

    std::string pattern;
    CDynamicBuffer buffer;
    SMoveCounter counter{buffer};
    unsigned long long appended = 0, sent = 0;
};

TEST_F(WriteCache, KeptFullAtItsBoundItCopiesAboutTwiceWhatPassesThrough)
{
    constexpr unsigned int bound = 4u << 20;
    while (Append(bound))
    {
    }
    EXPECT_GT(buffer.Get_length(), bound - piece);
    const unsigned long long start = appended, copied_before = counter.copied;
    // The peer takes a piece, the application gives one: 32 MiB through a full cache.
    while (appended - start < (32u << 20))
    {
        Send(piece);
        ASSERT_TRUE(Append(bound));
    }
    // About twice: each move copies a bound's worth for half a bound appended since.
    EXPECT_LE(counter.copied - copied_before, 3 * (appended - start));
    EXPECT_FALSE(Append(bound)) << "the bound still holds";
}

TEST_F(DynamicBuffer, BoundedAppendRefusesWhatWouldPassTheBoundOrAddToABufferPastIt)
{
    struct SCase
    {
        const char* name;
        unsigned int held, length, bound;
        bool taken;
    };
    const SCase cases[] = {
        {"up to the bound", 6, 4, 10, true},
        {"one past the bound", 6, 5, 10, false},
        {"at the bound already", 10, 1, 10, false},
        {"past the bound already", 12, 1, 10, false},
        {"nothing to a buffer past the bound", 12, 0, 10, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDynamicBuffer buffer;
        buffer.Append(std::string(c.held, 'h').data(), c.held);
        EXPECT_EQ(Append_bounded(buffer, "xxxxx", c.length, c.bound), c.taken);
        EXPECT_EQ(buffer.Get_length(), c.taken ? c.held + c.length : c.held);
    }
}

TEST_F(DynamicBuffer, TrimDropsBlanksAtBothEnds)
{
    CDynamicBuffer buffer;
    buffer.Append_string("  abc\r\n");
    unsigned int capacity = buffer.Get_capacity();
    buffer.Trim();
    EXPECT_EQ(Text(buffer), "abc");
    EXPECT_EQ(buffer.Get_capacity(), capacity - 2);

    CDynamicBuffer blank;
    blank.Append_string(" \t\r\n ");
    blank.Trim();
    EXPECT_EQ(blank.Get_length(), 0u);
}

TEST_F(DynamicBuffer, InsertShiftsTheContentOrRefusesPastTheEnd)
{
    CDynamicBuffer buffer;
    buffer.Append_string("world");
    EXPECT_TRUE(buffer.Insert(0, "hello ", 0));
    EXPECT_EQ(Text(buffer), "hello world");
    EXPECT_TRUE(buffer.Insert(11, "!", 1));
    EXPECT_EQ(Text(buffer), "hello world!");

    CDynamicBuffer five;
    five.Append_string("abcde");
    EXPECT_FALSE(five.Insert(6, "x", 1));
    EXPECT_EQ(Text(five), "abcde");
}

TEST_F(DynamicBuffer, PrintfGrowsToTheWholeTextAndEmptyAppendsNothing)
{
    CDynamicBuffer buffer;
    buffer.Append_string("log: ");
    std::string big(30000, 'p');
    // Several arguments after a long one: each formatting attempt must walk them afresh.
    buffer.Printf("%s|%d|%s|%u", big.c_str(), 42, "tail", 7u);
    EXPECT_EQ(Text(buffer), "log: " + big + "|42|tail|7");

    unsigned int length = buffer.Get_length();
    buffer.Printf("%s", "");
    EXPECT_EQ(buffer.Get_length(), length);
}

TEST_F(DynamicBuffer, CopiesShareOneBuffer)
{
    CDynamicBuffer a;
    CDynamicBuffer b(a);
    a.Append_string("one");
    b.Append_char('+');
    EXPECT_EQ(Text(a), "one+");
}

TEST_F(DynamicBuffer, ReleasedCoreComesBackEmptyWithItsMemory)
{
    const char* core;
    {
        CDynamicBuffer buffer;
        buffer.Append(std::string(20000, 'z').data(), 20000);
        core = reinterpret_cast<const char*>(buffer.GetCore());
    }
    CDynamicBuffer again;
    EXPECT_EQ(reinterpret_cast<const char*>(again.GetCore()), core);
    EXPECT_EQ(again.Get_length(), 0u);
    EXPECT_EQ(again.Get_capacity(), 20000u);
}

TEST_F(DynamicBuffer, WideBufferGrowsInElements)
{
    CDynamicBufferW wide;
    wide.Append(L"photo", 5);
    EXPECT_EQ(wide.Get_capacity(), 8192u);
    EXPECT_EQ(std::wstring(wide.Get_data()), L"photo");
}

TEST_F(DynamicBuffer, CoreReturnsToThePoolOfTheModuleThatMadeIt)
{
    size_t before = Test_module_free_buffers();
    {
        CDynamicBuffer from_module = Test_module_make_buffer();
        from_module.Append_string("made elsewhere");
        EXPECT_EQ(Test_module_free_buffers(), before > 0 ? before - 1 : 0);
    }  // released here, in the test program
    EXPECT_EQ(Test_module_free_buffers(), before > 0 ? before : 1);
    // The test program's own pool did not receive it.
    CDynamicBuffer own;
    EXPECT_NE(own.GetCore(), nullptr);
    EXPECT_EQ(Test_module_free_buffers(), before > 0 ? before : 1);
}

TEST_F(DynamicBuffer, SensitiveBufferIsZeroedWhenItGoesBackToThePool)
{
    // The pool keeps the memory, so what a later buffer (or a memory dump) finds there is
    // zeros, not the key.
    struct SCase
    {
        const char* name;
        bool sensitive;
    } cases[] = {{"marked", true}, {"unmarked", false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const char* memory;
        {
            CDynamicBuffer secret;
            if (c.sensitive)
                secret.Set_sensitive();
            secret.Append_string("hunter22");
            memory = secret.Get_data();
        }
        EXPECT_EQ(std::string(memory, 8) == std::string(8, '\0'), c.sensitive);
        CDynamicBuffer next;  // the same core, no longer marked
        EXPECT_EQ(next.Get_data(), memory);
        EXPECT_FALSE(next.GetCore()->Is_sensitive());
    }
}
