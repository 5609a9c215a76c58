// The date stamp the date filter draws: the source file's modification time, or the time of
// processing, in a chosen format at one of six places with a 5 % margin.
#pragma once

#include <ctime>
#include <string>

namespace Magick
{
class Image;
}

struct SDateSettings
{
    int show = 0;       // 0 photo's date and time, 1 photo's date, 2 current date and time, 3 current date
    int placement = 0;  // 0 bottom right, bottom center, bottom left, top right, top center, 5 top left
    std::string date_format = "%b-%d-%Y";  // strftime
    std::string time_format = " %I:%M %p";  // appended for entries 0 and 2
    std::string face_name;
    int font_size = 200;  // tenths of a point
    unsigned colour = 0xFFBBBB;
    unsigned char opacity = 120;
};

// The stamp for the source: its modification time for entries 0 and 1 when the file can be
// examined, else (and for 2 and 3) now.
std::string Date_stamp_text(const SDateSettings& settings, const char* source);

// Draws the stamp for the image's file name.
void Draw_date(Magick::Image& image, const SDateSettings& settings);
