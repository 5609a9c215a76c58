// The text watermark's drawing: one line of text with keywords for the source file, at one of
// nine places with pixel offsets from the photo's edges, turned about its own centre.
#pragma once

#include <string>

#include "Tessaloom/imagefilters/WatermarkPlacement.h"

class CStringEscaperGroup;
namespace Magick
{
class Image;
}

struct SWatermarkTextSettings
{
    std::string text;  // UTF-8, one line
    int placement = 7;
    int delta_x = 0;
    int delta_y = 50;
    std::string face_name;
    int font_size = 240;  // tenths of a point
    unsigned colour = 0xFFFFFF;
    double rotation = 0;  // degrees, clockwise on the image
    int transparency = 50;  // percent, held to 0..100
};

// The opacity of a transparency in percent: 0 opaque, 100 fully transparent.
unsigned char Opacity_of_transparency(int transparency);

// Draws the watermark, the keywords expanded for the image's file name. An empty text
// leaves the image unchanged.
void Draw_watermark_text(Magick::Image& image, const SWatermarkTextSettings& settings, CStringEscaperGroup& keywords);
