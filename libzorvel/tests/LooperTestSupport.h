// Waits with a deadline for tests of loopers, timers and services: serving the calling
// thread's queue meanwhile, or running a looper that a watchdog stops at the deadline.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Looper/LooperBase.h"
#include "libzorvel/Utilities/SingletonManager.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/Clock.h"

// Serves the calling thread's queue until the event is set (true) or the deadline passes.
inline bool Served_until(libzorvel::CEvent& event, DWORD ms = test_deadline_ms)
{
    unsigned long long end = GetTickCount64() + ms;
    while (!event.Wait_plain(10))
    {
        This_thread()->Update();
        if (GetTickCount64() >= end)
            return false;
    }
    return true;
}

// Runs the calling thread's looper until done() holds or ms have passed.
inline bool Loop_until(const std::function<bool()>& done, DWORD ms = test_deadline_ms)
{
    class CStopper : public IUpdatee
    {
    public:
        CStopper(const std::function<bool()>& done, DWORD ms) : m_done(done), m_deadline(GetTickCount64() + ms) {}
        bool Update() override
        {
            if (m_done() || GetTickCount64() > m_deadline)
                CLooper::Instance().Stop();
            return true;
        }

    private:
        const std::function<bool()>& m_done;
        unsigned long long m_deadline;
    } stopper(done, ms);
    if (done())
        return true;
    CLooper& looper = CLooper::Instance();
    looper.AddStaticUpdate(&stopper);
    looper.Run(10);
    looper.RemoveStaticUpdate(&stopper);
    return done();
}

// Runs the calling thread's looper until done() holds; the deadline is ms after the last
// time progress() changed, so that a slow but moving transfer is waited for however long
// it takes, and one that stalls fails ms after its last step.
inline bool Loop_until_stalled(const std::function<bool()>& done, const std::function<size_t()>& progress,
                               DWORD ms = test_deadline_ms)
{
    for (size_t seen = progress();;)
    {
        if (Loop_until([&] { return done() || progress() != seen; }, ms) && !done())
        {
            seen = progress();
            continue;
        }
        return done();
    }
}

// Runs the looper on the calling thread; true when Run returned by itself before the
// deadline, false when the watchdog had to stop it.
inline bool Run_returned(CLooperBase& looper, DWORD ms = test_deadline_ms)
{
    libzorvel::CEvent returned;
    std::atomic<bool> watchdog_stopped{false};
    std::thread watchdog([&] {
        if (!returned.Wait_plain(ms))
        {
            watchdog_stopped = true;
            looper.Stop();
        }
    });
    looper.Run(10);
    returned.Set();
    watchdog.join();
    return !watchdog_stopped;
}

// An updatee whose Update runs a body of the test's own.
class CProbe : public IUpdatee
{
public:
    std::function<bool()> body = [] { return true; };
    int polls = 0;

    bool Update() override
    {
        ++polls;
        return body();
    }
};

// A test whose calling thread gets fresh per-thread singletons (looper, completion port,
// timers) before it and loses them after it: a test program runs its cases one after
// another on one thread, and an earlier case's updatees or stop must not reach the next.
class CFreshThreadTest : public testing::Test
{
protected:
    void SetUp() override { CSingletonManager::Release_thread_manager(); }
    void TearDown() override { CSingletonManager::Release_thread_manager(); }
};
