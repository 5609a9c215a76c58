/*
 * Checks the timers against the running clock. A started timer sits in the queue of its thread's
 * manager, and its callback runs when that manager is updated; most tests therefore start a timer,
 * let the clock pass a deadline and call Update themselves, while one lets a looper on another
 * thread do it. As a thread may be held up at any point, times are checked against bounds read
 * from the clock around a call, not against exact values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/Utilities/TimerManager.h"
#include "libzorvel/tests/LooperTestSupport.h"
#include "platform/base/Thread.h"

class Timer : public CFreshThreadTest
{
};

// The tests drive the calling thread's timer manager themselves; waiting for the clock to
// pass a deadline is bounded by the deadlines the tests set.

namespace
{
// Does not update the manager, so timers that come due meanwhile stay queued and are late at the
// next Update.
void wait_for_clock(long long t)
{
    while (Crt_clock() < t)
        Sleep(1);
}

// Polls the manager until the condition holds or the test deadline passes.
template <class C>
bool poll_until(C condition)
{
    long long end = Crt_clock() + test_deadline_ms;
    CTimerManager& manager = CTimerManager::Instance();
    // The condition is tested before each Update, so the pass that fulfils it is the last one and
    // the caller sees the state right after it.
    while (!condition())
    {
        if (Crt_clock() >= end)
            return false;
        Sleep(1);
        manager.Update();
    }
    return true;
}

// A timer that logs its calls, with what to do at each call.
struct SLoggedTimer
{
    std::vector<long long> calls;  // the clock at each call
    std::function<void(SLoggedTimer&)> on_call = [](SLoggedTimer&) {};
    // Declared last and so destroyed first, while the list and the function its callback uses
    // still exist. The callback holds the address of this object, which must therefore stay where
    // it is.
    CTimer timer;

    explicit SLoggedTimer(long long interval)
        : timer(Call([this] {
                    // Logged before on_call runs, so that on_call finds the present call already
                    // counted: size() is 1 during the first.
                    calls.push_back(Crt_clock());
                    on_call(*this);
                }),
                interval)
    {
    }
};
}

TEST_F(Timer, DueTimersFireInDeadlineOrderThenByAddress)
{
    std::vector<int> order;
    auto logger = [&](int i) { return Call([&order, i] { order.push_back(i); }); };
    struct STimers
    {
        // Elements of one array have rising addresses, which fixes the order expected of equal
        // deadlines.
        CTimer t[3];
    } timers{{CTimer(logger(0), 3), CTimer(logger(1), 3), CTimer(logger(2), 1)}};
    long long started;
    // Repeated until all three starts fall on one clock value; otherwise the deadlines of 0 and 1
    // could differ and the address would decide nothing. Stop comes first because Start refuses a
    // running timer.
    do
    {
        for (CTimer& t : timers.t)
            t.Stop();
        started = Crt_clock();
        // 1 before 0, both on one deadline: the lower address fires first.
        timers.t[1].Start(false);
        timers.t[0].Start(false);
        timers.t[2].Start(false);
    } while (Crt_clock() != started);
    ASSERT_EQ(timers.t[0].Get_deadline(), timers.t[1].Get_deadline());
    // The deadlines are started + 3, + 3 and + 1, so by now all are due and one pass has to sort
    // them: 2 first, then 0 and 1.
    wait_for_clock(started + 3);
    CTimerManager::Instance().Update();
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
    for (CTimer& t : timers.t)
        EXPECT_FALSE(t.Is_running());
}

TEST_F(Timer, LateRepeatingTimerCatchesUpInOnePassKeepingItsPhase)
{
    SLoggedTimer logged(1);
    ASSERT_EQ(logged.timer.Start(true), 0);
    long long first = logged.timer.Get_deadline();
    wait_for_clock(first + 10);
    long long before = Crt_clock();
    CTimerManager::Instance().Update();
    long long after = Crt_clock();
    long long count = static_cast<long long>(logged.calls.size());
    // With interval 1 an expiry falls on each clock value from first on. If the pass sees the
    // clock at first + 10, it makes 11 calls; the true value lies between before and after, hence
    // the two bounds.
    EXPECT_GE(count, before - first + 1);
    EXPECT_LE(count, after - first + 1);
    // The next deadline is counted from the first one and not from the time of the late pass,
    // which is what keeps the phase.
    EXPECT_EQ(logged.timer.Get_deadline(), first + count);
    EXPECT_TRUE(logged.timer.Is_running());
}

TEST_F(Timer, CallbackMayStopRestartOrDestroyItsOwnTimer)
{
    {
        SCOPED_TRACE("a repeating timer stopping itself");
        SLoggedTimer logged(2);
        logged.on_call = [](SLoggedTimer& self) { self.timer.Stop(); };
        logged.timer.Start(true);
        ASSERT_TRUE(poll_until([&] { return !logged.calls.empty(); }));
        long long later = Crt_clock() + 10;
        // The result is not needed: the call just keeps updating for 10 ms, enough for several
        // more expiries of a 2 ms timer.
        poll_until([&] { return Crt_clock() >= later; });
        EXPECT_EQ(logged.calls.size(), 1u);
        EXPECT_FALSE(logged.timer.Is_running());
    }
    {
        SCOPED_TRACE("a one-shot timer starting itself again");
        SLoggedTimer logged(2);
        logged.on_call = [](SLoggedTimer& self) {
            // A one-shot timer no longer counts as running inside its callback, so Start is
            // accepted there. Calls 1 and 2 start it again and call 3 does not, which leaves
            // exactly three.
            if (self.calls.size() < 3)
            {
                EXPECT_EQ(self.timer.Start(false), 0);
            }
        };
        logged.timer.Start(false);
        ASSERT_TRUE(poll_until([&] { return logged.calls.size() == 3; }));
        EXPECT_FALSE(logged.timer.Is_running());
        for (size_t i = 1; i < logged.calls.size(); ++i)
            EXPECT_GE(logged.calls[i] - logged.calls[i - 1], 2);
    }
    {
        SCOPED_TRACE("a repeating timer restarting itself");
        SLoggedTimer logged(5);
        long long expected = 0;
        logged.on_call = [&](SLoggedTimer& self) {
            if (self.calls.size() == 1)
            {
                self.timer.Restart();
                expected = Crt_clock() + 5;
            }
        };
        logged.timer.Start(true);
        // A late pass may catch up on more than one expiry after the restarted one.
        ASSERT_TRUE(poll_until([&] { return logged.calls.size() >= 2; }));
        EXPECT_GE(logged.calls[1], expected);
        logged.timer.Stop();
    }
    {
        SCOPED_TRACE("a timer destroying itself");
        int calls = 0;
        std::unique_ptr<CTimer> owned;
        owned.reset(new CTimer(Call([&] {
                                   ++calls;
                                   owned.reset();
                               }),
                               2));
        // Started as repeating, so the manager would normally queue it again after the callback;
        // here the timer is gone by then and must not be touched.
        owned->Start(true);
        ASSERT_TRUE(poll_until([&] { return !owned; }));
        long long later = Crt_clock() + 10;
        poll_until([&] { return Crt_clock() >= later; });
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(Timer, LongerIntervalDefersTheQueuedExpiryAndShorterRequeuesAtOnce)
{
    SLoggedTimer longer(20);
    longer.timer.Start(false);
    long long started = longer.timer.Get_deadline() - 20;
    // A longer interval leaves the queue alone. When the old deadline comes, the timer is moved on
    // to started + 60 instead of firing.
    longer.timer.Set_interval(60);
    EXPECT_EQ(longer.timer.Get_deadline(), started + 20);  // the queued deadline stays
    // A negative interval is refused and the last one stays.
    longer.timer.Set_interval(-1);
    EXPECT_EQ(longer.timer.Get_interval(), 60);

    SLoggedTimer shorter(5000);
    shorter.timer.Start(false);
    long long queued = shorter.timer.Get_deadline();
    // A shorter interval cannot wait for the old deadline, which would be too late, so the timer
    // moves at once: 5000 - 30 = 4970 earlier.
    shorter.timer.Set_interval(30);
    EXPECT_EQ(shorter.timer.Get_deadline(), queued - 4970);

    ASSERT_TRUE(poll_until([&] { return longer.calls.size() == 1 && shorter.calls.size() == 1; }));
    EXPECT_GE(longer.calls[0], started + 60);
    EXPECT_GE(shorter.calls[0], queued - 4970);
    EXPECT_EQ(longer.timer.Get_deadline(), started + 60);
}

TEST_F(Timer, RestartMovesTheComingExpiryToOneIntervalFromNow)
{
    SLoggedTimer logged(30);
    logged.timer.Start(false);
    long long first = logged.timer.Get_deadline();
    // Waits without updating until 10 before the deadline. The restart then asks for about first +
    // 20, so the pass at first has to put the timer back without calling it.
    wait_for_clock(first - 10);
    long long restarted = Crt_clock();
    logged.timer.Restart();
    EXPECT_EQ(logged.timer.Get_deadline(), first);  // applied when the old deadline comes
    ASSERT_TRUE(poll_until([&] { return !logged.calls.empty(); }));
    EXPECT_GE(logged.calls[0], restarted + 30);
    EXPECT_EQ(logged.calls.size(), 1u);
}

TEST_F(Timer, SuspendedTimerKeepsItsTimeLeftUntilContinued)
{
    SLoggedTimer logged(40);
    logged.timer.Start(false);
    long long deadline = logged.timer.Get_deadline();
    long long before_suspend = Crt_clock();
    logged.timer.Suspend();
    long long after_suspend = Crt_clock();
    EXPECT_FALSE(logged.timer.Is_running());

    long long paused_until = deadline + 10;
    poll_until([&] { return Crt_clock() >= paused_until; });
    EXPECT_TRUE(logged.calls.empty());

    long long before_continue = Crt_clock();
    logged.timer.Continue();
    long long after_continue = Crt_clock();
    EXPECT_TRUE(logged.timer.Is_running());
    // The time left is the deadline minus the moment of suspension, and Continue adds it to its
    // own moment. Suspended at 2 with deadline 40, a timer has 38 left; continued at 50 it is due
    // at 88. Both moments are known only between two readings, which gives the earliest and the
    // latest deadline.
    EXPECT_GE(logged.timer.Get_deadline(), before_continue + deadline - after_suspend);
    EXPECT_LE(logged.timer.Get_deadline(), after_continue + deadline - before_suspend);
    ASSERT_TRUE(poll_until([&] { return !logged.calls.empty(); }));
    EXPECT_GE(logged.calls[0], before_continue + deadline - after_suspend);
}

TEST_F(Timer, StartIsRefusedWhenRunningSuspendedOrWithoutInterval)
{
    SLoggedTimer timer(1000);
    ASSERT_EQ(timer.timer.Start(true), 0);
    long long deadline = timer.timer.Get_deadline();
    // Start returns 0 when it starts the timer and 1 when it refuses; a refusal leaves the queued
    // deadline as it was.
    EXPECT_EQ(timer.timer.Start(false), 1);
    EXPECT_EQ(timer.timer.Get_deadline(), deadline);
    timer.timer.Suspend();
    // A suspended timer is not running, yet Start refuses it too: it has to go on through
    // Continue.
    EXPECT_EQ(timer.timer.Start(true), 1);
    EXPECT_FALSE(timer.timer.Is_running());

    SLoggedTimer zero(0);
    EXPECT_EQ(zero.timer.Start(true), 1);
    EXPECT_FALSE(zero.timer.Is_running());

    // A simple timer drops the refusal: 0 leaves it stopped, a negative value keeps the
    // interval it had.
    struct SNoCallback : ITimerCallback
    {
        void Time_out(CSimpleTimer*) override {}
    } callback;
    CSimpleTimer simple(&callback);
    simple.Start(0, true);
    EXPECT_FALSE(simple.Is_running());
    simple.Start(500, true);
    simple.Start(-5, false);
    EXPECT_TRUE(simple.Is_running());
    EXPECT_EQ(simple.Get_interval(), 500);
}

TEST_F(Timer, RepeatingTimerContinuedWithZeroIntervalFiresOnceThenStops)
{
    SLoggedTimer logged(5);
    logged.timer.Start(true);
    logged.timer.Suspend();
    // The time left was fixed by Suspend, so one expiry is still to come. After it there is no
    // interval to add: repeating by 0 would leave the deadline in the past for good.
    logged.timer.Set_interval(0);
    logged.timer.Continue();
    ASSERT_TRUE(poll_until([&] { return !logged.calls.empty(); }));
    EXPECT_EQ(logged.calls.size(), 1u);
    EXPECT_FALSE(logged.timer.Is_running());
}

TEST_F(Timer, DestroyedRunningTimerLeavesTheQueue)
{
    int calls = 0;
    auto timer = std::make_unique<CTimer>(Call([&] { ++calls; }), 1);
    timer->Start(true);
    long long deadline = timer->Get_deadline();
    timer.reset();
    // Waits past the deadline so that a timer still queued would be called by the Update below.
    wait_for_clock(deadline + 2);
    CTimerManager::Instance().Update();
    EXPECT_EQ(calls, 0);
}

TEST_F(Timer, SimpleTimerFiresOnTheThreadThatRunsItsLooper)
{
    struct SCounter : ITimerCallback
    {
        std::vector<CThread*> threads;
        CSimpleTimer* seen = nullptr;
        void Time_out(CSimpleTimer* timer) override
        {
            threads.push_back(This_thread());
            seen = timer;
            // The third call ends the looper, which lets the thread go on behind Run_returned.
            if (threads.size() == 3)
            {
                timer->Stop();  // else a late pass could catch up on one more expiry
                CLooper::Instance().Stop();
            }
        }
    } counter;
    libzorvel::CEvent returned;
    CThread* ran_on = nullptr;
    bool run_returned = false;
    CThread* thread = CThreadManager::Instance().Start_thread(Call([&] {
        ran_on = This_thread();
        // Created and started on the new thread, so it sits in the queue that this thread's looper
        // serves. It lives on the stack there and outlasts the run.
        CSimpleTimer timer(&counter);
        timer.Start(10, true);
        // Start only queues the timer; the callback waits for the looper.
        EXPECT_EQ(counter.seen, nullptr);
        run_returned = Run_returned(CLooper::Instance());
        EXPECT_EQ(counter.seen, &timer);
        returned.Set();
    }));
    ASSERT_TRUE(Signalled(returned));
    thread->Wait();
    EXPECT_TRUE(run_returned);
    // Compares count and thread together: exactly three calls, each on the thread that ran the
    // looper. The thread has ended by now, so its results can be read without a lock.
    EXPECT_EQ(counter.threads, (std::vector<CThread*>(3, ran_on)));
}

// A running timer sits in the queue of the thread that started it: another thread that
// stops it would race that thread's looper.
TEST(TimerDeathTest, ATimerStartedOnOneThreadAndStoppedOnAnotherStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "release builds check nothing";
#else
    // This style runs the test anew in a fresh process, which a death test that starts threads
    // needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The other thread has ended before Stop is called, so the check answers to the differing
    // threads alone and fires without a real race. The long interval keeps the timer from coming
    // due.
    EXPECT_DEATH(
        {
            CTimer timer(Call([] {}), 60000);
            std::thread([&] { timer.Start(true); }).join();
            timer.Stop();
        },
        "CTimer::unqueue: called on a thread that does not own the object");
#endif
}
