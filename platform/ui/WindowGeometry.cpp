// Where windows are: their rectangles, coordinate mapping, placement and the screen's size.
#include "platform/ui/WindowCoreState.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

using namespace window_core;

namespace window_core
{
// Maps window handles to screen rectangles and back through the Qt widget each handle holds, and
// answers a few system sizes. The calls that take a window mostly pass through made_on_ui_thread
// first, which runs the same call again on the UI thread, so the code below that guard can touch
// the widget. A top-level window is measured with its frame and a child without one; SetWindowPos
// takes the frame off again before it resizes, so both sides agree on what a size means.
QRect window_rect_of(HWND hwnd)
{
    QWidget* w = hwnd->widget;
    if (w->isWindow())
        return QRect(w->pos(), w->frameGeometry().size());
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}
}  // namespace window_core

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
    // The guard gets no window because either end may be null here.
    if (made_on_ui_thread(nullptr, made, [&] { return MapWindowPoints(from, to, points, count); }))
        return made;
    // The shift is the origin of from minus the origin of to, both on the screen. A null or dead
    // handle adds nothing and so stands for the screen itself. With from at (100, 50) and to at
    // (30, 20) the shift is (70, 30), and the point (5, 5) becomes (75, 35).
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
        // The caller's size includes the frame, while resize() wants the inside only. With a frame
        // of 16 by 39, a request for 300 by 200 resizes to 284 by 161. A request smaller than the
        // frame stops at 0.
        QSize frame = w->isWindow() ? w->frameGeometry().size() - w->size() : QSize(0, 0);
        w->resize(std::max(width - frame.width(), 0), std::max(height - frame.height(), 0));
    }
    if (!(flags & SWP_NOZORDER))
    {
        // Stacking under another window works among siblings only, so a window with a different
        // parent leaves the order as it is.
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
    // SWP_NOZORDER keeps the null insert_after from being read as HWND_TOP, which would raise the
    // window.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

HWND WindowFromPoint(POINT point)
{
    return hwnd_at_or_above(QApplication::widgetAt(point.x, point.y));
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
    // The icon sizes above need no screen; the rest need the application object that Ui_startup
    // makes.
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
