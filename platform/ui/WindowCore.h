// Private to platform/ui: the record behind every HWND, HDC and GDI handle, and the Qt
// widget template that turns Qt events into window messages.
#pragma once

#include <QFont>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/WindowClass.h"
#include "platform/ui/Wnd.h"

class QEvent;
class QEventLoop;
class QTimer;
class IWindowWidget;

struct SDialogState
{
    QEventLoop* loop = nullptr;  // not owned: the modal loop on the stack of DoModal
    bool ended = false;
    INT_PTR result = -1;
    int base_x = 6, base_y = 13;  // dialog base units of the template font
    HFONT font = nullptr;         // owned: the template font
    HWND owner_disabled = nullptr;
};

// Cursors are Qt's shapes; icons (the same handle type) carry their picture.
struct HCURSOR__
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    QImage image;  // icons: premultiplied ARGB32
};
// An icon of the picture that its caller owns and frees with DestroyIcon.
HICON Ui_new_icon(const QImage& image);

constexpr UINT OBJ_REGION = 8;

struct HGDIOBJ__
{
    UINT type = 0;            // OBJ_BITMAP, OBJ_FONT, OBJ_BRUSH, OBJ_PEN, OBJ_REGION
    bool stock = false;
    int selected = 0;         // surfaces that hold it
    QImage image;             // bitmaps: premultiplied ARGB32
    LOGFONTA logfont{};
    QFont font;
    COLORREF colour = 0;
    bool hollow = false;      // null brush or pen
    int pen_width = 1;
    QRegion region;
    std::unique_ptr<CGdiObject> wrapper;  // FromHandle
};

struct SDcState
{
    HGDIOBJ bitmap = nullptr, font = nullptr, brush = nullptr, pen = nullptr;
    COLORREF text = 0, bk = 0xFFFFFF;
    int bk_mode = 2, stretch = 1;
    bool has_clip = false;
    QRegion clip;
    QPoint origin;
    QPoint pos;
};

struct HDC__
{
    HWND hwnd = nullptr;       // a window's surface
    bool window_origin = false;
    bool memory = false;
    SDcState state;
    std::vector<SDcState> saved;
    std::unique_ptr<QPainter> painter;  // memory surfaces: the painter on the selected bitmap
    QPainter* external = nullptr;       // not owned: a painter that Qt handed out for one paint
    std::unique_ptr<CDC> wrapper;       // FromHandle
};

struct HWND__
{
    QWidget* widget = nullptr;            // owned by Qt (its parent, or itself when top-level); holds this record
    IWindowWidget* iface = nullptr;       // not owned: widget seen through its interface
    CWnd* wnd = nullptr;                  // not owned: the attached object
    std::unique_ptr<CWnd> stand_in;       // FromHandle of an unattached window
    std::string class_name;
    DWORD style = 0;
    DWORD ex_style = 0;
    UINT id = 0;
    HWND owner = nullptr;                 // top-level windows
    std::string text;                     // windows whose widget keeps no text
    HFONT font = nullptr;
    QRegion update;                       // pending repaint, client coordinates
    bool erase = false;
    QEvent* current_event = nullptr;      // not owned: Qt's event being dispatched as a message
    std::unique_ptr<QPainter> painter;    // shared by the surfaces drawing during a paint
    bool in_paint = false;
    bool track_leave = false;
    std::map<UINT_PTR, QTimer*> timers;
    std::unique_ptr<SDialogState> dialog;
    bool has_shape = false;
    QRegion shape;                        // window coordinates
    HICON icons[2] = {nullptr, nullptr};
};

// The Qt side of a window: its class procedure and its Qt base class's own event handling.
class IWindowWidget
{
public:
    virtual ~IWindowWidget() = default;
    virtual LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) = 0;
    // The Qt base class's handling of the event now being dispatched.
    virtual void Base_event(QEvent* event) = 0;
    virtual HWND Hwnd() = 0;
    // Paints the class's own look for the paint event (plain controls paint themselves).
    virtual void Paint_class(QEvent* event) { Base_event(event); }
};

// Window-level plumbing used by the widget classes.
LRESULT Ui_default_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT Ui_dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
HWND Ui_hwnd_of(const QWidget* widget);

// The classes the program registered (WindowClass.h), by atom; atoms start above the integer
// resource range the layer's templates use. Part of the layer's state: they stay registered
// across a Ui_shutdown, as the windows' registry does.
struct SRegisteredClass
{
    std::string name;
    WNDPROC proc;
};
struct SClassRegistry
{
    std::mutex mutex;
    std::map<ATOM, SRegisteredClass> classes;
    ATOM next_atom = 0xC000;
};
SClassRegistry& Ui_class_registry();
HWND Ui_parent_of(HWND hwnd);
void Ui_event_to_message(HWND hwnd, QEvent* event);
void Ui_paint_event(HWND hwnd, QEvent* event);
bool Ui_printing();
void Ui_register_window(HWND hwnd);
void Ui_notify_parent(HWND hwnd, UINT code);  // WM_COMMAND with the control's id and the code
LRESULT Ui_notify(HWND hwnd, NMHDR* header);  // WM_NOTIFY to the parent
// The template's font as a Qt font, and the font of a GDI font handle.
QFont Ui_qfont(HFONT font);
QString Ui_qtext(LPCSTR text, int length = -1);
std::string Ui_text(const QString& text);
int Ui_copy_text(const std::string& text, LPSTR buffer, int max_count);
QColor Ui_qcolor(COLORREF colour);
QRect Ui_qrect(const RECT& rect);
RECT Ui_rect(const QRect& rect);
QRegion Ui_region_of(HRGN region);
// Paints the class look of a window into a surface (WM_PRINT / WM_PRINTCLIENT).
void Ui_print(HWND hwnd, HDC dc, UINT flags);
// False for a drawing-object handle that was deleted or never made.
bool Ui_gdi_object_alive(HGDIOBJ object);
// The painter of a surface, set up with its state; null when the surface cannot draw now.
QPainter* Ui_dc_painter(HDC dc);
// A surface drawing through a painter of Qt's own (owner-drawn parts); ReleaseDC frees it.
HDC Ui_dc_for_painter(QPainter* painter);
// Fills a plain control's background with the brush its parent answers to WM_CTLCOLOR*.
void Ui_paint_ctlcolor(HWND hwnd, UINT message);
// Sends WM_DRAWITEM for one part of an owner-drawn control to its parent (nothing without one).
void Ui_draw_item(HWND hwnd, HDC dc, UINT type, UINT item, UINT state, const QRect& rect);
// Creates the widget of a window class; null for an unknown class.
IWindowWidget* Ui_create_class_widget(const std::string& class_name, DWORD style, QWidget* parent);
class CPrompt;
// Runs a prompt's loop through exec and offers the prompt to the answerer once the loop runs;
// WM_QUIT ends it through quit. False when a WM_QUIT was waiting and the loop did not run.
bool Ui_run_prompt(CPrompt& prompt, const std::function<void()>& exec, const std::function<void()>& quit);
// Loop frames: every loop the layer runs registers how WM_QUIT ends it.
class CLoopFrame
{
public:
    template <class F>
    explicit CLoopFrame(F exit) : m_exit(new TExit<F>(exit)) { push(); }
    ~CLoopFrame();
    // False when a WM_QUIT was already waiting: the loop must not run.
    bool Should_run() const { return !m_quit_at_start; }
    bool Quit_seen() const { return m_quit_seen; }
    void Exit(int code) { m_quit_seen = true; m_exit->Call(code); }

private:
    struct IExit { virtual ~IExit() = default; virtual void Call(int) = 0; };
    template <class F>
    struct TExit : IExit { F f; explicit TExit(F fn) : f(fn) {} void Call(int c) override { f(c); } };
    void push();
    std::unique_ptr<IExit> m_exit;
    bool m_quit_at_start = false;
    bool m_quit_seen = false;
};

// The widget template: every window's widget is one of these over a Qt widget class.
template <class Base>
class TWindowWidget : public Base, public IWindowWidget
{
public:
    template <class... A>
    explicit TWindowWidget(A&&... args) : Base(std::forward<A>(args)...)
    {
        m_window.widget = this;
        m_window.iface = this;
        this->setMouseTracking(true);
    }
    HWND Hwnd() override { return &m_window; }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        return Ui_default_proc(&m_window, message, wparam, lparam);
    }
    void Base_event(QEvent* e) override;

protected:
    void paintEvent(QPaintEvent* e) override { Ui_paint_event(&m_window, e); }
    // A Qt handler may pass the event it handles to the press handler (a tree view's double
    // click does): that inner call is the Qt base class's, not a second message.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (m_window.current_event == e)
            Base::mousePressEvent(e);
        else
            Ui_event_to_message(&m_window, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override { Ui_event_to_message(&m_window, e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Ui_event_to_message(&m_window, e); }
    void mouseMoveEvent(QMouseEvent* e) override { Ui_event_to_message(&m_window, e); }
    void leaveEvent(QEvent* e) override { Ui_event_to_message(&m_window, e); }
    void focusInEvent(QFocusEvent* e) override { Ui_event_to_message(&m_window, e); }
    void focusOutEvent(QFocusEvent* e) override { Ui_event_to_message(&m_window, e); }
    void closeEvent(QCloseEvent* e) override { Ui_event_to_message(&m_window, e); }
    void resizeEvent(QResizeEvent* e) override { Ui_event_to_message(&m_window, e); }

    HWND__ m_window;
};

template <class Base>
void TWindowWidget<Base>::Base_event(QEvent* e)
{
    switch (e->type())
    {
    case QEvent::Paint: Base::paintEvent(static_cast<QPaintEvent*>(e)); break;
    case QEvent::MouseButtonPress: Base::mousePressEvent(static_cast<QMouseEvent*>(e)); break;
    case QEvent::MouseButtonRelease: Base::mouseReleaseEvent(static_cast<QMouseEvent*>(e)); break;
    case QEvent::MouseButtonDblClick: Base::mouseDoubleClickEvent(static_cast<QMouseEvent*>(e)); break;
    case QEvent::MouseMove: Base::mouseMoveEvent(static_cast<QMouseEvent*>(e)); break;
    case QEvent::Leave: Base::leaveEvent(e); break;
    case QEvent::FocusIn: Base::focusInEvent(static_cast<QFocusEvent*>(e)); break;
    case QEvent::FocusOut: Base::focusOutEvent(static_cast<QFocusEvent*>(e)); break;
    case QEvent::Resize: Base::resizeEvent(static_cast<QResizeEvent*>(e)); break;
    default: break;
    }
}

// Window timers, installed as the base layer's hooks: SetTimer and KillTimer with a window.
UINT_PTR Ui_set_window_timer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL Ui_kill_window_timer(HWND hwnd, UINT_PTR id);
