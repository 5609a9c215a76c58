// Charset conversion and the string utilities on any bytes: no conversion reads or writes
// past its text, a consumed count never exceeds the input, hexadecimal text reads back as the
// bytes it was made from, and replacing never writes past the buffer it is given.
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

void Convert(std::string_view text, const char* from, const char* to)
{
    unsigned consumed = ~0u;
    CDynamicBufferBase<wchar_t> wide =
        CWCSConverter::ToWCS(text.data(), static_cast<unsigned>(text.size()), from, &consumed);
    fuzz::Check(consumed <= text.size(), "a conversion consumes no more than its input");
    // The wide text back into a charset, up to its first NUL.
    std::wstring wide_text(wide.Get_data(), wide.Get_length());
    CMBConverter::ToMBS(wide_text.c_str(), to);

    consumed = ~0u;
    CWCSConverter::Mbs_to_mbs(text.data(), static_cast<unsigned>(text.size()), from, to, &consumed);
    fuzz::Check(consumed <= text.size(), "a conversion consumes no more than its input");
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
