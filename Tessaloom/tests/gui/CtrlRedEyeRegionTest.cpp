// The red-eye drawing control: the fit of the preview image into it, adding, sizing and
// moving circles with the mouse, and the marks it paints over the composed picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include <Magick++.h>

#include "Tessaloom/imagefilters/CtrlRedEyeRegion.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "platform/ui/UiLoop.h"

namespace
{
class CCountingCallback : public IRedEyeRegionCallback
{
public:
    void On_regions_changed() override { ++changes; }
    int changes = 0;
};

class CtrlRedEyeRegion : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Ui_startup();
        Initialize_image_library();
        ASSERT_TRUE(control.Create("", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
    }
    void TearDown() override { control.DestroyWindow(); }

    void Mouse(UINT message, int x, int y) { control.SendMessageA(message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y)); }

    CCountingCallback callback;
    CCtrlRedEyeRegion control{&callback};
};
}  // namespace

TEST_F(CtrlRedEyeRegion, FitsTheImageIntoTheControl)
{
    const struct
    {
        int w, h;
        SRedEyeFit fit;
    } cases[] = {
        {0, 0, {0, 0, 400.0f / 1024}},  // no image: the 1024 × 768 reference
        {200, 150, {0, 0, 2.0f}},
        {100, 150, {100, 0, 2.0f}},     // taller than the control: centred across
        {400, 100, {0, 100, 1.0f}},     // wider: centred down
    };
    for (const auto& c : cases)
    {
        if (c.w)
            control.Set_image(Magick::Image(Magick::Geometry(c.w, c.h), Magick::Color("white")));
        const SRedEyeFit fit = control.Get_fit();
        EXPECT_EQ(fit.x_offset, c.fit.x_offset) << c.w << "x" << c.h;
        EXPECT_EQ(fit.y_offset, c.fit.y_offset) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(fit.scale, c.fit.scale) << c.w << "x" << c.h;
    }
}

TEST_F(CtrlRedEyeRegion, PressAddsDragSizesAndPressInsideMoves)
{
    control.Set_image(Magick::Image(Magick::Geometry(200, 150), Magick::Color("white")));
    EXPECT_TRUE(control.Is_marked(5, 5));  // nothing marked: every pixel

    // Press outside every circle at control (100, 100) = image (50, 50), drag 20 control
    // pixels = 10 image pixels.
    Mouse(WM_LBUTTONDOWN, 100, 100);
    Mouse(WM_MOUSEMOVE, 120, 100);
    Mouse(WM_LBUTTONUP, 120, 100);
    ASSERT_EQ(control.Regions().size(), 1u);
    EXPECT_EQ(control.Regions().front().x, 50);
    EXPECT_EQ(control.Regions().front().y, 50);
    EXPECT_EQ(control.Regions().front().radius, 10);
    EXPECT_EQ(callback.changes, 1);
    EXPECT_TRUE(control.Is_marked(60, 50));  // on the circle
    EXPECT_FALSE(control.Is_marked(61, 50));

    // Pressing inside and dragging moves the circle by the drag, radius unchanged.
    Mouse(WM_LBUTTONDOWN, 104, 100);
    Mouse(WM_MOUSEMOVE, 144, 120);
    Mouse(WM_LBUTTONUP, 144, 120);
    ASSERT_EQ(control.Regions().size(), 1u);
    EXPECT_EQ(control.Regions().front().x, 70);
    EXPECT_EQ(control.Regions().front().y, 60);
    EXPECT_EQ(control.Regions().front().radius, 10);
    EXPECT_EQ(callback.changes, 2);

    // Moves without a press change nothing; a click without a move marks one pixel.
    Mouse(WM_MOUSEMOVE, 300, 200);
    Mouse(WM_LBUTTONDOWN, 20, 20);
    Mouse(WM_LBUTTONUP, 20, 20);
    ASSERT_EQ(control.Regions().size(), 2u);
    EXPECT_EQ(control.Regions().back().radius, 0);
    EXPECT_EQ(control.Find_region(10, 10), &control.Regions().back());
    EXPECT_EQ(control.Find_region(11, 10), nullptr);

    control.Clear_regions();
    EXPECT_TRUE(control.Regions().empty());
}

TEST_F(CtrlRedEyeRegion, PaintsBlendedCirclesWithAGreenOutline)
{
    control.Set_image(Magick::Image(Magick::Geometry(200, 150), Magick::Color("white")));
    control.Regions().push_back({100, 75, 20});  // control centre (200, 150), radius 40
    CDC surface;
    surface.CreateCompatibleDC(nullptr);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&surface, 400, 300);
    CBitmap* old = surface.SelectObject(&bitmap);
    surface.FillSolidRect(0, 0, 400, 300, RGB(255, 255, 255));

    control.SendMessageA(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(surface.m_hDC), PRF_CLIENT);
    const COLORREF centre = surface.GetPixel(200, 150);
    // Light blue (200, 200, 255) at 130 of 255 over white.
    EXPECT_NEAR(GetRValue(centre), 227, 2);
    EXPECT_NEAR(GetGValue(centre), 227, 2);
    EXPECT_EQ(GetBValue(centre), 255);
    const COLORREF edge = surface.GetPixel(160, 150);
    EXPECT_GT(GetGValue(edge), 200);
    EXPECT_LT(GetRValue(edge), 150);
    EXPECT_EQ(surface.GetPixel(100, 150), RGB(255, 255, 255));
    EXPECT_EQ(surface.GetPixel(200, 100), RGB(255, 255, 255));

    surface.FillSolidRect(0, 0, 400, 300, RGB(255, 255, 255));
    control.SendMessageA(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(surface.m_hDC), PRF_CLIENT);
    EXPECT_EQ(surface.GetPixel(200, 100), RGB(255, 255, 255)) << "second";
    // The picture itself lies under the marks, fitted as they are.
    control.Set_image(Magick::Image(Magick::Geometry(400, 150), Magick::Color("blue")));  // scale 1, 75 down
    surface.FillSolidRect(0, 0, 400, 300, RGB(255, 255, 255));
    control.SendMessageA(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(surface.m_hDC), PRF_CLIENT);
    EXPECT_EQ(surface.GetPixel(20, 100), RGB(0, 0, 255));
    EXPECT_EQ(surface.GetPixel(20, 50), RGB(255, 255, 255));
    surface.SelectObject(old);
}
