/*
 * Paints the parts of a scroll area that lie outside its client area and turns scroll bar movement
 * into window messages. Painting draws the frame first and the visible bars over it, through the
 * painter of the given device context. Forwarding runs from Qt's value signals instead, and the
 * two share no state.
 */
#include <QAbstractScrollArea>
#include <QScrollBar>

#include "platform/ui/WindowClasses.h"

bool Ui_print_nonclient(HWND hwnd, HDC dc)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(hwnd->widget);
    if (!area)
        return true;  // nothing outside the client area
    QPainter* painter = Ui_dc_painter(dc);
    if (!painter)
        return true;
    if (area->frameShape() != QFrame::NoFrame && area->frameWidth() > 0)
    {
        painter->setPen(area->palette().color(QPalette::Mid));
        painter->setBrush(Qt::NoBrush);
        // The outline falls one pixel beyond the rectangle's size, so a 100 × 50 area is shrunk to
        // 99 × 49 to keep the right and bottom lines at 99 and 49.
        painter->drawRect(area->rect().adjusted(0, 0, -1, -1));
    }
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        if (bar && bar->isVisible())
            bar->render(painter, bar->mapTo(area, QPoint(0, 0)), QRegion(), QWidget::DrawChildren);
    return true;
}

void Ui_send_scroll_messages(QAbstractScrollArea* area, HWND hwnd)
{
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, [hwnd](int value) {
        SendMessageA(hwnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(value)), 0);
    });
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, [hwnd](int value) {
        SendMessageA(hwnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(value)), 0);
    });
}
