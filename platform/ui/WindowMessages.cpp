// Sent and posted messages from any thread, the UI thread's start and end, its tick and wake,
// WM_QUIT and the loop frames it ends, and window timers.
#include "platform/ui/WindowCoreState.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/base/OwningThread.h"
#include "platform/base/Synch.h"
#include "platform/ui/UiTesting.h"

using namespace window_core;

namespace window_core
{
// The thread's own queue of the base layer: its thread timers (the framework looper's
// cycle among them) and WM_QUIT, which ends the innermost running loop here.
void pump_thread_queue()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
        {
            Ui_post_quit(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool CDispatcher::event(QEvent* e)
{
    if (e->type() == sent_event)
    {
        answer_sent_messages();
        return true;
    }
    // A posted or quit event may come from another thread, which made it under sent_mutex;
    // Qt's queue hands it over through synchronisation a race checker cannot see, so its
    // fields are read under the same lock.
    if (e->type() == posted_event)
    {
        std::unique_lock<std::mutex> lock(s_ui.sent_mutex);
        const auto* p = static_cast<CPostedEvent*>(e);
        const HWND hwnd = p->hwnd;
        const UINT message = p->message;
        const WPARAM wparam = p->wparam;
        const LPARAM lparam = p->lparam;
        lock.unlock();
        Ui_dispatch(hwnd, message, wparam, lparam);
        return true;
    }
    if (e->type() == quit_event)
    {
        std::unique_lock<std::mutex> lock(s_ui.sent_mutex);
        s_ui.quit_posted = false;
        const int code = s_ui.posted_quit_code;
        lock.unlock();
        deliver_quit(code);
        return true;
    }
    if (e->type() == tick_event)
    {
        s_ui.tick_posted = false;
        // A loop that has taken its WM_QUIT is ending and runs nothing more: a tick in its tail
        // could only post a quit that ends the next loop before it starts. The next loop
        // runs the tick.
        if (!s_ui.frames.empty() && s_ui.frames.back()->Quit_seen())
            return true;
        const auto [proc, context] = read_proc(s_ui.tick, s_ui.tick_context);
        if (proc && !proc(context))
            Ui_post_quit(0);
        pump_thread_queue();
        return true;
    }
    if (e->type() == wake_event)
    {
        // Cleared first: work queued from here on needs a wake of its own.
        s_ui.wake_posted = false;
        const auto [proc, context] = read_proc(s_ui.wake, s_ui.wake_context);
        if (proc)
            proc(context);
        return true;
    }
    return QObject::event(e);
}

bool CDispatcher::eventFilter(QObject* target, QEvent* e)
{
    if (s_ui.move.hwnd && move_loop_event(e))
        return true;
    if (e->type() == QEvent::KeyPress)
        return dialog_key(target, static_cast<QKeyEvent*>(e));
    return false;
}

void answer_sent_messages()
{
    for (;;)
    {
        SSentMessage* message;
        {
            std::lock_guard<std::mutex> lock(s_ui.sent_mutex);
            if (s_ui.sent.empty())
                return;
            message = s_ui.sent.front();
            s_ui.sent.pop_front();
        }
        LRESULT result = 0;
        if (!message->call)
            result = Ui_dispatch(message->hwnd, message->message, message->wparam, message->lparam);
        else if (!message->hwnd || IsWindow(message->hwnd))
            message->call();
        {
            std::lock_guard<std::mutex> lock(s_ui.sent_mutex);
            message->result = result;
            message->done = true;
        }
        s_ui.sent_answered.notify_all();
    }
}

// Answers with 0 what still waits for the window (null: for every window).
void drop_sent_messages(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> lock(s_ui.sent_mutex);
        for (auto it = s_ui.sent.begin(); it != s_ui.sent.end();)
        {
            if (!hwnd || (*it)->hwnd == hwnd)
            {
                (*it)->result = 0;
                (*it)->done = true;
                it = s_ui.sent.erase(it);
            }
            else
                ++it;
        }
    }
    s_ui.sent_answered.notify_all();
}

void deliver_quit(int code)
{
    // The innermost loop still running: one that has taken a quit is only unwinding.
    for (auto it = s_ui.frames.rbegin(); it != s_ui.frames.rend(); ++it)
        if (!(*it)->Quit_seen())
        {
            (*it)->Exit(code);
            return;
        }
    s_ui.quit_pending = true;
    s_ui.quit_code = code;
}
}  // namespace window_core

// Loop frames.
void CLoopFrame::push()
{
    Check_owning_thread(!s_ui.started || on_ui_thread(), "CLoopFrame::push");
    if (s_ui.quit_pending)
    {
        s_ui.quit_pending = false;
        m_quit_at_start = true;
        m_quit_seen = true;
    }
    s_ui.frames.push_back(this);
}

CLoopFrame::~CLoopFrame()
{
    auto it = std::find(s_ui.frames.begin(), s_ui.frames.end(), this);
    if (it != s_ui.frames.end())
        s_ui.frames.erase(it);
}

// The UI thread.
void Ui_startup()
{
    if (s_ui.started)
        return;
    if (!QApplication::instance())
    {
        static int argc = 1;
        static char name[] = "tessaloom";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives until the process ends
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(Ui_qfont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
    s_ui.ui_thread = std::this_thread::get_id();
    s_ui.dispatcher = new CDispatcher;
    QApplication::instance()->installEventFilter(s_ui.dispatcher);
    s_ui.tick_timer = new QTimer(s_ui.dispatcher);
    s_ui.tick_timer->setInterval(tick_interval_ms);
    QObject::connect(s_ui.tick_timer, &QTimer::timeout, [] {
        // The tick runs from a posted event: a timer whose handler is still running (a
        // queued call inside a modal box) would not fire again in the nested loop.
        if (!s_ui.tick_posted.exchange(true))
            QCoreApplication::postEvent(s_ui.dispatcher, new QEvent(tick_event));
    });
    s_ui.tick_timer->start();
    static SWindowTimerHooks window_timers{&Ui_set_window_timer, &Ui_kill_window_timer};
    Set_window_timer_hooks(&window_timers);
    static const SUiWakeHooks ui_wake{&Ui_is_ui_thread, &Ui_set_wake, &Ui_wake};
    Set_ui_wake_hooks(&ui_wake);
    // A worker blocked on a message to a window is answered also while this thread waits on
    // an event (a framework wait for a job, say), not only inside Qt's loops.
    s_ui.ui_waiter = Set_thread_wait_hook([](void*) { answer_sent_messages(); }, nullptr);
    s_ui.started = true;
}

bool Ui_is_ui_thread() { return on_ui_thread(); }

void Ui_set_tick(UI_TICK_PROC proc, void* context)
{
    std::lock_guard<std::mutex> lock(s_ui.tick_mutex);
    s_ui.tick = proc;
    s_ui.tick_context = context;
}

void Ui_set_wake(UI_WAKE_PROC proc, void* context)
{
    std::lock_guard<std::mutex> lock(s_ui.tick_mutex);
    s_ui.wake = proc;
    s_ui.wake_context = context;
}

void Ui_wake()
{
    if (s_ui.wake_posted.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(s_ui.sent_mutex);
    if (s_ui.dispatcher)
        QCoreApplication::postEvent(s_ui.dispatcher, new QEvent(wake_event));
    else
        s_ui.wake_posted = false;
}

void Ui_test_set_tick_interval(int ms)
{
    if (s_ui.tick_timer)
        s_ui.tick_timer->setInterval(ms > 0 ? ms : tick_interval_ms);
}

void Ui_post_quit(int exit_code)
{
    std::lock_guard<std::mutex> lock(s_ui.sent_mutex);
    if (!s_ui.dispatcher)
        return;
    s_ui.posted_quit_code = exit_code;
    if (!s_ui.quit_posted)
        QCoreApplication::postEvent(s_ui.dispatcher, new QEvent(quit_event));
    s_ui.quit_posted = true;
}

int Ui_run_message_loop()
{
    Ui_startup();
    QEventLoop loop;
    int code = 0;
    CLoopFrame frame([&](int c) { code = c; loop.exit(c); });
    if (!frame.Should_run())
        return s_ui.quit_code;
    loop.exec();
    return code;
}

void Ui_shutdown()
{
    if (!on_ui_thread())
        return;
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> lock(s_ui.registry_mutex);
        windows.assign(s_ui.windows.begin(), s_ui.windows.end());
    }
    for (HWND h : windows)
        if (IsWindow(h) && !(h->style & WS_CHILD))
            DestroyWindow(h);
    {
        std::lock_guard<std::mutex> lock(s_ui.sent_mutex);
        delete s_ui.dispatcher;
        s_ui.dispatcher = nullptr;
        s_ui.tick_timer = nullptr;
    }
    drop_sent_messages(nullptr);
    s_ui.Clear_ui_thread_state();
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!IsWindow(hwnd))
        return 0;
    if (on_ui_thread())
        return Ui_dispatch(hwnd, message, wparam, lparam);
    LRESULT held = 0;
    if (held_read(hwnd, message, wparam, lparam, held))
        return held;
    return send_across(hwnd, message, wparam, lparam);
}

LRESULT window_core::send_across(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    SSentMessage sent{hwnd, message, wparam, lparam, 0, false, {}};
    std::unique_lock<std::mutex> lock(s_ui.sent_mutex);
    if (!s_ui.dispatcher)
        return 0;
    s_ui.sent.push_back(&sent);
    QCoreApplication::postEvent(s_ui.dispatcher, new QEvent(sent_event));
    void* waiter = s_ui.ui_waiter;
    lock.unlock();
    Alert_waiting_thread(waiter);
    lock.lock();
    s_ui.sent_answered.wait(lock, [&] { return sent.done; });
    return sent.result;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!IsWindow(hwnd))
        return FALSE;
    std::lock_guard<std::mutex> lock(s_ui.sent_mutex);
    if (!s_ui.dispatcher)
        return FALSE;
    QCoreApplication::postEvent(s_ui.dispatcher, new CPostedEvent(hwnd, message, wparam, lparam));
    return TRUE;
}

// Window timers.
UINT_PTR Ui_set_window_timer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc)
{
    if (!IsWindow(hwnd))
        return 0;
    Ui_kill_window_timer(hwnd, id);
    auto* timer = new QTimer(hwnd->widget);
    timer->setInterval(static_cast<int>(elapse_ms));
    QObject::connect(timer, &QTimer::timeout, [hwnd, id, proc] {
        if (!IsWindow(hwnd))
            return;
        if (proc)
            proc(hwnd, WM_TIMER, id, 0);
        else
            Ui_dispatch(hwnd, WM_TIMER, id, 0);
    });
    hwnd->timers[id] = timer;
    timer->start();
    return id;
}

BOOL Ui_kill_window_timer(HWND hwnd, UINT_PTR id)
{
    if (!IsWindow(hwnd))
        return FALSE;
    auto it = hwnd->timers.find(id);
    if (it == hwnd->timers.end())
        return FALSE;
    it->second->stop();
    it->second->deleteLater();
    hwnd->timers.erase(it);
    return TRUE;
}
