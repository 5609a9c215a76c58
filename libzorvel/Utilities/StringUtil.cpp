#include "libzorvel/Utilities/StringUtil.h"

#include <cctype>
#include <cstring>

namespace
{
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_line_end(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

bool is_white(char c)
{
    return c == ' ' || c == '\r' || c == '\t' || c == '\n';
}
}

const char* CStringUtil::next_word(const char* p)
{
    if (!p || !*p)
        return nullptr;
    bool gap = false;
    for (++p; !is_line_end(*p); ++p)
    {
        if (is_blank(*p))
            gap = true;
        else if (gap)
            return p;
    }
    return nullptr;
}

const char* CStringUtil::next_line(const char* p)
{
    if (!p)
        return nullptr;
    const char* feed = strchr(p, '\n');
    if (!feed || feed[1] == '\0')
        return nullptr;
    return feed + 1;
}

std::vector<std::string> CStringUtil::Split_line(const char* text)
{
    std::vector<std::string> words;
    for (const char* p = text; p; p = next_word(p))
    {
        const char* end = p;
        while (!is_line_end(*end) && !is_blank(*end))
            ++end;
        words.emplace_back(p, end);
    }
    return words;
}

int CStringUtil::ReplaceStr(char* buffer, unsigned size, const char* source, const char* find, const char* replacement)
{
    // An empty find text would match at every position without ever moving on.
    if (!source || !find || !*find)
        return 0;
    const char* hit = strstr(source, find);
    if (!hit)
        return 0;
    memset(buffer, 0, size);
    size_t used = 0;
    // A piece is written whole or not at all, always leaving room for the terminator.
    auto copy = [&](const char* p, size_t count) {
        if (used + count + 1 > size)
            return false;
        if (count)  // a null replacement has no bytes, and memcpy takes no null source
            memcpy(buffer + used, p, count);
        used += count;
        return true;
    };
    const size_t find_length = strlen(find);
    const size_t replacement_length = replacement ? strlen(replacement) : 0;
    const char* from = source;
    for (; hit; hit = strstr(from, find))
    {
        if (!copy(from, hit - from) || !copy(replacement, replacement_length))
            return -1;
        from = hit + find_length;
    }
    return copy(from, strlen(from)) ? 0 : -1;
}

// Bytes go to the C library as unsigned char values: the defined form of the call, and
// the same answers as the signed values for every byte in the locales we run under.
void CStringUtil::To_upper(char* text)
{
    for (; text && *text; ++text)
        *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

void CStringUtil::To_lower(char* text)
{
    for (; text && *text; ++text)
        *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

std::string CStringUtil::Upper_copy(const char* text, unsigned length)
{
    if (!text)
        return std::string();
    std::string copy(text, length ? length : strlen(text));
    for (char& c : copy)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return copy;
}

std::string CStringUtil::Trim(const char* text)
{
    if (!text)
        return std::string();
    while (is_white(*text))
        ++text;
    const char* end = text + strlen(text);
    while (end > text && is_white(end[-1]))
        --end;
    return std::string(text, end);
}

bool CStringUtil::Has_line_break(const char* text)
{
    return text && strpbrk(text, "\r\n") != nullptr;
}

CDynamicBufferBase<char> CStringUtil::Bin2hex(const char* data, unsigned length)
{
    CDynamicBufferBase<char> hex;
    if (!data)
        return hex;
    if (length == 0)
        length = static_cast<unsigned>(strlen(data));
    hex.Reserve(length * 2);
    for (unsigned i = 0; i < length; ++i)
    {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        const char pair[2] = {Hex_char(byte >> 4, EHexCase::upper), Hex_char(byte, EHexCase::upper)};
        hex.Append(pair, 2);
    }
    return hex;
}

// A pair is read like "%X": its leading hexadecimal digits make the value. A pair that
// does not begin with a digit gives 0.
CDynamicBufferBase<char> CStringUtil::Hex2bin(const char* text, unsigned length)
{
    CDynamicBufferBase<char> bytes;
    if (!text)
        return bytes;
    if (length == 0)
        length = static_cast<unsigned>(strlen(text));
    bytes.Reserve(length / 2 + 1);
    for (unsigned i = 0; i < length; i += 2)
    {
        int value = Hex_digit(text[i]);
        if (value < 0)
            value = 0;
        else if (i + 1 < length && Hex_digit(text[i + 1]) >= 0)
            value = value * 16 + Hex_digit(text[i + 1]);
        bytes.Append_char(static_cast<char>(value));
    }
    return bytes;
}

const char* CStringUtil::Parse_word(const char* text, const char*& word_start, unsigned* word_length,
                                    const std::set<char>& separators)
{
    bool is_separator[256] = {};
    if (separators.empty())
        is_separator[static_cast<unsigned char>(' ')] = is_separator[static_cast<unsigned char>('\t')] = true;
    for (char c : separators)
        is_separator[static_cast<unsigned char>(c)] = true;
    auto separates = [&](char c) { return is_separator[static_cast<unsigned char>(c)]; };

    const char* p = text;
    // A line end ends the search even when the set names it as a separator.
    for (; !is_line_end(*p) && separates(*p); ++p)
    {
    }
    if (is_line_end(*p))
        return nullptr;
    const char* start = p;
    while (!is_line_end(*p) && !separates(*p))
        ++p;
    word_start = start;
    *word_length = static_cast<unsigned>(p - start);
    return p;
}
