// A worker that sends a message to a window blocks until the UI thread answers; the UI thread
// answers also while it is itself blocked waiting on an event, so a worker that the UI thread
// waits for can still read its windows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/Synch.h"
#include "UiTestSupport.h"

TEST(SentMessageWait, UiThreadWaitingOnAnEventStillAnswersAWorkersMessages)
{
    Ui_test_start();
    HWND edit = CreateWindowExA(0, WC_EDIT, "answer", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<LRESULT> length{-1};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)  // several round trips inside one wait
            length = SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0);
        SetEvent(done);
    });

    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    Ui_test_run_until([&] { return length.load() != -1; });  // releases the worker should the wait have failed
    worker.join();
    EXPECT_EQ(length.load(), 6);

    // A timed wait that nobody alerts still times out.
    HANDLE unset = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(unset, 20), WAIT_TIMEOUT);
    CloseHandle(unset);
    CloseHandle(done);
    DestroyWindow(edit);
}
