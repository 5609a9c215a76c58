// A 15-bit hash of bytes taken from their standard CRC-32 (that of zlib, ISO 3309 and
// IEEE 802.3): bits 16 to 30 of the CRC.
#pragma once

class CCrc32
{
public:
    // Exactly length bytes: 0 is the CRC of nothing, not a NUL-terminated text.
    static unsigned int String(const char* data, unsigned int length);
};
