#include <gtest/gtest.h>

#include "libzorvel/Utilities/Crc32.h"

// The hash is bits 16 to 30 of the standard CRC-32, whose check value for "123456789" is
// 0xCBF43926.
TEST(Crc32, HashIsFifteenBitsOfTheStandardCrc)
{
    struct SCase
    {
        const char* data;
        unsigned int length;
        unsigned int hash;
    } cases[] = {
        {"123456789", 9, 0x4BF4},  // 0xCBF43926 >> 16, top bit dropped
        {"abc", 3, 13604},         // CRC 891568578
        {"a\0b", 3, 5608},         // a NUL is a byte like any other
        {"abc", 0, 0},             // length 0 is the CRC of nothing, whatever the text
        {"abcdef", 3, 13604},      // exactly the bytes given
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CCrc32::String(c.data, c.length), c.hash) << c.data << "/" << c.length;
}
