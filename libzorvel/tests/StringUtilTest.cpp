/*
 * Checks the string helpers, mostly with tables of inputs and expected results. Results that point
 * into the text are compared as offsets, with -1 for null, so a failure shows a position and not
 * an address. Buffers are compared by their length, since they may hold null bytes. Several
 * helpers stop at the end of the line, and the tables include line ends, empty text and null where
 * the helper accepts them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libzorvel/Utilities/StringUtil.h"

namespace
{
// Offset of a result inside its text, -1 for null.
long Offset(const char* text, const char* result)
{
    return result ? result - text : -1;
}

std::string Bytes(CDynamicBuffer buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}
}

// The search starts after the character at the position, skips to the blanks and returns what
// follows them on the same line. For "a  b" from 0 it passes "a" and two blanks and gives 3. A
// line end or the end of the text met first gives null.
TEST(StringUtil, NextWordStaysOnTheLineAndStepsOverTheCurrentCharacter)
{
    struct SCase
    {
        const char* text;
        long from;
        long expected;
    } cases[] = {
        {"ab cd", 0, 3},     {"ab", 0, -1},       {"ab \n cd", 0, -1}, {"a  b", 0, 3},
        {"a\tb", 0, 2},      {"a b", 2, -1},      {"", 0, -1},         {"a b", 3, -1},
        {"ab\r\ncd", 0, -1},
        {" x", 0, -1},  // a blank at the position is stepped over, not counted as a gap
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Offset(c.text, CStringUtil::next_word(c.text + c.from)), c.expected) << '"' << c.text << "\" " << c.from;
}

TEST(StringUtil, NextLineIsTheCharacterAfterTheLineFeed)
{
    // A line feed that ends the text has no next line, so "x\n" gives null, while "\n\n" gives 1
    // because another character follows.
    struct SCase
    {
        const char* text;
        long expected;
    } cases[] = {{"x\n", -1}, {"x\r\ny", 3}, {"x", -1}, {"", -1}, {"\n\n", 1}};
    for (const SCase& c : cases)
        EXPECT_EQ(Offset(c.text, CStringUtil::next_line(c.text)), c.expected) << '"' << c.text << '"';
}

TEST(StringUtil, SplitLineTakesTheWordsOfTheFirstLine)
{
    // Leading blanks produce an empty first word, trailing blanks produce nothing, and an empty
    // line still gives one empty word, so the result has at least one element in these cases.
    struct SCase
    {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"one two\r\nthree", {"one", "two"}},
        {"  a b", {"", "a", "b"}},
        {"", {""}},
        {"a\t b  ", {"a", "b"}},
        {"\nnext", {""}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CStringUtil::Split_line(c.text), c.words) << '"' << c.text << '"';
}

TEST(StringUtil, ReplaceWritesIntoTheBufferOnlyWhenTheTextOccurs)
{
    // The size counts the terminator: "a+b" needs 4, and with 3 only "a+" is kept and the result
    // is -1. When nothing is found the result is also 0 but the buffer is untouched, so a caller
    // cannot tell from the result alone whether there is text to use.
    struct SCase
    {
        unsigned size;
        const char* source;
        const char* find;
        const char* replacement;
        int result;
        const char* buffer;  // as a string after the call
    } cases[] = {
        {16, "a-b", "-", "+", 0, "a+b"},
        {2, "a-b", "-", "+", -1, "a"},  // what fitted stays
        {16, "a-b", "x", "+", 0, "old contents"},
        {16, "a-b", "", "+", 0, "old contents"},
        {16, "--", "-", "<>", 0, "<><>"},
        {16, "aaa", "aa", "b", 0, "ba"},  // occurrences never overlap
        {4, "a-b", "-", "+", 0, "a+b"},   // exactly room for the terminator
        {3, "a-b", "-", "+", -1, "a+"},   // the tail does not fit
        {16, "x-", "-", "", 0, "x"},
        {16, "-x-", "-", nullptr, 0, "x"},  // a null replacement removes what it finds
    };
    for (const SCase& c : cases)
    {
        char buffer[16];
        // Refilled for every case, so that a call which writes nothing can be recognized by the
        // old text.
        strcpy(buffer, "old contents");
        EXPECT_EQ(CStringUtil::ReplaceStr(buffer, c.size, c.source, c.find, c.replacement), c.result) << c.source;
        EXPECT_STREQ(buffer, c.buffer) << c.source << " / " << c.find << " in " << c.size;
    }
}

TEST(StringUtil, CaseChangesOnlyAsciiLettersInTheCLocale)
{
    // An array and not a literal pointer, because the text is changed in place. The two bytes
    // above 0x7F must come through both calls unchanged.
    char text[] = "aZ09-\xE9\xC9 x";
    CStringUtil::To_upper(text);
    EXPECT_STREQ(text, "AZ09-\xE9\xC9 X");
    CStringUtil::To_lower(text);
    EXPECT_STREQ(text, "az09-\xE9\xC9 x");

    // The length 12 covers just "content-type"; a length of 0, as in the next call, takes the
    // whole string.
    EXPECT_EQ(CStringUtil::Upper_copy("content-type: x", 12), "CONTENT-TYPE");
    EXPECT_EQ(CStringUtil::Upper_copy("gbk", 0), "GBK");
}

TEST(StringUtil, TrimDropsSpaceCarriageReturnTabAndLineFeedOnly)
{
    // Blanks inside the text stay, vertical tab and form feed are not trimmed, and null gives an
    // empty string.
    struct SCase
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {" \t x y \r\n", "x y"}, {"", ""}, {" \r\n\t", ""}, {"\vx\f", "\vx\f"}, {"x", "x"}, {nullptr, ""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CStringUtil::Trim(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(StringUtil, HexadecimalRoundTrips)
{
    EXPECT_EQ(Bytes(CStringUtil::Bin2hex("\x00\x10\xFF", 3)), "0010FF");
    EXPECT_EQ(Bytes(CStringUtil::Bin2hex("\x00\xAB\x7F", 3)), "00AB7F");
    // Length 0 means the input is measured as a string, so data with null bytes needs its length
    // given, as above.
    EXPECT_EQ(Bytes(CStringUtil::Bin2hex("AB", 0)), "4142");
    EXPECT_EQ(Bytes(CStringUtil::Bin2hex(nullptr, 3)), "");

    // Digits are taken in pairs, and a last one without a partner becomes a byte of its own: "ABC"
    // gives AB and 0C. Conversion stops at the first character that is not a digit, so "4G" gives
    // 04.
    struct SCase
    {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"4142", "AB"},
        {"a", std::string("\x0A")},
        {"00ab7F", std::string("\x00\xAB\x7F", 3)},
        {"ABC", std::string("\xAB\x0C")},
        {"4G", std::string("\x04")},
        {"", ""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Bytes(CStringUtil::Hex2bin(c.text, 0)), c.bytes) << c.text;
    // The length counts digits, not bytes: 4 of the 6 digits make 2 bytes.
    EXPECT_EQ(Bytes(CStringUtil::Hex2bin("414243", 4)), "AB");
    EXPECT_EQ(Bytes(CStringUtil::Hex2bin(nullptr, 4)), "");

    // Every byte value goes through both directions, 256 bytes becoming 512 digits and back.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    CDynamicBuffer hex = CStringUtil::Bin2hex(all.data(), 256);
    EXPECT_EQ(Bytes(CStringUtil::Hex2bin(hex.Get_data(), hex.Get_length())), all);
}

TEST(StringUtil, ParseWordWalksTheWordsOfALine)
{
    const char* text = "  key=value\r\nnext";
    const std::set<char> separators = {' ', '='};
    std::vector<std::string> words;
    const char* start = nullptr;
    unsigned length = 0;
    const char* p = text;
    // The call returns where the word ended, and that is passed in again until null marks the end
    // of the line. The carriage return ends "value" although it is not in the set, and "next" is
    // never reached.
    while ((p = CStringUtil::Parse_word(p, start, &length, separators)))
        words.emplace_back(start, length);
    EXPECT_EQ(words, (std::vector<std::string>{"key", "value"}));

    // "key" starts at 2 and has 3 characters, so the returned position is 5, the separator itself.
    EXPECT_EQ(Offset(text, CStringUtil::Parse_word(text, start, &length, separators)), 5);
    EXPECT_EQ(Offset(text, start), 2);
    EXPECT_EQ(length, 3u);
}

TEST(StringUtil, ParseWordUsesBlanksForAnEmptySetAndStopsAtTheLineEnd)
{
    const char* start = "untouched";
    unsigned length = 99;
    const char* text = "\t a=b c";
    // With an empty set "=" belongs to the word. The tab and the space are skipped, the word
    // covers offsets 2 to 4, and the result is 5.
    const char* end = CStringUtil::Parse_word(text, start, &length, {});
    EXPECT_EQ(std::string(start, length), "a=b");
    EXPECT_EQ(Offset(text, end), 5);

    // Without a word on the line the result is null and both outputs keep their previous values,
    // so they must not be read as a word then.
    for (const char* line_end : {"  \r\nx", " \n", "   ", ""})
    {
        const char* kept = "untouched";
        unsigned kept_length = 99;
        EXPECT_EQ(CStringUtil::Parse_word(line_end, kept, &kept_length, {}), nullptr);
        EXPECT_STREQ(kept, "untouched");
        EXPECT_EQ(kept_length, 99u);
    }
}
