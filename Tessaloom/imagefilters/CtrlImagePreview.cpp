/*
 * Owns one bitmap and paints it scaled into the control. Paint composes white ground and picture
 * in a memory bitmap the size of the window, with Fit giving the picture's place, and copies the
 * whole to the target at the end.
 */
#include "Tessaloom/imagefilters/CtrlImagePreview.h"

#include "platform/ui/Image.h"


CCtrlImagePreview::CCtrlImagePreview() = default;
// Defined here, where CImage is complete, because the unique_ptr has to delete it.
CCtrlImagePreview::~CCtrlImagePreview() = default;

void CCtrlImagePreview::Set_image(CImage* image)
{
    m_image.reset(image);
    if (m_hWnd && IsWindow(m_hWnd))
        Invalidate(FALSE);
}

CRect CCtrlImagePreview::Fit(int w, int h, int iw, int ih)
{
    // The ratios are held in single precision and divided in double, so 200 / (400 / 300)
    // stays just below 150 and is cut to 149, as the preview has always drawn it.
    const float g = static_cast<float>(h) / static_cast<float>(w);
    const float q = static_cast<float>(ih) / static_cast<float>(iw);
    // The control is wider in proportion than the image, so the height limits: a 100 × 100 image
    // in a 400 × 200 control is drawn 200 wide at x = 100.
    if (g < q)
    {
        const int dw = static_cast<int>(h / static_cast<double>(q));
        const int x = (w - dw) / 2;
        return CRect(x, 0, x + dw, h);
    }
    const int dh = static_cast<int>(w * static_cast<double>(q));
    const int y = (h - dh) / 2;
    return CRect(0, y, w, y + dh);
}

void CCtrlImagePreview::Paint(CDC* target)
{
    if (!target || !m_hWnd)
        return;
    CRect window;
    GetWindowRect(&window);
    const int w = window.Width();
    const int h = window.Height();
    if (w <= 0 || h <= 0)
        return;

    CDC memory;
    memory.CreateCompatibleDC(target);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(target, w, h);
    CBitmap* old = memory.SelectObject(&bitmap);
    memory.FillSolidRect(0, 0, w, h, RGB(255, 255, 255));
    if (m_image && !m_image->IsNull() && m_image->GetWidth() > 0 && m_image->GetHeight() > 0)
    {
        const CRect area = Fit(w, h, m_image->GetWidth(), m_image->GetHeight());
        memory.SetStretchBltMode(HALFTONE);
        m_image->StretchBlt(memory.m_hDC, area.left, area.top, area.Width(), area.Height(), SRCCOPY);
    }
    target->BitBlt(0, 0, w, h, &memory, 0, 0, SRCCOPY);
    // The bitmap is destroyed before the memory DC, and GDI does not delete a bitmap that is still
    // selected.
    memory.SelectObject(old);
}
