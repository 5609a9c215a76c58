// The control base: DPI factors, window and surface sizes after sizing to an image, the
// window shape cut from the image's alpha with its skip rectangle, and invalidation that
// always lands on the top-level window.
#include <gtest/gtest.h>

#include "UiSkinTestSupport.h"
#include "libzorvelui/UIControlBase.h"

namespace
{
// Joins a real window with the control base, as the base needs a window to size, shape and
// invalidate. The using-declaration makes the off-screen bitmap reachable for Surface_size.
class CTestControl : public CWnd, public CUIControlBase
{
public:
    using CUIControlBase::m_mem_bitmap;

    // A popup without border or caption, so its client area is as large as its window and the
    // tests can compare either one with the image.
    bool Create_popup(const CRect& rect)
    {
        return CreateEx(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, rect, nullptr, 0);
    }
    // Measures the off-screen bitmap and not the window, because the two differ: the bitmap has
    // the full scaled image size, the window one pixel less each way.
    CSize Surface_size() const
    {
        BITMAP info{};
        m_mem_bitmap.GetBitmap(&info);
        return CSize(info.bmWidth, info.bmHeight);
    }
    CRect Window_rect() const
    {
        CRect r;
        GetWindowRect(r);
        return r;
    }
};

class UIControlBaseTest : public ::testing::Test
{
protected:
    void SetUp() override { Start_ui(); }
    CTestSkin m_skin;
};

constexpr uint32_t opaque = 0xFF336699u, clear = 0x00000000u;
}

// At 120 DPI the horizontal factor is 112 / 96, about 1.167, while the vertical one is 120 / 96 =
// 1.25, so an image is stretched unevenly there. At 96 and 144 both directions agree.
TEST(UIControlBaseDpi, HorizontalFactorCountsLargeFontsAs112WhileVerticalKeeps120)
{
    struct SCase
    {
        int dpi;
        float horizontal, vertical;
    } cases[] = {{96, 1.0f, 1.0f}, {120, 112.0f / 96, 1.25f}, {144, 1.5f, 1.5f}};
    for (const SCase& c : cases)
    {
        EXPECT_FLOAT_EQ(CUIControlBase::Horizontal_dpi_factor(c.dpi), c.horizontal) << c.dpi;
        EXPECT_FLOAT_EQ(CUIControlBase::Vertical_dpi_factor(c.dpi), c.vertical) << c.dpi;
    }
}

TEST_F(UIControlBaseTest, SizingLeavesTheWindowOnePixelShortOfTheScaledImage)
{
    m_skin.Add_filled("face", 100, 40, opaque);
    ASSERT_TRUE(m_skin.Load());
    CTestControl control;
    control.SetImageResource("face", true);  // no window yet: nothing to size
    ASSERT_TRUE(control.Create_popup(CRect(10, 20, 60, 50)));
    // Read before SetPercent is called, so these are the bare DPI factors. The sizes expected
    // further down are built from them and hold on a screen of any DPI.
    const float sx = control.Get_horizontal_percent(), sy = control.Get_vertical_percent();

    control.TestWindowSize(control.GetImage(), true);
    // The product is truncated, not rounded. With factors of 112 / 96 and 1.25, the 100 x 40 image
    // gives 116 x 50, and the window becomes 115 x 49 with its top left corner still at (10, 20).
    const int w = static_cast<int>(100 * sx), h = static_cast<int>(40 * sy);
    EXPECT_EQ(control.Window_rect(), CRect(10, 20, 10 + w - 1, 20 + h - 1));
    EXPECT_EQ(control.Surface_size(), CSize(w, h));

    // Without force a client already one short of the image stays as it is.
    control.TestWindowSize(control.GetImage(), false);
    EXPECT_EQ(control.Window_rect().Size(), CSize(w - 1, h - 1));
    // ...and a client two short or more in both directions grows to the same size.
    control.SetWindowPos(nullptr, 0, 0, w - 3, h - 3, SWP_NOMOVE | SWP_NOZORDER);
    // The window was just set to w - 3 by h - 3, two less than the size it should settle at, so
    // this call has to enlarge it without being forced.
    control.TestWindowSize(control.GetImage(), false);
    EXPECT_EQ(control.Window_rect().Size(), CSize(w - 1, h - 1));

    // Percentages multiply the DPI factors, and the window follows at once.
    control.SetPercent(2.0f, 0.5f);
    EXPECT_FLOAT_EQ(control.Get_horizontal_percent(), sx * 2.0f);
    // With DPI factors of 1 the image scales to 200 x 20 and the window to 199 x 19. No
    // TestWindowSize call comes in between: SetPercent resizes the window itself.
    EXPECT_EQ(control.Window_rect().Size(), CSize(static_cast<int>(100 * sx * 2.0f) - 1, static_cast<int>(40 * sy * 0.5f) - 1));

    // An unset content size is the window's own; a set one is scaled.
    EXPECT_EQ(control.Get_content_rect(), CRect(CPoint(0, 0), control.Window_rect().Size()));
    // The arguments are left, top, width and height. With DPI factors of 1 and percentages of 2
    // and 0.5, they give the rectangle (8, 3) to (28, 13). Each value is truncated by itself
    // before position and size are added, and the expectation must do the same.
    control.Set_content_rect(4, 6, 10, 20);
    EXPECT_EQ(control.Get_content_rect(), CRect(static_cast<int>(4 * sx * 2.0f), static_cast<int>(6 * sy * 0.5f),
                                                static_cast<int>(4 * sx * 2.0f) + static_cast<int>(10 * sx * 2.0f),
                                                static_cast<int>(6 * sy * 0.5f) + static_cast<int>(20 * sy * 0.5f)));
}

TEST_F(UIControlBaseTest, MissingImageLeavesTheWindowAlone)
{
    ASSERT_TRUE(m_skin.Load());
    CTestControl control;
    // A true result does not mean that the image was found, so the missing image is confirmed
    // through GetImage.
    EXPECT_TRUE(control.SetImageResource("nothing", true));
    EXPECT_FALSE(control.GetImage());
    control.MakeInvalid(nullptr);  // no window: nothing happens
    ASSERT_TRUE(control.Create_popup(CRect(0, 0, 30, 30)));
    control.OnInitialized();
    // The unsigned argument picks a different overload from the rectangle one used in the shape
    // test below. With no image, neither this call nor OnInitialized may resize or shape the
    // window.
    control.MakeWindowRgn(0u);
    EXPECT_EQ(control.Window_rect(), CRect(0, 0, 30, 30));
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn reports an error for a window that has no region set, which here is the wanted
    // result. It copies into the region passed to it, so the test still owns that handle and
    // deletes it.
    EXPECT_EQ(GetWindowRgn(control.m_hWnd, shape), RGN_ERROR);
    DeleteObject(shape);
}

TEST_F(UIControlBaseTest, ShapeCutsAlphaBelow20AndSkipRectanglesFollowTheRunAtTheirLeftEdge)
{
    // The alpha byte is 0x13 = 19 in the first and 0x14 = 20 in the second, one on either side of
    // the threshold.
    const uint32_t a19 = 0x13FFFFFFu, a20 = 0x14FFFFFFu;
    struct SCase
    {
        const char* what;
        std::vector<uint32_t> row;
        // Columns from left up to but not including right take no account of their own alpha and
        // continue the run before them. Skipping 2 to 4 after an opaque pixel keeps them inside
        // the shape even where they are clear; after a clear pixel they stay outside even if
        // opaque. At column 0 no run has begun, so the skipped columns are outside.
        CRect skip;
        std::string inside;  // per column: '1' inside the shape
    } cases[] = {
        {"alpha threshold", {opaque, a19, a20, clear, opaque, opaque}, CRect(), "101011"},
        {"skip after an opaque pixel", {opaque, opaque, clear, clear, clear, opaque}, CRect(2, 0, 5, 1), "111111"},
        {"skip at column 0", {opaque, opaque, opaque, opaque, clear, opaque}, CRect(0, 0, 3, 1), "000101"},
        {"skip after a transparent pixel", {opaque, clear, opaque, opaque, opaque, opaque}, CRect(2, 0, 5, 1), "100001"},
        {"skip on other rows only", {opaque, clear, opaque, clear, clear, opaque}, CRect(2, 1, 5, 2), "101001"},
        // A border wider than half the window inverts the block: it skips nothing.
        {"inverted skip", {opaque, clear, opaque, opaque, clear, opaque}, CRect(4, 0, 2, 1), "101101"},
        {"inverted rows", {opaque, clear, opaque, opaque, clear, opaque}, CRect(2, 1, 5, 0), "101101"},
    };
    int n = 0;
    for (SCase& c : cases)
    {
        std::string name = "row" + std::to_string(n++);
        m_skin.Add(name, Png_bytes(6, 1, c.row));
    }
    ASSERT_TRUE(m_skin.Load());
    // The counter starts again because the images are found by name: both loops must walk the rows
    // in the same order, so that "row0" belongs to the first case.
    n = 0;
    for (SCase& c : cases)
    {
        CTestControl control;
        // Cancels the DPI factors, since percentages multiply them, so that each column of the 6 x
        // 1 image is exactly one window pixel.
        control.SetPercent(1.0f / control.Get_horizontal_percent(), 1.0f / control.Get_vertical_percent());
        control.SetImageResource(("row" + std::to_string(n++)).c_str(), false);
        ASSERT_TRUE(control.Create_popup(CRect(0, 0, 6, 1)));
        control.MakeWindowRgn(c.skip);
        CRgn shape;
        shape.CreateRectRgn(0, 0, 0, 0);
        // The region has to exist before GetWindowRgn can copy into it. An error here would mean
        // that no shape was set, and the column checks below would say nothing.
        ASSERT_NE(GetWindowRgn(control.m_hWnd, static_cast<HRGN>(shape.m_hObject)), RGN_ERROR) << c.what;
        std::string inside;
        for (int x = 0; x < 6; ++x)
            inside += shape.PtInRegion(x, 0) ? '1' : '0';
        EXPECT_EQ(inside, c.inside) << c.what;
    }
}

TEST_F(UIControlBaseTest, HiddenChildInvalidatesItsAreaOnTheTopLevelWindowOnly)
{
    ASSERT_TRUE(m_skin.Load());
    CTestControl top, child;
    ASSERT_TRUE(top.Create_popup(CRect(100, 100, 300, 200)));
    // Created without WS_VISIBLE, so the child is hidden while its area on the parent must still
    // be marked.
    ASSERT_TRUE(child.Create(WC_DIALOG, "", WS_CHILD, CRect(10, 20, 40, 30), &top, 7));
    // Both windows are cleared of pending updates first, so what is found afterwards comes from
    // MakeInvalid alone.
    top.ValidateRect(nullptr);
    child.ValidateRect(nullptr);
    child.MakeInvalid(nullptr);
    CRect pending;
    ASSERT_TRUE(top.GetUpdateRect(pending));
    // A null rectangle stands for the whole child: its 30 x 10 area, moved by its position (10,
    // 20) in the parent, gives (10, 20) to (40, 30).
    EXPECT_EQ(pending, CRect(10, 20, 40, 30));
    EXPECT_FALSE(child.GetUpdateRect(pending));

    top.ValidateRect(nullptr);
    CRect part(2, 3, 5, 6);
    // The rectangle is in the child's coordinates: (2, 3, 5, 6) moved by (10, 20) gives (12, 23,
    // 15, 26).
    child.MakeInvalid(&part);
    ASSERT_TRUE(top.GetUpdateRect(pending));
    EXPECT_EQ(pending, CRect(12, 23, 15, 26));
}
