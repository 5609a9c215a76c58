// Decoding over QImageReader; the file is read through the layer's file stream so that its
// errors come out as the system's.
#include "platform/ui/WinCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <climits>
#include <cstring>

#include "platform/base/FileStream.h"
#include "platform/ui/WinGdi.h"

namespace
{
HRESULT read_whole_file(LPCSTR path, QByteArray& bytes)
{
    IStream* stream = nullptr;
    HRESULT result = SHCreateStreamOnFileA(path, STGM_READ | STGM_SHARE_DENY_NONE, &stream);
    if (FAILED(result))
        return result;
    STATSTG statistics{};
    result = stream->Stat(&statistics, STATFLAG_NONAME);
    // The limit keeps the casts below exact, since the size has to fit the ULONG that Read takes;
    // a larger file fails here before memory is asked for.
    if (SUCCEEDED(result) && statistics.cbSize.QuadPart > static_cast<unsigned long long>(INT_MAX))
        result = E_OUTOFMEMORY;
    if (SUCCEEDED(result))
    {
        bytes.resize(static_cast<qsizetype>(statistics.cbSize.QuadPart));
        ULONG read = 0;
        result = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
        // Read may deliver fewer bytes than Stat promised, for example when the file shrank in
        // between; the tail that was never filled is cut off.
        if (SUCCEEDED(result))
            bytes.truncate(static_cast<qsizetype>(read));
    }
    stream->Release();
    // A short read can come back as a success code other than S_OK, so successes are all reported
    // as S_OK.
    return FAILED(result) ? result : S_OK;
}
}

HRESULT Decode_image_file(LPCSTR path, HBITMAP* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    *bitmap = nullptr;
    QByteArray bytes;
    HRESULT result = read_whole_file(path, bytes);
    if (FAILED(result))
        return result;

    // The buffer works on bytes itself, not on a copy, so bytes must stay alive and unchanged
    // until the frame has been read.
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    QImage frame = reader.read();  // the first frame; later ones are not looked at
    if (frame.isNull())
        return reader.error() == QImageReader::UnsupportedFormatError ? WINCODEC_ERR_COMPONENTNOTFOUND
                                                                       : WINCODEC_ERR_BADIMAGE;
    // Premultiplied ARGB32 is the BGRA byte order of a 32-bit section.
    QImage pixels = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return E_OUTOFMEMORY;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pixels.width();
    // A negative height asks for top-down rows, the only layout CreateDIBSection accepts here: an
    // image 10 rows high passes -10.
    info.bmiHeader.biHeight = -pixels.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section)
        return E_OUTOFMEMORY;
    // Rows of 32-bit pixels need no padding, so row y of the section starts at row_bytes * y; a
    // width of 3 gives rows 12 bytes apart.
    const size_t row_bytes = static_cast<size_t>(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(static_cast<unsigned char*>(bits) + row_bytes * y, pixels.constScanLine(y), row_bytes);
    *bitmap = section;
    return S_OK;
}
