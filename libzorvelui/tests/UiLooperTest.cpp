// The UI thread's framework looper runs inside Qt's loops: its cycle is a thread timer of
// the base layer that the window layer's 10 ms tick pumps, and WM_QUIT ends the innermost
// running loop. A call queued from another thread wakes the UI loop, which runs it at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/MessageQueue.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace
{
void Start_ui()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Ui_startup();
    CLooper::Instance();
}

// Leaves every prompt open: only WM_QUIT may end it.
class CSilentAnswerer : public IPromptAnswerer
{
public:
    void Prompt_shown(CPrompt&) override { shown = true; }
    bool shown = false;
};

class CQuitOnTimeout : public ITimerCallback
{
public:
    void Time_out(CSimpleTimer*) override
    {
        fired = true;
        PostQuitMessage(0);
    }
    bool fired = false;
};
}

TEST(UiLooper, CallPostedFromAWorkerRunsInTheUiLoopAndItsQuitEndsIt)
{
    Start_ui();
    CThread* ui = This_thread();
    bool ran_on_ui = false;
    std::thread worker([&] {
        Post(ui, [&] {
            ran_on_ui = This_thread() == ui;
            PostQuitMessage(7);
        });
    });
    int code = Ui_run_message_loop();
    worker.join();
    EXPECT_TRUE(ran_on_ui);
    EXPECT_EQ(code, 7);
}

TEST(UiLooper, CallsPostedFromAWorkerRunInOrderWithoutWaitingForTheTick)
{
    Start_ui();
    // No tick within the test: only the wake can bring the calls to the UI loop. A tick
    // already posted is handled before the worker starts.
    Ui_test_set_tick_interval(3600 * 1000);
    Ui_test_process_events();
    CThread* ui = This_thread();
    static constexpr int calls = 50;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < calls; ++i)
            Post(ui, [&order, i] {
                order.push_back(i);
                if (i == calls - 1)
                    Ui_post_quit(7);
            });
    });
    CUiTestTimer deadline(10000, [] { Ui_post_quit(-2); });  // ends with the test: cannot reach a later one
    int code = Ui_run_message_loop();
    worker.join();
    Ui_test_set_tick_interval(0);
    EXPECT_EQ(code, 7);
    std::vector<int> expected;
    for (int i = 0; i < calls; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(UiLooper, ACallTheUiThreadQueuesToItselfWaitsForTheTick)
{
    Start_ui();
    Ui_test_set_tick_interval(3600 * 1000);
    Ui_test_process_events();
    bool ran = false;
    Post(This_thread(), [&ran] { ran = true; });
    Ui_test_process_events();  // a wake, had one been posted, would run it here
    EXPECT_FALSE(ran);
    Ui_test_set_tick_interval(0);
    EXPECT_TRUE(Ui_test_run_until([&ran] { return ran; }));
}

TEST(UiLooper, FrameworkTimerFiresInsideAMessageBoxAndItsQuitEndsOnlyTheBox)
{
    Start_ui();
    CSilentAnswerer answerer;
    Set_prompt_answerer(&answerer);
    CQuitOnTimeout callback;
    CSimpleTimer timer(&callback);
    timer.Start(30, false);
    AfxMessageBox("Waiting for the timer", MB_OK);  // returns when WM_QUIT ends its loop
    Set_prompt_answerer(nullptr);
    EXPECT_TRUE(answerer.shown);
    EXPECT_TRUE(callback.fired);
}
