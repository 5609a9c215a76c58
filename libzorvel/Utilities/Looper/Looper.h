// A thread's looper: one per thread, created on first use. A framework thread drives it
// with Run; a thread whose message loop is not ours (the UI thread) never calls Run: the
// looper's 10 ms thread timer calls TimerProc through whatever loop pumps the thread's
// messages, and each call runs one cycle. On the UI thread a call queued from another thread
// also wakes the UI loop, which runs the queued calls at once instead of at the next cycle.
#pragma once

#include "libzorvel/Utilities/Looper/LooperBase.h"
#include "libzorvel/Utilities/Singleton.h"

class CLooper final : public CLooperBase, public CThreadSingleton<CLooper, 128>
{
    friend class CThreadSingleton<CLooper, 128>;

public:
    using CThreadSingleton<CLooper, 128>::Instance;

    // The calling thread's looper, or null when it has none; creates nothing.
    static CLooper* Current();

    // One cycle of the calling thread's looper, unless it is stopped; when an updatee
    // asks to end, WM_QUIT (exit code 0) is posted to the thread. The procedure of the
    // looper's timer, and what a foreign loop's own tick may call directly.
    static void TimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

protected:
    void Run_impl() override;

private:
    CLooper();
    ~CLooper() override;

    // Dispatches the thread's messages until none is left (true) or WM_QUIT came (false).
    bool deal_message();
    // On the UI thread once the UI is up: calls queued to the thread wake its loop.
    void wake_ui_loop_on_calls();
    static void run_queued_calls(void* context);

    UINT_PTR m_timer_id = 0;
    bool m_wakes_ui_loop = false;
    // The layer below has no windows; the thread timer stands in for the hidden window's.
    HWND m_window = nullptr;
};
