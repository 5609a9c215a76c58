// A file's contents as a read-only COM stream or as one pooled buffer.
#pragma once

#include "libzorvel/Utilities/DynamicBuffer.h"

struct IStream;

class CStreamDataProvider
{
public:
    // The text is not used.
    explicit CStreamDataProvider(const char* text);

    // A read-only stream on the file with no sharing restriction, or null when it cannot
    // be opened. The caller owns the reference it returns.
    IStream* Get_stream(const char* path);
    // The whole file, or an empty buffer when it cannot be opened, cannot be read
    // completely, or is too large for one buffer (the pool's sizes are 32 bits).
    CDynamicBufferBase<char> Get_buffer(const char* path);
};
