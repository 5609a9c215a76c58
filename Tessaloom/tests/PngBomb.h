// A decompression bomb for the loader and run tests: a tiny PNG that claims a huge picture.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// A PNG whose header claims columns × rows of 1-bit grey, the cheapest pixels to claim. With
// all_rows its data holds every row, all zero, which compresses to some 1/1000 of its size;
// without, a few bytes of the first row only.
inline std::string Make_png_bomb(uint32_t columns, uint32_t rows, bool all_rows)
{
    auto big_endian = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)};
    };
    auto chunk = [&](const char* type, const std::string& data) {
        const std::string typed = type + data;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        return big_endian(static_cast<uint32_t>(data.size())) + typed + big_endian(crc);
    };
    const std::string header = big_endian(columns) + big_endian(rows) + std::string("\x01\x00\x00\x00\x00", 5);
    // Each row is its filter byte and a bit per pixel.
    const std::string row(1 + (columns + 7) / 8, '\0');
    std::string compressed;
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::vector<unsigned char> out(1 << 16);
    for (uint32_t y = 0; y < (all_rows ? rows : 1); ++y)
    {
        const bool last = !all_rows || y + 1 == rows;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        stream.avail_in = static_cast<uInt>(all_rows ? row.size() : 8);
        do
        {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", "");
}
