/*
 * Gives a thread a queue of posted messages, a quit request and timers. The queue is made on the
 * thread's first use and registered by thread id, through which other threads post to it; it
 * leaves the registry when the thread ends. A peek looks at posted messages first, then the quit
 * request, then due timers, which become messages only at that moment. Timers for a window go to
 * the installed hooks instead. The registry and each queue have separate locks, and no code here
 * holds both at once.
 */
#include "platform/base/MessageQueue.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Thread.h"
#include "platform/base/WinError.h"

namespace
{
struct SThreadTimer
{
    UINT_PTR id;
    UINT elapse;
    TIMERPROC procedure;
    unsigned long long due;
};

class CMessageQueue
{
public:
    void Post(const MSG& msg)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.push_back(msg);
    }

    // Quit is a flag, not a queued message: messages posted later still come out before it, and a
    // second call merely replaces the exit code.
    void Post_quit(int exit_code)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_quit = true;
        m_quit_code = exit_code;
    }

    bool Peek(MSG* msg, HWND hwnd, UINT min, UINT max, bool remove)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto in_range = [&](UINT message) { return (min == 0 && max == 0) || (message >= min && message <= max); };
        auto for_window = [&](HWND target) {
            if (hwnd == nullptr)
                return true;
            if (hwnd == thread_messages_only)
                return target == nullptr;
            return target == hwnd;
        };

        for (auto it = m_posted.begin(); it != m_posted.end(); ++it)
        {
            if (!in_range(it->message) || !for_window(it->hwnd))
                continue;
            *msg = *it;
            if (remove)
                m_posted.erase(it);
            return true;
        }

        unsigned long long now = GetTickCount64();
        // The quit request obeys the filter too: when the caller asks for one window's messages,
        // or for a range without WM_QUIT, it stays pending.
        if (m_quit && in_range(WM_QUIT) && for_window(nullptr))
        {
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m_quit_code), 0, static_cast<DWORD>(now), {0, 0}};
            if (remove)
                m_quit = false;
            return true;
        }

        if (!in_range(WM_TIMER) || !for_window(nullptr))
            return false;
        // Among due timers the one with the earliest due time is chosen, so a short timer cannot
        // starve one that has waited longer.
        SThreadTimer* due = nullptr;
        for (SThreadTimer& timer : m_timers)
            if (timer.due <= now && (!due || timer.due < due->due))
                due = &timer;
        if (!due)
            return false;
        *msg = MSG{nullptr, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->procedure), static_cast<DWORD>(now), {0, 0}};
        // Counted from now, not from the old due time, so missed periods merge into one message:
        // with elapse 100, due at 1000 and removed at 1350, the timer is next due at 1450. Without
        // removal it stays due.
        if (remove)
            due->due = now + due->elapse;
        return true;
    }

    // A non-zero id replaces the timer that has it and restarts its period; zero or an unknown id
    // gets a fresh one, so the caller must keep the returned id, not the one it passed.
    UINT_PTR Set_timer(UINT_PTR id, UINT elapse, TIMERPROC procedure)
    {
        static std::atomic<UINT_PTR> s_next_id{1};
        if (elapse < USER_TIMER_MINIMUM)
            elapse = USER_TIMER_MINIMUM;
        unsigned long long due = GetTickCount64() + elapse;
        std::lock_guard<std::mutex> guard(m_lock);
        for (SThreadTimer& timer : m_timers)
            if (id != 0 && timer.id == id)
            {
                timer = SThreadTimer{id, elapse, procedure, due};
                return id;
            }
        UINT_PTR new_id = s_next_id++;
        m_timers.push_back(SThreadTimer{new_id, elapse, procedure, due});
        return new_id;
    }

    bool Kill_timer(UINT_PTR id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->id == id)
            {
                m_timers.erase(it);
                return true;
            }
        return false;
    }

    static inline const HWND thread_messages_only = reinterpret_cast<HWND>(-1);

private:
    std::mutex m_lock;
    std::deque<MSG> m_posted;
    bool m_quit = false;
    int m_quit_code = 0;
    std::vector<SThreadTimer> m_timers;
};

// The queues of live threads by thread id, so that other threads can post to them.
std::mutex g_queues_lock;
std::unordered_map<DWORD, std::shared_ptr<CMessageQueue>>& queues()
{
    // Allocated and never freed, so that a queue leaving the registry during exit still finds the
    // map.
    static auto* s_queues = new std::unordered_map<DWORD, std::shared_ptr<CMessageQueue>>;  // lives to the end
    return *s_queues;
}

// Ties a queue to its thread's life: it leaves the registry when the thread ends.
struct SQueueOfThread
{
    std::shared_ptr<CMessageQueue> queue;
    DWORD thread_id = 0;

    ~SQueueOfThread()
    {
        if (!queue)
            return;
        std::lock_guard<std::mutex> guard(g_queues_lock);
        auto it = queues().find(thread_id);
        // Erased only if the entry is still this queue, so that another queue registered under the
        // same id stays.
        if (it != queues().end() && it->second == queue)
            queues().erase(it);
    }
};

thread_local SQueueOfThread t_queue;

CMessageQueue& own_queue()
{
    if (!t_queue.queue)
    {
        t_queue.queue = std::make_shared<CMessageQueue>();
        t_queue.thread_id = GetCurrentThreadId();
        std::lock_guard<std::mutex> guard(g_queues_lock);
        queues()[t_queue.thread_id] = t_queue.queue;
    }
    return *t_queue.queue;
}
}

void PostQuitMessage(int exit_code)
{
    own_queue().Post_quit(exit_code);
}

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The shared pointer copied under the registry lock keeps the queue alive even if its thread
    // ends meanwhile; the message is then dropped with the queue.
    std::shared_ptr<CMessageQueue> queue;
    {
        std::lock_guard<std::mutex> guard(g_queues_lock);
        auto it = queues().find(thread_id);
        if (it != queues().end())
            queue = it->second;
    }
    if (!queue)
    {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    queue->Post(MSG{nullptr, message, wParam, lParam, static_cast<DWORD>(GetTickCount64()), {0, 0}});
    return TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove)
{
    return own_queue().Peek(msg, hwnd, min, max, (remove & PM_REMOVE) != 0);
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

// The procedure comes from the message itself, not from the timer list, so a timer message already
// taken still calls it after the timer is killed.
LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg->message == WM_TIMER && msg->lParam != 0)
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
}

namespace
{
std::atomic<SWindowTimerHooks*> g_window_timers{nullptr};
}

void Set_window_timer_hooks(SWindowTimerHooks* hooks)
{
    g_window_timers = hooks;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    if (hwnd)
    {
        if (SWindowTimerHooks* hooks = g_window_timers)
            return hooks->set_timer(hwnd, id, elapse, procedure);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return own_queue().Set_timer(id, elapse, procedure);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    if (hwnd)
    {
        if (SWindowTimerHooks* hooks = g_window_timers)
            return hooks->kill_timer(hwnd, id);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!own_queue().Kill_timer(id))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
