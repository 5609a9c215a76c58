/*
 * Paints through the painter that Ui_dc_painter gives for a surface, with the brush and background
 * colour from the surface's state; a brush made here carries its hollow flag on the handle, where
 * PatBlt finds it.
 */
#include "platform/ui/GdiFill.h"

#include "platform/ui/WindowCore.h"

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_HOLLOW))
        return nullptr;
    HBRUSH made = CreateSolidBrush(brush->lbColor);
    if (made)
        made->hollow = brush->lbStyle == BS_HOLLOW;
    return made;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    if (!dc || rop != PATCOPY)
        return FALSE;
    HBRUSH brush = dc->state.brush;
    QPainter* p = Ui_dc_painter(dc);
    if (!p)
        return FALSE;
    // A hollow brush paints nothing yet counts as success; normalized() swaps the corners of a
    // rectangle given with a negative size.
    if (brush && !brush->hollow)
        p->fillRect(QRect(x, y, width, height).normalized(), Ui_qcolor(brush->colour));
    return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const int*)
{
    if (!dc)
        return FALSE;
    if ((options & ETO_OPAQUE) && rect)
        if (QPainter* p = Ui_dc_painter(dc))
            p->fillRect(Ui_qrect(*rect), Ui_qcolor(dc->state.bk));
    if (text && length)
        return TextOutA(dc, x, y, text, static_cast<int>(length));
    return TRUE;
}
