/*
 * Checks conversion between multibyte text and wide text, the table of charset names and code
 * pages behind it, and the pinyin lookup and random character picker for GB2312. Each conversion
 * case compares both the output and, where asked for, the count of input bytes taken, since a
 * caller reading a stream needs that count to know where to resume. Results come back as buffers
 * with a length, which the two helpers turn into standard strings for comparison. The tables and
 * the picker are reached through shared instances; the conversions are static calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "libzorvel/Utilities/CharsetConverter.h"
#include "libzorvel/Utilities/CharsetUtil.h"
#include "libzorvel/Utilities/Gb2312.h"

namespace
{
// The length is passed on, not left to a terminator, because UTF-16LE output holds zero bytes
// inside the text.
std::string Bytes(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

std::wstring Wide(CDynamicBufferBase<wchar_t> buffer)
{
    return std::wstring(buffer.Get_data(), buffer.Get_length());
}
}

TEST(CharsetUtil, NamesAndCodePagesFromTheTable)
{
    CCharsetUtil& util = CCharsetUtil::Instance();
    // Case is ignored but spelling is not: "UTF8" without the hyphen is unknown and gives 0, as
    // does an empty name.
    struct SName
    {
        const char* name;
        unsigned codepage;
    } names[] = {{"UTF-8", 65001}, {"utf-8", 65001}, {"Utf-8", 65001}, {"GBK", 54936}, {"gb18030", 54936},
                 {"GB2312", 936},  {"EUC-JP", 51932}, {"ISO-2022-JP", 50222}, {"UTF8", 0}, {"", 0}};
    for (const SName& n : names)
        EXPECT_EQ(util.CharsetToCodepage(n.name), n.codepage) << n.name;

    // The two directions are not inverses. EUC-JP gives 51932 above, while 20932 also leads back
    // to EUC-JP. An unknown page gives an empty name, even 54937, which is just one above a listed
    // page.
    struct SPage
    {
        unsigned codepage;
        const char* name;
    } pages[] = {{65001, "UTF-8"}, {936, "GB2312"}, {20932, "EUC-JP"}, {1252, "WINDOWS-1252"}, {0, ""}, {54937, ""}};
    for (const SPage& p : pages)
        EXPECT_EQ(util.Codepage_to_charset(p.codepage), p.name) << p.codepage;
}

TEST(CharsetUtil, CurrentCharsetIsANameOfTheTable)
{
    // The value depends on the environment, so the test only asks that it can be looked up again.
    std::string charset = CCharsetUtil::Instance().Get_current_charset();
    EXPECT_FALSE(charset.empty());
    EXPECT_NE(CCharsetUtil::Instance().CharsetToCodepage(charset.c_str()), 0u);
}

TEST(CharsetConverter, RoundTripsThroughEachCharset)
{
    struct SCase
    {
        const char* charset;
        std::wstring text;
        std::string bytes;
    } cases[] = {
        {"UTF-8", L"\u00A9 Caf\u00E9 \u4E2D\U0001F4F7", "\xC2\xA9 Caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x93\xB7"},
        {"GBK", L"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
        {"GB18030", L"\u4E2D\u20AC", "\xD6\xD0\xA2\xE3"},
        {"WINDOWS-1252", L"\u20AC\u00E9", "\x80\xE9"},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(Bytes(CMBConverter::ToMBS(c.text.c_str(), c.charset)), c.bytes) << c.charset;
        // Starts at a value no case can produce, so a conversion that forgets to report its count
        // fails.
        unsigned consumed = 99;
        EXPECT_EQ(Wide(CWCSConverter::ToWCS(c.bytes.data(), c.bytes.size(), c.charset, &consumed)), c.text)
            << c.charset;
        EXPECT_EQ(consumed, c.bytes.size());
    }
    // UTF-16LE bytes are what leaves the process; wide text in memory is wchar_t.
    std::string utf16 = Bytes(CWCSConverter::Mbs_to_mbs("\xE4\xB8\xAD" "a", 4, "UTF-8", "UTF-16LE", nullptr));
    // U+4E2D is written low byte first, 2D 4E, then 'a' as 61 00. The explicit 4 keeps the final
    // zero byte in the expected string.
    EXPECT_EQ(utf16, std::string("\x2D\x4E\x61\x00", 4));
    // The literal is split because a hex escape swallows every hex digit after it, and 'a' is one.
    EXPECT_EQ(Bytes(CWCSConverter::Mbs_to_mbs(utf16.data(), 4, "UTF-16LE", "UTF-8", nullptr)), "\xE4\xB8\xAD" "a");
}

TEST(CharsetConverter, StopsAtInvalidOrIncompleteInputAndReportsWhatItTook)
{
    unsigned consumed = 0;
    // One whole character and the first byte of another.
    EXPECT_EQ(Wide(CWCSConverter::ToWCS("\xE4\xB8\xAD\xE4", 4, "utf-8", &consumed)), L"\u4E2D");
    // The lone E4 is not counted, so a caller can put it in front of the next piece of input.
    EXPECT_EQ(consumed, 3u);

    // FF can never begin a UTF-8 sequence. Conversion ends there with 2 bytes taken, and "cd" is
    // not reached although it is valid.
    EXPECT_EQ(Bytes(CWCSConverter::Mbs_to_mbs("ab\xFF" "cd", 5, "UTF-8", "GBK", &consumed)), "ab");
    EXPECT_EQ(consumed, 2u);

    // A stale count must be overwritten with 0 even when there is nothing to convert. Length 0
    // here means empty input, not text up to a NUL.
    consumed = 7;
    EXPECT_EQ(CWCSConverter::ToWCS("ignored", 0, "utf-8", &consumed).Get_length(), 0u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(CWCSConverter::ToWCS(nullptr, 5, "utf-8", &consumed).Get_length(), 0u);
    EXPECT_EQ(consumed, 0u);

    // An unknown charset gives an empty result rather than a failed descriptor in use.
    EXPECT_EQ(CMBConverter::ToMBS(L"abc", "NO-SUCH-CHARSET").Get_length(), 0u);
}

// Values above U+10FFFF are no characters: the wide conversions stop before them, as the
// standard converters do, instead of writing or reading invalid UTF-8.
TEST(CharsetConverter, WideConversionsRefuseValuesAboveTheLastCodePoint)
{
    unsigned consumed = 0;
    // F4 90 80 80 has the shape of a four-byte sequence, but its bits give 0x110000, one past the
    // last code point.
    EXPECT_EQ(Wide(CWCSConverter::ToWCS("a\xF4\x90\x80\x80" "b", 6, "UTF-8", &consumed)), L"a");
    EXPECT_EQ(consumed, 1u);
    for (wchar_t beyond : {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x7FFFFFFF)})
    {
        const wchar_t text[] = {L'a', beyond, L'b', 0};
        EXPECT_EQ(Bytes(CMBConverter::ToMBS(text, "UTF-8")), "a") << std::hex << static_cast<unsigned>(beyond);
        EXPECT_EQ(Bytes(CMBConverter::ToMBS(text, "GBK")), "a") << std::hex << static_cast<unsigned>(beyond);
    }
    // The last code point itself must still convert, which catches a limit set one too low.
    EXPECT_EQ(Bytes(CMBConverter::ToMBS(L"\U0010FFFF", "UTF-8")), "\xF4\x8F\xBF\xBF");
}

// A stateful charset's text ends in its initial shift state, so it can be joined to more.
TEST(CharsetConverter, StatefulTargetEndsInItsInitialState)
{
    // ESC $ B switches to two-byte characters and ESC ( B returns to ASCII. Without the closing
    // escape, text appended later would be read as two-byte characters.
    EXPECT_EQ(Bytes(CMBConverter::ToMBS(L"\u4E2D", "ISO-2022-JP")), "\x1B$BCf\x1B(B");
    EXPECT_EQ(Bytes(CWCSConverter::Mbs_to_mbs("\xE4\xB8\xAD", 3, "UTF-8", "ISO-2022-JP", nullptr)), "\x1B$BCf\x1B(B");
}

TEST(CharsetConverter, LongAndWideOutputIsNeverCutShort)
{
    // Four bytes out per wide character, beyond the three reserved per character.
    std::wstring emoji(5000, L'\U0001F4F7');
    // 5000 characters at three bytes reserve 15000, but 20000 are needed, so the output has to
    // grow midway.
    CDynamicBufferBase<char> utf8 = CMBConverter::ToMBS(emoji.c_str(), "UTF-8");
    EXPECT_EQ(utf8.Get_length(), 20000u);
    // One byte in, four out.
    std::string ascii(3000, 'x');
    EXPECT_EQ(CWCSConverter::Mbs_to_mbs(ascii.data(), ascii.size(), "UTF-8", "UTF-32LE", nullptr).Get_length(),
              12000u);
}

// The codes noted below are (first byte - 0xA0) * 100 + (second byte - 0xA0): B0 A1 gives 16 * 100
// + 1 = 1601, and D7 F9 gives 5589. Both ends of that range have an initial, and their outer
// neighbours give 0.
TEST(Gb2312, PinyinInitialsAndRandomCharacters)
{
    EXPECT_EQ(CGb2312::Get_char_pinyin(0xB0, 0xA1), 'a');
    EXPECT_EQ(CGb2312::Get_char_pinyin(0xD7, 0xF9), 'z');
    EXPECT_EQ(CGb2312::Get_char_pinyin(0x41, 0xA1), 0);
    EXPECT_EQ(CGb2312::Get_char_pinyin(0xB0, 0xA0), 0);  // code 1600
    EXPECT_EQ(CGb2312::Get_char_pinyin(0xD7, 0xFA), 0);  // code 5590
    for (int i = 0; i < 200; ++i)
    {
        std::string c = CGb2312::Instance().Generate_random_char();
        // Fatal on failure, because the checks below index both bytes.
        ASSERT_EQ(c.size(), 2u);
        EXPECT_GE(static_cast<unsigned char>(c[0]), 0xB0);
        EXPECT_LE(static_cast<unsigned char>(c[0]), 0xD7);
        EXPECT_GE(static_cast<unsigned char>(c[1]), 0xA1);
        EXPECT_LE(static_cast<unsigned char>(c[1]), 0xFE);
    }
}
