// A skin image: one reference's rectangle inside a shared skin bitmap. The reference's
// "left", "top", "width" and "height" are read at every call, as atoi reads them; an
// absent or empty one means 0 for the origin and the bitmap's size for the extent.
#pragma once

#include "libzorvel/Utilities/ResourceManager/ResourceReference.h"
#include "libzorvel/ui/image/ZBitmap.h"

class CZImage : public CResourceReference<CZBitmap>
{
public:
    CZImage() = default;
    CZImage(const CZBitmap& bitmap, const CResourceReferenceInfo& info) : CResourceReference<CZBitmap>(bitmap, info) {}
    ~CZImage() override = default;

    const CZBitmap& Get_bitmap() const { return Get_resource(); }
    // A negative attribute reads as the matching large unsigned number.
    unsigned int Get_width() const;
    unsigned int Get_height() const;
    int Get_left() const;
    int Get_top() const;
    // The bitmap's pixel at (left + x, top + y): the image's own extent bounds nothing, so a
    // point beside the image reads its neighbour in the bitmap; 0 only outside the bitmap.
    unsigned long Get_pixel(int x, int y) const;
    // Blends the image with its per-pixel alpha onto the surface at (x, y), stretched to
    // w x h; 0 means the image's own width or height. A rectangle outside the bitmap or a
    // size the blend refuses draws nothing.
    void Draw(HDC dc, int x, int y, unsigned int w, unsigned int h) const;

private:
    // The attribute when present and non-empty, else null.
    const char* attribute(const char* name) const;
};
