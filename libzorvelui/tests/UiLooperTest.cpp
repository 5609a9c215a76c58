// The UI thread's framework looper runs inside Qt's loops: its cycle is a thread timer of
// the base layer that the window layer's 10 ms tick pumps, and WM_QUIT ends the innermost
// running loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/MessageQueue.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WinApp.h"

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
