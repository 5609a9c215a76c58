// Private to the window core's sources: the layer's state object and the helpers that its
// parts share (registry and dispatch in WindowCore.cpp, sent messages and loops in
// WindowMessages.cpp, the window tree, geometry, painting and Qt event translation in
// WindowTree.cpp, WindowGeometry.cpp, WindowPaint.cpp and WindowEvents.cpp).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"

class QKeyEvent;

namespace window_core
{
struct SSentMessage
{
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result = 0;
    bool done = false;
    std::function<void()> call;  // a window call made for another thread, in place of a message
};

const QEvent::Type sent_event = static_cast<QEvent::Type>(QEvent::User + 101);
const QEvent::Type posted_event = static_cast<QEvent::Type>(QEvent::User + 102);
const QEvent::Type quit_event = static_cast<QEvent::Type>(QEvent::User + 103);
const QEvent::Type tick_event = static_cast<QEvent::Type>(QEvent::User + 104);
const QEvent::Type wake_event = static_cast<QEvent::Type>(QEvent::User + 105);
constexpr int tick_interval_ms = 10;

class CPostedEvent : public QEvent
{
public:
    CPostedEvent(HWND h, UINT m, WPARAM w, LPARAM l)
        : QEvent(posted_event), hwnd(h), message(m), wparam(w), lparam(l) {}
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

struct SMoveLoop
{
    HWND hwnd = nullptr;
    QPoint start_pos;
    QPoint start_mouse;
    QEventLoop* loop = nullptr;
};

// Carries cross-thread messages, posted messages, WM_QUIT, the tick and the wake to the UI
// thread, and reads dialog keys and the system move ahead of the widgets.
class CDispatcher : public QObject
{
public:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* target, QEvent* e) override;
};

// Everything the layer keeps: one object, filled by Ui_startup and cleared by Ui_shutdown, so
// that a new start begins from a clean layer. The window registry, the sent-message queue and
// the tick are reached from any thread under their locks; the rest belongs to the UI thread.
struct SUiState
{
    std::mutex registry_mutex;
    std::unordered_set<HWND> windows;
    SClassRegistry classes;

    std::mutex sent_mutex;
    std::condition_variable sent_answered;
    std::deque<SSentMessage*> sent;
    CDispatcher* dispatcher = nullptr;  // null while the UI is not started (under sent_mutex)
    // A WM_QUIT on its way to the loops (under sent_mutex). Like the thread queue's quit, it is
    // a flag: quits posted before a loop takes one are that one quit, with the last code.
    bool quit_posted = false;
    int posted_quit_code = 0;

    std::mutex tick_mutex;
    UI_TICK_PROC tick = nullptr;
    void* tick_context = nullptr;
    std::atomic<bool> tick_posted{false};
    QTimer* tick_timer = nullptr;
    UI_WAKE_PROC wake = nullptr;  // under tick_mutex
    void* wake_context = nullptr;
    std::atomic<bool> wake_posted{false};

    void* ui_waiter = nullptr;  // the UI thread's serving waits (Synch.h); lives with the process

    // Any thread asks whether it is the UI thread (a looper's timer, the log's thread), also while
    // the UI starts or stops: both are read without a lock.
    std::atomic<std::thread::id> ui_thread{};
    std::atomic<bool> started{false};
    std::vector<CLoopFrame*> frames;  // the running loops, innermost last
    bool quit_pending = false;        // a WM_QUIT that came while no loop ran
    int quit_code = 0;
    int paint_depth = 0;
    int printing = 0;
    HWND capture = nullptr;
    QWidget* cursor_widget = nullptr;
    SMoveLoop move;

    // What the UI thread kept; the registry and the tick procedure stay for a next start.
    void Clear_ui_thread_state()
    {
        started = false;
        ui_thread = std::thread::id{};
        frames.clear();
        quit_posted = false;
        posted_quit_code = 0;
        quit_pending = false;
        quit_code = 0;
        paint_depth = 0;
        printing = 0;
        capture = nullptr;
        cursor_widget = nullptr;
        move = {};
        tick_posted = false;
        tick_timer = nullptr;
        wake_posted = false;
    }
};
extern SUiState s_ui;

// The tick's or the wake's procedure and context, read together under their lock.
template <class PROC>
std::pair<PROC, void*> read_proc(const PROC& proc, void* const& context)
{
    std::lock_guard<std::mutex> lock(s_ui.tick_mutex);
    return {proc, context};
}

bool on_ui_thread();
void answer_sent_messages();
void drop_sent_messages(HWND hwnd);
void deliver_quit(int code);
HWND top_level_of(HWND hwnd);
HWND hwnd_at_or_above(QWidget* widget);
bool dialog_key(QObject* target, QKeyEvent* key);
bool move_loop_event(QEvent* event);
void run_move_loop(HWND hwnd, QPoint press);
QWidget* paint_target(HWND hwnd);
QRect window_rect_of(HWND hwnd);
std::vector<HWND> children_top_first(HWND hwnd);
void destroy_tree(HWND hwnd);
// A message from a thread other than the UI thread, answered there; the caller waits.
LRESULT send_across(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// From a thread other than the UI thread, a read of a control of a held tree (Ui_hold_reads),
// answered from its first answer; false when the message is no such read or the window is
// not held.
bool held_read(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
// IsWindowEnabled of a held window, likewise.
bool held_enabled(HWND hwnd, BOOL& enabled);
// A destroyed window's held answers go with it.
void forget_held(HWND hwnd);

// Window calls read and change the window record and its Qt widget, which belong to the UI
// thread: from any other thread they are made there, and the caller waits as for a sent
// message. True when the call was made on the UI thread for the caller; result is then its
// answer, or stays as it was when the window went first.
template <class R, class F>
bool made_on_ui_thread(HWND hwnd, R& result, F call)
{
    if (on_ui_thread())
        return false;
    SSentMessage sent{hwnd, WM_NULL, 0, 0, 0, false, {}};
    sent.call = [&] { result = call(); };
    std::unique_lock<std::mutex> lock(s_ui.sent_mutex);
    if (!s_ui.dispatcher)
        return false;  // no UI yet: nothing else touches the windows
    s_ui.sent.push_back(&sent);
    QCoreApplication::postEvent(s_ui.dispatcher, new QEvent(sent_event));
    s_ui.sent_answered.wait(lock, [&] { return sent.done; });
    return true;
}
}  // namespace window_core
