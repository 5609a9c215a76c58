// The class library's drawing objects over the GDI calls of WinGdi.h.
#include "platform/ui/Gdi.h"

#include <cstring>

#include "platform/ui/HandleWrapper.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WindowCore.h"

namespace
{
// The kept wrapper is cast to T unchecked, so T must be the class it was first made with. The
// handle owns it, so callers must not delete it.
template <class T>
T* wrapper_of(HGDIOBJ object)
{
    return Kept_wrapper<T>(object, &CGdiObject::m_hObject);
}
}  // namespace

// GDI objects.
BOOL CGdiObject::Attach(HGDIOBJ object) { return Attach_handle(m_hObject, object); }
HGDIOBJ CGdiObject::Detach() { return Detach_handle(m_hObject); }

// Also run by the destructor. It can return TRUE only on the last path, where this wrapper itself
// frees the object; m_hObject is null afterwards on every path.
BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    HGDIOBJ o = m_hObject;
    // Must come before o->wrapper is read: an object already deleted cannot be dereferenced.
    if (!Ui_gdi_object_alive(o))
    {
        m_hObject = nullptr;  // deleted through another owner: nothing left to free
        return FALSE;
    }
    if (o->wrapper.get() == this)
    {
        o->wrapper.release();  // the object owns its wrapper: delete only the object
        m_hObject = nullptr;
        return FALSE;
    }
    m_hObject = nullptr;
    return ::DeleteObject(o);
}

BOOL CGdiObject::CreateStockObject(int index) { return Attach(::GetStockObject(index)); }

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return wrapper_of<CBitmap>(bitmap); }
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) { return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height)); }

// Takes 32-bit pixels only. bits must hold width * 4 * height bytes, rows without padding: 10 by 5
// pixels need 200.
BOOL CBitmap::CreateBitmap(int width, int height, UINT, UINT bits_per_pixel, const void* bits)
{
    if (bits_per_pixel != 32 || !Attach(::CreateCompatibleBitmap(nullptr, width, height)))
        return FALSE;
    m_hObject->image.fill(0u);
    if (bits)
        std::memcpy(m_hObject->image.bits(), bits, static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    return TRUE;
}

CSize CBitmap::GetBitmapDimension() const
{
    return m_hObject ? CSize(m_hObject->image.width(), m_hObject->image.height()) : CSize();
}

CFont* CFont::FromHandle(HFONT font) { return wrapper_of<CFont>(font); }
BOOL CFont::CreateFontIndirect(const LOGFONTA* font) { return Attach(::CreateFontIndirectA(font)); }

BOOL CFont::CreatePointFont(int tenths_of_point, LPCSTR face, CDC* dc)
{
    LOGFONTA lf{};
    int dpi = ::GetDeviceCaps(dc ? dc->m_hDC : nullptr, LOGPIXELSY);
    // A tenth of a point is dpi / 720 pixels, and adding 360 rounds to the nearest. 110 tenths at
    // 96 dpi: (10560 + 360) / 720 = 15, stored as -15 for a character height.
    lf.lfHeight = -((tenths_of_point * dpi + 360) / 720);
    lf.lfWeight = FW_NORMAL;
    // lf started zeroed, so copying at most LF_FACESIZE - 1 characters leaves the name terminated.
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strike_out, BYTE charset, BYTE out_precision, BYTE clip_precision,
                       BYTE quality, BYTE pitch_family, LPCSTR face)
{
    // Filled by position, so the values must keep LOGFONTA's field order; height is in logical
    // units, not in points as for CreatePointFont.
    LOGFONTA lf{height, width, escapement, orientation, weight, italic, underline, strike_out,
                charset, out_precision, clip_precision, quality, pitch_family, {}};
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

CBrush* CBrush::FromHandle(HBRUSH brush) { return wrapper_of<CBrush>(brush); }
BOOL CBrush::CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
CPen* CPen::FromHandle(HPEN pen) { return wrapper_of<CPen>(pen); }
BOOL CPen::CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }
CRgn* CRgn::FromHandle(HRGN region) { return wrapper_of<CRgn>(region); }
BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect) { return Attach(::CreateRectRgnIndirect(rect)); }
BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }

// Writes into the region this wrapper already holds. A null a or b is passed on as a null handle,
// as CopyRgn does for b.
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode)
{
    return ::CombineRgn(m_hObject, a ? a->m_hObject : nullptr, b ? b->m_hObject : nullptr, mode);
}

// Surfaces.
CDC::~CDC()
{
    // Frees only a memory surface, and not one that owns this wrapper, for then the surface is
    // what destroys the wrapper. Window surfaces go back through the derived classes, which detach
    // them first.
    if (m_hDC && m_hDC->wrapper.get() != this && m_hDC->memory)
        ::DeleteDC(m_hDC);
}

CDC* CDC::FromHandle(HDC dc) { return Kept_wrapper<CDC>(dc, &CDC::m_hDC); }
BOOL CDC::Attach(HDC dc) { return Attach_handle(m_hDC, dc); }
HDC CDC::Detach() { return Detach_handle(m_hDC); }

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

// Detached first, so the destructor finds no surface to free again.
BOOL CDC::DeleteDC()
{
    HDC dc = Detach();
    return dc ? ::DeleteDC(dc) : FALSE;
}

// Returns the wrapper kept with the previously selected handle, which may be another object than
// the CBitmap the caller once selected: compare handles, not pointers. The three overloads below
// work alike.
CBitmap* CDC::SelectObject(CBitmap* bitmap) { return CBitmap::FromHandle(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr)); }
CFont* CDC::SelectObject(CFont* font) { return CFont::FromHandle(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)); }
CBrush* CDC::SelectObject(CBrush* brush) { return CBrush::FromHandle(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr)); }
CPen* CDC::SelectObject(CPen* pen) { return CPen::FromHandle(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr)); }

CGdiObject* CDC::SelectStockObject(int index)
{
    HGDIOBJ old = ::SelectObject(m_hDC, ::GetStockObject(index));
    if (!old)
        return nullptr;
    // The type picks the class, because the kept wrapper is cast unchecked; whatever is neither
    // font nor pen comes back as a brush.
    switch (old->type)
    {
    case OBJ_FONT: return CFont::FromHandle(old);
    case OBJ_PEN: return CPen::FromHandle(old);
    default: return CBrush::FromHandle(old);
    }
}

CBitmap* CDC::GetCurrentBitmap() const { return CBitmap::FromHandle(::GetCurrentObject(m_hDC, OBJ_BITMAP)); }
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(::GetCurrentObject(m_hDC, OBJ_FONT)); }

CPoint CDC::SetViewportOrg(int x, int y)
{
    // Zeroed, so a call that writes nothing yields (0, 0).
    POINT old{};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return CPoint(old);
}

CPoint CDC::GetViewportOrg() const
{
    POINT p{};
    ::GetViewportOrgEx(m_hDC, &p);
    return CPoint(p);
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop)
{
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop)
{
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
}

BOOL CDC::AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend)
{
    return ::AlphaBlend(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, blend);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour)
{
    ::SetBkColor(m_hDC, colour);
    // With no painter nothing is filled, yet the background colour has already changed.
    if (QPainter* p = Ui_dc_painter(m_hDC))
        p->fillRect(Ui_qrect(*rect), Ui_qcolor(colour));
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF colour)
{
    // Right and bottom are exclusive edges: x 10 and width 5 give a right edge of 15.
    RECT r{x, y, x + w, y + h};
    FillSolidRect(&r, colour);
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT old{};
    ::MoveToEx(m_hDC, x, y, &old);
    return CPoint(old);
}

CSize CDC::GetTextExtent(LPCSTR text, int length) const
{
    SIZE size{};
    ::GetTextExtentPoint32A(m_hDC, text, length, &size);
    return CSize(size);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC()
{
    // Detached before the base destructor runs, so CDC does not try to free a surface that
    // EndPaint takes back.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}

// A null wnd asks for the screen's surface, GDI's meaning of a null window.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }
CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
