// Appending to the network layer's long-lived buffers (write cache, held-back and
// encrypted received bytes). The buffers' own growth is a fixed step past a consumed
// front, which copies the whole buffer for every small append once it is large; these
// grow geometrically up to their bound instead.
#pragma once

#include <algorithm>

#include "libzorvel/Utilities/DynamicBuffer.h"

// False, taking nothing, when the bytes would carry the buffer past bound.
inline bool Append_bounded(CDynamicBufferBase<char>& buffer, const char* data, unsigned int length, unsigned int bound)
{
    unsigned int held = buffer.Get_length();
    if (length > bound - held)
        return false;
    if (held + length > buffer.Get_capacity())
        buffer.Reserve(std::max(held + length, std::min(2 * held, bound)));
    buffer.Append(data, length);
    return true;
}
