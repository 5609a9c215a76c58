// Skin bitmaps: a resource file decoded once into a 32-bit top-down section of
// premultiplied BGRA (alpha in the top byte), which AlphaBlend draws directly, shared by
// every handle and image that points into it.
#pragma once

#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/ResourceManager/ResourceBaseCore.h"
#include "platform/ui/WinUser.h"

class CZBitmapCore : public CResourceBaseCore
{
public:
    // Decodes the resource's "file"; on any failure the core holds no bitmap and tests
    // false. Nothing is logged here: the manager says when an image cannot be had.
    CZBitmapCore(IResourceManager* owner, const CResourceInfo& info);
    ~CZBitmapCore() override;

    explicit operator bool() const override { return m_bitmap != nullptr; }
    HBITMAP Get_bitmap() const { return m_bitmap; }

private:
    HBITMAP m_bitmap = nullptr;
};

// Without a decoded bitmap: a null bitmap, sizes 0 and pixels 0.
class CZBitmap : public CRefShell<CZBitmapCore>
{
public:
    CZBitmap() = default;
    CZBitmap(CZBitmapCore* core) : CRefShell<CZBitmapCore>(core) {}

    HBITMAP Get_bitmap() const;
    unsigned int Get_width() const;
    unsigned int Get_height() const;
    // The pixel at column x of row y (row 0 at the top); 0, fully transparent, outside
    // the bitmap.
    unsigned long Get_pixel(int x, int y) const;
};
