/*
 * Builds its 256-entry lookup table at compile time and folds the input through it byte by byte,
 * so hashing needs no run-time setup.
 */
#include "libzorvel/Utilities/Crc32.h"

#include <cstdint>

namespace
{
// The reflected polynomial 0x04C11DB7.
struct SCrcTable
{
    uint32_t entry[256];
    constexpr SCrcTable() : entry()
    {
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};
constexpr SCrcTable crc_table;
}

unsigned int CCrc32::String(const char* data, unsigned int length)
{
    uint32_t crc = 0xFFFFFFFFu;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    // Null data skips the loop whatever the length: ~0xFFFFFFFF is 0, so the hash is 0.
    for (unsigned int i = 0; data && i < length; ++i)
        crc = crc_table.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    crc = ~crc;
    return (crc >> 16) & 0x7FFF;
}
