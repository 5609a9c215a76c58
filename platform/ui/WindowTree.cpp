// Windows made and destroyed, the tree of parents, children and owners, and each window's
// style, visibility, enabled state and text.
#include "platform/ui/WindowCoreState.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>

#include "platform/ui/WindowClass.h"

using namespace window_core;

namespace window_core
{
// Makes and destroys windows, walks their tree and keeps the state a caller can read or set on
// each. CreateWindowExA builds a widget for the class, fills in its record, registers it and only
// then sends the first messages; DestroyWindow takes the tree apart and leaves the widget to be
// deleted later by Qt. The tree itself is Qt's widget hierarchy, with the owner of a top-level
// window kept separately in the record. Style bits live in the record too, except WS_VISIBLE,
// which is read from the widget. Text travels as messages.
HWND top_level_of(HWND hwnd)
{
    while (hwnd && (hwnd->style & WS_CHILD) && Ui_parent_of(hwnd))
        hwnd = Ui_parent_of(hwnd);
    return hwnd;
}

// Qt lists children from the bottom of the stacking order to the top, so the list is read
// backwards. Widgets that are windows of their own, such as owned dialogs, are left out, as are
// those without a handle. The result is a copy, so a caller can destroy children while walking it.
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

// A window hears WM_DESTROY before its children do and WM_NCDESTROY after they are gone, so a
// handler can still reach the children in the first message but not in the second.
void destroy_tree(HWND hwnd)
{
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : children_top_first(hwnd))
        destroy_tree(child);
    for (auto& [id, timer] : hwnd->timers)
        delete timer;
    hwnd->timers.clear();
    forget_held(hwnd);
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(s_ui.registry_mutex);
        s_ui.windows.erase(hwnd);
    }
    // Threads blocked in send_across on this window would otherwise wait for an answer; they are
    // released with 0.
    drop_sent_messages(hwnd);
    if (s_ui.capture == hwnd)
        s_ui.capture = nullptr;
    if (s_ui.cursor_widget == hwnd->widget)
        s_ui.cursor_widget = nullptr;
    // Both links are cut before PostNcDestroy, which may delete the object, so wnd must not be
    // touched after that call.
    if (CWnd* wnd = hwnd->wnd)
    {
        hwnd->wnd = nullptr;
        wnd->m_hWnd = nullptr;
        wnd->PostNcDestroy();
    }
    if (hwnd->stand_in)
        hwnd->stand_in->m_hWnd = nullptr;
}
}  // namespace window_core

// Creation and destruction.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE, LPVOID)
{
    // There must be a UI thread before the call can be handed to it. On the very first call, the
    // calling thread becomes that thread.
    Ui_startup();
    HWND made = nullptr;
    if (made_on_ui_thread(nullptr, made, [&] { return CreateWindowExA(ex_style, class_name, text, style, x, y, width, height, parent, menu_or_id, nullptr, nullptr); }))
        return made;
    class_name = Ui_class_name(class_name);
    // No parent is fine, but a dead one makes the call fail.
    if (!class_name || (parent && !IsWindow(parent)))
        return nullptr;
    bool child = (style & WS_CHILD) != 0;
    if (!child)
        Ui_default_window_rect(x, y, width, height);
    QWidget* parent_widget = parent ? parent->widget : nullptr;
    // Only a child gets its parent here. For a top-level window the parent is its owner, attached
    // further down together with the window flags.
    IWindowWidget* iface = Ui_create_class_widget(class_name, style, child ? parent_widget : nullptr);
    if (!iface)
        return nullptr;
    HWND h = iface->Hwnd();
    QWidget* w = h->widget;
    h->class_name = class_name;
    // WS_VISIBLE is left out because GetWindowLongA works it out from the widget; a stored copy
    // could disagree with it.
    h->style = style & ~WS_VISIBLE;
    h->ex_style = ex_style;
    // The menu argument carries the control's number when the window is a child.
    h->id = child ? static_cast<UINT>(reinterpret_cast<uintptr_t>(menu_or_id)) : 0;
    if (!child)
    {
        h->owner = parent;
        // WS_CAPTION is made of two bits, so both must be present; a plain border sets just one of
        // them and gives a frameless window.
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
    // Registered before WM_CREATE, so the handle is already known while the class handles its
    // first messages. Showing comes last, when place, size and text are set.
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
    // A dialog destroyed while its own loop runs must end that loop, or the loop's caller would
    // not get control back.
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
    // A child answers with its parent in the tree, any other window with its owner, provided the
    // owner is still alive.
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
    // Qt moves a widget to (0, 0) when its parent changes, so the position is read first and put
    // back afterwards. The same numbers then count from the new parent.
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
    // GetParent gives the owner for a window without WS_CHILD, which is why a child is ruled out
    // first.
    if (relation == GW_OWNER)
        return (hwnd->style & WS_CHILD) ? nullptr : GetParent(hwnd);
    HWND parent = Ui_parent_of(hwnd);
    if (!parent)
        return nullptr;
    auto siblings = children_top_first(parent);
    // The siblings run from top to bottom, so next means one lower. For A, B, C the next of B is C
    // and the previous is A; past either end the answer is null.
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
    // Looks at direct children only. If two share a number, the one higher in the stacking order
    // is found.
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
    // Starts at the parent, so a window is not its own child, and climbs through any depth.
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
    // isHidden() tells of the widget's own state, so a shown child keeps WS_VISIBLE even while its
    // parent is hidden. IsWindowVisible is stricter and needs the ancestors visible too.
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
        // Writing the style does not show or hide the window, since the bit is dropped here;
        // ShowWindow does that. The class is told after the new style is stored, so it can read
        // it.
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
    // The message goes out only when the state really changes, and before the change is made.
    if (show != static_cast<bool>(was_visible))
        SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window, and then the widget must be left
    // alone.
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
    // Equal values mean a change: disabled before (1) and enabling now (1), or enabled before (0)
    // and disabling now (0). The other pairs leave the state as it was and send nothing.
    if (static_cast<bool>(was_disabled) == static_cast<bool>(enable))
        SendMessageA(hwnd, WM_ENABLE, enable, 0);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    BOOL made = FALSE;
    // When held_enabled has the answer, the trip to the UI thread is skipped.
    if (held_enabled(hwnd, made) || made_on_ui_thread(hwnd, made, [&] { return IsWindowEnabled(hwnd); }))
        return made;
    return IsWindow(hwnd) && !(hwnd->style & WS_DISABLED);
}

// Text.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    // A null text is sent as an empty one. From another thread the send waits for its answer, so
    // the caller's text stays valid while it is read.
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int max_count)
{
    // The size of the buffer goes along in wparam, and the text is written straight into the
    // caller's memory.
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, max_count, reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }
