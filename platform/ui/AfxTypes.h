// Point, size and rectangle values of the class library.
#pragma once

#include "platform/ui/WinUser.h"

class CPoint : public POINT
{
public:
    CPoint() { x = 0; y = 0; }
    CPoint(int px, int py) { x = px; y = py; }
    CPoint(POINT p) { x = p.x; y = p.y; }
    // The macros take signed 16-bit halves, x from the low one, so 0x0005FFFF gives (-1, 5). Being
    // explicit, it keeps a plain integer from turning into a point unnoticed.
    explicit CPoint(LPARAM packed) { x = GET_X_LPARAM(packed); y = GET_Y_LPARAM(packed); }
    bool operator==(const POINT& p) const { return x == p.x && y == p.y; }
    void Offset(int dx, int dy) { x += dx; y += dy; }
};

class CSize : public SIZE
{
public:
    CSize() { cx = 0; cy = 0; }
    CSize(int w, int h) { cx = w; cy = h; }
    CSize(SIZE s) { cx = s.cx; cy = s.cy; }
    bool operator==(const SIZE& s) const { return cx == s.cx && cy == s.cy; }
};

// Adds no data members or virtual functions to RECT. The free functions below cast an LPRECT to
// CRect and rely on that, so keep state out of this class.
class CRect : public RECT
{
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    CRect(const RECT& r) { left = r.left; top = r.top; right = r.right; bottom = r.bottom; }
    // Reads through the pointer at once, so r must not be null.
    CRect(const RECT* r) : CRect(*r) {}
    CRect(POINT p, SIZE s) { left = p.x; top = p.y; right = p.x + s.cx; bottom = p.y + s.cy; }

    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    bool operator==(const RECT& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    // C++20 also tries a comparison with its operands swapped, which for two CRects would
    // match as well as this one: the exact form settles it. != is rewritten from these.
    bool operator==(const CRect& r) const { return *this == static_cast<const RECT&>(r); }

    // Negative while the edges are swapped; NormalizeRect puts them in order.
    int Width() const { return static_cast<int>(right - left); }
    int Height() const { return static_cast<int>(bottom - top); }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division rounds toward zero: edges 10 and 15 give 12, -15 and -10 give -12.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Swapped edges count as empty too. A rectangle at (5, 5) without size is empty but not null.
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // The right and bottom edges are outside: 0 to 10 holds 0 but not 10, so rectangles that touch
    // share no point.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    void SetRectEmpty() { left = top = right = bottom = 0; }
    void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Moves every edge, so the width grows by twice dx: 10 to 20 with dx 2 becomes 8 to 22.
    void InflateRect(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void NormalizeRect()
    {
        if (left > right) { LONG t = left; left = right; right = t; }
        if (top > bottom) { LONG t = top; top = bottom; bottom = t; }
    }
    BOOL IntersectRect(const RECT* a, const RECT* b);
    BOOL UnionRect(const RECT* a, const RECT* b);
};

// Takes the inner edges: 0 to 10 with 5 to 20 gives 5 to 10. Apart, 0 to 10 with 20 to 30 gives 20
// to 10, which is empty and is reset to zeros. Each line reads only the edge it writes, so a or b
// may be this rectangle.
inline BOOL CRect::IntersectRect(const RECT* a, const RECT* b)
{
    left = a->left > b->left ? a->left : b->left;
    top = a->top > b->top ? a->top : b->top;
    right = a->right < b->right ? a->right : b->right;
    bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    if (IsRectEmpty()) { SetRectEmpty(); return FALSE; }
    return TRUE;
}

// An empty operand adds nothing, whatever its position; otherwise the result spans both, gaps
// included: 0 to 10 with 20 to 30 gives 0 to 30. The copies let a or b be this rectangle.
inline BOOL CRect::UnionRect(const RECT* a, const RECT* b)
{
    CRect ra(a), rb(b);
    if (ra.IsRectEmpty()) { *this = rb; return !rb.IsRectEmpty(); }
    if (rb.IsRectEmpty()) { *this = ra; return TRUE; }
    left = ra.left < rb.left ? ra.left : rb.left;
    top = ra.top < rb.top ? ra.top : rb.top;
    right = ra.right > rb.right ? ra.right : rb.right;
    bottom = ra.bottom > rb.bottom ? ra.bottom : rb.bottom;
    return TRUE;
}

inline BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b)
{
    return static_cast<CRect*>(out)->IntersectRect(a, b);
}
inline BOOL PtInRect(const RECT* r, POINT p) { return CRect(r).PtInRect(p); }
inline BOOL OffsetRect(LPRECT r, int dx, int dy) { static_cast<CRect*>(r)->OffsetRect(dx, dy); return TRUE; }
inline BOOL SetRect(LPRECT r, int l, int t, int rt, int b) { r->left = l; r->top = t; r->right = rt; r->bottom = b; return TRUE; }
inline BOOL IsRectEmpty(const RECT* r) { return CRect(r).IsRectEmpty(); }
