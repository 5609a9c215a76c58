/*
 * Expands the keywords and measures the line before placing it, since the placement depends on the
 * measured width, height, ascent and descent. The line is then drawn relative to its own centre in
 * a translated and rotated coordinate system, so the turn leaves that centre in place.
 */
#include "Tessaloom/imagefilters/WatermarkTextDrawing.h"

#include <algorithm>
#include <list>

#include <Magick++/Drawable.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/StringEscaperGroup.h"
#include "Tessaloom/imagefilters/TextDrawing.h"

unsigned char Opacity_of_transparency(int transparency)
{
    // Clamped before the conversion to unsigned, so that a negative value gives 0. The division
    // truncates: 50 becomes 12750 / 100 = 127.
    return static_cast<unsigned char>(static_cast<unsigned>(std::clamp(transparency, 0, 100)) * 255 / 100);
}

void Draw_watermark_text(Magick::Image& image, const SWatermarkTextSettings& settings, CStringEscaperGroup& keywords)
{
    if (settings.text.empty())
        return;
    const std::string file_name = image.fileName();
    const std::string expanded = keywords.Expand(settings.text.c_str(), file_name.c_str()).Get_data();
    const CTextLine line = CTextLine::Measure(image, settings.face_name, Font_point_size(settings.font_size), expanded);

    const double w = static_cast<double>(image.columns());
    const double h = static_cast<double>(image.rows());
    const double dx = settings.delta_x, dy = settings.delta_y;
    double x = 0, y = 0;
    switch (Placement_column(settings.placement))
    {
    case 0: x = dx; break;
    case 1: x = (w - line.width) / 2 + dx; break;
    default: x = w - line.width - dx; break;
    }
    // y is the baseline, not the top edge: the ascent moves it down from the top, while at the
    // bottom a negative descent lifts it.
    switch (Placement_row(settings.placement))
    {
    case 0: y = line.ascent + dy; break;
    case 1: y = (h - line.height) / 2 + line.ascent + dy; break;
    default: y = h + line.descent - dy; break;
    }

    Set_annotation_colours(image, settings.colour, Opacity_of_transparency(settings.transparency));
    const double cx = x + line.width / 2;
    const double cy = (y - line.ascent) + line.height / 2;
    std::list<Magick::Drawable> drawables;
    drawables.push_back(Magick::DrawableTranslation(cx, cy));
    drawables.push_back(Magick::DrawableRotation(settings.rotation));
    line.Append_drawables(drawables, x - cx, y - cy);
    drawables.push_back(Magick::DrawableTranslation(-cx, -cy));
    image.draw(drawables);
}
