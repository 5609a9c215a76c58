// A result encoded in memory in the format its file's extension names, as the image library
// picks it for a file of that name. The file name itself never reaches the library, which
// would read "%d", "%[...]" or a format prefix in it as orders of its own. Formats that the
// library writes as several files are written by name, into a folder of their own.
#pragma once

#include <string>
#include <vector>

#include "Tessaloom/formats/ImageError.h"

namespace Magick
{
class Blob;
class Image;
}

// False when the extension names no format the library writes into one file (the web page
// and the pixel cache write further files beside it), or the encoding fails.
// Changes the image's own name and format, not its pixels.
bool Encode_image(Magick::Image& image, const std::string& extension, Magick::Blob& bytes);

// The names of the files the library writes for a result of that file name when its extension
// names a format written as several files (a web page with its picture and its map, a pixel
// cache with its ".cache"), the name itself first; empty for any other format.
std::vector<std::string> Several_file_names(const std::string& name);

// Writes the image as such a format into the folder, which holds nothing else, as the files
// that Several_file_names gives for the name; none, or why not (no_working_folder where the
// system refuses the writing thread a working folder of its own). The web page refers to its
// picture by the name beside it. Changes the image's own name and format.
EImageError Write_several_files(Magick::Image& image, const std::string& folder, const std::string& name);
