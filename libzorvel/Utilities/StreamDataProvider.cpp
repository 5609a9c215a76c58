#include "libzorvel/Utilities/StreamDataProvider.h"

#include <algorithm>
#include <memory>

#include "platform/base/ComTypes.h"
#include "platform/base/FileStream.h"

namespace
{
// A buffer holds its content and a terminator within 32-bit sizes.
constexpr unsigned long long largest_content = 0xFFFFFFFEull;
constexpr ULONG read_chunk = 1u << 20;

// Reads exactly size bytes of the stream into the buffer; false on an error or an early end.
bool read_exactly(IStream* stream, unsigned size, CDynamicBufferBase<char>& buffer)
{
    buffer.Reserve(size);
    std::unique_ptr<char[]> chunk(new char[std::min<unsigned>(size, read_chunk)]);
    for (unsigned left = size; left;)
    {
        ULONG wanted = std::min<unsigned>(left, read_chunk);
        ULONG got = 0;
        if (stream->Read(chunk.get(), wanted, &got) != S_OK || got != wanted)
            return false;
        buffer.Append(chunk.get(), got);
        left -= got;
    }
    return true;
}
}

CStreamDataProvider::CStreamDataProvider(const char* text)
{
}

IStream* CStreamDataProvider::Get_stream(const char* path)
{
    IStream* stream = nullptr;
    SHCreateStreamOnFileA(path, STGM_READ | STGM_SHARE_DENY_NONE, &stream);
    return stream;
}

CDynamicBufferBase<char> CStreamDataProvider::Get_buffer(const char* path)
{
    CDynamicBufferBase<char> buffer;
    IStream* stream = Get_stream(path);
    if (!stream)
        return buffer;
    STATSTG statistics;
    // A size beyond the buffer's range is refused rather than cut to its low 32 bits.
    if (stream->Stat(&statistics, STATFLAG_NONAME) != S_OK || statistics.cbSize.QuadPart > largest_content ||
        !read_exactly(stream, static_cast<unsigned>(statistics.cbSize.QuadPart), buffer))
        buffer.Clear();
    stream->Release();
    return buffer;
}
