// The comment the comment filter draws: a block of text, possibly several lines with keywords
// for the source file, centred on a point given in percent of the photo's width and height.
#pragma once

#include <string>
#include <vector>

class CStringEscaperGroup;
namespace Magick
{
class Image;
}

struct SCommentSettings
{
    std::string text;  // UTF-8; lines end with CR LF (a lone LF ends one too)
    std::string face_name;
    int font_size = 280;  // tenths of a point
    int left = 50;        // percent of the width, held to 0..100
    int top = 80;         // percent of the height, held to 0..100
    unsigned colour = 0xFFBBBB;
    unsigned char opacity = 120;
    bool centred = true;  // each line centred; else all start where the widest does
};

// Draws the comment on the image, the keywords expanded for the image's file name. An
// empty text leaves the image unchanged. When a line fails to draw the later ones are left
// out; the lines drawn stay.
void Draw_comment(Magick::Image& image, const SCommentSettings& settings, CStringEscaperGroup& keywords);

// The text cut into lines at every line end; the text after the last one is a line too.
std::vector<std::string> Split_comment_lines(const std::string& text);
