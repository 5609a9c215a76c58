/*
 * Routes owner-draw, WM_PRINT and WM_PRINTCLIENT requests to Paint, each with the device context
 * it came with.
 */
#include "Tessaloom/imagefilters/PaintedStatic.h"

BEGIN_MESSAGE_MAP(CPaintedStatic, CStatic)
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
    ON_MESSAGE(WM_PRINT, OnPrintClient)
END_MESSAGE_MAP()

void CPaintedStatic::DrawItem(LPDRAWITEMSTRUCT item) { Paint(CDC::FromHandle(item->hDC)); }

// TRUE reports the erasing as done.
BOOL CPaintedStatic::OnEraseBkgnd(CDC*) { return TRUE; }

LRESULT CPaintedStatic::OnPrintClient(WPARAM dc, LPARAM)
{
    Paint(CDC::FromHandle(reinterpret_cast<HDC>(dc)));
    return 0;
}
