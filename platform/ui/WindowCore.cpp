// Windows over Qt widgets: the layer's state, the window registry, dispatch to a window's
// procedure, and the text and geometry conversions that every part uses.
#include "platform/ui/WindowCoreState.h"

#include <QRegion>

#include <map>
#include <string>

#include "platform/ui/UiTesting.h"

using namespace window_core;

namespace window_core
{
// False on every thread until the layer has started, since started is tested before the thread id.
bool on_ui_thread() { return s_ui.started.load() && std::this_thread::get_id() == s_ui.ui_thread.load(); }

HWND hwnd_at_or_above(QWidget* widget)
{
    // The walk begins with the widget itself, so a window's own widget answers for itself, and
    // plain Qt widgets without a live record are passed over.
    for (; widget; widget = widget->parentWidget())
        if (HWND h = Ui_hwnd_of(widget))
            return h;
    return nullptr;
}
}  // namespace window_core

SUiState window_core::s_ui;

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
    // The handle is only compared here, not dereferenced, so a stale pointer may be asked about.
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
    // Reads the record without a check, so the caller must pass a live window. A child whose
    // widget became a Qt top-level window counts as having no parent.
    if (!(hwnd->style & WS_CHILD))
        return nullptr;
    QWidget* w = hwnd->widget->parentWidget();
    return (w && !hwnd->widget->isWindow()) ? hwnd_at_or_above(w) : nullptr;
}

LRESULT Ui_dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!IsWindow(hwnd))
        return 0;
    // An attached object sees the message first; without one, the message goes straight to the
    // widget's class procedure.
    if (hwnd->wnd)
        return hwnd->wnd->WindowProc(message, wparam, lparam);
    return hwnd->iface->Class_proc(message, wparam, lparam);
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
    // The sender and its id are filled in here, so the caller sets only the code and any fields of
    // its own.
    header->hwndFrom = hwnd;
    header->idFrom = hwnd->id;
    HWND parent = Ui_parent_of(hwnd);
    return parent ? SendMessageA(parent, WM_NOTIFY, hwnd->id, reinterpret_cast<LPARAM>(header)) : 0;
}

UINT RegisterWindowMessageA(LPCSTR name)
{
    static std::mutex mutex;
    static std::map<std::string, UINT> messages;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = messages.find(name ? name : "");
    if (it != messages.end())
        return it->second;
    // Names are never removed, so the map's size gives an unused id: the first name gets 0xC000,
    // the second 0xC001. A null name counts as the empty one.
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
    // One byte is kept for the terminator: "hello" with max_count 4 stores "hel" and returns 3.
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

// Built from width and height because QRect's right() is one less than left plus width, while a
// RECT's right edge lies outside it: QRect(10, 20, 100, 50) becomes {10, 20, 110, 70}.
RECT Ui_rect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
