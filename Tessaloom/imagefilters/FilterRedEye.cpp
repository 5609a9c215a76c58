#include "Tessaloom/imagefilters/FilterRedEye.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Magick++/Image.h>

#include "Tessaloom/formats/Quantum.h"

namespace
{
// The columns of one row inside any region, as sorted, merged [first, last] spans.
struct SSpan
{
    long first;
    long last;
};

// A photo pixel (x, y) lies in a region when its point in reference pixels,
// (x / sx, y / sy), is within the radius of the centre; on the circle counts as inside.
void row_spans(const std::list<SRedEyeRegion>& regions, double sx, double sy, long y, long columns,
               std::vector<SSpan>& spans)
{
    spans.clear();
    const double ry = static_cast<double>(y) / sy;
    for (const SRedEyeRegion& region : regions)
    {
        const double dy = ry - region.y;
        const double r = region.radius;
        if (std::fabs(dy) > r)
            continue;
        const double half = std::sqrt(r * r - dy * dy);
        const long first = std::max(0L, static_cast<long>(std::ceil((region.x - half) * sx - 1e-9)));
        const long last = std::min(columns - 1, static_cast<long>(std::floor((region.x + half) * sx + 1e-9)));
        if (first <= last)
            spans.push_back({first, last});
    }
    std::sort(spans.begin(), spans.end(), [](const SSpan& a, const SSpan& b) { return a.first < b.first; });
    size_t merged = 0;
    for (size_t i = 0; i < spans.size(); ++i)
    {
        if (merged > 0 && spans[i].first <= spans[merged - 1].last + 1)
            spans[merged - 1].last = std::max(spans[merged - 1].last, spans[i].last);
        else
            spans[merged++] = spans[i];
    }
    spans.resize(merged);
}

void reduce_pixel(Magick::PixelPacket& pixel, int a)
{
    const int r = Scale_quantum_to_char(pixel.red);
    const int g = Scale_quantum_to_char(pixel.green);
    const int b = Scale_quantum_to_char(pixel.blue);
    const int r1 = static_cast<int>(r * 0.5133333);
    const int b1 = static_cast<int>(b * 0.1933333);
    if (r1 >= g - 2 * a + 100 && r1 >= b1 - 2 * a + 100)
    {
        // A high threshold lets pixels with much green through, whose quotient can pass 255.
        const int red = std::min(255, static_cast<int>((g + b1) / 1.0266666));
        pixel.red = Scale_char_to_quantum(static_cast<unsigned char>(red));
    }
}
}  // namespace

void Reduce_red_eye(Magick::Image& image, int threshold, const std::list<SRedEyeRegion>& regions,
                    int reference_width, int reference_height)
{
    const int a = std::clamp(threshold, 0, 100);
    const long columns = static_cast<long>(image.columns());
    const long rows = static_cast<long>(image.rows());
    if (columns == 0 || rows == 0)
        return;
    image.type(Magick::TrueColorType);
    image.modifyImage();
    Magick::PixelPacket* pixels = image.getPixels(0, 0, static_cast<size_t>(columns), static_cast<size_t>(rows));
    if (!pixels)
        return;
    if (regions.empty())
    {
        for (long i = 0; i < columns * rows; ++i)
            reduce_pixel(pixels[i], a);
    }
    else
    {
        const double sx = reference_width > 0 ? static_cast<double>(columns) / reference_width : 1.0;
        const double sy = reference_height > 0 ? static_cast<double>(rows) / reference_height : 1.0;
        std::vector<SSpan> spans;
        for (long y = 0; y < rows; ++y)
        {
            row_spans(regions, sx, sy, y, columns, spans);
            for (const SSpan& span : spans)
                for (long x = span.first; x <= span.last; ++x)
                    reduce_pixel(pixels[y * columns + x], a);
        }
    }
    image.syncPixels();
}
