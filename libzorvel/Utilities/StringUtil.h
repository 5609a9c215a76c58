// Operations on NUL-terminated byte text in any single-byte or multibyte charset.
// Blanks, for the word operations, are space and tab; a line ends at CR, LF or NUL.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "platform/base/HexText.h"

class CStringUtil
{
public:
    // The start of the next word on the same line, or null. The character at p is taken
    // to belong to the current word and is always stepped over (unless it is the NUL).
    static const char* next_word(const char* p);
    // The character after the first LF, or null when there is none or the text ends there.
    static const char* next_line(const char* p);
    // The words of the first line; a leading blank gives an empty first word.
    static std::vector<std::string> Split_line(const char* text);

    // Writes source with every occurrence of find replaced into buffer (size bytes with the
    // terminating NUL). 0, with the buffer untouched when find does not occur; -1 when the
    // result does not fit, the buffer then holding the pieces that did.
    static int ReplaceStr(char* buffer, unsigned size, const char* source, const char* find, const char* replacement);

    static void To_upper(char* text);
    static void To_lower(char* text);
    // Upper-cased copy of length bytes, or of the whole text when length is 0.
    static std::string Upper_copy(const char* text, unsigned length);

    // Without leading and trailing space, CR, tab and LF; null gives the empty string.
    static std::string Trim(const char* text);
    // Whether text holds CR or LF, so that it cannot travel inside one protocol line.
    static bool Has_line_break(const char* text);

    // The value of a hexadecimal digit of either case, or -1.
    static int Hex_digit(char c) { return Hex_value(c); }
    // Writes the UTF-8 bytes of a Unicode scalar value to out (room for 4) and returns
    // their count; 0 for a surrogate or a value above U+10FFFF, which UTF-8 cannot carry.
    static unsigned Encode_utf8(unsigned long code, char* out)
    {
        if (code < 0x80)
        {
            out[0] = static_cast<char>(code);
            return 1;
        }
        if (code < 0x800)
        {
            out[0] = static_cast<char>(0xC0 | (code >> 6));
            out[1] = static_cast<char>(0x80 | (code & 0x3F));
            return 2;
        }
        if (code >= 0xD800 && code <= 0xDFFF)
            return 0;
        if (code < 0x10000)
        {
            out[0] = static_cast<char>(0xE0 | (code >> 12));
            out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (code & 0x3F));
            return 3;
        }
        if (code > 0x10FFFF)
            return 0;
        out[0] = static_cast<char>(0xF0 | (code >> 18));
        out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (code & 0x3F));
        return 4;
    }

    // Upper-case hexadecimal text of length bytes (0: the NUL-terminated text).
    static CDynamicBufferBase<char> Bin2hex(const char* data, unsigned length);
    // The bytes described by length characters of hexadecimal text (0: NUL-terminated),
    // taken in pairs; a final single character is a pair of its own.
    static CDynamicBufferBase<char> Hex2bin(const char* text, unsigned length);

    // Finds the next word of the line: skips separators (space and tab when the set is
    // empty), stores the word's start and byte count and returns the position behind it.
    // Null, with the outputs untouched, when the line ends before a word.
    static const char* Parse_word(const char* text, const char*& word_start, unsigned* word_length,
                                  const std::set<char>& separators);
};
