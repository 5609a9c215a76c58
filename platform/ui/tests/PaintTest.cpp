/*
 * Checks painting from the pending update area to finished pixels: validation, composed window
 * pictures, blending, stretching, regions, text, owner-drawn controls and the lifetime of drawing
 * objects. Tests that need a window grab its widget as an image, which runs the paint handlers,
 * and others draw on memory surfaces and read pixels back. Objects selected into a surface cannot
 * be deleted, so most of the clean-up follows one order: select the old object back, then delete.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <climits>

#include "platform/ui/Controls.h"
#include "UiTestSupport.h"

namespace
{
class PaintTest : public ::testing::Test
{
protected:
    void SetUp() override { Ui_test_start(); }
};

// A 1 x 1 section holding one premultiplied pixel.
HBITMAP pixel_bitmap(uint32_t argb)
{
    BITMAPINFO info{};
    // The negative height asks for rows from the top down, and 32 bits a pixel leave the top byte
    // for alpha.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    // The pixel memory belongs to the section and lasts as long as the bitmap. The caller must
    // delete the returned handle or attach it to an owner.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    *static_cast<uint32_t*>(bits) = argb;
    return bitmap;
}

// Composes a background, a blended square and a printed child into one picture and copies it
// to the window in one step, as the skinned dialogs do.
class CComposed : public CWnd
{
public:
    CButton m_button;
    // Kept for the test, since the paint surface that reports it ends with OnPaint.
    RECT painted{};

    void OnPaint()
    {
        CPaintDC dc(this);
        painted = dc.m_ps.rcPaint;
        CRect client;
        GetClientRect(client);
        CDC picture;
        picture.CreateCompatibleDC(&dc);
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
        CBitmap* old = picture.SelectObject(&bitmap);
        picture.FillSolidRect(client, RGB(0, 0, 255));
        CDC source;
        source.CreateCompatibleDC(&dc);
        CBitmap red;
        // The CBitmap takes over the handle and deletes it at the end of the handler.
        red.Attach(pixel_bitmap(0x80800000u));  // red at half opacity, premultiplied
        CBitmap* old_source = source.SelectObject(&red);
        // The single pixel is stretched over 10 to 29 in both directions. Half of the blue shows
        // through: red is 128 and blue is 255 * 127 / 255 = 127.
        picture.AlphaBlend(10, 10, 20, 20, &source, 0, 0, 1, 1, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
        // The red bitmap is destroyed before its surface, so it must be deselected first.
        source.SelectObject(old_source);
        CRect r;
        m_button.GetWindowRect(r);
        ScreenToClient(r);
        // The button prints from its own (0, 0), so the origin is moved to its corner within the
        // picture. It has to go back to (0, 0) before the copy below, whose source coordinates
        // would otherwise be shifted too.
        picture.SetViewportOrg(r.left, r.top);
        // Without PRF_CHECKVISIBLE a control prints even when it is hidden, as the test's button
        // is.
        m_button.SendMessageA(WM_PRINT, reinterpret_cast<WPARAM>(picture.m_hDC), PRF_CLIENT | PRF_ERASEBKGND);
        picture.SetViewportOrg(0, 0);
        dc.BitBlt(0, 0, client.Width(), client.Height(), &picture, 0, 0, SRCCOPY);
        picture.SelectObject(old);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CComposed, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// A preview picture: an owner-drawn static that fills itself green.
class CPreview : public CStatic
{
public:
    DRAWITEMSTRUCT last{};
    int draws = 0;
    void DrawItem(LPDRAWITEMSTRUCT item) override
    {
        // Copied by value because the item is only valid during the call; the surface handle in
        // the copy must not be used later.
        last = *item;
        ++draws;
        CDC::FromHandle(item->hDC)->FillSolidRect(&item->rcItem, RGB(0, 255, 0));
    }
};
}  // namespace

TEST_F(PaintTest, InvalidateGrowsAndValidateShrinksThePendingArea)
{
    HWND h = CreateWindowExA(0, WC_DIALOG, "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    RECT a{0, 0, 10, 10}, b{50, 50, 60, 70}, out;
    EXPECT_FALSE(GetUpdateRect(h, &out, FALSE));
    InvalidateRect(h, &a, TRUE);
    InvalidateRect(h, &b, FALSE);
    ASSERT_TRUE(GetUpdateRect(h, &out, FALSE));
    // GetUpdateRect gives the box around both areas, including the gap between them that was never
    // invalidated.
    EXPECT_EQ(CRect(out), CRect(0, 0, 60, 70));
    ValidateRect(h, &a);
    HRGN pending = CreateRectRgn(0, 0, 0, 0), expected = CreateRectRgnIndirect(&b);
    // With the first area validated, exactly the second is left, a single rectangle and therefore
    // a simple region.
    EXPECT_EQ(GetUpdateRgn(h, pending, FALSE), SIMPLEREGION);
    EXPECT_TRUE(EqualRgn(pending, expected));
    ValidateRect(h, nullptr);
    EXPECT_FALSE(GetUpdateRect(h, &out, FALSE));
    DeleteObject(pending);
    DeleteObject(expected);
    DestroyWindow(h);
}

TEST_F(PaintTest, ComposedPaintReachesTheWindowInOnePicture)
{
    CComposed window;
    ASSERT_TRUE(window.CreateEx(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 120, 80), nullptr, 0));
    ASSERT_TRUE(window.m_button.Create("Hi", WS_CHILD, CRect(60, 10, 110, 40), &window, 5));
    // Grabbing renders the widget, so OnPaint has run by the next line.
    QImage shot = Widget_of(window.m_hWnd)->grab().toImage();
    EXPECT_EQ(CRect(window.painted), CRect(0, 0, 120, 80));
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(0, 0, 255));
    QColor blended = shot.pixelColor(15, 15);
    EXPECT_NEAR(blended.red(), 128, 2);
    EXPECT_NEAR(blended.blue(), 127, 2);
    // The hidden child was printed into the picture: its face is not the background.
    EXPECT_NE(shot.pixelColor(85, 25), QColor(0, 0, 255));
}

TEST_F(PaintTest, BlendsAndStretchesMixPixelsAsTheSurfaceCallsSay)
{
    // The constant scales the source pixel, its alpha included, before it is laid over blue. With
    // both kinds of alpha, red is 128 * 128 / 255 = 64 and the blue left is 255 - 64 = 191. With
    // format 0 the pixel's own alpha is ignored and the constant alone decides.
    struct SCase
    {
        uint32_t source;
        BYTE constant;
        BYTE format;
        COLORREF expected;
    } cases[] = {
        {0xFFFF0000u, 128, 0, RGB(128, 0, 127)},            // constant alpha only
        {0x80800000u, 255, AC_SRC_ALPHA, RGB(128, 0, 127)}, // per-pixel alpha
        {0x80800000u, 128, AC_SRC_ALPHA, RGB(64, 0, 191)},  // both
        {0x00000000u, 255, AC_SRC_ALPHA, RGB(0, 0, 255)},   // fully transparent
    };
    for (const SCase& c : cases)
    {
        HDC target = CreateCompatibleDC(nullptr), source = CreateCompatibleDC(nullptr);
        HBITMAP canvas = CreateCompatibleBitmap(nullptr, 4, 4), pixel = pixel_bitmap(c.source);
        HGDIOBJ old_target = SelectObject(target, canvas), old_source = SelectObject(source, pixel);
        RECT all{0, 0, 4, 4};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(target, &all, blue);
        EXPECT_TRUE(AlphaBlend(target, 0, 0, 4, 4, source, 0, 0, 1, 1, {AC_SRC_OVER, 0, c.constant, c.format}));
        COLORREF got = GetPixel(target, 2, 2);
        EXPECT_NEAR(GetRValue(got), GetRValue(c.expected), 2);
        EXPECT_NEAR(GetBValue(got), GetBValue(c.expected), 2);
        EXPECT_FALSE(AlphaBlend(target, 0, 0, 4, 4, source, 0, 0, 2, 2, {AC_SRC_OVER, 0, 255, 0}));  // outside the source
        // Rectangles whose far edge lies past the end of int are refused, not wrapped round.
        EXPECT_FALSE(AlphaBlend(target, 0, 0, 4, 4, source, INT_MAX, 0, 2, 1, {AC_SRC_OVER, 0, 255, 0}));
        EXPECT_FALSE(AlphaBlend(target, 0, 0, 4, 4, source, 0, INT_MAX, 1, 2, {AC_SRC_OVER, 0, 255, 0}));
        EXPECT_FALSE(AlphaBlend(target, INT_MAX, 0, 2, 4, source, 0, 0, 1, 1, {AC_SRC_OVER, 0, 255, 0}));
        EXPECT_FALSE(StretchBlt(target, 0, INT_MAX, 4, 2, source, 0, 0, 1, 1, SRCCOPY));
        // Both bitmaps are deselected first, since DeleteObject refuses a selected one.
        SelectObject(target, old_target);
        SelectObject(source, old_source);
        DeleteObject(blue);
        DeleteObject(canvas);
        DeleteObject(pixel);
        DeleteDC(target);
        DeleteDC(source);
    }

    // Halftone shrinking averages: a 2 x 2 black and white checker becomes grey.
    CDC big, small;
    big.CreateCompatibleDC(nullptr);
    small.CreateCompatibleDC(nullptr);
    CBitmap checker, one;
    checker.CreateCompatibleBitmap(&big, 2, 2);
    one.CreateCompatibleBitmap(&small, 1, 1);
    big.SelectObject(&checker);
    small.SelectObject(&one);
    big.FillSolidRect(0, 0, 2, 2, RGB(0, 0, 0));
    big.SetPixel(0, 0, RGB(255, 255, 255));
    big.SetPixel(1, 1, RGB(255, 255, 255));
    // The mode is set on the destination surface. Two white and two black pixels average to 255 *
    // 2 / 4 = 127.5, within the tolerance of 128.
    small.SetStretchBltMode(HALFTONE);
    small.StretchBlt(0, 0, 1, 1, &big, 0, 0, 2, 2, SRCCOPY);
    EXPECT_NEAR(GetRValue(small.GetPixel(0, 0)), 128, 2);
}

TEST_F(PaintTest, RegionsCombineAndShapeTheWindow)
{
    // The regions overlap from 5 to 10, so x = 2 lies only in the first, 7 in both and 12 only in
    // the second. RGN_DIFF keeps the first without the second.
    CRgn a, b, result;
    a.CreateRectRgn(0, 0, 10, 10);
    b.CreateRectRgn(5, 0, 15, 10);
    // CombineRgn writes into an existing region, so an empty one is made first.
    result.CreateRectRgn(0, 0, 0, 0);
    struct SCase
    {
        int mode;
        bool at_2, at_7, at_12;
    } cases[] = {{RGN_OR, true, true, true}, {RGN_AND, false, true, false}, {RGN_DIFF, true, false, false}, {RGN_XOR, true, false, true}};
    for (const SCase& c : cases)
    {
        result.CombineRgn(&a, &b, c.mode);
        EXPECT_EQ(result.PtInRegion(2, 5), c.at_2) << c.mode;
        EXPECT_EQ(result.PtInRegion(7, 5), c.at_7) << c.mode;
        EXPECT_EQ(result.PtInRegion(12, 5), c.at_12) << c.mode;
    }
    CRgn ellipse;
    ellipse.CreateEllipticRgn(0, 0, 20, 20);
    EXPECT_TRUE(ellipse.PtInRegion(10, 10));
    // The corner belongs to the box around the ellipse but not to the ellipse.
    EXPECT_FALSE(ellipse.PtInRegion(0, 0));

    HWND parent = CreateWindowExA(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, WC_DIALOG, "", WS_CHILD | WS_VISIBLE, 10, 10, 40, 40, parent, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    HRGN shape = CreateRectRgn(0, 0, 20, 20);
    HRGN second = CreateRectRgn(20, 20, 40, 40);
    // The shape is both a source and the result. The second region is copied into it and can be
    // deleted straight away.
    CombineRgn(shape, shape, second, RGN_OR);
    DeleteObject(second);
    SetWindowRgn(child, shape, TRUE);  // the window owns the region now
    // QRegion takes a width and height where CreateRectRgn takes far edges, so 20, 20, 40, 40
    // becomes 20, 20, 20, 20.
    EXPECT_EQ(Widget_of(child)->mask(), QRegion(0, 0, 20, 20) + QRegion(20, 20, 20, 20));
    // Outside the shape the child is not hit: the parent is.
    EXPECT_EQ(Widget_of(parent)->childAt(15, 15), Widget_of(child));
    // In the child's coordinates this is (35, 5), within its bounds but outside both squares. A
    // null child means that the parent itself is hit.
    EXPECT_EQ(Widget_of(parent)->childAt(45, 15), nullptr);
    // GetWindowRgn copies into a region of the caller's, so this one is deleted here while the
    // window keeps its own.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(child, copy), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 30, 30));
    DeleteObject(copy);
    DestroyWindow(parent);
}

TEST_F(PaintTest, TextIsMeasuredAndPointFontsFollowTheLogicalDpi)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&dc, 200, 50);
    CBitmap* old_bitmap = dc.SelectObject(&bitmap);
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(80, "Arial"));
    LOGFONTA lf{};
    font.GetLogFont(&lf);
    int dpi = GetDeviceCaps(nullptr, LOGPIXELSY);
    // The size is in tenths of a point, 720 to the inch, and adding 360 rounds to the nearest
    // pixel. At 96 dpi, (7680 + 360) / 720 gives 11. The minus sign marks a character height
    // rather than a cell height.
    EXPECT_EQ(lf.lfHeight, -((80 * dpi + 360) / 720));
    CFont* old_font = dc.SelectObject(&font);
    CSize size = dc.GetTextExtent("Sample text");
    CRect calc(0, 0, 0, 0);
    // DT_CALCRECT draws nothing and only writes the measured size into the rectangle.
    dc.DrawText("Sample text", -1, calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(size.cx, 0);
    EXPECT_EQ(calc.Width(), size.cx);
    EXPECT_EQ(calc.Height(), size.cy);
    dc.FillSolidRect(0, 0, 200, 50, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    CRect box(0, 0, 200, 50);
    dc.DrawText("Sample text", -1, box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    bool inked = false;
    // Row 25 is the middle of the box, which vertically centred text has to cross.
    for (int x = 0; x < 200 && !inked; ++x)
        inked = dc.GetPixel(x, 25) != RGB(255, 255, 255);
    EXPECT_TRUE(inked);
    dc.SelectObject(old_font);
    dc.SelectObject(old_bitmap);
}

TEST_F(PaintTest, OwnerDrawnStaticIsDrawnByItsDrawItemThroughTheParent)
{
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 60), nullptr, 0));
    CPreview preview;
    ASSERT_TRUE(preview.Create("", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, CRect(10, 10, 50, 40), &window, 77));
    QImage shot = Widget_of(window.m_hWnd)->grab().toImage();
    ASSERT_GT(preview.draws, 0);
    EXPECT_EQ(preview.last.CtlType, ODT_STATIC);
    EXPECT_EQ(preview.last.CtlID, 77u);
    EXPECT_EQ(preview.last.hwndItem, preview.m_hWnd);
    // The item rectangle is in the control's own coordinates, so it starts at (0, 0) and not at
    // the control's place in the window.
    EXPECT_EQ(CRect(preview.last.rcItem), CRect(0, 0, 40, 30));
    EXPECT_EQ(preview.last.itemState, 0u);
    EXPECT_EQ(shot.pixelColor(30, 25), QColor(0, 255, 0));

    preview.EnableWindow(FALSE);
    // The picture is not needed; grabbing it makes the control draw again and refreshes the
    // recorded state.
    Widget_of(window.m_hWnd)->grab();
    EXPECT_EQ(preview.last.itemState, ODS_DISABLED);
}

TEST_F(PaintTest, AnObjectOfAnyKindIsNotDeletedWhileASurfaceHoldsIt)
{
    LOGFONTA lf{};
    lf.lfHeight = -12;
    const std::pair<const char*, HGDIOBJ> objects[] = {
        {"bitmap", CreateCompatibleBitmap(nullptr, 4, 4)},
        {"font", CreateFontIndirectA(&lf)},
        {"brush", CreateSolidBrush(RGB(1, 2, 3))},
        {"pen", CreatePen(PS_SOLID, 1, RGB(1, 2, 3))},
    };
    for (const auto& [kind, object] : objects)
    {
        SCOPED_TRACE(kind);
        HDC first = CreateCompatibleDC(nullptr);
        HDC second = CreateCompatibleDC(nullptr);
        // One old object serves for the first surface only; the second is never restored, because
        // its deletion is what must release the object.
        HGDIOBJ old = SelectObject(first, object);
        SelectObject(second, object);
        EXPECT_FALSE(DeleteObject(object)) << "selected into two surfaces";
        SelectObject(first, old);
        EXPECT_FALSE(DeleteObject(object)) << "still selected into one";
        EXPECT_TRUE(DeleteDC(second)) << "the surface's end lets it go";
        EXPECT_TRUE(DeleteObject(object));
        DeleteDC(first);
    }
}

TEST_F(PaintTest, DeletedObjectsFailCleanly)
{
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 4, 4);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_FALSE(DeleteObject(bitmap)) << "still selected";
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(brush));

    EXPECT_FALSE(DeleteObject(brush)) << "a second delete";
    // A deleted handle is refused with null, so nothing is selected and there is no old object to
    // put back.
    EXPECT_EQ(SelectObject(dc, brush), nullptr);
    BITMAP info;
    EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), 0);
    // Stock objects are shared by the whole program, so deleting one is refused.
    EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    DeleteDC(dc);

    // Two owners of one handle: the second delete finds it gone.
    CFont first, second;
    LOGFONTA lf{};
    lf.lfHeight = -12;
    ASSERT_TRUE(first.CreateFontIndirect(&lf));
    // Attach takes the same handle, not a copy of the font.
    second.Attach(first.m_hObject);
    EXPECT_TRUE(first.DeleteObject());
    EXPECT_FALSE(second.DeleteObject());
}
