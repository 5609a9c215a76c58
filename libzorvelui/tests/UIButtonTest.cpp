// The button, static and edit: the face each button state shows, the foreground and the
// pushed shift, the sizes after attaching, and a static that grows to fit its text.
#include <gtest/gtest.h>

#include "UiSkinTestSupport.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIStatic.h"

namespace
{
// These are 0xAARRGGBB pixels for the PNG images, here with full alpha, while a COLORREF holds its
// bytes as 0x00BBGGRR. That is why the expectations below spell their colours with RGB() instead
// of reusing these: blue is 0xFF0000FF here but RGB(0, 0, 255) is 0x00FF0000.
constexpr uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, grey = 0xFF808080u;
constexpr COLORREF white = RGB(255, 255, 255);

// Holds the skin and a visible popup parent for buttons that the tests keep as locals, so a button
// is destroyed before the parent it sits in. The four plain faces share one size and differ in
// colour, which lets a single pixel tell which of them was drawn.
class UIButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Start_ui();
        m_skin.Add_filled("normal", 20, 10, red);
        m_skin.Add_filled("pressed", 20, 10, green);
        m_skin.Add_filled("hot", 20, 10, blue);
        m_skin.Add_filled("disabled", 20, 10, grey);
        // Pixels go in row by row, 30 to a row, so columns 0 to 14 become dark blue and 15 to 29
        // dark green.
        std::vector<uint32_t> halves;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                halves.push_back(x < 15 ? 0xFF000080u : 0xFF008000u);
        m_skin.Add("wide", Png_bytes(30, 20, halves));
        m_skin.Add_filled("big", 60, 24, red);
        ASSERT_TRUE(m_skin.Load());
        ASSERT_TRUE(m_parent.CreateEx(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
        // Sizes in exact pixels hold only when both factors are exactly 1, so a test that checks
        // them reads this flag first and skips otherwise.
        m_scale_one = CUIControlBase::Horizontal_dpi_factor(GetDeviceCaps(nullptr, LOGPIXELSX)) == 1.0f &&
                      CUIControlBase::Vertical_dpi_factor(GetDeviceCaps(nullptr, LOGPIXELSY)) == 1.0f;
    }

    // The images are named before the window exists, so attaching has to apply them. The 5 x 5
    // rectangle is smaller than the 20 x 10 faces on purpose: a face that fills its place shows
    // that the button took its size from the image. The flags leave out images for the fallback
    // test.
    bool create(CUIButton& button, bool with_pressed = true, bool with_disabled = true)
    {
        button.SetImageResource("normal", true);
        if (with_pressed)
            button.SetPressedDownResource("pressed");
        button.Set_hot_item_image("hot");
        if (with_disabled)
            button.SetDisabledBackResource("disabled");
        return button.Create("", WS_CHILD | WS_VISIBLE, CRect(10, 10, 15, 15), &m_parent, 100);
    }

    // Each call draws on a new white surface, so a pixel that the button does not cover reads as
    // white and nothing is left over from an earlier state.
    static COLORREF face_at(CUIButton& button, int x, int y)
    {
        CTestSurface surface(40, 30, white);
        EXPECT_TRUE(button.Draw(surface.Dc(), 0, 0, nullptr, nullptr));
        return surface.Pixel(x, y);
    }

    CTestSkin m_skin;
    CWnd m_parent;
    bool m_scale_one = false;
};
}

TEST_F(UIButtonTest, EachStateShowsItsFaceInTheOrderDisabledPushedLatchedHot)
{
    CUIButton button;
    ASSERT_TRUE(create(button));
    // Several rows set more than one state at once, and the expected face names the winner:
    // latched with hover gives the pressed green, and disabled with everything else on gives grey.
    struct SCase
    {
        const char* what;
        bool enabled, pushed, latched, hover;
        COLORREF face;
    } cases[] = {
        {"normal", true, false, false, false, RGB(255, 0, 0)},
        {"hot", true, false, false, true, RGB(0, 0, 255)},
        {"latched over hot", true, false, true, true, RGB(0, 255, 0)},
        {"pushed", true, true, false, false, RGB(0, 255, 0)},
        {"disabled whatever else", false, true, true, true, RGB(128, 128, 128)},
    };
    for (const SCase& c : cases)
    {
        // One button goes through all the rows, so each row sets every state again, including
        // those that are off. Otherwise the latch of one row would still be on in the next.
        button.EnableWindow(c.enabled);
        button.SetState(c.pushed);
        button.SetPressState(c.latched);
        // Hover has no setter here and is driven by the mouse messages. SendMessage goes straight
        // to the window procedure, so the disabled button receives the move as well.
        if (c.hover)
            button.SendMessageA(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        else
            button.SendMessageA(WM_MOUSELEAVE);
        // The point (5, 5) stays inside a 20 x 10 face even when a push shifts it by two pixels.
        EXPECT_EQ(face_at(button, 5, 5), c.face) << c.what;
    }
}

TEST_F(UIButtonTest, MissingImagesFallBackToTheNormalFaceAndAPushShiftsIt)
{
    CUIButton button;
    ASSERT_TRUE(create(button, false, false));
    // The two setters answer differently for an image that is not there: the disabled one returns
    // false, the pressed one true. A true from the latter therefore does not prove that the image
    // exists.
    EXPECT_FALSE(button.SetDisabledBackResource("no such image"));
    EXPECT_TRUE(button.SetPressedDownResource("no such image"));

    button.EnableWindow(FALSE);
    // The latch stays on until the end of the test, so enabling the button again leaves latched as
    // the state under test. The face still starts at (0, 0), which shows that a latch alone does
    // not shift it.
    button.SetPressState(true);
    EXPECT_EQ(face_at(button, 0, 0), RGB(255, 0, 0)) << "disabled without its image";
    button.EnableWindow(TRUE);
    EXPECT_EQ(face_at(button, 0, 0), RGB(255, 0, 0)) << "latched without a pressed image";

    // With no pressed image the push is shown by moving the normal face: (1, 1) keeps the
    // surface's white while (2, 2) is already red.
    button.SetState(TRUE);
    CTestSurface surface(40, 30, white);
    button.Draw(surface.Dc(), 0, 0, nullptr, nullptr);
    EXPECT_EQ(surface.Pixel(1, 1), white);
    EXPECT_EQ(surface.Pixel(2, 2), RGB(255, 0, 0));
}

TEST_F(UIButtonTest, LargerForegroundIsCentredWithANegativeOffset)
{
    CUIButton button;
    ASSERT_TRUE(create(button));
    EXPECT_TRUE(button.SetForgroundResource("wide"));
    CRect client;
    button.GetClientRect(client);
    // The foreground's two halves meet at its column 15, drawn from (width - 30) / 2.
    const int seam = (client.Width() - 30) / 2 + 15;
    // For a client 21 wide the offset is (21 - 30) / 2 = -4, as integer division truncates towards
    // zero, and the seam falls at column 11. The check makes sure that the seam lies inside the
    // button before the pixels on its two sides are read.
    ASSERT_LT(seam, client.Width());
    CTestSurface surface(40, 30, white);
    button.Draw(surface.Dc(), 0, 0, nullptr, nullptr);
    EXPECT_EQ(surface.Pixel(seam - 1, 2), RGB(0, 0, 128));
    EXPECT_EQ(surface.Pixel(seam, 2), RGB(0, 128, 0));
}

TEST_F(UIButtonTest, AttachedButtonGrowsOnePixelPastItsImage)
{
    if (!m_scale_one)
        GTEST_SKIP() << "the screen's DPI scales the images";
    CUIButton button;
    button.SetImageResource("big", true);
    // The rectangle asks for 5 x 5, but the 60 x 24 image decides the size: the window ends up 61
    // x 25.
    ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 5, 5), &m_parent, 101));
    CRect r;
    button.GetWindowRect(r);
    EXPECT_EQ(r.Size(), CSize(61, 25));
    // The style passed to Create has no BS_OWNERDRAW, so it must have been added while the button
    // was being created.
    EXPECT_TRUE(button.GetStyle() & BS_OWNERDRAW);
}

TEST_F(UIButtonTest, StaticGrowsForALongerTextButNeverShrinks)
{
    CUIStatic label;
    ASSERT_TRUE(label.Create("", WS_CHILD | WS_VISIBLE, CRect(5, 5, 15, 10), &m_parent));
    label.SetText("A caption far wider than ten pixels");
    CDC* dc = label.GetDC();
    // The text is measured on the label's own device context, since the expected size depends on
    // the font in use there.
    CSize extent = dc->GetTextExtent(std::string("A caption far wider than ten pixels"));
    label.ReleaseDC(dc);
    CRect grown;
    label.GetWindowRect(grown);
    EXPECT_EQ(grown.Size(), CSize(extent.cx - 1, extent.cy - 1));
    // One letter needs far less room, yet the rectangle must stay as the long text left it.
    label.SetText("A");
    CRect after;
    label.GetWindowRect(after);
    EXPECT_EQ(after, grown);

    // Its text is drawn in its colour over the image.
    label.SetTextColor(RGB(0, 0, 255));
    CTestSurface surface(grown.Width(), grown.Height(), white);
    EXPECT_TRUE(label.Draw(surface.Dc(), 0, 0, nullptr, nullptr));
    // Where the glyph lands depends on the font, so the whole area is scanned and each pixel that
    // is no longer white adds one.
    int inked = 0;
    for (int x = 0; x < grown.Width(); ++x)
        for (int y = 0; y < grown.Height(); ++y)
            inked += surface.Pixel(x, y) != white;
    EXPECT_GT(inked, 0);
}
