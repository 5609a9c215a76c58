// Qt events as window messages: mouse, focus and close events, dialog keys, the system move,
// input state (focus, capture, cursor) and the procedure every window class falls back to.
#include "platform/ui/WindowCoreState.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>

#include "platform/base/OwningThread.h"

using namespace window_core;

namespace window_core
{
namespace
{
bool is_push_button(HWND hwnd)
{
    if (!hwnd || hwnd->class_name != WC_BUTTON)
        return false;
    DWORD type = hwnd->style & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}
}

// Enter and Escape in a dialog, as the dialog manager reads them before the focused control.
bool dialog_key(QObject* target, QKeyEvent* key)
{
    // True means the key is used up and must not reach the focused control; false lets Qt deliver
    // it as usual.
    int k = key->key();
    if (k != Qt::Key_Escape && k != Qt::Key_Return && k != Qt::Key_Enter)
        return false;
    QWidget* widget = qobject_cast<QWidget*>(target);
    if (!widget)
        return false;
    // The focus decides which control the key belongs to; the event's target stands in only when
    // no widget has the focus.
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
    // A multi-line edit that asks for Enter keeps it as a line break.
    if (focus->class_name == WC_EDIT && (focus->style & ES_MULTILINE) && (focus->style & ES_WANTRETURN))
        return false;
    int id = IDOK;
    // A focused push button takes Enter itself, ahead of the default button, but only when it sits
    // directly in the dialog.
    if (is_push_button(focus) && GetParent(focus) == top)
        id = static_cast<int>(focus->id);
    else
    {
        // The answer counts only when its high word carries the marker; a dialog that names no
        // default button keeps IDOK.
        LRESULT def = SendMessageA(top, DM_GETDEFID, 0, 0);
        if (HIWORD(def) == 0x534B)
            id = LOWORD(def);
        // Nor is a default button the user cannot see or use (a dialog may hide its OK until
        // there is something to confirm); a dialog with no such button at all still gets IDOK.
        HWND button = GetDlgItem(top, id);
        // Returning true swallows the key without a command, so Enter does nothing at all here.
        if (button && (!IsWindowVisible(button) || !IsWindowEnabled(button)))
            return true;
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
        // Measured from the start of the move, not from the last step, so changes made by
        // WM_MOVING do not add up. With the window at (100, 50) and the press at (300, 60), a
        // mouse at (310, 75) gives (110, 65).
        QPoint pos = s_ui.move.start_pos + (global - s_ui.move.start_mouse);
        RECT rect;
        GetWindowRect(s_ui.move.hwnd, &rect);
        LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
        rect = {pos.x(), pos.y(), pos.x() + w, pos.y() + h};
        // The handler may change the rectangle to limit or snap the move. Only its left and top
        // are used afterwards, so the size stays as it was.
        SendMessageA(s_ui.move.hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&rect));
        // The handler may also have destroyed the window.
        if (IsWindow(s_ui.move.hwnd))
            s_ui.move.hwnd->widget->move(rect.left, rect.top);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (s_ui.move.loop)
            s_ui.move.loop->exit(0);
        return true;
    // Further presses are swallowed so that no widget reacts to them during a move.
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
    // There is one move state for the whole layer, so a second move cannot start inside the first.
    if (s_ui.move.hwnd)
        return;
    QEventLoop loop;
    s_ui.move = {hwnd, hwnd->widget->pos(), press, &loop};
    hwnd->widget->grabMouse();
    // Lets a WM_QUIT end the move. If one was already waiting, the loop is skipped but the mouse
    // is still released and the state cleared below.
    CLoopFrame frame([&](int) { loop.exit(0); });
    if (frame.Should_run())
        loop.exec();
    if (IsWindow(hwnd))
        hwnd->widget->releaseMouse();
    // The state points at the loop on this stack, so it must be cleared before returning.
    s_ui.move = {};
}
}  // namespace window_core

// Input state.
HWND SetFocus(HWND hwnd)
{
    HWND made = nullptr;
    // From another thread the whole function runs again on the UI thread, where the handle is
    // checked at the time of the call rather than when it was queued.
    if (made_on_ui_thread(nullptr, made, [&] { return SetFocus(hwnd); }))
        return made;
    // Read before the change, because setFocus replaces it.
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
    // The focus may be on an inner Qt widget that is no window of the layer; the nearest window
    // above it is reported.
    return w ? hwnd_at_or_above(w) : nullptr;
}

HWND SetCapture(HWND hwnd)
{
    Check_owning_thread(!s_ui.started || on_ui_thread(), "SetCapture");
    HWND old = s_ui.capture;
    // A null or dead handle leaves the present capture in place; ReleaseCapture is what ends it.
    if (IsWindow(hwnd))
    {
        hwnd->widget->grabMouse();
        s_ui.capture = hwnd;
    }
    return old;
}

BOOL ReleaseCapture()
{
    // The holder may have been destroyed meanwhile; the record is cleared either way.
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
    // With the mouse already outside, no Leave event would follow, so the message is posted at
    // once and the request is used up.
    if (!h->widget->underMouse())
    {
        h->track_leave = false;
        PostMessageA(h, WM_MOUSELEAVE, 0, 0);
    }
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    // Static objects, so the handles are shared and stay valid for the life of the process. The
    // name is read as an integer id; any other value, null included, gives the arrow.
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
    // This is the widget the mouse last moved over, set in Ui_event_to_message. Before the first
    // move the cursor is only remembered. A null cursor hides the pointer.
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
    // Acts on the top-level widget, so a child's handle brings its whole window forward.
    hwnd->widget->window()->raise();
    hwnd->widget->window()->activateWindow();
    return TRUE;
}

// Qt events as window messages.
void Ui_event_to_message(HWND hwnd, QEvent* event)
{
    // Stays 0 for a mouse button without a message here, such as the middle one; Qt's own handling
    // then takes the event.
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
        // Coordinates are relative to this window and may be negative while the mouse is captured:
        // x = -5 is packed as 0xFFFB, which GET_X_LPARAM reads back as -5.
        QPoint p = hwnd->widget->mapFromGlobal(mouse->globalPosition().toPoint());
        lparam = MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()));
        if (message == WM_MOUSEMOVE)
        {
            // Set before WM_SETCURSOR is sent, because SetCursor and the default answer both act
            // on this widget.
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
        // One request gives one message. Cleared before the send, so the handler can call
        // TrackMouseEvent again.
        hwnd->track_leave = false;
        message = WM_MOUSELEAVE;
        break;
    case QEvent::FocusIn: message = WM_SETFOCUS; break;
    case QEvent::FocusOut: message = WM_KILLFOCUS; break;
    case QEvent::Close:
        // Keeps Qt from closing the widget by itself. The default path runs through WM_SYSCOMMAND
        // and WM_CLOSE to DestroyWindow, and a handler can stop it at either step.
        event->ignore();
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    case QEvent::Resize:
        // Qt's handling comes first, so a WM_SIZE handler finds the base class already adjusted to
        // the new size.
        hwnd->iface->Base_event(event);
        SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(hwnd->widget->width(), hwnd->widget->height()));
        return;
    default:
        hwnd->iface->Base_event(event);
        return;
    }
    // The WM_SETCURSOR handler above may have destroyed the window.
    if (!IsWindow(hwnd))
        return;
    // Ui_default_proc finds the Qt event here, so the base class sees it only if the window's
    // procedure passes the message on. The previous event is put back because a handler can cause
    // another event on the same window.
    QEvent* previous = hwnd->current_event;
    hwnd->current_event = event;
    SendMessageA(hwnd, message, wparam, lparam);
    hwnd->current_event = previous;
    // An ignored mouse event would go on to the parent widget and be handled there a second time.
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
            // The painter must end before the class paints itself, since Qt allows one active
            // painter on a widget at a time.
            hwnd->painter.reset();
            hwnd->iface->Paint_class(current);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Reports the background as erased without drawing anything.
    case WM_ERASEBKGND: return 1;
    case WM_PRINT:
    case WM_PRINTCLIENT:
        Ui_print(hwnd, reinterpret_cast<HDC>(wparam), message == WM_PRINTCLIENT ? static_cast<UINT>(lparam) | PRF_CLIENT : static_cast<UINT>(lparam));
        return 0;
    case WM_SETTEXT:
        // The text is kept in the record for every window, with null taken as empty; only a
        // top-level widget also shows it as a title.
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
            // The replaced handle goes back to the caller and is not freed here.
            LRESULT old = reinterpret_cast<LRESULT>(hwnd->icons[wparam]);
            hwnd->icons[wparam] = reinterpret_cast<HICON>(lparam);
            if (hwnd->widget->isWindow())
            {
                // Rebuilt from both slots, so setting one size keeps the other.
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
            // The point must be in screen coordinates, because the move loop compares it with the
            // mouse's global position.
            run_move_loop(top, QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
        }
        return 0;
    case WM_SETCURSOR:
        // Each parent is asked before the window itself, so the outermost one decides first and a
        // TRUE from it stops the rest.
        if (HWND parent = Ui_parent_of(hwnd))
            if (SendMessageA(parent, WM_SETCURSOR, wparam, lparam))
                return TRUE;
        // No one set a cursor, so the widget falls back to the one it inherits.
        if (static_cast<short>(LOWORD(lparam)) == HTCLIENT && s_ui.cursor_widget)
            s_ui.cursor_widget->unsetCursor();
        return FALSE;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command: 0xF063 is still SC_CLOSE, 0xF060.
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
        // A message sent by code, with no Qt event behind it, does nothing here. A paint event is
        // left out because one of these messages can be sent while the window paints, and the base
        // class must not paint in answer to it.
        if (current && current->type() != QEvent::Paint)
            hwnd->iface->Base_event(current);
        return 0;
    default: return 0;
    }
}
