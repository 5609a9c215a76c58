// Text on photos for the comment, date and text-watermark filters: the font file that draws
// a face name, lines measured and drawn in UTF-8, and the colours of an annotation.
//
// ImageMagick draws a text with one font and knows only the faces of its type map, throwing
// for any other name. Faces are therefore resolved to font files through fontconfig (the
// same lookup that lists them in the font chooser, "Arial" included), and a line whose
// characters the face lacks (Chinese in a Latin face, an emoji) is cut into runs, each
// drawn with the first font of fontconfig's fallback order that has its characters.
#pragma once

#include <list>
#include <string>
#include <vector>

namespace Magick
{
class Drawable;
class Image;
}

// The font file fontconfig picks for the face (spaces written as '-' or as spaces, regular
// weight, upright); "" only when the system has no font at all.
std::string Resolve_font_file(const std::string& face_name);

// Point size of a font size in tenths of a point.
inline double Font_point_size(int font_size) { return font_size / 2.5; }

// One line of text, laid out in runs of the fonts that have its characters.
class CTextLine
{
public:
    struct SRun
    {
        std::string font_file;
        std::string text;  // UTF-8
        double x = 0;      // from the line's start
    };

    // Lays the line out in the face at the point size, measuring with the image's
    // metrics. Leaves the image's font set to the face's own file and its point size set.
    // An empty line has the height, ascent and descent of the face and width 0.
    static CTextLine Measure(Magick::Image& image, const std::string& face_name, double point_size,
                             const std::string& utf8_line);

    // Font and text drawables that draw the line with its start on the baseline at (x, y).
    void Append_drawables(std::list<Magick::Drawable>& drawables, double x, double y) const;

    double width = 0;
    double height = 0;
    double ascent = 0;
    double descent = 0;  // negative: below the baseline, as ImageMagick reports it
    std::vector<SRun> runs;
};

// Fill in the packed colour (red in bits 0-7) at the opacity (0 opaque, 255 transparent),
// a black stroke of width 1 at the same opacity, anti-aliased.
void Set_annotation_colours(Magick::Image& image, unsigned colour, unsigned char opacity);

class CStringEscaperGroup;
// The keywords of annotation texts, in their order: copyright sign, file name, extension,
// folder and path.
void Add_annotation_keywords(CStringEscaperGroup& group);
