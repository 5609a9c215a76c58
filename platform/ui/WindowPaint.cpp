// The pending-repaint area, painting a window through WM_PAINT, printing it into a surface,
// and window shapes.
#include "platform/ui/WindowCoreState.h"

#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/WindowClasses.h"

using namespace window_core;

namespace window_core
{
// Keeps the area of each window that still needs painting and turns Qt's paint events into
// WM_PAINT. Invalidating adds to hwnd->update and asks the widget for a repaint; when Qt delivers
// the event, Ui_paint_event adds Qt's own region, dispatches WM_PAINT and then empties the area.
// BeginPaint hands the area to the handler and clears it. Two shared counters steer this:
// paint_depth holds back immediate repaints inside a paint, and printing sends paint events
// straight to the class drawing while Ui_print renders.
QWidget* paint_target(HWND hwnd)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(hwnd->widget))
        return area->viewport();
    return hwnd->widget;
}
}  // namespace window_core

// The pending-repaint area.
namespace
{
// A region wins over a rectangle, and with neither the whole widget is meant.
QRegion area_of(HWND hwnd, LPCRECT rect, HRGN region)
{
    if (region)
        return Ui_region_of(region);
    if (rect)
        return QRegion(Ui_qrect(*rect));
    return QRegion(hwnd->widget->rect());
}

// The erase request sticks: a later call without it does not cancel an earlier one, which lasts
// until the area is validated or painted.
void invalidate(HWND hwnd, const QRegion& area, bool erase, bool children)
{
    hwnd->update += area;
    hwnd->erase = hwnd->erase || erase;
    hwnd->widget->update(area);
    if (!children)
        return;
    for (HWND child : children_top_first(hwnd))
    {
        // Moves the area into the child's coordinates and clips it there. For an area of 100 by
        // 100 at the origin and a child of 50 by 50 at (80, 80), the child gets its top left 20 by
        // 20.
        QRegion part = area.translated(-child->widget->pos()) & child->widget->rect();
        if (!part.isEmpty())
            invalidate(child, part, erase, true);
    }
}

// A null area validates everything. The erase request goes only once nothing is left to paint, so
// validating a part keeps it for the rest.
void validate(HWND hwnd, const QRegion* area)
{
    if (area)
        hwnd->update -= *area;
    else
        hwnd->update = QRegion();
    if (hwnd->update.isEmpty())
        hwnd->erase = false;
}

// The walk starts at the parent, so a window's own paint does not count.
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
    // repaint() paints before it returns, unlike the update() in invalidate, which only queues a
    // paint.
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
    // Null is passed on instead of the widget's rectangle, so that pending parts outside that
    // rectangle are cleared too.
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
    // Fills the caller's existing region object; the pending area itself stays as it was.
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
    // Comes after the invalidation, so with both flags the area ends up validated. The immediate
    // repaint is last and sees the result of both.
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
    // The rectangle and the erase flag are copied out above before the pending state is cleared.
    hwnd->update = QRegion();
    hwnd->erase = false;
    // A nonzero answer means the background has been erased. Zero leaves fErase set, which tells
    // the caller to erase it.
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
        // This call takes the region over even when it fails, so the caller must not delete or use
        // it afterwards.
        DeleteObject(region);
        return 0;
    }
    QWidget* w = hwnd->widget;
    if (region)
    {
        hwnd->shape = region->region;
        hwnd->has_shape = true;
        // The region counts from the corner of the frame, the mask from the corner of the client
        // area. With a frame 8 wide and 31 high at the top left, the region's point (8, 31)
        // becomes (0, 0) in the mask.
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

// Painting as window messages.
bool Ui_printing() { return s_ui.printing > 0; }

void Ui_paint_event(HWND hwnd, QEvent* event)
{
    // Printing leaves the pending area alone, so a repaint that was due still happens.
    if (s_ui.printing > 0)
    {
        hwnd->iface->Paint_class(event);
        return;
    }
    QWidget* target = paint_target(hwnd);
    QRegion region = static_cast<QPaintEvent*>(event)->region();
    // A scroll area paints on its viewport, whose region is moved into the coordinates of the
    // outer widget, the ones hwnd->update uses.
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
    // Qt requires a painter on a widget to be finished before its paint event returns, so it is
    // dropped here.
    hwnd->painter.reset();
    hwnd->in_paint = false;
    hwnd->current_event = previous;
    // Clears the area also for a handler that never called BeginPaint.
    hwnd->update = QRegion();
    hwnd->erase = false;
}

void Ui_print(HWND hwnd, HDC dc, UINT flags)
{
    if (!IsWindow(hwnd) || ((flags & PRF_CHECKVISIBLE) && !hwnd->widget->isVisible()))
        return;
    if (!(flags & (PRF_CLIENT | PRF_NONCLIENT)))
        return;
    // With only the non-client part asked for, a true answer here finishes the job; otherwise the
    // widget is rendered below.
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
    // render() comes back through Ui_paint_event, which must see the counter raised to draw the
    // class instead of dispatching WM_PAINT. Counting lets one print run inside another.
    ++s_ui.printing;
    hwnd->widget->render(painter, QPoint(0, 0), QRegion(), render);
    --s_ui.printing;
}
