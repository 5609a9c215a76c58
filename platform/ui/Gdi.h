// The class library's drawing objects over the GDI calls of WinGdi.h: surfaces (CDC and the
// paint, client and window surfaces of a window), bitmaps, regions, fonts, pens and brushes.
#pragma once

#include <string>

#include "platform/ui/AfxTypes.h"
#include "platform/ui/WinGdi.h"

class CWnd;

// Holds at most one handle. A wrapper is either an owner, filled through Attach or a Create call,
// which frees the handle on destruction unless Detach took it, or one that FromHandle keeps with
// the handle and that leaves freeing to others.
class CGdiObject
{
public:
    HGDIOBJ m_hObject = nullptr;

    CGdiObject() = default;
    // A copy would free the same handle a second time.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    // Virtual, since a handle deletes its kept wrapper through a base pointer.
    virtual ~CGdiObject() { DeleteObject(); }

    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Fails when a handle is already held or object is null; ownership passes only on TRUE.
    BOOL Attach(HGDIOBJ object);
    // Leaves the wrapper empty and the caller responsible for the handle.
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // size must be that of the structure out points to, as GetBitmap and GetLogFont pass it.
    int GetObject(int size, LPVOID out) const { return ::GetObjectA(m_hObject, size, out); }
    BOOL CreateStockObject(int index);
};

class CBitmap : public CGdiObject
{
public:
    // The handle types convert into each other without a cast, so the compiler does not catch a
    // handle of another kind.
    static CBitmap* FromHandle(HBITMAP bitmap);
    operator HBITMAP() const { return m_hObject; }
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    // planes is ignored and only 32 bits per pixel are accepted; null bits give a zero-filled
    // bitmap.
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
    int GetBitmap(BITMAP* out) const { return GetObject(sizeof(BITMAP), out); }
    CSize GetBitmapDimension() const;
};

class CFont : public CGdiObject
{
public:
    static CFont* FromHandle(HFONT font);
    operator HFONT() const { return m_hObject; }
    BOOL CreateFontIndirect(const LOGFONTA* font);
    // size in tenths of a point at the screen's logical resolution.
    BOOL CreatePointFont(int tenths_of_point, LPCSTR face, class CDC* dc = nullptr);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight,
                    BYTE italic, BYTE underline, BYTE strike_out, BYTE charset,
                    BYTE out_precision, BYTE clip_precision, BYTE quality, BYTE pitch_family,
                    LPCSTR face);
    int GetLogFont(LOGFONTA* out) const { return GetObject(sizeof(LOGFONTA), out); }
};

class CBrush : public CGdiObject
{
public:
    CBrush() = default;
    // A constructor returns no result, so after a failure the only sign is a null m_hObject; the
    // same holds for CPen.
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    static CBrush* FromHandle(HBRUSH brush);
    operator HBRUSH() const { return m_hObject; }
    BOOL CreateSolidBrush(COLORREF colour);
};

class CPen : public CGdiObject
{
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    static CPen* FromHandle(HPEN pen);
    operator HPEN() const { return m_hObject; }
    BOOL CreatePen(int style, int width, COLORREF colour);
};

// Combining and copying write into the region held, so one must be created first, for example with
// CreateRectRgn(0, 0, 0, 0).
class CRgn : public CGdiObject
{
public:
    static CRgn* FromHandle(HRGN region);
    operator HRGN() const { return m_hObject; }
    BOOL CreateRectRgn(int left, int top, int right, int bottom);
    BOOL CreateRectRgnIndirect(LPCRECT rect);
    BOOL CreateEllipticRgn(int left, int top, int right, int bottom);
    int CombineRgn(const CRgn* a, const CRgn* b, int mode);
    int CopyRgn(const CRgn* source) { return CombineRgn(source, nullptr, RGN_COPY); }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(m_hObject, dx, dy); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(m_hObject, x, y); }
    int GetRgnBox(LPRECT rect) const { return ::GetRgnBox(m_hObject, rect); }
    // other must not be null, unlike the regions given to CombineRgn.
    BOOL EqualRgn(const CRgn* other) const { return ::EqualRgn(m_hObject, other->m_hObject); }
    void SetRectRgn(int left, int top, int right, int bottom) { ::SetRectRgn(m_hObject, left, top, right, bottom); }
};

// Stands for one surface. The destructor frees only memory surfaces; those of a window are
// returned by the derived classes, which remember the window they came from.
class CDC
{
public:
    HDC m_hDC = nullptr;

    CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    // A wrapper kept with the surface until the surface is released.
    static CDC* FromHandle(HDC dc);
    BOOL Attach(HDC dc);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    // The typed overloads return the old object's kept wrapper, owned by that object: use it to
    // select the old object back, and do not delete it. Select the old object back before deleting
    // the new one.
    CBitmap* SelectObject(CBitmap* bitmap);
    CFont* SelectObject(CFont* font);
    CBrush* SelectObject(CBrush* brush);
    CPen* SelectObject(CPen* pen);
    // Works on bare handles and makes no wrapper. A literal nullptr fits every overload equally,
    // so it needs a cast to pick one.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    CGdiObject* SelectStockObject(int index);
    CBitmap* GetCurrentBitmap() const;
    CFont* GetCurrentFont() const;
    // A null region gives GDI a null handle, which lifts the clip.
    int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? region->m_hObject : nullptr); }
    // Can only shrink the clip; bracket it with SaveDC and RestoreDC to get the former one back.
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int IntersectClipRect(LPCRECT r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    // Returns the former origin, so a caller can set it back.
    CPoint SetViewportOrg(int x, int y);
    CPoint GetViewportOrg() const;

    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }

    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop);
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL DrawIcon(POINT point, HICON icon) { return ::DrawIcon(m_hDC, point.x, point.y, icon); }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop);
    BOOL AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh,
                    BLENDFUNCTION blend);
    // Fills with the colour and, as the class library does, leaves it as background colour.
    void FillSolidRect(LPCRECT rect, COLORREF colour);
    void FillSolidRect(int x, int y, int w, int h, COLORREF colour);
    // Accepts a null brush wrapper, whereas FillRgn dereferences both its arguments.
    void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? brush->m_hObject : nullptr); }
    BOOL FillRgn(CRgn* region, CBrush* brush) { return ::FillRgn(m_hDC, region->m_hObject, brush->m_hObject); }
    // Takes edges, not a width and height as BitBlt does.
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    // rect is writable because DT_CALCRECT stores the measured size in it.
    int DrawText(LPCSTR text, int length, LPRECT rect, UINT format) { return ::DrawTextA(m_hDC, text, length, rect, format); }
    int DrawText(const std::string& text, LPRECT rect, UINT format) { return DrawText(text.c_str(), static_cast<int>(text.size()), rect, format); }
    BOOL TextOut(int x, int y, LPCSTR text, int length) { return ::TextOutA(m_hDC, x, y, text, length); }
    BOOL TextOut(int x, int y, const std::string& text) { return TextOut(x, y, text.c_str(), static_cast<int>(text.size())); }
    CSize GetTextExtent(LPCSTR text, int length) const;
    CSize GetTextExtent(const std::string& text) const { return GetTextExtent(text.c_str(), static_cast<int>(text.size())); }
    BOOL GetTextMetrics(TEXTMETRICA* metrics) const { return ::GetTextMetricsA(m_hDC, metrics); }
};

// The surface of a window's paint request: BeginPaint on construction, EndPaint on
// destruction.
class CPaintDC : public CDC
{
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // Filled by BeginPaint; EndPaint needs the same structure, so leave it unchanged.
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

// Borrows the client area's surface for as long as the object lives.
class CClientDC : public CDC
{
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    // Kept because ReleaseDC needs the window along with its surface.
    HWND m_hWnd;
};

// As CClientDC, but the surface covers the whole window, frame and caption included.
class CWindowDC : public CDC
{
public:
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

private:
    HWND m_hWnd;
};
