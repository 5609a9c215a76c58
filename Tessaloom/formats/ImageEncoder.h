// A result encoded in memory in the format its file's extension names, as the image library
// picks it for a file of that name. The file name itself never reaches the library, which
// would read "%d", "%[...]" or a format prefix in it as orders of its own.
#pragma once

#include <string>

namespace Magick
{
class Blob;
class Image;
}

// False when the extension names no format the library writes into one file (the web page
// and the pixel cache write further files beside it), or the encoding fails.
// Changes the image's own name and format, not its pixels.
bool Encode_image(Magick::Image& image, const std::string& extension, Magick::Blob& bytes);
