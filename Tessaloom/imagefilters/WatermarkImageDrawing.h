// The image watermark's drawing: a picture (a logo) made more transparent, scaled, turned and
// laid over the photo at one of nine places with pixel offsets from the photo's edges.
#pragma once

#include <string>

#include "Tessaloom/imagefilters/WatermarkPlacement.h"

namespace Magick
{
class Image;
}

struct SWatermarkImageSettings
{
    int placement = 8;
    int delta_x = 50;
    int delta_y = 50;
    int scale = 100;        // percent, held to 1..32767 and to the image library's limits
    int rotation = 0;       // degrees, held to -359..359
    int transparency = 15;  // percent, held to 0..100
};

// Lays the picture (the caller's copy, changed here) over the photo. An empty picture
// leaves the photo unchanged.
void Overlay_watermark_image(Magick::Image& photo, Magick::Image& picture, const SWatermarkImageSettings& settings);

// The size the picture is scaled to: columns and rows times scale / 100, truncated, kept
// at 1 or more and within the width, height and area the image library allows.
void Watermark_scaled_size(size_t columns, size_t rows, int scale, size_t& out_columns, size_t& out_rows);
