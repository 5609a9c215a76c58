// Helpers for the filter tests: photos written and read back as real files, and where a
// filter changed them.
#pragma once

#include <algorithm>
#include <vector>
#include <string>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/tests/FormatsTestSupport.h"

// A plain photo, written as a file and read back
// through the loader, so that it carries its file name as a loaded photo does.
inline Magick::Image Make_photo(const std::string& path, size_t columns, size_t rows)
{
    Magick::Image image(Magick::Geometry(columns, rows), Magick::Color("rgb(90,110,130)"));
    image.write(path);
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    Magick::Image loaded;
    loader.Load(loaded, path.c_str());
    return loaded;
}

struct SBox
{
    long x0, y0, x1, y1;  // [x0, x1) × [y0, y1)
};

// Pixels of the box whose colour differs between the two images (the box is clipped to them).
inline int Changed_pixels(const Magick::Image& before, const Magick::Image& after, SBox box)
{
    const long w = static_cast<long>(std::min(before.columns(), after.columns()));
    const long h = static_cast<long>(std::min(before.rows(), after.rows()));
    int changed = 0;
    for (long y = std::max(0L, box.y0); y < std::min(h, box.y1); ++y)
        for (long x = std::max(0L, box.x0); x < std::min(w, box.x1); ++x)
        {
            const Magick::PixelPacket a = *before.getConstPixels(x, y, 1, 1);
            const Magick::PixelPacket b = *after.getConstPixels(x, y, 1, 1);
            changed += a.red != b.red || a.green != b.green || a.blue != b.blue;
        }
    return changed;
}

// The smallest box holding every changed pixel; x0 > x1 when none changed.
inline SBox Changed_box(const Magick::Image& before, const Magick::Image& after)
{
    SBox box{1L << 30, 1L << 30, -1, -1};
    const long w = static_cast<long>(before.columns()), h = static_cast<long>(before.rows());
    const Magick::PixelPacket* a = before.getConstPixels(0, 0, before.columns(), before.rows());
    std::vector<Magick::PixelPacket> copy(a, a + w * h);
    const Magick::PixelPacket* b = after.getConstPixels(0, 0, after.columns(), after.rows());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
        {
            const Magick::PixelPacket& p = copy[static_cast<size_t>(y * w + x)];
            const Magick::PixelPacket& q = b[y * w + x];
            if (p.red != q.red || p.green != q.green || p.blue != q.blue)
            {
                box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
            }
        }
    return box;
}
