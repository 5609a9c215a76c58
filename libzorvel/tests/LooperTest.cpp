#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/CompletionPortManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Looper/LooperManager.h"
#include "libzorvel/Utilities/TimerManager.h"
#include "libzorvel/tests/LooperTestSupport.h"
#include "platform/base/MessageQueue.h"
#include "platform/base/Thread.h"

class Looper : public CFreshThreadTest
{
};

// Each test case starts with the calling thread free of a looper (CFreshThreadTest).

namespace
{
// Probes in one array, so that their addresses ascend with their index.
struct SProbes
{
    CProbe probe[4];
    std::vector<int> log;

    SProbes()
    {
        for (int i = 0; i < 4; ++i)
            probe[i].body = [this, i] {
                log.push_back(i);
                return true;
            };
    }
};
}

TEST_F(Looper, CycleRunsQueuedCallsThenPollsUpdateesInAddressOrder)
{
    CLooper& looper = CLooper::Instance();
    SProbes probes;
    Post(This_thread(), [&] { probes.log.push_back(-1); });
    EXPECT_TRUE(looper.Update());  // no updatees yet
    EXPECT_EQ(probes.log, (std::vector<int>{-1}));

    looper.AddStaticUpdate(&probes.probe[2]);
    looper.AddStaticUpdate(&probes.probe[0]);
    looper.AddStaticUpdate(&probes.probe[1]);
    looper.AddStaticUpdate(&probes.probe[1]);  // no duplicate
    probes.log.clear();
    EXPECT_TRUE(looper.Update());
    EXPECT_EQ(probes.log, (std::vector<int>{0, 1, 2}));

    // One that asks to end skips the rest of the cycle.
    probes.probe[1].body = [&] {
        probes.log.push_back(1);
        return false;
    };
    probes.log.clear();
    EXPECT_FALSE(looper.Update());
    EXPECT_EQ(probes.log, (std::vector<int>{0, 1}));
}

TEST_F(Looper, RemovalDuringAWalkRestartsItAndInsertionDoesNot)
{
    struct SCase
    {
        const char* name;
        std::vector<int> registered;
        std::function<void(CLooper&, SProbes&)> change;  // made by probe 1 on its first poll
        std::vector<int> first_walk;
    };
    CProbe stranger;
    const SCase cases[] = {
        {"removing itself", {0, 1, 2}, [](CLooper& l, SProbes& p) { l.RemoveStaticUpdate(&p.probe[1]); }, {0, 1, 0, 2}},
        {"removing one not registered", {0, 1, 2}, [&](CLooper& l, SProbes&) { l.RemoveStaticUpdate(&stranger); },
         {0, 1, 0, 1, 2}},
        {"inserting below and above", {1, 2},
         [](CLooper& l, SProbes& p) {
             l.AddStaticUpdate(&p.probe[0]);
             l.AddStaticUpdate(&p.probe[3]);
         },
         {1, 2, 3}},
    };
    CLooper& looper = CLooper::Instance();
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SProbes probes;
        for (int i : c.registered)
            looper.AddStaticUpdate(&probes.probe[i]);
        bool changed = false;
        probes.probe[1].body = [&] {
            probes.log.push_back(1);
            if (!changed)
            {
                changed = true;
                c.change(looper, probes);
            }
            return true;
        };
        EXPECT_TRUE(looper.Update());
        EXPECT_EQ(probes.log, c.first_walk);
        for (CProbe& probe : probes.probe)
            looper.RemoveStaticUpdate(&probe);
    }
}

TEST_F(Looper, RunEndsWhenAnUpdateeAsksAndCanRunAgain)
{
    CLooper& looper = CLooper::Instance();
    CProbe probe;
    probe.body = [&] { return probe.polls % 3 != 0; };
    looper.AddStaticUpdate(&probe);
    ASSERT_TRUE(Run_returned(looper));
    EXPECT_EQ(probe.polls, 3);  // the quit is taken before another cycle
    ASSERT_TRUE(Run_returned(looper));
    EXPECT_EQ(probe.polls, 6);
    looper.RemoveStaticUpdate(&probe);
}

TEST_F(Looper, StopFromAnotherThreadEndsRunOnAFrameworkThread)
{
    // The pooled thread keeps its looper for the later rows; only the job that made the
    // looper has it as its end observer, so the thread's Stop_work comes first.
    const char* ways[] = {"thread's Stop_work", "Stop", "Stop_all_loopers"};
    for (const char* way : ways)
    {
        SCOPED_TRACE(way);
        std::atomic<CLooper*> looper{nullptr};
        libzorvel::CEvent polled, returned;
        CProbe probe;
        probe.body = [&] {
            polled.Set();
            return true;
        };
        CThread* thread = CThreadManager::Instance().Start_thread(Call([&] {
            CLooper& own = CLooper::Instance();
            own.AddStaticUpdate(&probe);
            looper = &own;
            own.Run(10);
            own.RemoveStaticUpdate(&probe);
            returned.Set();
        }));
        ASSERT_TRUE(Signalled(polled));
        if (std::string(way) == "Stop")
            looper.load()->Stop();
        else if (std::string(way) == "thread's Stop_work")
            thread->Stop_work();
        else
            CLooperManager::Instance().Stop_all_loopers();
        EXPECT_TRUE(Signalled(returned));
        thread->Wait();
    }
}

TEST_F(Looper, NestedRunHasItsOwnIntervalAndAStopEndsBothRuns)
{
    CLooper& looper = CLooper::Instance();
    CProbe probe;
    int depth = 0;
    int inner_returns = 0;
    unsigned int interval_after_inner = 0;
    probe.body = [&] {
        if (depth == 0)
        {
            ++depth;
            looper.Run(25);  // a synchronous wait inside a cycle
            interval_after_inner = looper.Get_interval();
            ++inner_returns;
            --depth;
        }
        else if (probe.polls == 4)
        {
            looper.Stop();
        }
        return true;
    };
    looper.AddStaticUpdate(&probe);
    ASSERT_TRUE(Run_returned(looper));
    EXPECT_EQ(inner_returns, 1);
    EXPECT_EQ(probe.polls, 4);  // the outer loop polled nothing after the stop
    // Each run's interval lasts as long as the run.
    EXPECT_EQ(interval_after_inner, 10u);
    EXPECT_EQ(looper.Get_interval(), 0u);
    looper.RemoveStaticUpdate(&probe);
}

TEST_F(Looper, ThreadTimerDrivesCyclesUnderAForeignLoopWhichGetsTheQuit)
{
    CLooper& looper = CLooper::Instance();
    CProbe probe;
    bool queued_call_ran = false;
    Post(This_thread(), [&] { queued_call_ran = true; });
    probe.body = [&] { return probe.polls < 2; };
    looper.AddStaticUpdate(&probe);

    // A loop of the thread's own, as the UI thread runs: it only pumps messages.
    MSG msg{};
    unsigned long long end = GetTickCount64() + test_deadline_ms;
    bool quit = false;
    while (!quit && GetTickCount64() < end)
    {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            Sleep(1);
            continue;
        }
        quit = msg.message == WM_QUIT;
        DispatchMessageA(&msg);
    }
    ASSERT_TRUE(quit);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(queued_call_ran);
    EXPECT_EQ(probe.polls, 2);

    // A stopped looper's timer runs no cycle.
    looper.Stop();
    unsigned long long stopped_at = GetTickCount64();
    while (GetTickCount64() < stopped_at + 3 * USER_TIMER_MINIMUM)
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    EXPECT_EQ(probe.polls, 2);
    looper.RemoveStaticUpdate(&probe);
}

TEST_F(Looper, ThreadEndThatComesBeforeRunStillEndsTheLoop)
{
    // Ending the framework ends every thread; one whose loop had not started yet must
    // not run it forever. The looper is made before the end (it is the thread's end
    // observer then) or after it (no observer to tell).
    for (bool looper_first : {true, false})
    {
        SCOPED_TRACE(looper_first ? "looper made before the end" : "looper made after the end");
        CThreadImpl thread;
        thread.Begin_thread();
        libzorvel::CEvent ready, go, returned;
        Post(&thread, [&, looper_first] {
            if (looper_first)
                CLooper::Instance();
            ready.Set();
            go.Wait_plain(test_deadline_ms);
            CLooper::Instance().Run(10);
            returned.Set();
        });
        ASSERT_TRUE(Signalled(ready));
        thread.End();
        go.Set();
        EXPECT_TRUE(Signalled(returned));
        if (!returned.Wait_plain(0))
            CLooperManager::Instance().Stop_all_loopers();  // let the thread go before it is freed
        thread.Wait_for_thread_over(0);
    }
}

namespace
{
// Spins until the condition holds or ms have passed; for waits that must not serve a
// looper or take a lock the waited-for side also takes.
bool Spun_until(const std::function<bool()>& condition, DWORD ms = test_deadline_ms)
{
    unsigned long long end = GetTickCount64() + ms;
    while (!condition())
    {
        if (GetTickCount64() >= end)
            return false;
        std::this_thread::yield();
    }
    return true;
}
}

TEST_F(Looper, AStopFromAnotherThreadNeverReachesALooperBeingDestroyed)
{
    // A pooled thread's job makes the thread's looper, port and timers, then returns on its
    // own once the thread's end is under way, so the thread destroys them while the end is
    // still telling the looper to stop; meanwhile another thread keeps stopping every
    // looper. Many rounds, so that the overlap happens and a race checker sees it.
    constexpr int rounds = 50;
    // Asked to stop and joined when it goes out of scope, also when an assertion returns.
    std::jthread stopper([](std::stop_token rounds_over) {
        while (!rounds_over.stop_requested())
            CLooperManager::Instance().Stop_all_loopers();
    });
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        std::atomic<CThread*> self{nullptr};
        libzorvel::CEvent ready;
        CThread* thread = CThreadManager::Instance().Start_thread(Call([&] {
            CCompletionPortManager::Instance();  // with the looper that polls it
            CTimerManager::Instance();
            self = This_thread();
            ready.Set();
            Spun_until([&] { return self.load()->Is_ending(); });
        }));
        ASSERT_TRUE(Signalled(ready));
        ASSERT_EQ(self.load(), thread);
        thread->End();
        ASSERT_TRUE(Spun_until([&] { return thread->Is_over(); }));
    }
}
