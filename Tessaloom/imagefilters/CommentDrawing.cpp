/*
 * Expands the keywords, cuts the result into lines, measures them all and only then draws them
 * from top to bottom. Measuring comes first because the block's height and its widest line decide
 * where the first line starts. Expansion comes before the cut, so a line end brought in by a
 * keyword also starts a new line.
 */
#include "Tessaloom/imagefilters/CommentDrawing.h"

#include <algorithm>
#include <list>

#include <Magick++/Drawable.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/StringEscaperGroup.h"
#include "Tessaloom/imagefilters/TextDrawing.h"

// Starts with one line, so the result is never empty, which Draw_comment relies on when it takes
// the first line's height. "a\r\nb\n" gives "a", "b" and an empty line; a CR without an LF stays
// in the text.
std::vector<std::string> Split_comment_lines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;  // the LF that follows ends the line
        if (text[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += text[i];
    }
    return lines;
}

void Draw_comment(Magick::Image& image, const SCommentSettings& settings, CStringEscaperGroup& keywords)
{
    if (settings.text.empty())
        return;
    const double point_size = Font_point_size(settings.font_size);
    const std::string file_name = image.fileName();
    const std::string expanded = keywords.Expand(settings.text.c_str(), file_name.c_str()).Get_data();

    std::vector<CTextLine> lines;
    double block_width = 0;
    for (const std::string& text : Split_comment_lines(expanded))
    {
        lines.push_back(CTextLine::Measure(image, settings.face_name, point_size, text));
        block_width = std::max(block_width, lines.back().width);
    }
    const double n = static_cast<double>(lines.size());
    const double line_height = lines.front().height;

    const double x0 = static_cast<double>(image.columns()) * std::clamp(settings.left, 0, 100) / 100;
    const double y0 = static_cast<double>(image.rows()) * std::clamp(settings.top, 0, 100) / 100;
    Set_annotation_colours(image, settings.colour, settings.opacity);

    // The top of the block: two lines of height 20 around y0 = 400 start at 380 and 400.
    double y = y0 - n * line_height / 2;
    for (const CTextLine& line : lines)
    {
        // With widths 100 and 60 around x0 = 200, centred lines start at 150 and 170, otherwise
        // both at 150.
        const double x = settings.centred ? x0 - line.width / 2 : x0 - block_width / 2;
        std::list<Magick::Drawable> drawables;
        line.Append_drawables(drawables, x, y + line.ascent);
        try
        {
            if (!drawables.empty())
                image.draw(drawables);
        }
        catch (const Magick::Exception&)
        {
            return;
        }
        y += line.height;
    }
}
