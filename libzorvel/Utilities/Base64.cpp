/*
 * Converts bytes to Base64 text and back through 24-bit groups, each holding three bytes or four
 * characters of 6 bits. Both directions compute the exact output size, reserve it, write through
 * the raw pointer and set the length last. The decode table is the inverse of the alphabet, built
 * at compile time; it serves both to find where the valid text ends and to turn characters into
 * values.
 */
#include "libzorvel/Utilities/Base64.h"

#include <climits>
#include <cstring>

namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot clash with a decoded value, since those run from 0 to 63.
constexpr unsigned char not_base64 = 0xFF;

struct SDecodeTable
{
    unsigned char value[256];
    constexpr SDecodeTable() : value()
    {
        for (unsigned char& v : value)
            v = not_base64;
        for (unsigned char i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(alphabet[i])] = i;
    }
};
constexpr SDecodeTable decode_table;
}

bool CBase64::is_base64(unsigned char c)
{
    return decode_table.value[c] != not_base64;
}

const CDynamicBufferBase<char> CBase64::Encode(const char* data, unsigned int length)
{
    CDynamicBuffer text;
    if (!data)
        return text;
    size_t size = length ? length : strlen(data);
    if (size == 0)
        return text;
    // Sized in 64 bits: the text of more than about 3 GiB would not fit a buffer, whose
    // length is 32 bits, and is refused rather than cut.
    const size_t text_length = (size + 2) / 3 * 4;
    // The size is rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    if (text_length >= UINT_MAX)
        return text;
    text.Reserve(static_cast<unsigned int>(text_length));
    char* out = text.Get_data();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    size_t whole = size - size % 3;
    for (size_t i = 0; i < whole; i += 3, out += 4)
    {
        // For example, "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[0] = alphabet[group >> 18];
        out[1] = alphabet[(group >> 12) & 63];
        out[2] = alphabet[(group >> 6) & 63];
        out[3] = alphabet[group & 63];
    }
    if (size % 3)
    {
        // Missing bytes count as zero bits: "M" alone splits into 19 and 16 and gives "TQ==".
        uint32_t group = uint32_t(in[whole]) << 16 | (size % 3 == 2 ? uint32_t(in[whole + 1]) << 8 : 0);
        out[0] = alphabet[group >> 18];
        out[1] = alphabet[(group >> 12) & 63];
        out[2] = size % 3 == 2 ? alphabet[(group >> 6) & 63] : '=';
        out[3] = '=';
    }
    text.Set_length(static_cast<unsigned int>(text_length));
    return text;
}

const CDynamicBufferBase<char> CBase64::Decode(const char* text, unsigned int length)
{
    CDynamicBuffer bytes;
    if (!text)
        return bytes;
    size_t size = length ? length : strlen(text);
    size_t valid = 0;
    while (valid < size && is_base64(static_cast<unsigned char>(text[valid])))
        ++valid;
    // One character carries only 6 bits, too few for a byte.
    if (valid < 2)
        return bytes;
    // A remainder of 2 or 3 characters adds 1 or 2 bytes: 7 characters give 3 + 2 = 5.
    size_t byte_length = valid / 4 * 3 + (valid % 4 ? valid % 4 - 1 : 0);
    bytes.Reserve(static_cast<unsigned int>(byte_length));
    char* out = bytes.Get_data();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    for (; i + 4 <= valid; i += 4, out += 3)
    {
        uint32_t group = uint32_t(decode_table.value[in[i]]) << 18 | uint32_t(decode_table.value[in[i + 1]]) << 12 |
                         uint32_t(decode_table.value[in[i + 2]]) << 6 | decode_table.value[in[i + 3]];
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
    }
    // A final 2 or 3 characters; the bits past the last whole byte are dropped.
    if (valid - i >= 2)
    {
        uint32_t group = uint32_t(decode_table.value[in[i]]) << 18 | uint32_t(decode_table.value[in[i + 1]]) << 12 |
                         (valid - i == 3 ? uint32_t(decode_table.value[in[i + 2]]) << 6 : 0);
        // "TQ" gives 19 << 18 | 16 << 12 = 0x4D0000, whose top byte is "M" again.
        out[0] = static_cast<char>(group >> 16);
        if (valid - i == 3)
            out[1] = static_cast<char>(group >> 8);
    }
    bytes.Set_length(static_cast<unsigned int>(byte_length));
    return bytes;
}
