#include "Tessaloom/formats/ImageEncoder.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include <Magick++/Blob.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/Utility.h"

namespace
{
// Formats whose writer puts the picture in further files named after the first (a web page
// with its image and map, a pixel cache with its ".cache"): no single file holds them, and
// the web page's writer frees memory twice when it writes into memory.
constexpr const char* companion_file_formats[] = {"HTML", "HTM", "SHTML", "MPC"};
}

bool Encode_image(Magick::Image& image, const std::string& extension, Magick::Blob& bytes)
{
    const std::string format = To_upper(extension.c_str());
    if (extension.empty() ||
        !std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c) != 0; }) ||
        std::find(std::begin(companion_file_formats), std::end(companion_file_formats), format) !=
            std::end(companion_file_formats))
        return false;
    try
    {
        image.quiet(true);
        // The name the photo was read from would otherwise give the format its own extension.
        image.fileName("result." + extension);
        image.magick(format);
        image.write(&bytes);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return bytes.length() > 0;
}
