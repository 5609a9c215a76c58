/*
 * Maps one skin image onto its part of a shared bitmap: the attributes give origin and extent,
 * Get_pixel adds the origin to reach a bitmap pixel, and Draw blends the whole extent in one call.
 */
#include "libzorvel/ui/image/ZImage.h"

#include <climits>
#include <cstdlib>

#include "platform/ui/WinGdi.h"

const char* CZImage::attribute(const char* name) const
{
    const libzorvel::CXmlNode& node = Get_reference_info().Get_node();
    if (!node)
        return nullptr;
    const char* value = node.Get_attribute(name);
    return value && *value ? value : nullptr;
}

unsigned int CZImage::Get_width() const
{
    const char* width = attribute("width");
    // The bitmap's size stands in only for a missing or empty attribute; text that is no number,
    // such as "abc", gives 0.
    return width ? static_cast<unsigned int>(std::atoi(width)) : Get_bitmap().Get_width();
}

unsigned int CZImage::Get_height() const
{
    const char* height = attribute("height");
    return height ? static_cast<unsigned int>(std::atoi(height)) : Get_bitmap().Get_height();
}

int CZImage::Get_left() const
{
    const char* left = attribute("left");
    return left ? std::atoi(left) : 0;
}

int CZImage::Get_top() const
{
    const char* top = attribute("top");
    return top ? std::atoi(top) : 0;
}

unsigned long CZImage::Get_pixel(int x, int y) const
{
    // Summed wide: an origin near the end of int plus an offset lies outside any bitmap.
    long long column = static_cast<long long>(Get_left()) + x;
    long long row = static_cast<long long>(Get_top()) + y;
    // Left 2147483647 with x 1 sums to 2147483648, which is past INT_MAX and would not survive the
    // cast below.
    if (column < INT_MIN || column > INT_MAX || row < INT_MIN || row > INT_MAX)
        return 0;
    return Get_bitmap().Get_pixel(static_cast<int>(column), static_cast<int>(row));
}

void CZImage::Draw(HDC dc, int x, int y, unsigned int w, unsigned int h) const
{
    const CZBitmap bitmap = Get_bitmap();  // the section stays for the call, whatever the image does
    if (!bitmap)
        return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ replaced = SelectObject(memory, bitmap.Get_bitmap());
    const unsigned int width = Get_width(), height = Get_height();
    if (w == 0)
        w = width;
    if (h == 0)
        h = height;
    // The constant alpha of 255 leaves the blend to the pixels' own alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, static_cast<int>(w), static_cast<int>(h), memory, Get_left(), Get_top(),
               static_cast<int>(width), static_cast<int>(height), blend);
    // The shared bitmap has to leave this DC, since GDI lets a bitmap be selected into only one DC
    // at a time.
    SelectObject(memory, replaced);
    DeleteDC(memory);
}
