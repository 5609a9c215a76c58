#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/MessageQueue.h"
#include "platform/base/Thread.h"
#include "platform/base/WinError.h"

namespace
{
constexpr unsigned long long deadline_ms = 10000;

std::vector<UINT_PTR> g_ticks;

void record_tick(HWND, UINT message, UINT_PTR id, DWORD)
{
    EXPECT_EQ(message, WM_TIMER);
    g_ticks.push_back(id);
}

// Pumps the calling thread's queue as a message loop would, until the ticks reach count
// or the deadline passes.
void pump_until_ticks(size_t count)
{
    unsigned long long end = GetTickCount64() + deadline_ms;
    MSG msg;
    while (g_ticks.size() < count && GetTickCount64() < end)
    {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        else
            Sleep(1);
    }
}
}

TEST(MessageQueue, PostedMessagesComeInOrderThenQuitOnce)
{
    MSG msg;
    ASSERT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // makes this thread's queue
    DWORD self = GetCurrentThreadId();
    std::thread poster([self] {
        for (WPARAM i = 1; i <= 3; ++i)
            PostThreadMessageA(self, WM_USER + static_cast<UINT>(i), i, 0);
    });
    poster.join();
    PostQuitMessage(7);

    // A range filter takes the one message it names; a look leaves it queued.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));

    std::vector<UINT> taken;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        taken.push_back(msg.message);
        if (msg.message == WM_QUIT)
        {
            EXPECT_EQ(msg.wParam, 7u);
        }
    }
    EXPECT_EQ(taken, (std::vector<UINT>{WM_USER + 1, WM_USER + 3, WM_QUIT}));
}

TEST(MessageQueue, PostingToAThreadWithoutAQueueFails)
{
    std::atomic<DWORD> id{0};
    std::thread([&] { id = GetCurrentThreadId(); }).join();
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

    // A queue that existed is gone with its thread.
    std::thread([&] {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        id = GetCurrentThreadId();
        EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 0, 0));
    }).join();
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
}

TEST(MessageQueue, ThreadTimerCallsItsProcedureThroughThePumpUntilKilled)
{
    g_ticks.clear();
    UINT_PTR id = SetTimer(nullptr, 0, 10, &record_tick);
    ASSERT_NE(id, 0u);
    pump_until_ticks(3);
    ASSERT_EQ(g_ticks, (std::vector<UINT_PTR>{id, id, id}));

    ASSERT_TRUE(KillTimer(nullptr, id));
    unsigned long long killed_at = GetTickCount64();
    MSG msg;
    while (GetTickCount64() < killed_at + 3 * USER_TIMER_MINIMUM)
        ASSERT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(nullptr, id));

    // The layer has no windows to put a timer on.
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(1), 0, 10, &record_tick), 0u);
}
