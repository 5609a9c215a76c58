// Image files decoded into bitmaps, in place of the imaging component: the result is the
// section AlphaBlend draws directly.
#pragma once

#include "platform/base/ComTypes.h"
#include "platform/ui/WinUser.h"

// No installed decoder reads the file's format.
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
// The file claims a known format but its data cannot be decoded.
constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);

// Decodes the first frame of the file ('\' and '/' both separate; the format is told by
// the content) into a new 32-bit top-down DIB section whose pixels are premultiplied BGRA,
// alpha in the top byte; an image without alpha arrives opaque. On success *bitmap holds
// the caller's section (DeleteObject frees it); on failure it is null and the result is
// the file's error (HRESULT_FROM_WIN32), one of the codes above, or E_POINTER.
HRESULT Decode_image_file(LPCSTR path, HBITMAP* bitmap);
