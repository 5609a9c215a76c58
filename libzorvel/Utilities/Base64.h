// Base64 of the standard alphabet with '=' padding and no line breaks.
#pragma once

#include "libzorvel/Utilities/DynamicBuffer.h"

class CBase64
{
public:
    // The text of length bytes (0: the NUL-terminated data); empty when the text would
    // not fit a buffer (input over about 3 GiB).
    static const CDynamicBufferBase<char> Encode(const char* data, unsigned int length);
    // The bytes of length characters of text (0: NUL-terminated). Decoding stops for good
    // at the first '=' or other character outside the alphabet; a final group of 2 or 3
    // characters gives 1 or 2 bytes, a single leftover character nothing.
    static const CDynamicBufferBase<char> Decode(const char* text, unsigned int length);

private:
    static bool is_base64(unsigned char c);
};
