#include "libzorvel/Utilities/Looper/Looper.h"

#include "libzorvel/Utilities/Console.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/WinError.h"
#include "platform/base/Clock.h"
#include "platform/base/Console.h"
#include "platform/base/MessageQueue.h"
#include "platform/base/Thread.h"
#include "platform/base/UiWake.h"

namespace
{
constexpr UINT timer_period_ms = 10;
constexpr UINT timer_resolution_ms = 1;
// The place the timer's log line names is fixed, not this file's: readers of the log find
// the message by its source and line.
constexpr const char* log_source = "Utilities\\Looper\\clooperimplwindows";
constexpr unsigned int log_line = 37;

long long now_ms()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // Divided first: counter × 1000 would overflow a nanosecond counter after 106 days.
    return counter.QuadPart / (frequency.QuadPart / 1000);
}
}

CLooper::CLooper()
{
    CConsole::Instance();
    SetConsoleCtrlHandler(&CConsole::Console_ctrl_handler, TRUE);
    m_timer_id = SetTimer(m_window, 0, timer_period_ms, &CLooper::TimerProc);
    if (!m_timer_id)
        CLogManager::Instance().Printf(254, log_source, log_line, "CLooper::CLooper", "cannot create window %u",
                                       static_cast<unsigned>(GetLastError()));
    timeBeginPeriod(timer_resolution_ms);
    wake_ui_loop_on_calls();
    attach();
}

CLooper::~CLooper()
{
    detach();
    if (m_wakes_ui_loop)
    {
        CThreadManager::Instance().Get_tls_thread()->Set_wake(nullptr, nullptr);
        Get_ui_wake_hooks()->set_wake(nullptr, nullptr);
    }
    SetConsoleCtrlHandler(&CConsole::Console_ctrl_handler, FALSE);
    if (m_timer_id != 0)
        KillTimer(m_window, m_timer_id);
    timeEndPeriod(timer_resolution_ms);
}

CLooper* CLooper::Current()
{
    return static_cast<CLooper*>(s_Instance.Get());
}

void CLooper::TimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    CLooper& looper = Instance();
    if (looper.Should_stop())
        return;
    // A looper made before the UI came up starts waking it here, on its first cycle.
    looper.wake_ui_loop_on_calls();
    if (!looper.Update())
        PostQuitMessage(0);
}

void CLooper::wake_ui_loop_on_calls()
{
    // The window layer's hooks: none while no UI has started here.
    const SUiWakeHooks* ui = Get_ui_wake_hooks();
    if (m_wakes_ui_loop || !ui || !ui->is_ui_thread())
        return;
    m_wakes_ui_loop = true;
    ui->set_wake(&CLooper::run_queued_calls, nullptr);
    // Only calls from other threads wake it: a call the UI thread queues to itself keeps
    // waiting for the cycle, so that a call that queues itself again cannot spin the loop.
    CThreadManager::Instance().Get_tls_thread()->Set_wake(
        [](void*) {
            const SUiWakeHooks* ui = Get_ui_wake_hooks();
            if (!ui->is_ui_thread())
                ui->wake();
        },
        nullptr);
}

void CLooper::run_queued_calls(void*)
{
    // Only the queued calls: timers and completions keep their cycle. A stopped looper
    // runs nothing, as its cycle does not.
    CLooper* looper = Current();
    if (looper && !looper->Should_stop())
        CThreadManager::Instance().Get_tls_thread()->Update();
}

bool CLooper::deal_message()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
            return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void CLooper::Run_impl()
{
    long long deadline = now_ms() + Get_looper_interval();
    if (!deal_message())
        return;
    while (!Should_stop())
    {
        if (!Update())
            PostQuitMessage(0);  // taken by the pump below, which ends the loop
        if (Should_stop())
            return;
        long long now = now_ms();
        if (now < deadline)
            Sleep(static_cast<DWORD>(deadline - now));
        // A late cycle is not made up: the next deadline counts from the end of the sleep.
        deadline = now_ms() + Get_looper_interval();
        if (!deal_message())
            return;
    }
}
