// Charset conversion and the string utilities on any bytes: no conversion reads or writes
// past its text, a consumed count never exceeds the input, a text that the C library's iconv
// converts whole in one call converts whole to the same bytes, hexadecimal text reads back as
// the bytes it was made from, and replacing never writes past the buffer it is given.
#include <iconv.h>
#include <strings.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "libzorvel/Utilities/CharsetConverter.h"
#include "libzorvel/Utilities/CharsetUtil.h"
#include "libzorvel/Utilities/Gb2312.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
const char* const charsets[] = {"UTF-8",     "GBK",      "GB2312",    "GB18030",  "BIG5", "ISO-8859-1",
                                "UTF-16LE",  "UTF-16BE", "SHIFT_JIS", "CP1252",   "UTF-32LE", "EUC-JP",
                                "KOI8-R",    "ASCII",    "UTF-7",     "no-such"};
constexpr unsigned charset_count = sizeof(charsets) / sizeof(charsets[0]);

// The reference: glibc's iconv given the whole text and room for any result in one call,
// then a stateful target's closing shift. The result when it converts the whole text; none
// when it stops early or does not know a charset.
std::optional<std::string> Reference(std::string_view text, const char* from, const char* to)
{
    iconv_t descriptor = iconv_open(to, from);
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Far more than any of these charsets grows a text (UTF-7 at most 5 bytes for 1).
    std::string out(text.size() * 16 + 64, '\0');
    char* input = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* output = out.data();
    size_t out_left = out.size();
    bool whole = iconv(descriptor, &input, &in_left, &output, &out_left) != static_cast<size_t>(-1) &&
                 iconv(descriptor, nullptr, nullptr, &output, &out_left) != static_cast<size_t>(-1);
    iconv_close(descriptor);
    if (!whole)
        return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

// Wide text as the reference writes it. The reference decodes to the C library's own wide
// charset, WCHAR_T; the converter names UTF-32LE, the same bytes for every Unicode scalar
// value, and deliberately refuses what WCHAR_T passes beyond them (surrogates, values above
// U+10FFFF): texts that decode to such values are not compared.
constexpr const char* reference_wide = "WCHAR_T";
bool Scalar_values(const std::string& wide)
{
    for (size_t at = 0; at + sizeof(wchar_t) <= wide.size(); at += sizeof(wchar_t))
    {
        wchar_t c;
        memcpy(&c, wide.data() + at, sizeof c);
        if (static_cast<unsigned>(c) > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
    }
    return true;
}

// Into and out of wide text the converter reads and writes "GBK" as GB18030, its superset;
// the reference is given the charset meant.
const char* wide_side(const char* charset)
{
    return strcasecmp(charset, "GBK") == 0 ? "GB18030" : charset;
}

void Convert(std::string_view text, const char* from, const char* to)
{
    unsigned consumed = ~0u;
    CDynamicBufferBase<wchar_t> wide =
        CWCSConverter::ToWCS(text.data(), static_cast<unsigned>(text.size()), from, &consumed);
    fuzz::Check(consumed <= text.size(), "a conversion consumes no more than its input");
    const std::string wide_bytes(reinterpret_cast<const char*>(wide.Get_data()), wide.Get_length() * sizeof(wchar_t));
    if (auto expected = Reference(text, wide_side(from), reference_wide); expected && Scalar_values(*expected))
    {
        fuzz::Check(consumed == text.size(), "a text iconv decodes whole is decoded whole", text);
        fuzz::Check(wide_bytes == *expected, "a decoded text is iconv's", text);
    }

    // The wide text back into a charset, up to its first NUL.
    std::wstring wide_text(wide.Get_data(), wide.Get_length());
    const std::string encoded = fuzz::Text(CMBConverter::ToMBS(wide_text.c_str(), to));
    const std::string_view to_nul(reinterpret_cast<const char*>(wide_text.c_str()), wcslen(wide_text.c_str()) * sizeof(wchar_t));
    if (auto expected = Reference(to_nul, reference_wide, wide_side(to)))
        fuzz::Check(encoded == *expected, "an encoded text is iconv's", text);

    consumed = ~0u;
    const std::string converted = fuzz::Text(
        CWCSConverter::Mbs_to_mbs(text.data(), static_cast<unsigned>(text.size()), from, to, &consumed));
    fuzz::Check(consumed <= text.size(), "a conversion consumes no more than its input");
    if (auto expected = Reference(text, from, to))
    {
        fuzz::Check(consumed == text.size(), "a text iconv converts whole is converted whole", text);
        fuzz::Check(converted == *expected, "a converted text is iconv's", text);
    }
}

void Strings(const std::string& text, const std::string& find, const std::string& replacement, unsigned size)
{
    for (const char* p = text.c_str(); p; p = CStringUtil::next_word(p))
        ;
    for (const char* p = text.c_str(); p; p = CStringUtil::next_line(p))
        CStringUtil::Split_line(p);
    CStringUtil::Trim(text.c_str());
    std::string upper = text, lower = text;
    CStringUtil::To_upper(upper.data());
    CStringUtil::To_lower(lower.data());
    CStringUtil::Upper_copy(text.c_str(), static_cast<unsigned>(text.size() % 7));

    // The buffer is exactly size bytes: anything written past it is found by the sanitizer.
    std::vector<char> buffer(size ? size : 1);
    if (!find.empty())
        CStringUtil::ReplaceStr(buffer.data(), size, text.c_str(), find.c_str(), replacement.c_str());

    std::set<char> separators(find.begin(), find.end());
    const char* start = nullptr;
    unsigned length = 0;
    for (const char* p = text.c_str(); p; p = CStringUtil::Parse_word(p, start, &length, separators))
        ;

    CDynamicBufferBase<char> hex = CStringUtil::Bin2hex(text.data(), static_cast<unsigned>(text.size()));
    if (!text.empty())
    {
        std::string bytes = fuzz::Text(CStringUtil::Hex2bin(hex.Get_data(), hex.Get_length()));
        fuzz::Check(bytes == text, "hexadecimal text reads back as its bytes");
    }
    CStringUtil::Hex2bin(text.data(), static_cast<unsigned>(text.size()));
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = fuzz::Text(data, size);
    const uint8_t choice = fuzz::Take_byte(input);
    const unsigned buffer_size = fuzz::Take_byte(input);
    const std::string find = fuzz::Take_field(input);
    const std::string replacement = fuzz::Take_field(input);

    Convert(input, charsets[choice % charset_count], charsets[(choice / charset_count) % charset_count]);
    const unsigned codepage = CCharsetUtil::Instance().CharsetToCodepage(find.c_str());
    CCharsetUtil::Instance().Codepage_to_charset(codepage);
    CCharsetUtil::Instance().Codepage_to_charset(buffer_size * 251u + choice);
    if (input.size() >= 2)
        CGb2312::Get_char_pinyin(static_cast<unsigned char>(input[0]), static_cast<unsigned char>(input[1]));

    // The C-string operations see the text up to its first NUL.
    Strings(std::string(input.substr(0, input.find('\0'))), find, replacement, buffer_size);
    return 0;
}
