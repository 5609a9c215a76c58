// Helpers for the image-format tests: the image library started as the application
// starts it, images made on the spot, and serving this thread's queue until a result.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/Clock.h"

// How much the process's resident memory grew at its most while the work ran, in bytes: its
// peak is set back, the allocator's spare memory given back first, just before.
inline uint64_t Peak_resident_growth(const std::function<void()>& work)
{
    auto status_kib = [](const char* key) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0)
                return std::stoull(line.substr(std::string(key).size()));
        return 0ull;
    };
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const unsigned long long before = status_kib("VmRSS:");
    work();
    return (status_kib("VmHWM:") - before) * 1024;
}

// Writes the bytes as the whole of the file, made or cut short as needed.
inline void Write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> Files_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The photo read as a run that may delete or replace it reads it: its image, and the stamp the
// loader took in stamp.
inline Magick::Image Read_photo_that_may_go(const std::string& path, SFileStamp& stamp)
{
    CImageLoader loader(new CImageLoaderCoreImageMagick);
    loader.GetCore()->Set_source_may_go(true);
    Magick::Image image;
    loader.Load(image, path.c_str());
    stamp = loader.GetCore()->Get_source_stamp();
    return image;
}

// A picture with four coloured quadrants, so that a loaded copy shows size and placement.
inline Magick::Image Make_test_image(size_t columns, size_t rows)
{
    std::vector<unsigned char> rgb(columns * rows * 3);
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < columns; ++x)
        {
            const bool right = 2 * x >= columns, bottom = 2 * y >= rows;
            unsigned char* pixel = &rgb[(y * columns + x) * 3];
            pixel[0] = right == bottom ? 255 : 0;  // red top left and bottom right
            pixel[1] = !right && bottom ? 255 : 0;  // lime bottom left
            pixel[2] = right && !bottom ? 255 : 0;  // blue top right
        }
    return Magick::Image(columns, rows, "RGB", Magick::CharPixel, rgb.data());
}

// The colour at a point of any image (Magick++'s pixelColor misreads palette images).
inline Magick::Color Pixel_at(const Magick::Image& image, size_t x, size_t y)
{
    return Magick::Color(*image.getConstPixels(x, y, 1, 1));
}

// Runs this thread's queued calls until done() holds; false when the deadline passes first.
inline bool Serve_until(const std::function<bool()>& done, DWORD ms = test_deadline_ms)
{
    CThread* self = This_thread();
    libzorvel::CEvent idle(false);
    const long start = Crt_clock();
    while (!done())
    {
        if (Crt_clock() - start > static_cast<long>(ms))
            return false;
        self->Update();
        idle.Wait_plain(1);
    }
    return true;
}

// Where the first chunk of that type in PNG bytes keeps its data, and how many bytes it has;
// its CRC follows. Each chunk: a 4-byte big-endian length, the type, the data, the CRC.
inline bool Find_png_chunk(const std::string& png, const char* type, size_t& data, size_t& length)
{
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + length)
    {
        length = 0;
        for (size_t i = 0; i < 4; ++i)
            length = length << 8 | static_cast<unsigned char>(png[at + i]);
        data = at + 8;
        if (png.compare(at + 4, 4, type) == 0)
            return data + length + 4 <= png.size();
    }
    return false;
}
