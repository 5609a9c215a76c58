// The class library's image object, as far as the preview bitmaps use it: a 32-bit section
// whose pixels the owner writes directly and draws through a memory surface.
#pragma once

#include "platform/ui/WinGdi.h"

class CImage
{
public:
    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    ~CImage() { Destroy(); }

    // A section of width x |height| pixels, zero-filled. Only 32 bits per pixel exist here,
    // and rows always lie top-down in memory whatever the sign of height, so code that walks
    // GetBits by GetPitch reads the same picture either way. FALSE when one is held already.
    BOOL Create(int width, int height, int bits_per_pixel, DWORD flags = 0);
    void Destroy();

    bool IsNull() const { return m_bitmap == nullptr; }
    operator HBITMAP() const { return m_bitmap; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBPP() const { return m_bitmap ? 32 : 0; }
    // Bytes from one row to the next, and the top row's first pixel (blue, green, red, alpha).
    int GetPitch() const { return m_pitch; }
    void* GetBits() { return m_bits; }
    const void* GetBits() const { return m_bits; }

    // A memory surface with the bitmap selected; calls nest, and the last ReleaseDC frees it.
    HDC GetDC() const;
    void ReleaseDC() const;

    // The whole image stretched onto the rectangle of the target surface.
    BOOL StretchBlt(HDC dest, int x, int y, int width, int height, DWORD rop = SRCCOPY) const;

private:
    HBITMAP m_bitmap = nullptr;
    void* m_bits = nullptr;  // into m_bitmap's pixels: freed with the bitmap
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    mutable HDC m_dc = nullptr;
    mutable HGDIOBJ m_previous = nullptr;
    mutable int m_dc_count = 0;
};
