#include "Tessaloom/formats/CoderMemory.h"

#include "Tessaloom/formats/Utility.h"

namespace
{
// A format not measured: as much as the most a measured one took.
constexpr uint64_t decode_otherwise = 24;
constexpr uint64_t encode_otherwise = 48;

// Per pixel, beside the pixels, as measured on a 3000 × 2000 photo in 8 and 16 bits, with and
// without an alpha channel, interlaced or progressive where the format can be: the most of
// those, rounded up. Decoders are found by the image library's name of the format, encoders by
// the extension that chooses them, so a row names both.
struct SCoderMemory
{
    const char* names[3];
    uint64_t decode;
    uint64_t encode;
};
const SCoderMemory coder_memory[] = {
    {{"JPEG", "JPG", "JPE"}, 7, 7},
    {{"PNG"}, 9, 17},
    {{"TIFF", "TIF"}, 2, 22},
    {{"GIF"}, 3, 33},
    {{"BMP"}, 5, 8},
    {{"PPM"}, 1, 17},
    {{"PGM"}, 1, 17},
    {{"PBM"}, 1, 17},
    {{"PNM"}, 1, 17},
    {{"PAM"}, 1, 17},
    {{"MIFF"}, 1, 18},
    {{"TGA"}, 1, 8},
    {{"WEBP"}, 6, 7},
    {{"XPM"}, 5, 33},
    {{"SGI"}, 9, 27},
    {{"PSD"}, 9, 34},
    {{"PCX"}, 18, 7},
    {{"JP2"}, 22, 45},
    {{"J2K"}, 22, 45},
    {{"JPC"}, 22, 45},
    {{"JPX"}, 22, encode_otherwise},
    // Written only, as a page with its picture.
    {{"HTML", "HTM", "SHTML"}, decode_otherwise, 17},
};

const SCoderMemory* coder(const std::string& name)
{
    for (const SCoderMemory& row : coder_memory)
        for (const char* row_name : row.names)
            if (row_name && name == row_name)
                return &row;
    return nullptr;
}
}

uint64_t Decoder_working_bytes(const std::string& format, bool progressive, size_t whole_columns, size_t whole_rows,
                               size_t columns, size_t rows)
{
    const SCoderMemory* row = coder(format);
    const uint64_t per_pixel = row ? row->decode : decode_otherwise;
    const bool whole = progressive && row == coder("JPEG");
    return (whole ? static_cast<uint64_t>(whole_columns) * whole_rows : static_cast<uint64_t>(columns) * rows) *
           per_pixel;
}

uint64_t Encoder_working_bytes(const std::string& extension, size_t columns, size_t rows)
{
    const SCoderMemory* row = coder(To_upper(extension.c_str()));
    return static_cast<uint64_t>(columns) * rows * (row ? row->encode : encode_otherwise);
}
