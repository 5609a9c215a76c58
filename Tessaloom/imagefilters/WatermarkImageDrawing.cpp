/*
 * Changes the picture step by step and then composites it: opacity first, then size, then angle.
 * The position is worked out last, from the size the turn leaves, since turning can enlarge the
 * bounding box. The scaled size is lowered beforehand where needed, so that the turned picture
 * still fits the image library's limits.
 */
#include "Tessaloom/imagefilters/WatermarkImageDrawing.h"

#include <algorithm>
#include <cmath>

#include <Magick++/Image.h>
#include <magick/resource_.h>

#include "Tessaloom/formats/Quantum.h"

void Watermark_scaled_size(size_t columns, size_t rows, int scale, size_t& out_columns, size_t& out_rows)
{
    double s = std::clamp(scale, 1, 32767) / 100.0;
    const double max_width = static_cast<double>(MagickCore::GetMagickResourceLimit(MagickCore::WidthResource));
    const double max_height = static_cast<double>(MagickCore::GetMagickResourceLimit(MagickCore::HeightResource));
    const double max_area = static_cast<double>(MagickCore::GetMagickResourceLimit(MagickCore::AreaResource));
    // At any angle a w by h picture spans at most w + h each way, so that sum is held to the
    // limits. With a width limit of 350 and the others larger, 400 by 300 at 100 percent gives s =
    // 350 / 700 = 0.5, hence 200 by 150.
    const double w = static_cast<double>(columns), h = static_cast<double>(rows);
    // Leave room for the turn, which can enlarge the picture by up to its diagonal.
    s = std::min({s, max_width / (w + h), max_height / (w + h), std::sqrt(max_area / ((w + h) * (w + h)))});
    out_columns = std::max<size_t>(1, static_cast<size_t>(w * s));
    out_rows = std::max<size_t>(1, static_cast<size_t>(h * s));
}

void Overlay_watermark_image(Magick::Image& photo, Magick::Image& picture, const SWatermarkImageSettings& settings)
{
    if (!picture.isValid() || picture.columns() == 0 || picture.rows() == 0)
        return;

    const int transparency = std::clamp(settings.transparency, 0, 100);
    if (transparency > 0)
    {
        const float keep = 1 - static_cast<float>(transparency) / 100;
        // Must come before the pixels are fetched: a picture without an opacity channel gets an
        // opaque one here.
        picture.matte(true);
        picture.modifyImage();
        const size_t count = picture.columns() * picture.rows();
        Magick::PixelPacket* pixels = picture.getPixels(0, 0, picture.columns(), picture.rows());
        for (size_t i = 0; pixels && i < count; ++i)
        {
            // Opacity counts from 0 for opaque, so its complement is scaled. Clear pixels stay
            // clear, and at 15 percent an opaque one keeps 0.85 of its alpha.
            const unsigned alpha = quantum_max - pixels[i].opacity;
            pixels[i].opacity = static_cast<Magick::Quantum>(quantum_max - static_cast<unsigned>(static_cast<float>(alpha) * keep));
        }
        picture.syncPixels();
    }

    size_t columns = 0, rows = 0;
    Watermark_scaled_size(picture.columns(), picture.rows(), settings.scale, columns, rows);
    picture.scale(Magick::Geometry(columns, rows));

    // The corners that the turn uncovers are filled with the background colour, so it has to be
    // fully transparent.
    picture.backgroundColor(Magick::Color(0, 0, 0, quantum_max));
    picture.rotate(std::clamp(settings.rotation, -359, 359));

    const long ww = static_cast<long>(picture.columns()), wh = static_cast<long>(picture.rows());
    const long w = static_cast<long>(photo.columns()), h = static_cast<long>(photo.rows());
    const long dx = settings.delta_x, dy = settings.delta_y;
    long x = 0, y = 0;
    switch (Placement_column(settings.placement))
    {
    case 0: x = dx; break;
    // Rounds down for a picture wider than the photo too: (100 - 201) / 2.0 gives -51, where
    // integer division would give -50.
    case 1: x = static_cast<long>(std::floor((w - ww) / 2.0)) + dx; break;
    default: x = w - dx - ww; break;
    }
    switch (Placement_row(settings.placement))
    {
    case 0: y = dy; break;
    case 1: y = static_cast<long>(std::floor((h - wh) / 2.0)) + dy; break;
    default: y = h - dy - wh; break;
    }

    // Composited directly: the drawing primitive would encode the picture into its script
    // and resample it, blurring one row beyond the picture's edge.
    photo.composite(picture, static_cast<ssize_t>(x), static_cast<ssize_t>(y), Magick::OverCompositeOp);
}
