/*
 * Builds a date text from a file's time and draws it onto an image. Draw_date gets the text from
 * Date_stamp_text, measures it in the chosen face, and derives the drawing position from that
 * measure and the image's size.
 */
#include "Tessaloom/imagefilters/DateDrawing.h"

#include <list>

#include <Magick++/Drawable.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/imagefilters/TextDrawing.h"

std::string Date_stamp_text(const SDateSettings& settings, const char* source)
{
    const bool photo_date = settings.show == 0 || settings.show == 1;
    // Read once, so that the date and the time appended to it describe the same instant.
    const time_t moment = Get_file_time(source, photo_date);
    std::string text = Format_local_time(moment, settings.date_format.c_str());
    if (settings.show == 0 || settings.show == 2)
        text += Format_local_time(moment, settings.time_format.c_str());
    return text;
}

void Draw_date(Magick::Image& image, const SDateSettings& settings)
{
    const std::string file_name = image.fileName();
    const std::string text = Date_stamp_text(settings, file_name.c_str());
    const CTextLine line = CTextLine::Measure(image, settings.face_name, Font_point_size(settings.font_size), text);

    const double w = static_cast<double>(image.columns());
    const double h = static_cast<double>(image.rows());
    const double margin = 1 - 0.95;
    const bool bottom = settings.placement <= 2;
    // Placement 4 gives column 1 and is not a bottom one: top centre. A text 200 wide on an image
    // 1000 wide then starts at x = 400, in column 0 at 750.
    const int column = settings.placement % 3;  // 0 right, 1 centre, 2 left
    const double x = column == 0 ? 0.95 * w - line.width : column == 1 ? 0.5 * w - line.width / 2 : margin * w;
    const double y = bottom ? 0.95 * h + line.descent : margin * h + line.ascent;

    Set_annotation_colours(image, settings.colour, settings.opacity);
    std::list<Magick::Drawable> drawables;
    line.Append_drawables(drawables, x, y);
    if (!drawables.empty())
        image.draw(drawables);
}
