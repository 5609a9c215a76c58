// Windows over Qt widgets: the window registry, message dispatch on the UI thread, sending
// and posting from any thread, the UI tick and WM_QUIT, window placement and the
// pending-repaint area.
#include "platform/ui/WindowCore.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "platform/base/OwningThread.h"
#include "platform/base/Synch.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowClasses.h"

namespace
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

class CQuitEvent : public QEvent
{
public:
    explicit CQuitEvent(int c) : QEvent(quit_event), code(c) {}
    int code;
};

struct SMoveLoop
{
    HWND hwnd = nullptr;
    QPoint start_pos;
    QPoint start_mouse;
    QEventLoop* loop = nullptr;
};

class CDispatcher;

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

    std::mutex tick_mutex;
    UI_TICK_PROC tick = nullptr;
    void* tick_context = nullptr;
    std::atomic<bool> tick_posted{false};
    QTimer* tick_timer = nullptr;
    UI_WAKE_PROC wake = nullptr;  // under tick_mutex
    void* wake_context = nullptr;
    std::atomic<bool> wake_posted{false};

    void* ui_waiter = nullptr;  // the UI thread's serving waits (Synch.h); lives with the process

    std::thread::id ui_thread;
    bool started = false;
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
        ui_thread = {};
        started = false;
        frames.clear();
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
SUiState s_ui;

// The tick's or the wake's procedure and context, read together under their lock.
template <class PROC>
std::pair<PROC, void*> read_proc(const PROC& proc, void* const& context)
{
    std::lock_guard<std::mutex> lock(s_ui.tick_mutex);
    return {proc, context};
}

void answer_sent_messages();
void deliver_quit(int code);
bool dialog_key(QObject* target, QKeyEvent* key);
bool move_loop_event(QEvent* event);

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

class CDispatcher : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == sent_event)
        {
            answer_sent_messages();
            return true;
        }
        if (e->type() == posted_event)
        {
            auto* p = static_cast<CPostedEvent*>(e);
            Ui_dispatch(p->hwnd, p->message, p->wparam, p->lparam);
            return true;
        }
        if (e->type() == quit_event)
        {
            deliver_quit(static_cast<CQuitEvent*>(e)->code);
            return true;
        }
        if (e->type() == tick_event)
        {
            s_ui.tick_posted = false;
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

    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (s_ui.move.hwnd && move_loop_event(e))
            return true;
        if (e->type() == QEvent::KeyPress)
            return dialog_key(target, static_cast<QKeyEvent*>(e));
        return false;
    }
};

bool on_ui_thread() { return s_ui.started && std::this_thread::get_id() == s_ui.ui_thread; }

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
    if (!s_ui.frames.empty())
    {
        s_ui.frames.back()->Exit(code);
        return;
    }
    s_ui.quit_pending = true;
    s_ui.quit_code = code;
}

HWND top_level_of(HWND hwnd)
{
    while (hwnd && (hwnd->style & WS_CHILD) && Ui_parent_of(hwnd))
        hwnd = Ui_parent_of(hwnd);
    return hwnd;
}

bool is_push_button(HWND hwnd)
{
    if (!hwnd || hwnd->class_name != WC_BUTTON)
        return false;
    DWORD type = hwnd->style & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

HWND hwnd_at_or_above(QWidget* widget)
{
    for (; widget; widget = widget->parentWidget())
        if (HWND h = Ui_hwnd_of(widget))
            return h;
    return nullptr;
}

// Enter and Escape in a dialog, as the dialog manager reads them before the focused control.
bool dialog_key(QObject* target, QKeyEvent* key)
{
    int k = key->key();
    if (k != Qt::Key_Escape && k != Qt::Key_Return && k != Qt::Key_Enter)
        return false;
    QWidget* widget = qobject_cast<QWidget*>(target);
    if (!widget)
        return false;
    HWND focus = hwnd_at_or_above(QApplication::focusWidget() ? QApplication::focusWidget() : widget);
    HWND top = focus ? top_level_of(focus) : nullptr;
    if (!top || top->class_name != WC_DIALOG || top->widget != widget->window())
        return false;
    if (k == Qt::Key_Escape)
    {
        SendMessageA(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(top, IDCANCEL)));
        return true;
    }
    if (focus->class_name == WC_EDIT && (focus->style & ES_MULTILINE) && (focus->style & ES_WANTRETURN))
        return false;
    int id = IDOK;
    if (is_push_button(focus) && GetParent(focus) == top)
        id = static_cast<int>(focus->id);
    else
    {
        LRESULT def = SendMessageA(top, DM_GETDEFID, 0, 0);
        if (HIWORD(def) == 0x534B)
            id = LOWORD(def);
    }
    SendMessageA(top, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(top, id)));
    return true;
}

bool move_loop_event(QEvent* e)
{
    switch (e->type())
    {
    case QEvent::MouseMove:
    {
        QPoint global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        QPoint pos = s_ui.move.start_pos + (global - s_ui.move.start_mouse);
        RECT rect;
        GetWindowRect(s_ui.move.hwnd, &rect);
        LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
        rect = {pos.x(), pos.y(), pos.x() + w, pos.y() + h};
        SendMessageA(s_ui.move.hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&rect));
        if (IsWindow(s_ui.move.hwnd))
            s_ui.move.hwnd->widget->move(rect.left, rect.top);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (s_ui.move.loop)
            s_ui.move.loop->exit(0);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

// The system move: follows the mouse until the button is released, sending WM_MOVING.
void run_move_loop(HWND hwnd, QPoint press)
{
    if (s_ui.move.hwnd)
        return;
    QEventLoop loop;
    s_ui.move = {hwnd, hwnd->widget->pos(), press, &loop};
    hwnd->widget->grabMouse();
    CLoopFrame frame([&](int) { loop.exit(0); });
    if (frame.Should_run())
        loop.exec();
    if (IsWindow(hwnd))
        hwnd->widget->releaseMouse();
    s_ui.move = {};
}

QWidget* paint_target(HWND hwnd)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(hwnd->widget))
        return area->viewport();
    return hwnd->widget;
}

QRect window_rect_of(HWND hwnd)
{
    QWidget* w = hwnd->widget;
    if (w->isWindow())
        return QRect(w->pos(), w->frameGeometry().size());
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

std::vector<HWND> children_top_first(HWND hwnd)
{
    std::vector<HWND> result;
    const QObjectList& kids = hwnd->widget->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    {
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || w->isWindow())
            continue;
        if (HWND h = Ui_hwnd_of(w))
            result.push_back(h);
    }
    return result;
}

void destroy_tree(HWND hwnd)
{
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : children_top_first(hwnd))
        destroy_tree(child);
    for (auto& [id, timer] : hwnd->timers)
        delete timer;
    hwnd->timers.clear();
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(s_ui.registry_mutex);
        s_ui.windows.erase(hwnd);
    }
    drop_sent_messages(hwnd);
    if (s_ui.capture == hwnd)
        s_ui.capture = nullptr;
    if (s_ui.cursor_widget == hwnd->widget)
        s_ui.cursor_widget = nullptr;
    if (CWnd* wnd = hwnd->wnd)
    {
        hwnd->wnd = nullptr;
        wnd->m_hWnd = nullptr;
        wnd->PostNcDestroy();
    }
    if (hwnd->stand_in)
        hwnd->stand_in->m_hWnd = nullptr;
}
}  // namespace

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
    if (s_ui.dispatcher)
        QCoreApplication::postEvent(s_ui.dispatcher, new CQuitEvent(exit_code));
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

// Registry and dispatch.
void Ui_register_window(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(s_ui.registry_mutex);
    s_ui.windows.insert(hwnd);
}

BOOL IsWindow(HWND hwnd)
{
    if (!hwnd)
        return FALSE;
    std::lock_guard<std::mutex> lock(s_ui.registry_mutex);
    return s_ui.windows.count(hwnd) != 0;
}

SClassRegistry& Ui_class_registry() { return s_ui.classes; }

QWidget* Ui_widget_of(HWND hwnd) { return IsWindow(hwnd) ? hwnd->widget : nullptr; }

HWND Ui_hwnd_of(const QWidget* widget)
{
    auto* iface = dynamic_cast<IWindowWidget*>(const_cast<QWidget*>(widget));
    if (!iface)
        return nullptr;
    HWND h = iface->Hwnd();
    return IsWindow(h) ? h : nullptr;
}

HWND Ui_parent_of(HWND hwnd)
{
    if (!(hwnd->style & WS_CHILD))
        return nullptr;
    QWidget* w = hwnd->widget->parentWidget();
    return (w && !hwnd->widget->isWindow()) ? hwnd_at_or_above(w) : nullptr;
}

LRESULT Ui_dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!IsWindow(hwnd))
        return 0;
    if (hwnd->wnd)
        return hwnd->wnd->WindowProc(message, wparam, lparam);
    return hwnd->iface->Class_proc(message, wparam, lparam);
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!IsWindow(hwnd))
        return 0;
    if (on_ui_thread())
        return Ui_dispatch(hwnd, message, wparam, lparam);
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

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return IsWindow(hwnd) ? Ui_default_proc(hwnd, message, wparam, lparam) : 0;
}

void Ui_notify_parent(HWND hwnd, UINT code)
{
    if (HWND parent = Ui_parent_of(hwnd))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(hwnd->id, code), reinterpret_cast<LPARAM>(hwnd));
}

LRESULT Ui_notify(HWND hwnd, NMHDR* header)
{
    header->hwndFrom = hwnd;
    header->idFrom = hwnd->id;
    HWND parent = Ui_parent_of(hwnd);
    return parent ? SendMessageA(parent, WM_NOTIFY, hwnd->id, reinterpret_cast<LPARAM>(header)) : 0;
}

// Creation and destruction.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE, LPVOID)
{
    Ui_startup();
    HWND made = nullptr;
    if (made_on_ui_thread(nullptr, made, [&] { return CreateWindowExA(ex_style, class_name, text, style, x, y, width, height, parent, menu_or_id, nullptr, nullptr); }))
        return made;
    class_name = Ui_class_name(class_name);
    if (!class_name || (parent && !IsWindow(parent)))
        return nullptr;
    bool child = (style & WS_CHILD) != 0;
    if (!child)
        Ui_default_window_rect(x, y, width, height);
    QWidget* parent_widget = parent ? parent->widget : nullptr;
    IWindowWidget* iface = Ui_create_class_widget(class_name, style, child ? parent_widget : nullptr);
    if (!iface)
        return nullptr;
    HWND h = iface->Hwnd();
    QWidget* w = h->widget;
    h->class_name = class_name;
    h->style = style & ~WS_VISIBLE;
    h->ex_style = ex_style;
    h->id = child ? static_cast<UINT>(reinterpret_cast<uintptr_t>(menu_or_id)) : 0;
    if (!child)
    {
        h->owner = parent;
        Qt::WindowFlags flags = (style & WS_CAPTION) == WS_CAPTION ? Qt::Dialog : (Qt::Window | Qt::FramelessWindowHint);
        if (ex_style & WS_EX_TOOLWINDOW)
            flags |= Qt::Tool;
        if (ex_style & WS_EX_TOPMOST)
            flags |= Qt::WindowStaysOnTopHint;
        if (parent_widget)
            w->setParent(parent_widget->window(), flags);
        else
            w->setWindowFlags(flags);
    }
    else if (parent_widget)
        w->lower();  // a new child goes to the bottom of its siblings' Z order
    w->setFont(QApplication::font());
    w->move(x, y);
    w->resize(std::max(width, 0), std::max(height, 0));
    if (style & WS_DISABLED)
        w->setEnabled(false);
    Ui_register_window(h);
    iface->Class_proc(WM_CREATE, 0, 0);
    if (text)
        iface->Class_proc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    if (style & WS_VISIBLE)
        ShowWindow(h, SW_SHOW);
    else
        w->hide();
    return h;
}

BOOL DestroyWindow(HWND hwnd)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return DestroyWindow(hwnd); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    if (hwnd->dialog && hwnd->dialog->loop)
        hwnd->dialog->loop->exit(0);
    destroy_tree(hwnd);
    hwnd->widget->hide();
    hwnd->widget->deleteLater();  // the record lives in the widget: keep it past this call
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int max_count)
{
    return IsWindow(hwnd) ? Ui_copy_text(hwnd->class_name, buffer, max_count) : 0;
}

// The window tree.
HWND GetParent(HWND hwnd)
{
    HWND made = nullptr;
    if (made_on_ui_thread(hwnd, made, [&] { return GetParent(hwnd); }))
        return made;
    if (!IsWindow(hwnd))
        return nullptr;
    return (hwnd->style & WS_CHILD) ? Ui_parent_of(hwnd) : (IsWindow(hwnd->owner) ? hwnd->owner : nullptr);
}

HWND SetParent(HWND child, HWND new_parent)
{
    HWND made = nullptr;
    if (made_on_ui_thread(child, made, [&] { return SetParent(child, new_parent); }))
        return made;
    if (!IsWindow(child))
        return nullptr;
    HWND old = GetParent(child);
    QPoint pos = child->widget->pos();
    if (new_parent && IsWindow(new_parent))
    {
        child->widget->setParent(new_parent->widget);
        child->style = (child->style | WS_CHILD) & ~WS_POPUP;
    }
    else
        child->widget->setParent(nullptr);
    child->widget->move(pos);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    HWND made = nullptr;
    if (made_on_ui_thread(hwnd, made, [&] { return GetWindow(hwnd, relation); }))
        return made;
    if (!IsWindow(hwnd))
        return nullptr;
    if (relation == GW_CHILD)
    {
        auto kids = children_top_first(hwnd);
        return kids.empty() ? nullptr : kids.front();
    }
    if (relation == GW_OWNER)
        return (hwnd->style & WS_CHILD) ? nullptr : GetParent(hwnd);
    HWND parent = Ui_parent_of(hwnd);
    if (!parent)
        return nullptr;
    auto siblings = children_top_first(parent);
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (relation)
    {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return (it != siblings.end() && it + 1 != siblings.end()) ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return (it != siblings.end() && it != siblings.begin()) ? *(it - 1) : nullptr;
    default: return nullptr;
    }
}

HWND GetDlgItem(HWND dialog, int id)
{
    HWND made = nullptr;
    if (made_on_ui_thread(dialog, made, [&] { return GetDlgItem(dialog, id); }))
        return made;
    if (!IsWindow(dialog))
        return nullptr;
    for (HWND child : children_top_first(dialog))
        if (static_cast<int>(child->id) == id)
            return child;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    int made = 0;
    if (made_on_ui_thread(hwnd, made, [&] { return GetDlgCtrlID(hwnd); }))
        return made;
    return IsWindow(hwnd) ? static_cast<int>(hwnd->id) : 0;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return IsChild(parent, hwnd); }))
        return made;
    if (!IsWindow(parent) || !IsWindow(hwnd))
        return FALSE;
    for (HWND h = Ui_parent_of(hwnd); h; h = Ui_parent_of(h))
        if (h == parent)
            return TRUE;
    return FALSE;
}

LONG_PTR GetWindowLongA(HWND hwnd, int index)
{
    LONG_PTR made = 0;
    if (made_on_ui_thread(hwnd, made, [&] { return GetWindowLongA(hwnd, index); }))
        return made;
    if (!IsWindow(hwnd))
        return 0;
    switch (index)
    {
    case GWL_STYLE: return static_cast<LONG_PTR>(hwnd->style | (hwnd->widget->isHidden() ? 0 : WS_VISIBLE));
    case GWL_EXSTYLE: return hwnd->ex_style;
    case GWL_ID: return hwnd->id;
    default: return 0;
    }
}

LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value)
{
    LONG_PTR made = 0;
    if (made_on_ui_thread(hwnd, made, [&] { return SetWindowLongA(hwnd, index, value); }))
        return made;
    if (!IsWindow(hwnd))
        return 0;
    LONG_PTR old = GetWindowLongA(hwnd, index);
    switch (index)
    {
    case GWL_STYLE:
        hwnd->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
        hwnd->iface->Class_proc(WM_STYLECHANGED, GWL_STYLE, 0);
        break;
    case GWL_EXSTYLE: hwnd->ex_style = static_cast<DWORD>(value); break;
    case GWL_ID: hwnd->id = static_cast<UINT>(value); break;
    default: break;
    }
    return old;
}

// Visibility and state.
BOOL ShowWindow(HWND hwnd, int command)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return ShowWindow(hwnd, command); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    QWidget* w = hwnd->widget;
    BOOL was_visible = !w->isHidden();
    bool show = command != SW_HIDE;
    if (show != static_cast<bool>(was_visible))
        SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
    if (!IsWindow(hwnd))
        return was_visible;
    switch (command)
    {
    case SW_HIDE: w->hide(); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: w->showMinimized(); break;
    case SW_RESTORE: w->showNormal(); break;
    default: w->show(); break;
    }
    return was_visible;
}

BOOL IsWindowVisible(HWND hwnd)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return IsWindowVisible(hwnd); }))
        return made;
    return IsWindow(hwnd) && hwnd->widget->isVisible();
}
BOOL IsIconic(HWND hwnd)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return IsIconic(hwnd); }))
        return made;
    return IsWindow(hwnd) && hwnd->widget->isMinimized();
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return EnableWindow(hwnd, enable); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    BOOL was_disabled = (hwnd->style & WS_DISABLED) != 0;
    hwnd->style = enable ? (hwnd->style & ~WS_DISABLED) : (hwnd->style | WS_DISABLED);
    hwnd->widget->setEnabled(enable != FALSE);
    if (static_cast<bool>(was_disabled) == static_cast<bool>(enable))
        SendMessageA(hwnd, WM_ENABLE, enable, 0);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return IsWindowEnabled(hwnd); }))
        return made;
    return IsWindow(hwnd) && !(hwnd->style & WS_DISABLED);
}

// Geometry.
BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return GetWindowRect(hwnd, rect); }))
        return made;
    if (!IsWindow(hwnd) || !rect)
        return FALSE;
    *rect = Ui_rect(window_rect_of(hwnd));
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return GetClientRect(hwnd, rect); }))
        return made;
    if (!IsWindow(hwnd) || !rect)
        return FALSE;
    *rect = {0, 0, hwnd->widget->width(), hwnd->widget->height()};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return ClientToScreen(hwnd, point); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    QPoint p = hwnd->widget->mapToGlobal(QPoint(point->x, point->y));
    *point = {p.x(), p.y()};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return ScreenToClient(hwnd, point); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    QPoint p = hwnd->widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = {p.x(), p.y()};
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    int made = 0;
    if (made_on_ui_thread(nullptr, made, [&] { return MapWindowPoints(from, to, points, count); }))
        return made;
    QPoint offset;
    if (from && IsWindow(from))
        offset += from->widget->mapToGlobal(QPoint(0, 0));
    if (to && IsWindow(to))
        offset -= to->widget->mapToGlobal(QPoint(0, 0));
    for (UINT i = 0; i < count; ++i)
    {
        points[i].x += offset.x();
        points[i].y += offset.y();
    }
    return MAKELONG(offset.x(), offset.y());
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return SetWindowPos(hwnd, insert_after, x, y, width, height, flags); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    QWidget* w = hwnd->widget;
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE))
    {
        QSize frame = w->isWindow() ? w->frameGeometry().size() - w->size() : QSize(0, 0);
        w->resize(std::max(width - frame.width(), 0), std::max(height - frame.height(), 0));
    }
    if (!(flags & SWP_NOZORDER))
    {
        if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST)
            w->raise();
        else if (insert_after == HWND_BOTTOM)
            w->lower();
        else if (IsWindow(insert_after) && insert_after->widget->parentWidget() == w->parentWidget())
            w->stackUnder(insert_after->widget);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

HWND WindowFromPoint(POINT point)
{
    return hwnd_at_or_above(QApplication::widgetAt(point.x, point.y));
}

// Text.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int max_count)
{
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, max_count, reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

// Input state.
HWND SetFocus(HWND hwnd)
{
    HWND made = nullptr;
    if (made_on_ui_thread(nullptr, made, [&] { return SetFocus(hwnd); }))
        return made;
    HWND old = GetFocus();
    if (IsWindow(hwnd))
        hwnd->widget->setFocus(Qt::OtherFocusReason);
    return old;
}

HWND GetFocus()
{
    HWND made = nullptr;
    if (made_on_ui_thread(nullptr, made, [&] { return GetFocus(); }))
        return made;
    QWidget* w = QApplication::focusWidget();
    return w ? hwnd_at_or_above(w) : nullptr;
}

HWND SetCapture(HWND hwnd)
{
    Check_owning_thread(!s_ui.started || on_ui_thread(), "SetCapture");
    HWND old = s_ui.capture;
    if (IsWindow(hwnd))
    {
        hwnd->widget->grabMouse();
        s_ui.capture = hwnd;
    }
    return old;
}

BOOL ReleaseCapture()
{
    if (IsWindow(s_ui.capture))
        s_ui.capture->widget->releaseMouse();
    s_ui.capture = nullptr;
    return TRUE;
}

HWND GetCapture() { return IsWindow(s_ui.capture) ? s_ui.capture : nullptr; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* event)
{
    if (!event || !IsWindow(event->hwndTrack) || !(event->dwFlags & TME_LEAVE))
        return FALSE;
    HWND h = event->hwndTrack;
    h->track_leave = true;
    if (!h->widget->underMouse())
    {
        h->track_leave = false;
        PostMessageA(h, WM_MOUSELEAVE, 0, 0);
    }
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    static HCURSOR__ arrow{Qt::ArrowCursor, {}}, ibeam{Qt::IBeamCursor, {}}, wait{Qt::WaitCursor, {}},
        cross{Qt::CrossCursor, {}}, size_all{Qt::SizeAllCursor, {}}, hand{Qt::PointingHandCursor, {}};
    switch (reinterpret_cast<uintptr_t>(name))
    {
    case 32513: return &ibeam;
    case 32514: return &wait;
    case 32515: return &cross;
    case 32646: return &size_all;
    case 32649: return &hand;
    default: return &arrow;
    }
}

HCURSOR SetCursor(HCURSOR cursor)
{
    static HCURSOR current = nullptr;
    HCURSOR old = current;
    current = cursor;
    if (s_ui.cursor_widget)
    {
        if (cursor)
            s_ui.cursor_widget->setCursor(QCursor(cursor->shape));
        else
            s_ui.cursor_widget->setCursor(QCursor(Qt::BlankCursor));
    }
    return old;
}

BOOL GetCursorPos(LPPOINT point)
{
    QPoint p = QCursor::pos();
    *point = {p.x(), p.y()};
    return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    hwnd->widget->window()->raise();
    hwnd->widget->window()->activateWindow();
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

// The pending-repaint area.
namespace
{
QRegion area_of(HWND hwnd, LPCRECT rect, HRGN region)
{
    if (region)
        return Ui_region_of(region);
    if (rect)
        return QRegion(Ui_qrect(*rect));
    return QRegion(hwnd->widget->rect());
}

void invalidate(HWND hwnd, const QRegion& area, bool erase, bool children)
{
    hwnd->update += area;
    hwnd->erase = hwnd->erase || erase;
    hwnd->widget->update(area);
    if (!children)
        return;
    for (HWND child : children_top_first(hwnd))
    {
        QRegion part = area.translated(-child->widget->pos()) & child->widget->rect();
        if (!part.isEmpty())
            invalidate(child, part, erase, true);
    }
}

void validate(HWND hwnd, const QRegion* area)
{
    if (area)
        hwnd->update -= *area;
    else
        hwnd->update = QRegion();
    if (hwnd->update.isEmpty())
        hwnd->erase = false;
}

bool painted_with_ancestor(HWND hwnd)
{
    for (HWND parent = Ui_parent_of(hwnd); parent; parent = Ui_parent_of(parent))
        if (parent->in_paint)
            return true;
    return false;
}

void update_now(HWND hwnd)
{
    // Qt paints nothing from inside a paint: there the repaint follows with the next frame.
    if (s_ui.paint_depth > 0 || hwnd->update.isEmpty())
        return;
    hwnd->widget->repaint(hwnd->update);
}
}  // namespace

BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return InvalidateRect(hwnd, rect, erase); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    invalidate(hwnd, area_of(hwnd, rect, nullptr), erase != FALSE, false);
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return InvalidateRgn(hwnd, region, erase); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    invalidate(hwnd, area_of(hwnd, nullptr, region), erase != FALSE, false);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, LPCRECT rect)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return ValidateRect(hwnd, rect); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    QRegion area = area_of(hwnd, rect, nullptr);
    validate(hwnd, rect ? &area : nullptr);
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN region)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return ValidateRgn(hwnd, region); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    QRegion area = area_of(hwnd, nullptr, region);
    validate(hwnd, region ? &area : nullptr);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (rect)
        *rect = hwnd->update.isEmpty() ? RECT{0, 0, 0, 0} : Ui_rect(hwnd->update.boundingRect());
    return !hwnd->update.isEmpty();
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL)
{
    if (!IsWindow(hwnd) || !region)
        return RGN_ERROR;
    region->region = hwnd->update;
    return hwnd->update.isEmpty() ? NULLREGION : (hwnd->update.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION);
}

BOOL UpdateWindow(HWND hwnd)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return UpdateWindow(hwnd); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    update_now(hwnd);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, LPCRECT rect, HRGN region, UINT flags)
{
    BOOL made = FALSE;
    if (made_on_ui_thread(hwnd, made, [&] { return RedrawWindow(hwnd, rect, region, flags); }))
        return made;
    if (!IsWindow(hwnd))
        return FALSE;
    QRegion area = area_of(hwnd, rect, region);
    // Qt paints a child right after its parent in the same frame. Asking for another frame from
    // inside the parent's paint would repaint the parent under the child, and so on each frame.
    if ((flags & RDW_UPDATENOW) && (flags & RDW_INVALIDATE) && painted_with_ancestor(hwnd))
        return TRUE;
    if (flags & RDW_INVALIDATE)
        invalidate(hwnd, area, (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) != 0);
    if (flags & RDW_VALIDATE)
        validate(hwnd, (rect || region) ? &area : nullptr);
    if (flags & RDW_UPDATENOW)
        update_now(hwnd);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!IsWindow(hwnd) || !paint)
        return nullptr;
    paint->hdc = GetDC(hwnd);
    paint->rcPaint = hwnd->update.isEmpty() ? RECT{0, 0, 0, 0} : Ui_rect(hwnd->update.boundingRect());
    paint->fErase = hwnd->erase;
    hwnd->update = QRegion();
    hwnd->erase = false;
    if (paint->fErase && SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0))
        paint->fErase = FALSE;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (paint && paint->hdc)
        ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    if (!IsWindow(hwnd))
    {
        DeleteObject(region);
        return 0;
    }
    QWidget* w = hwnd->widget;
    if (region)
    {
        hwnd->shape = region->region;
        hwnd->has_shape = true;
        QPoint client_offset = w->isWindow() ? w->geometry().topLeft() - w->frameGeometry().topLeft() : QPoint();
        w->setMask(region->region.translated(-client_offset));
        DeleteObject(region);
    }
    else
    {
        hwnd->has_shape = false;
        hwnd->shape = QRegion();
        w->clearMask();
    }
    if (redraw)
        w->update();
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region)
{
    if (!IsWindow(hwnd) || !region || !hwnd->has_shape)
        return RGN_ERROR;
    region->region = hwnd->shape;
    return hwnd->shape.isEmpty() ? NULLREGION : (hwnd->shape.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION);
}

int GetSystemMetrics(int index)
{
    switch (index)
    {
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: break;
    }
    Ui_startup();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    switch (index)
    {
    case SM_CXSCREEN: return screen->geometry().width();
    case SM_CYSCREEN: return screen->geometry().height();
    default: return 0;
    }
}

// Qt events as window messages.
bool Ui_printing() { return s_ui.printing > 0; }

void Ui_paint_event(HWND hwnd, QEvent* event)
{
    if (s_ui.printing > 0)
    {
        hwnd->iface->Paint_class(event);
        return;
    }
    QWidget* target = paint_target(hwnd);
    QRegion region = static_cast<QPaintEvent*>(event)->region();
    if (target != hwnd->widget)
        region.translate(target->mapTo(hwnd->widget, QPoint(0, 0)));
    hwnd->update += region;
    hwnd->erase = true;  // what Qt asks to repaint is erased first, as the system's own requests are
    QEvent* previous = hwnd->current_event;
    hwnd->current_event = event;
    hwnd->in_paint = true;
    ++s_ui.paint_depth;
    Ui_dispatch(hwnd, WM_PAINT, 0, 0);
    --s_ui.paint_depth;
    hwnd->painter.reset();
    hwnd->in_paint = false;
    hwnd->current_event = previous;
    hwnd->update = QRegion();
    hwnd->erase = false;
}

void Ui_print(HWND hwnd, HDC dc, UINT flags)
{
    if (!IsWindow(hwnd) || ((flags & PRF_CHECKVISIBLE) && !hwnd->widget->isVisible()))
        return;
    if (!(flags & (PRF_CLIENT | PRF_NONCLIENT)))
        return;
    if (!(flags & PRF_CLIENT) && Ui_print_nonclient(hwnd, dc))
        return;
    QPainter* painter = Ui_dc_painter(dc);
    if (!painter)
        return;
    QWidget::RenderFlags render;
    if (flags & PRF_ERASEBKGND)
        render |= QWidget::DrawWindowBackground;
    if (flags & PRF_CHILDREN)
        render |= QWidget::DrawChildren;
    ++s_ui.printing;
    hwnd->widget->render(painter, QPoint(0, 0), QRegion(), render);
    --s_ui.printing;
}

void Ui_event_to_message(HWND hwnd, QEvent* event)
{
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        bool left = mouse->button() == Qt::LeftButton, right = mouse->button() == Qt::RightButton;
        if (event->type() == QEvent::MouseButtonPress)
            message = left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : 0;
        else if (event->type() == QEvent::MouseButtonRelease)
            message = left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : 0;
        else if (event->type() == QEvent::MouseButtonDblClick)
            message = left ? WM_LBUTTONDBLCLK : right ? WM_RBUTTONDOWN : 0;
        else
            message = WM_MOUSEMOVE;
        if (!message)
        {
            hwnd->iface->Base_event(event);
            return;
        }
        Qt::MouseButtons buttons = mouse->buttons();
        wparam = ((buttons & Qt::LeftButton) ? MK_LBUTTON : 0) | ((buttons & Qt::RightButton) ? MK_RBUTTON : 0) |
                 ((mouse->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0) |
                 ((mouse->modifiers() & Qt::ControlModifier) ? MK_CONTROL : 0);
        QPoint p = hwnd->widget->mapFromGlobal(mouse->globalPosition().toPoint());
        lparam = MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()));
        if (message == WM_MOUSEMOVE)
        {
            s_ui.cursor_widget = hwnd->widget;
            SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        }
        break;
    }
    case QEvent::Leave:
        if (!hwnd->track_leave)
        {
            hwnd->iface->Base_event(event);
            return;
        }
        hwnd->track_leave = false;
        message = WM_MOUSELEAVE;
        break;
    case QEvent::FocusIn: message = WM_SETFOCUS; break;
    case QEvent::FocusOut: message = WM_KILLFOCUS; break;
    case QEvent::Close:
        event->ignore();
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    case QEvent::Resize:
        hwnd->iface->Base_event(event);
        SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(hwnd->widget->width(), hwnd->widget->height()));
        return;
    default:
        hwnd->iface->Base_event(event);
        return;
    }
    if (!IsWindow(hwnd))
        return;
    QEvent* previous = hwnd->current_event;
    hwnd->current_event = event;
    SendMessageA(hwnd, message, wparam, lparam);
    hwnd->current_event = previous;
    event->accept();
}

// The procedure every window class falls back to.
LRESULT Ui_default_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    QEvent* current = hwnd->current_event;
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        if (current && current->type() == QEvent::Paint)
        {
            hwnd->painter.reset();
            hwnd->iface->Paint_class(current);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PRINT:
    case WM_PRINTCLIENT:
        Ui_print(hwnd, reinterpret_cast<HDC>(wparam), message == WM_PRINTCLIENT ? static_cast<UINT>(lparam) | PRF_CLIENT : static_cast<UINT>(lparam));
        return 0;
    case WM_SETTEXT:
        hwnd->text = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
        if (hwnd->widget->isWindow())
            hwnd->widget->setWindowTitle(Ui_qtext(hwnd->text.c_str()));
        return TRUE;
    case WM_GETTEXT: return Ui_copy_text(hwnd->text, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(hwnd->text.size());
    case WM_SETFONT:
        hwnd->font = reinterpret_cast<HFONT>(wparam);
        hwnd->widget->setFont(Ui_qfont(hwnd->font));
        if (LOWORD(lparam))
            hwnd->widget->update();
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(hwnd->font);
    case WM_SETICON:
        if (wparam <= ICON_BIG)
        {
            LRESULT old = reinterpret_cast<LRESULT>(hwnd->icons[wparam]);
            hwnd->icons[wparam] = reinterpret_cast<HICON>(lparam);
            if (hwnd->widget->isWindow())
            {
                QIcon shown;
                for (HICON icon : hwnd->icons)
                    if (icon && !icon->image.isNull())
                        shown.addPixmap(QPixmap::fromImage(icon->image));
                hwnd->widget->setWindowIcon(shown);
            }
            return old;
        }
        return 0;
    case WM_GETICON:
        if (wparam == ICON_SMALL2)
            return reinterpret_cast<LRESULT>(hwnd->icons[ICON_SMALL] ? hwnd->icons[ICON_SMALL] : hwnd->icons[ICON_BIG]);
        return wparam <= ICON_BIG ? reinterpret_cast<LRESULT>(hwnd->icons[wparam]) : 0;
    case WM_SETREDRAW: hwnd->widget->setUpdatesEnabled(wparam != 0); return 0;
    case WM_NCLBUTTONDOWN:
        if (wparam == static_cast<WPARAM>(HTCAPTION))
        {
            HWND top = top_level_of(hwnd);
            run_move_loop(top, QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
        }
        return 0;
    case WM_SETCURSOR:
        if (HWND parent = Ui_parent_of(hwnd))
            if (SendMessageA(parent, WM_SETCURSOR, wparam, lparam))
                return TRUE;
        if (static_cast<short>(LOWORD(lparam)) == HTCLIENT && s_ui.cursor_widget)
            s_ui.cursor_widget->unsetCursor();
        return FALSE;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE)
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
        else if ((wparam & 0xFFF0) == SC_MINIMIZE)
            hwnd->widget->showMinimized();
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (current && current->type() != QEvent::Paint)
            hwnd->iface->Base_event(current);
        return 0;
    default: return 0;
    }
}

UINT RegisterWindowMessageA(LPCSTR name)
{
    static std::mutex mutex;
    static std::map<std::string, UINT> messages;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = messages.find(name ? name : "");
    if (it != messages.end())
        return it->second;
    UINT id = 0xC000 + static_cast<UINT>(messages.size());
    messages.emplace(name ? name : "", id);
    return id;
}

// Text and geometry conversions.
QString Ui_qtext(LPCSTR text, int length) { return text ? QString::fromUtf8(text, length) : QString(); }

std::string Ui_text(const QString& text) { return text.toUtf8().toStdString(); }

int Ui_copy_text(const std::string& text, LPSTR buffer, int max_count)
{
    if (!buffer || max_count <= 0)
        return 0;
    int n = std::min(static_cast<int>(text.size()), max_count - 1);
    text.copy(buffer, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

QColor Ui_qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QRect Ui_qrect(const RECT& r)
{
    return QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                 static_cast<int>(r.bottom - r.top));
}

RECT Ui_rect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
