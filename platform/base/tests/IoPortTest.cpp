#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/base/IoCompletionPort.h"
#include "platform/base/IoPort.h"
#include "platform/base/Synch.h"
#include "platform/base/WinError.h"

namespace
{
constexpr DWORD deadline_ms = 10000;

// A port dequeued on the test's thread, and a folder of its own.
class IoPort : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ioport-XXXXXX";
        directory = mkdtemp(pattern);
        port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        Set_uring_submit_failure_for_test(0);
        Set_uring_ring_entries_for_test(0);
        for (HANDLE file : files)
            CloseHandle(file);
        CloseHandle(port);
        std::filesystem::remove_all(directory);
    }

    bool Uring() const { return std::string(GetIoCompletionBackend()) == "io_uring"; }

    HANDLE Open(const std::string& path, DWORD disposition, ULONG_PTR key)
    {
        HANDLE file =
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(CreateIoCompletionPort(file, port, key, 0), port);
        files.push_back(file);
        return file;
    }

    // The calling thread dequeues once, which makes it the port's dequeuing thread.
    void Become_dequeuer()
    {
        SCompletion nothing = Dequeue(0);
        ASSERT_EQ(nothing.overlapped, nullptr);
    }

    struct SCompletion
    {
        BOOL succeeded;
        DWORD error, bytes;
        ULONG_PTR key;
        OVERLAPPED* overlapped;
    };
    SCompletion Dequeue(DWORD ms = deadline_ms)
    {
        SCompletion c{};
        c.succeeded = GetQueuedCompletionStatus(port, &c.bytes, &c.key, &c.overlapped, ms);
        c.error = c.succeeded ? ERROR_SUCCESS : GetLastError();
        return c;
    }

    // One completion for each record, each record's own, in whatever order they end.
    std::vector<SCompletion> Dequeue_each(std::vector<OVERLAPPED>& records)
    {
        std::vector<SCompletion> ends(records.size());
        std::vector<int> ended(records.size(), 0);
        for (size_t n = 0; n < records.size(); ++n)
        {
            SCompletion c = Dequeue();
            if (!c.overlapped)
            {
                ADD_FAILURE() << "nothing more ended after " << n << " completions";
                break;
            }
            ptrdiff_t i = c.overlapped - records.data();
            if (i < 0 || i >= static_cast<ptrdiff_t>(records.size()))
            {
                ADD_FAILURE() << "a record not started here";
                continue;
            }
            ++ended[i];
            ends[i] = c;
        }
        EXPECT_EQ(ended, std::vector<int>(records.size(), 1));
        EXPECT_EQ(Dequeue(0).overlapped, nullptr) << "nothing more ends";
        return ends;
    }

    // Record i is to write text where what expected holds so far ends.
    static void Place(std::vector<OVERLAPPED>& records, std::vector<std::string>& texts, size_t i, std::string text,
                      std::string& expected)
    {
        texts[i] = std::move(text);
        records[i] = OVERLAPPED{};
        records[i].Offset = static_cast<DWORD>(expected.size());
        expected += texts[i];
    }

    // The text must stay until the write has ended.
    static void Write_pending(HANDLE file, const char* text, OVERLAPPED& record)
    {
        EXPECT_FALSE(WriteFile(file, text, static_cast<DWORD>(strlen(text)), nullptr, &record));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }

    std::string directory;
    HANDLE port = nullptr;
    std::vector<HANDLE> files;
};

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}

TEST_F(IoPort, WritesStartedInOneCycleEndWithTheirOwnResultsAndGoToTheKernelTogether)
{
    constexpr ULONG_PTR key = 7;
    HANDLE data = Open(directory + "/data.bin", CREATE_ALWAYS, key);
    Become_dequeuer();
    const uint64_t submits = Get_uring_submit_count_for_test();

    constexpr int count = 96;
    std::vector<OVERLAPPED> records(count);
    std::vector<std::string> texts(count);
    std::string expected;
    for (int i = 0; i < count; ++i)
    {
        char text[17];
        snprintf(text, sizeof text, "record %08d\n", i);
        texts[i] = text;
        records[i] = OVERLAPPED{};
        if (i % 3 == 2)
        {
            // Would end past the largest file offset there is: refused.
            records[i].Offset = 0xfffffff0u;
            records[i].OffsetHigh = 0x7fffffffu;
            Write_pending(data, texts[i].c_str(), records[i]);
            continue;
        }
        records[i].Offset = static_cast<DWORD>(expected.size());
        expected += texts[i];
        Write_pending(data, texts[i].c_str(), records[i]);
    }

    std::vector<SCompletion> ends = Dequeue_each(records);
    for (int i = 0; i < count; ++i)
    {
        const SCompletion& c = ends[i];
        EXPECT_EQ(c.key, key) << i;
        if (i % 3 == 2)
        {
            EXPECT_FALSE(c.succeeded) << i;
            EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << i;
        }
        else
        {
            EXPECT_TRUE(c.succeeded) << i << " error " << c.error;
            EXPECT_EQ(c.bytes, texts[i].size()) << i;
        }
    }
    EXPECT_EQ(Content(directory + "/data.bin"), expected);
    if (Uring())
    {
        EXPECT_LE(Get_uring_submit_count_for_test() - submits, 3u) << "one submission for the cycle's writes";
    }
}

TEST_F(IoPort, RefusedSubmissionEndsEveryQueuedOperationWithTheKernelsError)
{
    if (!Uring())
        GTEST_SKIP() << "the epoll backend performs writes as they start";
    HANDLE data = Open(directory + "/data.bin", CREATE_ALWAYS, 1);
    Become_dequeuer();
    Set_uring_submit_failure_for_test(ENOMEM);

    constexpr int count = 10;
    std::vector<OVERLAPPED> records(count);
    for (int i = 0; i < count; ++i)
    {
        records[i] = OVERLAPPED{};
        records[i].Offset = static_cast<DWORD>(i);
        Write_pending(data, "x", records[i]);  // queued until the thread waits
    }
    // Another thread submits at once, so its caller hears of the refusal itself.
    std::thread other([&] {
        OVERLAPPED record{};
        EXPECT_FALSE(WriteFile(data, "y", 1, nullptr, &record));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    });
    other.join();

    for (const SCompletion& c : Dequeue_each(records))
    {
        EXPECT_FALSE(c.succeeded);
        EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }

    // The kernel takes submissions again: the port works as before.
    Set_uring_submit_failure_for_test(0);
    OVERLAPPED record{};
    Write_pending(data, "z", record);
    SCompletion c = Dequeue();
    EXPECT_EQ(c.overlapped, &record);
    EXPECT_TRUE(c.succeeded);
    EXPECT_EQ(Content(directory + "/data.bin"), "z");
}

// The kernel keeps refusing while the submission queue is full of what it refused: an
// operation that finds no entry ends with the error at once, instead of trying again
// for ever under the port's lock.
TEST_F(IoPort, AnOperationThatFindsTheQueueFullAndRefusedEndsWithTheError)
{
    if (!Uring())
        GTEST_SKIP() << "the epoll backend has no submission queue";
    Set_uring_ring_entries_for_test(4);
    CloseHandle(port);
    port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_NE(port, nullptr);
    HANDLE data = Open(directory + "/data.bin", CREATE_ALWAYS, 1);
    Become_dequeuer();
    Set_uring_submit_failure_for_test(ENOMEM);

    // Four writes fill the queue, waiting for this thread's next wait.
    std::vector<OVERLAPPED> records(4);
    for (size_t i = 0; i < records.size(); ++i)
    {
        records[i] = OVERLAPPED{};
        records[i].Offset = static_cast<DWORD>(i);
        Write_pending(data, "x", records[i]);
    }
    // Another thread's write finds no entry; so does this thread's next one. Each must
    // come back with the refusal: should one spin, the refusals stop at the deadline so
    // that it gets through and the test can end.
    DWORD errors[2] = {};
    BOOL results[2] = {TRUE, TRUE};
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        OVERLAPPED record{};
        results[0] = WriteFile(data, "y", 1, nullptr, &record);
        errors[0] = GetLastError();
        SetEvent(done);
    });
    bool returned = WaitForSingleObject(done, deadline_ms) == WAIT_OBJECT_0;
    if (!returned)
        Set_uring_submit_failure_for_test(0);
    other.join();
    ASSERT_TRUE(returned) << "the write on the full, refused queue did not come back";
    OVERLAPPED record{};
    results[1] = WriteFile(data, "z", 1, nullptr, &record);
    errors[1] = GetLastError();
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FALSE(results[i]) << i;
        EXPECT_EQ(errors[i], static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << i;
    }
    for (const SCompletion& c : Dequeue_each(records))
    {
        EXPECT_FALSE(c.succeeded);
        EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }

    // The kernel takes submissions again: the port works as before.
    Set_uring_submit_failure_for_test(0);
    Write_pending(data, "w", record);
    SCompletion c = Dequeue();
    EXPECT_EQ(c.overlapped, &record);
    EXPECT_TRUE(c.succeeded) << c.error;
    EXPECT_EQ(Content(directory + "/data.bin"), "w");
    CloseHandle(done);
}

// The kernel refuses a submission for a moment (short of requests, or of room for
// completions not reaped yet): the port waits it out, and every operation goes through.
TEST_F(IoPort, ARefusalThatPassesIsWaitedOutAndEveryOperationGoesThrough)
{
    if (!Uring())
        GTEST_SKIP() << "the epoll backend submits nothing to the kernel";
    HANDLE data = Open(directory + "/data.bin", CREATE_ALWAYS, 1);
    Become_dequeuer();
    std::string expected;
    for (int error : {EBUSY, EAGAIN})
    {
        constexpr int count = 10;
        std::vector<OVERLAPPED> records(count + 1);
        std::vector<std::string> texts(count + 1);
        // Another thread submits at once: it meets the refusals itself.
        Set_uring_submit_failure_for_test(error, 3);
        Place(records, texts, count, error == EBUSY ? "B" : "A", expected);
        std::thread other([&] { Write_pending(data, texts[count].c_str(), records[count]); });
        other.join();
        // This thread's writes wait for its next wait, which meets them.
        for (int i = 0; i < count; ++i)
        {
            Place(records, texts, i, std::string(1, static_cast<char>('a' + i)), expected);
            Write_pending(data, texts[i].c_str(), records[i]);
        }
        Set_uring_submit_failure_for_test(error, 3);
        for (const SCompletion& c : Dequeue_each(records))
        {
            EXPECT_TRUE(c.succeeded) << error << " error " << c.error;
            EXPECT_EQ(c.bytes, 1u) << error;
        }
    }
    EXPECT_EQ(Content(directory + "/data.bin"), expected);
}

// A ring with few completion slots and many operations ending at once: completions the
// ring has no room for wait in the kernel, and none is lost.
TEST_F(IoPort, ASmallRingCarriesManyOperationsInFlight)
{
    if (!Uring())
        GTEST_SKIP() << "the epoll backend has no ring";
    Set_uring_ring_entries_for_test(4);  // room for 8 completions
    CloseHandle(port);
    port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_NE(port, nullptr);
    HANDLE data = Open(directory + "/data.bin", CREATE_ALWAYS, 1);
    Become_dequeuer();

    constexpr int count = 400;
    std::vector<OVERLAPPED> records(count);
    std::vector<std::string> texts(count);
    std::string expected;
    for (int i = 0; i < count; ++i)
        Place(records, texts, i, std::to_string(1000000 + i) + "\n", expected);
    // Half started here (queued, each full queue going at once), half on another thread;
    // nothing is reaped until all have started.
    std::thread other([&] {
        for (int i = 1; i < count; i += 2)
            Write_pending(data, texts[i].c_str(), records[i]);
    });
    for (int i = 0; i < count; i += 2)
        Write_pending(data, texts[i].c_str(), records[i]);
    other.join();
    for (const SCompletion& c : Dequeue_each(records))
    {
        EXPECT_TRUE(c.succeeded) << c.error;
        EXPECT_EQ(c.bytes, 8u);
    }
    EXPECT_EQ(Content(directory + "/data.bin"), expected);
}

TEST_F(IoPort, QueuedOperationsStartWhenTheThreadBlocksInAPlatformWait)
{
    // A handler that writes to its peer and then waits for the answer must not wait for
    // its own write, on either backend.
    const std::string fifo = directory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    HANDLE pipe = Open(fifo, OPEN_EXISTING, 1);
    Become_dequeuer();

    HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread peer([&] {
        pollfd ready{reader, POLLIN, 0};
        char text[8] = {};
        if (poll(&ready, 1, static_cast<int>(deadline_ms)) == 1 && read(reader, text, sizeof text) == 4 &&
            std::string(text) == "ping")
            SetEvent(answered);
    });
    OVERLAPPED record{};
    Write_pending(pipe, "ping", record);
    EXPECT_EQ(WaitForSingleObject(answered, deadline_ms), static_cast<DWORD>(WAIT_OBJECT_0));
    peer.join();
    SCompletion c = Dequeue();
    EXPECT_EQ(c.overlapped, &record);
    EXPECT_TRUE(c.succeeded);
    CloseHandle(answered);
    close(reader);
}

TEST_F(IoPort, AnOperationsResultIsToldBeforeItsCompletionIsDequeued)
{
    // A time-out asks whether its operation has ended without taking anyone's completion.
    const std::string fifo = directory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    HANDLE pipe = CreateFileA(fifo.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    files.push_back(pipe);
    ASSERT_EQ(CreateIoCompletionPort(pipe, port, 1, 0), port);
    Become_dequeuer();

    char buffer[16] = {};
    OVERLAPPED record{};
    EXPECT_FALSE(ReadFile(pipe, buffer, sizeof buffer, nullptr, &record));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(pipe, &record, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    EXPECT_FALSE(GetOverlappedResult(pipe, &record, &bytes, TRUE)) << "waiting is not offered";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    ASSERT_EQ(write(writer, "ping", 4), 4);
    BOOL ended = FALSE;
    for (unsigned long long end = GetTickCount64() + deadline_ms; !ended && GetTickCount64() < end;)
    {
        ended = GetOverlappedResult(pipe, &record, &bytes, FALSE);
        ASSERT_TRUE(ended || GetLastError() == ERROR_IO_INCOMPLETE) << GetLastError();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(bytes, 4u);

    // The completion is still there for its dequeuer, and the result stays told after it.
    SCompletion c = Dequeue(0);
    EXPECT_EQ(c.overlapped, &record);
    EXPECT_TRUE(c.succeeded);
    EXPECT_EQ(c.bytes, 4u);
    bytes = 0;
    EXPECT_TRUE(GetOverlappedResult(pipe, &record, &bytes, FALSE));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::string(buffer), "ping");
    close(writer);
}
