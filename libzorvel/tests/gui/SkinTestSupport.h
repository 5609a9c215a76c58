// Shared by the skin image tests: the offscreen UI thread, PNG files written without an
// image library, and a skin folder of the test's own addressed from the executable's folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libzorvel/Utilities/System.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/ui/image/ZImageManager.h"
#include "platform/ui/UiLoop.h"

// The calling thread becomes the UI thread, which loads the skin and holds its images.
inline void Start_ui()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Ui_startup();
}

// A fresh image manager that has read no description: the process's one keeps what an
// earlier test loaded (first resource wins), and tests run one after another in one process.
// No image of an earlier test may be held any more.
inline void Reset_image_manager()
{
    CZImageManager::Instance().Release();
}

namespace skin_test_detail
{
inline uint32_t crc32(const std::string& bytes, size_t from)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i)
    {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put_be32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

inline void put_chunk(std::string& out, const char* type, const std::string& data)
{
    put_be32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out += type;
    out += data;
    put_be32(out, crc32(out, start));
}
}

// An RGBA PNG of straight (not premultiplied) 0xAARRGGBB pixels, row by row from the top;
// its data sits in stored deflate blocks.
inline std::string Png_bytes(unsigned width, unsigned height, const std::vector<uint32_t>& pixels)
{
    using namespace skin_test_detail;
    std::string raw;
    for (unsigned y = 0; y < height; ++y)
    {
        raw += '\0';  // no row filter
        for (unsigned x = 0; x < width; ++x)
        {
            uint32_t p = pixels[y * width + x];
            for (int shift : {16, 8, 0, 24})
                raw += static_cast<char>((p >> shift) & 0xFF);
        }
    }
    std::string zlib("\x78\x01", 2);
    for (size_t at = 0; at == 0 || at < raw.size(); at += 65535)
    {
        size_t length = std::min<size_t>(65535, raw.size() - at);
        zlib += static_cast<char>(at + length >= raw.size() ? 1 : 0);
        for (uint16_t v : {static_cast<uint16_t>(length), static_cast<uint16_t>(~length)})
            zlib += std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        zlib += raw.substr(at, length);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw)
    {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(zlib, (b << 16) | a);

    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib);
    put_chunk(png, "IEND", "");
    return png;
}

// One colour all over.
inline std::string Png_filled(unsigned width, unsigned height, uint32_t argb)
{
    return Png_bytes(width, height, std::vector<uint32_t>(width * height, argb));
}

// A temporary folder for descriptions and their images. Descriptions are loaded by a path
// relative to the executable's folder, as the manager takes them.
class CSkinFolder
{
public:
    const std::string& Path() const { return m_folder.Path(); }

    void Write(const std::string& name, const std::string& content) const
    {
        std::filesystem::create_directories(std::filesystem::path(m_folder / name).parent_path());
        Write_file(m_folder / name, content);
    }

    // The file's path from the executable's folder, '/' between the parts.
    std::string Relative(const std::string& name) const
    {
        return std::filesystem::relative(m_folder / name, CSystem::GetWorkingDirectory()).generic_string();
    }

private:
    CTempFolder m_folder;
};

// What the resource's expiry timer does once its 600000 ms have passed, without waiting for
// them: the core, whose last handle has gone, leaves the manager and is deleted.
inline void Expire_resource(const char* name)
{
    CZBitmapCore* core = CZImageManager::Instance().AllocResource(name).GetCore();
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->GetRefCount(), 0);  // waiting, as after the release of its last handle
    core->Time_out(nullptr);
}
