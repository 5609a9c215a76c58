// Appending to the network layer's long-lived buffers (held-back and encrypted received
// bytes), which are consumed at the front while they are appended to.
#pragma once

#include <algorithm>

#include "libzorvel/Utilities/DynamicBuffer.h"

// False, taking nothing, when the bytes would carry the buffer past bound, or it is past
// it already.
inline bool Append_bounded(CDynamicBufferBase<char>& buffer, const char* data, unsigned int length, unsigned int bound)
{
    unsigned int held = buffer.Get_length();
    if (held > bound || length > bound - held)
        return false;
    // Twice the content, so that the content moves (into a larger allocation or back to
    // the front of its own) only after as much again has been appended. The allocation
    // stops at one and a half bounds: a buffer kept full at its bound still has half a
    // bound of room each time its content moves, instead of the few bytes just sent.
    if (held + length > buffer.Get_capacity())
        buffer.Reserve(std::max(held + length, std::min(2 * held, bound + bound / 2)));
    buffer.Append(data, length);
    return true;
}
