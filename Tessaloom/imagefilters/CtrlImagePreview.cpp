#include "Tessaloom/imagefilters/CtrlImagePreview.h"

#include "platform/ui/Image.h"

CCtrlImagePreview::~CCtrlImagePreview()
{
    delete m_image;
}

void CCtrlImagePreview::Set_image(CImage* image)
{
    if (image != m_image)
        delete m_image;
    m_image = image;
    if (IsWindow(m_hWnd))
    {
        Invalidate(FALSE);
        // The picture is part of its dialog's composed image as well.
        if (CWnd* top = GetTopLevelParent())
            top->Invalidate(FALSE);
    }
}

void CCtrlImagePreview::Paint(CDC* target)
{
    CRect r;
    GetWindowRect(r);
    const int w = r.Width(), h = r.Height();
    if (w <= 0 || h <= 0)
        return;
    CDC memory;
    memory.CreateCompatibleDC(target);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(target, w, h);
    CBitmap* replaced = memory.SelectObject(&bitmap);
    memory.FillSolidRect(0, 0, w, h, RGB(255, 255, 255));
    if (m_image && !m_image->IsNull() && m_image->GetWidth() > 0 && m_image->GetHeight() > 0)
    {
        const float area_ratio = static_cast<float>(h) / static_cast<float>(w);
        const float image_ratio = static_cast<float>(m_image->GetHeight()) / static_cast<float>(m_image->GetWidth());
        int x = 0, y = 0, dw = w, dh = h;
        if (area_ratio < image_ratio)
        {
            dw = static_cast<int>(static_cast<float>(h) / image_ratio);
            x = (w - dw) / 2;
        }
        else
        {
            dh = static_cast<int>(static_cast<float>(w) * image_ratio);
            y = (h - dh) / 2;
        }
        memory.SetStretchBltMode(HALFTONE);
        m_image->StretchBlt(memory.m_hDC, x, y, dw, dh, SRCCOPY);
    }
    target->BitBlt(0, 0, w, h, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(replaced);
}

void CCtrlImagePreview::DrawItem(LPDRAWITEMSTRUCT item)
{
    Paint(CDC::FromHandle(item->hDC));
}

LRESULT CCtrlImagePreview::WindowProc(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_ERASEBKGND:
        return TRUE;  // the paint covers the whole area
    case WM_PRINTCLIENT:
        Paint(CDC::FromHandle(reinterpret_cast<HDC>(wparam)));
        return 0;
    case WM_PRINT:
        // The skinned dialog composes its children by printing them.
        if (lparam & PRF_CLIENT)
            Paint(CDC::FromHandle(reinterpret_cast<HDC>(wparam)));
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        CDC* dc = BeginPaint(&paint);
        if (dc)
            Paint(dc);
        EndPaint(&paint);
        return 0;
    }
    default:
        return CStatic::WindowProc(message, wparam, lparam);
    }
}
