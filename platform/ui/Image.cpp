// CImage over a 32-bit section of the GDI layer.
#include "platform/ui/Image.h"

#include <cstdlib>

// Keeps one bitmap section together with a memory surface that exists just while someone uses it.
// Create fills the members after the section has been made, so a failed call leaves the object
// empty, and it refuses to replace a bitmap already held. GetDC and ReleaseDC share a counter, and
// StretchBlt borrows the surface through the same pair.
BOOL CImage::Create(int width, int height, int bits_per_pixel, DWORD)
{
    if (m_bitmap || width <= 0 || height == 0 || bits_per_pixel != 32)
        return FALSE;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -std::abs(height);  // the layer's sections are top-down only
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return FALSE;
    BITMAP described{};
    GetObjectA(bitmap, sizeof described, &described);
    m_bitmap = bitmap;
    m_bits = bits;
    m_width = width;
    m_height = std::abs(height);
    m_pitch = described.bmWidthBytes;
    return TRUE;
}

void CImage::Destroy()
{
    if (!m_bitmap)
        return;
    if (m_dc)
    {
        // The bitmap must be out of the surface before DeleteObject, since GDI doesn't delete a
        // selected bitmap.
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
        m_dc = nullptr;
        m_dc_count = 0;
    }
    DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_bits = nullptr;
    m_width = m_height = m_pitch = 0;
}

HDC CImage::GetDC() const
{
    if (!m_bitmap)
        return nullptr;
    if (!m_dc)
    {
        m_dc = CreateCompatibleDC(nullptr);
        if (!m_dc)
            return nullptr;
        m_previous = SelectObject(m_dc, m_bitmap);
    }
    ++m_dc_count;
    return m_dc;
}

void CImage::ReleaseDC() const
{
    // A call without a surface is ignored. After two GetDC calls the first release leaves the
    // count at 1 and keeps the surface; the second reaches 0 and frees it.
    if (!m_dc || --m_dc_count > 0)
        return;
    SelectObject(m_dc, m_previous);
    DeleteDC(m_dc);
    m_dc = nullptr;
    m_previous = nullptr;
}

BOOL CImage::StretchBlt(HDC dest, int x, int y, int width, int height, DWORD rop) const
{
    HDC source = GetDC();
    if (!source)
        return FALSE;
    BOOL drawn = ::StretchBlt(dest, x, y, width, height, source, 0, 0, m_width, m_height, rop);
    ReleaseDC();
    return drawn;
}
