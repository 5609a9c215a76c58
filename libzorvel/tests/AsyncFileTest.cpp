#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/AsyncFile.h"
#include "libzorvel/Utilities/CompletionPortManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/tests/SanitizerBuild.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/Clock.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/IoCompletionPort.h"
#include "libzorvel/tests/LooperTestSupport.h"

class AsyncFile : public CFreshThreadTest
{
};
class CompletionPort : public CFreshThreadTest
{
};

// Every test here runs twice under ctest: on the io_uring backend and, prefixed "epoll.",
// with ZORVEL_IO_BACKEND=epoll.

namespace
{
struct STempDir
{
    std::string path;
    STempDir()
    {
        char pattern[] = "/tmp/asyncfile-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~STempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SResult
{
    int error;
    std::string data;  // reads only
    CThread* thread;
};

class CRecorder : public IFileCallback
{
public:
    void Read_result(int error, const char* data, unsigned int size) override
    {
        reads.push_back({error, std::string(data, size), This_thread()});
        arrived.Set();
    }
    void Write_result(int error) override
    {
        writes.push_back({error, "", This_thread()});
        arrived.Set();
    }

    std::vector<SResult> reads, writes;
    libzorvel::CEvent arrived;
};

// One read, waited for on this thread's looper.
SResult Read_next(CAsyncFile& file, CRecorder& recorder, unsigned int n)
{
    size_t before = recorder.reads.size();
    EXPECT_EQ(file.Read(n), 0);
    EXPECT_TRUE(Loop_until([&] { return recorder.reads.size() > before; }));
    return recorder.reads.size() > before ? recorder.reads.back() : SResult{-1, "", nullptr};
}

// Stops the looper running on thread. The stop takes effect after the cycle's port wait,
// so the call queues one more call to itself, whose wake-up ends that wait at once.
void Stop_looper(CThread* thread)
{
    Post(thread, [thread] {
        CLooper::Instance().Stop();
        Post(thread, [] {});
    });
}

// A pipe with a name: reads from it stay pending until the test writes.
struct SFifo
{
    std::string path;
    int writer;
    explicit SFifo(const STempDir& dir) : path(dir / "fifo")
    {
        mkfifo(path.c_str(), 0600);
        writer = open(path.c_str(), O_RDWR);  // a writer first, so opening for reading does not block
    }
    ~SFifo() { close(writer); }
    void Write(const char* text) { ASSERT_EQ(write(writer, text, strlen(text)), static_cast<ssize_t>(strlen(text))); }
};
}

TEST_F(AsyncFile, WritesFollowEachOtherAndReadBackUpToTheEnd)
{
    STempDir dir;
    CRecorder recorder;
    CAsyncFile file(&recorder);
    // Missing directories are made first; either separator will do.
    ASSERT_EQ(file.Open((dir.path + "\\new\\sub/data.txt").c_str(), "w"), 0);
    EXPECT_TRUE(file);

    // Issued back to back: the second goes after the first before either completes.
    ASSERT_EQ(file.Write("hello "), 0);
    ASSERT_EQ(file.Write("world", 5), 0);
    EXPECT_EQ(file.Get_future_offset(), 11u);
    EXPECT_EQ(file.Get_offset(), 0u);
    EXPECT_TRUE(file.Is_working());
    ASSERT_TRUE(Loop_until([&] { return !file.Is_working(); }));
    ASSERT_EQ(recorder.writes.size(), 2u);
    EXPECT_EQ(recorder.writes[0].error, 0);
    EXPECT_EQ(recorder.writes[1].error, 0);
    EXPECT_EQ(file.Get_offset(), 11u);
    EXPECT_EQ(Content(dir / "new/sub/data.txt"), "hello world");

    // Opening again closes the file and starts both offsets afresh.
    ASSERT_EQ(file.Open((dir / "new/sub/data.txt").c_str(), "r"), 0);
    EXPECT_EQ(file.Get_offset(), 0u);
    EXPECT_EQ(file.Get_future_offset(), 0u);
    EXPECT_EQ(file.Get_file_size(), 11u);

    struct SCase
    {
        unsigned int n;
        int error;
        const char* data;
    } cases[] = {
        {5, 0, "hello"},
        {100, 0, " world"},  // only what is left
        {10, 132, ""},       // at the end (offset 105 is past it)
    };
    for (const SCase& c : cases)
    {
        SResult result = Read_next(file, recorder, c.n);
        EXPECT_EQ(result.error, c.error) << c.n;
        EXPECT_EQ(result.data, c.data) << c.n;
    }
    EXPECT_EQ(file.Get_offset(), 11u);
    EXPECT_EQ(file.Get_future_offset(), 115u);
}

TEST_F(AsyncFile, AppendContinuesAtTheEndAndWriteTruncates)
{
    STempDir dir;
    std::string path = dir / "log.txt";
    std::ofstream(path) << "abc";

    CAsyncFile file(nullptr, path.c_str(), "a");
    ASSERT_TRUE(file.Is_valid());
    EXPECT_EQ(file.Get_offset(), 3u);
    ASSERT_EQ(file.printf("%d-%s", 42, "x"), 0);
    ASSERT_TRUE(Loop_until([&] { return !file.Is_working(); }));
    EXPECT_EQ(file.Get_offset(), 7u);
    EXPECT_EQ(Content(path), "abc42-x");

    ASSERT_EQ(file.Open(path.c_str(), "w"), 0);
    EXPECT_EQ(file.Get_file_size(), 0u);
    ASSERT_EQ(file.Write(2, "zz"), 0);  // both offsets move to 2 first
    ASSERT_TRUE(Loop_until([&] { return !file.Is_working(); }));
    EXPECT_EQ(file.Get_offset(), 4u);
    EXPECT_EQ(Content(path), std::string("\0\0zz", 4));
}

TEST_F(AsyncFile, RefusesWhatItCannotDoWithErrorNumbers)
{
    STempDir dir;
    std::string path = dir / "f.txt";
    CAsyncFile file;
    EXPECT_FALSE(file);
    EXPECT_EQ(file.Read(1), 9);
    EXPECT_EQ(file.Write("x"), 9);

    EXPECT_EQ(file.Open(nullptr, "w"), 22);
    EXPECT_EQ(file.Open(path.c_str(), ""), 22);
    EXPECT_EQ(file.Open((dir / "not/made.txt").c_str(), "x"), 22);
    EXPECT_FALSE(std::filesystem::exists(dir / "not"));  // a bad mode creates nothing
    EXPECT_EQ(file.Open((dir / "missing.txt").c_str(), "r"), 2);
    EXPECT_FALSE(file.Is_valid());

    ASSERT_EQ(file.Open(path.c_str(), "w"), 0);
    EXPECT_EQ(file.Read(0), 22);
    EXPECT_EQ(file.Read(1), 13);  // opened for writing only
    EXPECT_EQ(file.Write(""), 22);
    EXPECT_EQ(file.printf("%s", ""), 22);
    // An empty format, which compilers warn about as a literal and as a variable alike.
    const char* empty = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    EXPECT_EQ(file.printf(empty), 0);
#pragma GCC diagnostic pop
    EXPECT_FALSE(file.Is_working());  // none of these issued anything

    CAsyncFile other(nullptr, path.c_str(), "r");
    void* handle = other.Detach();
    EXPECT_EQ(file.Attach(handle, true), 17);
    CloseHandle(handle);  // refused: still the caller's
}

TEST_F(AsyncFile, DetachedHandleWorksForTheCoreItIsAttachedTo)
{
    STempDir dir;
    std::string path = dir / "f.txt";
    std::ofstream(path) << "12345";
    CAsyncFile first(nullptr, path.c_str(), "a");
    CRecorder recorder;
    CAsyncFile second(&recorder);
    ASSERT_EQ(second.Attach(first.Detach(), true), 0);
    EXPECT_FALSE(first.Is_valid());
    EXPECT_EQ(second.Get_offset(), 5u);
    ASSERT_EQ(second.Write("6"), 0);
    ASSERT_TRUE(Loop_until([&] { return !second.Is_working(); }));
    ASSERT_EQ(recorder.writes.size(), 1u);
    EXPECT_EQ(Content(path), "123456");
}

TEST_F(AsyncFile, LargeWriteEnlargesItsRecordWhichThePoolKeeps)
{
    STempDir dir;
    CAsyncFile file(nullptr, (dir / "big.bin").c_str(), "w");
    std::string data(200000, 'q');
    ASSERT_EQ(file.Write(data.c_str(), static_cast<unsigned int>(data.size())), 0);
    ASSERT_TRUE(Loop_until([&] { return !file.Is_working(); }));
    EXPECT_EQ(file.Get_file_size(), 200000u);

    CCompletionPortManager& manager = CCompletionPortManager::Instance();
    SPerIoData* reused = manager.AllocPerIoData();
    EXPECT_EQ(reused->capacity, 200000u);
    EXPECT_EQ(reused->byte_count, 200000u);
    manager.RecyclePerIoData(reused);
}

TEST_F(AsyncFile, ClosingCancelsAPendingRead)
{
    STempDir dir;
    SFifo fifo(dir);
    CRecorder recorder;
    CAsyncFile file(&recorder, fifo.path.c_str(), "r");
    ASSERT_TRUE(file.Is_valid());
    ASSERT_EQ(file.Read(10), 0);
    file.Close();
    EXPECT_FALSE(file);
    ASSERT_TRUE(Loop_until([&] { return !recorder.reads.empty(); }));
    EXPECT_EQ(recorder.reads[0].error, 105);
    EXPECT_EQ(recorder.reads[0].data, "");
    EXPECT_FALSE(file.Is_working());
    EXPECT_EQ(file.Get_offset(), 0u);
}

TEST_F(AsyncFile, CoreOutlivesItsLastHandleUntilItsLastCompletion)
{
    class CWatchedCore : public CAsyncFileCore
    {
    public:
        CWatchedCore(IFileCallback* callback, std::atomic<bool>& destroyed)
            : CAsyncFileCore(callback), m_destroyed(destroyed) {}
        ~CWatchedCore() override { m_destroyed = true; }

    private:
        std::atomic<bool>& m_destroyed;
    };

    STempDir dir;
    std::atomic<bool> destroyed{false};
    CRecorder recorder;
    {
        CAsyncFile file(new CWatchedCore(&recorder, destroyed));
        ASSERT_EQ(file.Open((dir / "f.txt").c_str(), "w"), 0);
        for (const char* part : {"one ", "two ", "three"})
            ASSERT_EQ(file.Write(part), 0);
    }
    EXPECT_FALSE(destroyed);  // three writes still in flight
    ASSERT_TRUE(Loop_until([&] { return destroyed.load(); }));
    EXPECT_TRUE(recorder.writes.empty());  // nobody is left to tell
    EXPECT_EQ(Content(dir / "f.txt"), "one two three");
}

TEST_F(CompletionPort, CompletionArrivesOnTheOpeningThreadAndWakesItsLooperAtOnce)
{
    STempDir dir;
    SFifo fifo(dir);
    CRecorder recorder;
    libzorvel::CEvent reading;
    std::atomic<CThread*> opener{nullptr};
    // The looper's cycle is a minute long: only a wake-up from the port delivers the
    // read, or runs the call that stops the looper, within the deadline.
    CThread* thread = CThreadManager::Instance().Start_thread(Call([&] {
        opener = This_thread();
        CAsyncFile file(&recorder, fifo.path.c_str(), "r");
        EXPECT_EQ(file.Read(5), 0);
        reading.Set();
        CLooper::Instance().Run(60000);
    }));
    ASSERT_TRUE(Signalled(reading));
    fifo.Write("hello");
    ASSERT_TRUE(Signalled(recorder.arrived));
    ASSERT_EQ(recorder.reads.size(), 1u);
    EXPECT_EQ(recorder.reads[0].data, "hello");
    EXPECT_EQ(recorder.reads[0].thread, opener.load());

    Stop_looper(thread);
    thread->Wait();
}

TEST_F(CompletionPort, QueuedCallWakesALooperWaitingOnItsPort)
{
    libzorvel::CEvent ready, ran;
    CThread* thread = CThreadManager::Instance().Start_thread(Call([&] {
        CCompletionPortManager::Instance();
        ready.Set();
        CLooper::Instance().Run(60000);
    }));
    ASSERT_TRUE(Signalled(ready));
    for (int i = 0; i < 3; ++i)  // each post wakes a fresh wait
    {
        ran.Reset();
        Post(thread, [&] { ran.Set(); });
        ASSERT_TRUE(Signalled(ran)) << i;
    }
    Stop_looper(thread);
    thread->Wait();
}

TEST_F(CompletionPort, APooledThreadThatOnceRanALongLoopEndsAtOnce)
{
    // The thread keeps its looper and port after the job; ending it must not wait on that
    // port, which nobody posts to any more, for the old loop's interval.
    libzorvel::CEvent ready;
    CThread* thread = CThreadManager::Instance().Start_thread(Call([&] {
        CCompletionPortManager::Instance();
        ready.Set();
        CLooper::Instance().Run(60000);
    }));
    ASSERT_TRUE(Signalled(ready));
    Stop_looper(thread);
    thread->Wait();
    thread->End();
    thread->Wait_for_thread_over(test_deadline_ms);
    EXPECT_TRUE(thread->Is_over());
}

TEST_F(CompletionPort, UsesTheBackendTheEnvironmentAsksFor)
{
    // Unforced, the kernel decides (a container may refuse io_uring).
    std::string backend = GetIoCompletionBackend();
    if (const char* forced = getenv("ZORVEL_IO_BACKEND"))
        EXPECT_EQ(backend, forced);
    else
        EXPECT_TRUE(backend == "io_uring" || backend == "epoll") << backend;
}

TEST_F(CompletionPort, EndingAThreadReleasesItsPortManager)
{
    STempDir dir;
    CRecorder recorder;
    CThread* thread = CThreadManager::Instance().Start_thread(Call([&] {
        CAsyncFile file(&recorder, (dir / "f.txt").c_str(), "w");
        EXPECT_EQ(file.Write("x"), 0);
        EXPECT_TRUE(Loop_until([&] { return !file.Is_working(); }));
    }));
    thread->Wait();
    // Its looper and port manager go with the thread, in whichever order.
    thread->End();
    thread->Wait_for_thread_over(test_deadline_ms);
    ASSERT_TRUE(thread->Is_over());
    EXPECT_EQ(recorder.writes.size(), 1u);
    EXPECT_EQ(Content(dir / "f.txt"), "x");
}

TEST(CompletionPortDeathTest, AThreadOutOfDescriptorsForItsPortRunsOnAndMakesItOnceTheyAreBack)
{
    if (address_sanitizer_build)
        GTEST_SKIP() << out_of_descriptors_under_type_checks;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    STempDir dir;
    const std::string path = dir / "f.txt";
    // 0 or the open's error; the open makes the thread's port.
    auto write_x = [&path] {
        CAsyncFile file(static_cast<IFileCallback*>(nullptr));
        int error = file.Open(path.c_str(), "w");
        if (error == 0 && file.Write("x") == 0)
            Loop_until([&] { return !file.Is_working(); });
        return error;
    };
    EXPECT_EXIT(
        {
            std::vector<int> taken = Take_descriptors_but(1);
            int starved = -1;
            int later = -1;
            std::thread([&] {
                // The file takes the last descriptor, and none is left for the port.
                starved = write_x();
                for (int cycle = 0; cycle < 3; ++cycle)
                    CLooper::Instance().Update();
                Close_descriptors(taken);
                later = write_x();
            }).join();
            fprintf(stderr, "starved %d, later %d, file \"%s\"\n", starved, later, Content(path).c_str());
            exit(starved == CRT_EMFILE && later == 0 && Content(path) == "x" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "starved 24, later 0, file \"x\"");
}

TEST_F(AsyncFile, ABurstOfWritesLeavesABoundedPoolBehind)
{
    // Each write in flight holds a record of about 100 KiB; the pool must not keep them all.
    STempDir dir;
    CAsyncFile file(nullptr, (dir / "burst.log").c_str(), "w");
    constexpr int writes = 200;
    for (int i = 0; i < writes; ++i)
        ASSERT_EQ(file.Write("line\n"), 0);
    ASSERT_TRUE(Loop_until([&] { return !file.Is_working(); }));
    EXPECT_EQ(file.Get_file_size(), writes * 5u);
    EXPECT_LE(CCompletionPortManager::Instance().Get_free_record_count(), 8u);
}
