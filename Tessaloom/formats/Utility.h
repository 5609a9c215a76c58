// Small helpers shared by the file types, the loaders, the naming keywords and the
// filters: cutting paths, changing case, and colours from packed values.
#pragma once

#include <string>

namespace Magick
{
class Color;
}

// Everything before the last '/' or '\', whichever stands later; "" when there is none.
std::string Get_directory(const char* path);
// Everything after the last '.' of the file name (never of a folder), case unchanged;
// "" when the file name has no dot.
std::string Get_extension(const char* path);
// Every byte through tolower / toupper of the current character-type locale.
std::string To_lower(const char* text);
std::string To_upper(const char* text);
// Red in bits 0-7, green 8-15, blue 16-23, opacity 24-31 (0 opaque, 255 transparent).
Magick::Color Color_from_rgba(unsigned packed);
