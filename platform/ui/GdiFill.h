// Pattern fills and opaque text boxes in the shape of the GDI calls, and brushes made from a
// brush description.
#pragma once

#include "platform/ui/WinGdi.h"

constexpr DWORD PATCOPY = 0x00F00021;
constexpr UINT ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = BS_NULL;

struct LOGBRUSH
{
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

// Solid and hollow brushes; null for other styles.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
// Fills the rectangle with the surface's brush (PATCOPY only; a hollow brush paints nothing).
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// ETO_OPAQUE fills rect with the background colour first; the text is drawn at (x, y).
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const int* dx);
#define ExtTextOut ExtTextOutA
