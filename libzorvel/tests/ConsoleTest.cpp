/*
 * Raises real signals to check how console events reach the loopers. With a handler in place, an
 * interrupt or hang-up stops each running looper and the process carries on; when no handler takes
 * the event, the signal ends the process, which needs a child process to observe. Events set by
 * the looper threads keep the test in step with them.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <vector>

#include "libzorvel/Utilities/Console.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Looper/LooperManager.h"
#include "libzorvel/tests/LooperTestSupport.h"
#include "platform/base/Console.h"
#include "platform/base/Thread.h"

class Console : public CFreshThreadTest
{
};

namespace
{
// A framework thread whose job runs its looper until it is stopped.
struct SRunningLooper
{
    libzorvel::CEvent running, returned;
    CThread* thread = nullptr;

    void Start()
    {
        // The same object is started once per signal. An event still set from the previous round
        // would let the test go on before the new loop runs.
        running.Reset();
        returned.Reset();
        thread = CThreadManager::Instance().Start_thread(Call([this] {
            // Told from inside the loop: Run clears a stop that came before it.
            Post(This_thread(), [this] { running.Set(); });
            CLooper::Instance().Run(10);
            returned.Set();
        }));
    }
};

class CQuitObserver : public IThreadEndObserver
{
public:
    // Atomic because the stop may be announced on another thread than the one that reads the
    // count.
    std::atomic<int> told{0};
    void Stop_work() override { ++told; }
};

BOOL refuse_every_event(DWORD)
{
    // FALSE means not handled, so the event passes on to the next handler and at last to the
    // default action.
    return FALSE;
}

// Keeps a death-test child alive long enough for a signal that should end it.
void wait_to_be_ended()
{
    // About 10 seconds in all. If the signal does not end the child, it returns and the death test
    // fails instead of hanging.
    for (int i = 0; i < 1000; ++i)
        Sleep(10);
}
}

TEST_F(Console, CtrlCAndHangUpStopEveryLooperAndTheProcessGoesOn)
{
    CQuitObserver observer;
    CLooperManager::Instance().Set_stop_all_observer(&observer);
    SRunningLooper loopers[2];
    int told = 0;
    for (int signal_number : {SIGINT, SIGHUP})
    {
        SCOPED_TRACE(signal_number);
        for (SRunningLooper& looper : loopers)
        {
            looper.Start();
            // Both loops must be running before the signal is raised, since a stop that arrives
            // earlier would be cleared by Run.
            ASSERT_TRUE(Signalled(looper.running));
        }
        raise(signal_number);
        for (SRunningLooper& looper : loopers)
        {
            EXPECT_TRUE(Signalled(looper.returned));
            looper.thread->Wait();
        }
        // One notice per signal, not one per looper: 1 after the first round, 2 after the second.
        EXPECT_EQ(observer.told, ++told);
    }
    // The observer lives on this stack, so the manager must let go of it before the test returns.
    CLooperManager::Instance().Set_stop_all_observer(nullptr);
}

TEST(ConsoleDeathTest, AnEventNoHandlerTakesEndsTheProcess)
{
    // Runs the child as a fresh start of the test program, not a bare fork of a process that may
    // already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(&refuse_every_event, TRUE);
            raise(SIGINT);
            wait_to_be_ended();
        },
        testing::KilledBySignal(SIGINT), "");
    // Free_console without Alloc_console only takes the handler away.
    EXPECT_EXIT(
        {
            CConsole::Instance().Set_console_handler();
            CConsole::Instance().Free_console();
            raise(SIGINT);
            wait_to_be_ended();
        },
        testing::KilledBySignal(SIGINT), "");
}
