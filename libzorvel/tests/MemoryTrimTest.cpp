#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/MemoryTrim.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/Clock.h"

namespace
{
struct STrim
{
    unsigned long long at;  // GetTickCount64
    pid_t thread;
};

std::mutex trims_lock;
std::vector<STrim> trims;  // under trims_lock

std::vector<STrim> Trims_since(size_t first)
{
    std::lock_guard<std::mutex> guard(trims_lock);
    return std::vector<STrim>(trims.begin() + static_cast<std::ptrdiff_t>(std::min(first, trims.size())), trims.end());
}

size_t Trim_count()
{
    std::lock_guard<std::mutex> guard(trims_lock);
    return trims.size();
}

// True when the condition holds within ms, polled every 10 ms.
bool Within(DWORD ms, const std::function<bool()>& condition)
{
    const unsigned long long end = GetTickCount64() + ms;
    while (!condition())
    {
        if (GetTickCount64() > end)
            return false;
        poll(nullptr, 0, 10);
    }
    return true;
}

// Each test has a trim of its own, on a thread of its own: an earlier test may have stopped
// every looper of the process, the trim's thread's among them.
class MemoryTrim : public testing::Test
{
protected:
    void SetUp() override { Release_trim(); }
    void TearDown() override { Release_trim(); }

    static void Release_trim()
    {
        CMemoryTrim& trim = CMemoryTrim::Instance();
        CThread* own = trim.Get_thread();
        libzorvel::CEvent released;
        Post(own, [&] {
            trim.Release();
            released.Set();
        });
        ASSERT_TRUE(Signalled(released));
        own->Stop_work();
        own->Wait();
    }
};

// Long enough after the last release for a trim to have come (at most two quiet times).
constexpr DWORD trim_wait_ms = 2 * CMemoryTrim::quiet_ms + 500;

// A thread that notes a release of the given size every period for ms, or until stopped,
// recording when each note began and ended.
class CReleasing
{
public:
    CReleasing(size_t bytes, long long ms, int period_ms)
        : m_thread([this, bytes, ms, period_ms] {
              thread = gettid();
              const unsigned long long end = GetTickCount64() + static_cast<unsigned long long>(ms);
              while (GetTickCount64() < end && !m_stop)
              {
                  unsigned long long began = GetTickCount64();
                  CMemoryTrim::Instance().Note_release(bytes);
                  notes.push_back({began, GetTickCount64()});
                  poll(nullptr, 0, period_ms);
              }
          })
    {
    }
    ~CReleasing()
    {
        Stop();
        Join();
    }
    void Stop() { m_stop = true; }
    // Waits for the thread's time to run out, or for Stop.
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    struct SNote
    {
        unsigned long long began;
        unsigned long long ended;
    };
    pid_t thread = 0;
    std::vector<SNote> notes;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
}  // namespace

// This program's malloc_trim stands in front of the C library's, for every caller in the
// process: each trim is recorded with its time and thread, then done.
extern "C" int malloc_trim(size_t pad) noexcept
{
    {
        std::lock_guard<std::mutex> guard(trims_lock);
        trims.push_back({GetTickCount64(), gettid()});
    }
    static auto real = reinterpret_cast<int (*)(size_t)>(dlsym(RTLD_NEXT, "malloc_trim"));
    return real ? real(pad) : 0;
}

// Two threads release much every 10 ms for twice the quiet time: nothing is trimmed
// meanwhile; a quiet time after the last release the heap is trimmed once, on a thread
// that is neither of theirs.
TEST_F(MemoryTrim, ReleasesThatKeepComingHoldTheTrimBackAndItThenRunsOnceOnItsOwnThread)
{
    const size_t first = Trim_count();
    // Each release alone is more than a quiet second's.
    const size_t bytes = CMemoryTrim::quiet_bytes;
    const long long churn_ms = 2 * CMemoryTrim::quiet_ms;
    CReleasing releasing[2] = {{bytes, churn_ms, 10}, {bytes, churn_ms, 10}};
    std::vector<CReleasing::SNote> notes;
    for (CReleasing& r : releasing)
    {
        r.Join();
        notes.insert(notes.end(), r.notes.begin(), r.notes.end());
    }
    std::sort(notes.begin(), notes.end(), [](auto& a, auto& b) { return a.began < b.began; });
    ASSERT_FALSE(notes.empty());
    bool trimmed = Within(30000, [&] { return Trim_count() > first; });
    Within(trim_wait_ms, [&] { return Trim_count() > first + 1; });
    // A release that began after a pause of half a quiet time is not a churn: a machine so
    // busy that it held both threads that long proves nothing here.
    unsigned long long longest_pause = 0;
    for (size_t i = 1; i < notes.size(); ++i)
        longest_pause = std::max(longest_pause, notes[i].ended - notes[i - 1].began);
    if (longest_pause >= CMemoryTrim::quiet_ms / 2)
        GTEST_SKIP() << "the releasing threads paused for " << longest_pause << " ms";
    EXPECT_TRUE(trimmed) << "no trim";
    std::vector<STrim> done = Trims_since(first);
    ASSERT_EQ(done.size(), 1u) << "trims";
    const unsigned long long last_began = notes.back().began;
    // Two clocks of whole milliseconds: each may round a millisecond away.
    EXPECT_GE(done[0].at + 2, last_began + CMemoryTrim::quiet_ms)
        << "trimmed " << static_cast<long long>(done[0].at - last_began) << " ms after the last release began";
    EXPECT_NE(done[0].thread, gettid());
    for (CReleasing& r : releasing)
        EXPECT_NE(done[0].thread, r.thread);
}

// Releases short of what a trim is for trim nothing; once they are enough, a trickle of
// small releases does not hold the trim back.
TEST_F(MemoryTrim, TooLittleReleasedTrimsNothingAndATrickleDoesNotHoldTheTrimBack)
{
    const size_t first = Trim_count();
    const size_t step = 64u << 10;
    for (size_t released = 0; released + step < CMemoryTrim::least_released_bytes; released += step)
        CMemoryTrim::Instance().Note_release(step);
    EXPECT_FALSE(Within(trim_wait_ms, [&] { return Trim_count() > first; })) << "too little trimmed";
    // The trickle's first releases make it enough.
    CReleasing trickle(4u << 10, 60000, 100);
    bool trimmed = Within(30000, [&] { return Trim_count() > first; });
    trickle.Stop();
    trickle.Join();
    EXPECT_TRUE(trimmed) << "the trickle held the trim back";
}
