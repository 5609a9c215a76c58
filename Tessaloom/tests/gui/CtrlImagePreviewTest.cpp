// The preview picture: a bitmap fitted into the control with its aspect kept, centred on
// white, painted into whatever surface asks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Tessaloom/imagefilters/CtrlImagePreview.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiLoop.h"

namespace
{
class CtrlImagePreview : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Ui_startup();
        ASSERT_TRUE(control.Create("", WS_POPUP | SS_OWNERDRAW, CRect(0, 0, 200, 200), nullptr, 0));
        surface.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&surface, 200, 200);
        old = surface.SelectObject(&bitmap);
        surface.FillSolidRect(0, 0, 200, 200, RGB(0, 0, 0));
    }
    void TearDown() override
    {
        surface.SelectObject(old);
        control.DestroyWindow();
    }

    // A w × h bitmap of one colour.
    static CImage* Solid(int w, int h, COLORREF colour)
    {
        auto* image = new CImage;
        image->Create(w, h, 32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto* p = static_cast<unsigned char*>(image->GetBits()) + y * image->GetPitch() + x * 4;
                p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour), p[3] = 0xFF;
            }
        return image;
    }

    CCtrlImagePreview control;
    CDC surface;
    CBitmap bitmap;
    CBitmap* old = nullptr;
};
}  // namespace

TEST_F(CtrlImagePreview, FitKeepsTheAspectAndCentres)
{
    const struct
    {
        int w, h, iw, ih;
        CRect expected;
    } cases[] = {
        {200, 200, 400, 300, CRect(0, 25, 200, 175)},
        // 400 / 300 held in single precision puts 200 / it just below 150.
        {200, 200, 300, 400, CRect(25, 0, 174, 200)},
        {300, 200, 600, 400, CRect(0, 0, 300, 200)},
        {300, 100, 10, 10, CRect(100, 0, 200, 100)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCtrlImagePreview::Fit(c.w, c.h, c.iw, c.ih), c.expected) << c.iw << "x" << c.ih << " in " << c.w << "x" << c.h;
}

TEST_F(CtrlImagePreview, PaintsTheImageFittedOnWhite)
{
    // Without an image: all white.
    control.Paint(&surface);
    for (const CPoint p : {CPoint(0, 0), CPoint(100, 100), CPoint(199, 199)})
        EXPECT_EQ(surface.GetPixel(p.x, p.y), RGB(255, 255, 255)) << p.x << "," << p.y;

    control.Set_image(Solid(400, 300, RGB(255, 0, 0)));
    control.Paint(&surface);
    const struct
    {
        int x, y;
        COLORREF colour;
    } probes[] = {{100, 10, RGB(255, 255, 255)}, {100, 190, RGB(255, 255, 255)}, {100, 100, RGB(255, 0, 0)},
                  {2, 30, RGB(255, 0, 0)},       {197, 170, RGB(255, 0, 0)}};
    for (const auto& p : probes)
        EXPECT_EQ(surface.GetPixel(p.x, p.y), p.colour) << p.x << "," << p.y;

    // The print request of a composing dialog paints the same picture.
    surface.FillSolidRect(0, 0, 200, 200, RGB(0, 0, 0));
    control.SendMessageA(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(surface.m_hDC), PRF_CLIENT);
    EXPECT_EQ(surface.GetPixel(100, 10), RGB(255, 255, 255));
    EXPECT_EQ(surface.GetPixel(100, 100), RGB(255, 0, 0));
    // Erasing draws nothing: the paint covers the whole area.
    EXPECT_EQ(control.SendMessageA(WM_ERASEBKGND, reinterpret_cast<WPARAM>(surface.m_hDC)), TRUE);
}
