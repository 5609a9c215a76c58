#include "libzorvel/ui/image/ZBitmap.h"

#include <cstdint>

#include "platform/ui/WinCodec.h"
#include "platform/ui/WinGdi.h"

namespace
{
// The section as GDI reports it; all zero without one.
BITMAP section_of(HBITMAP bitmap)
{
    BITMAP bm{};
    if (!bitmap || GetObjectA(bitmap, sizeof(bm), &bm) != static_cast<int>(sizeof(bm)))
        return BITMAP{};
    return bm;
}
}

// The path's bytes go to the file system as they stand: Linux names files in bytes, so the
// wide form would only be converted back.
CZBitmapCore::CZBitmapCore(IResourceManager* owner, const CResourceInfo& info) : CResourceBaseCore(owner, info)
{
    const char* file = Get_resource_info().Get_node().Get_attribute("file");
    if (file && *file)
        Decode_image_file(file, &m_bitmap);
}

CZBitmapCore::~CZBitmapCore()
{
    if (m_bitmap)
        DeleteObject(m_bitmap);
}

HBITMAP CZBitmap::Get_bitmap() const
{
    return m_core ? m_core->Get_bitmap() : nullptr;
}

unsigned int CZBitmap::Get_width() const
{
    return static_cast<unsigned int>(section_of(Get_bitmap()).bmWidth);
}

unsigned int CZBitmap::Get_height() const
{
    return static_cast<unsigned int>(section_of(Get_bitmap()).bmHeight);
}

unsigned long CZBitmap::Get_pixel(int x, int y) const
{
    BITMAP bm = section_of(Get_bitmap());
    if (x < 0 || x >= bm.bmWidth || y < 0 || y >= bm.bmHeight || !bm.bmBits)
        return 0;
    return static_cast<const uint32_t*>(bm.bmBits)[static_cast<size_t>(bm.bmWidthBytes / 4) * y + x];
}
