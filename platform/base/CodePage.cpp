#include "platform/base/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace
{
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "char16_t is UTF-16LE in memory");

// The converter's name of a code page: "CP" and the number, but for those it knows by
// another name only.
std::string charset_of(unsigned code_page)
{
    if (code_page >= 28591 && code_page <= 28606)
        return "ISO-8859-" + std::to_string(code_page - 28590);
    switch (code_page)
    {
    case 65001:
        return "UTF-8";
    case 20127:
        return "ASCII";
    case 10000:
        return "MACINTOSH";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20932:
    case 51932:
        return "EUC-JP";
    case 54936:
        return "GB18030";
    default:
        return "CP" + std::to_string(code_page);
    }
}

struct SConverterCloser
{
    void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};
}

std::optional<std::u16string> Code_page_to_utf16(std::string_view bytes, unsigned code_page)
{
    iconv_t opened = iconv_open("UTF-16LE", charset_of(code_page).c_str());
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const std::unique_ptr<void, SConverterCloser> descriptor(opened);

    std::u16string text(bytes.size() + 4, u'\0');
    size_t produced = 0;
    char* input = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    bool flushing = false;
    for (;;)
    {
        // A byte yields at most two units; a stateful code page may give back a held one.
        if (text.size() - produced < 8)
            text.resize(text.size() * 2 + 8);
        char* output = reinterpret_cast<char*>(text.data() + produced);
        size_t out_left = (text.size() - produced) * sizeof(char16_t);
        const size_t room = out_left;
        const size_t result = flushing ? iconv(opened, nullptr, nullptr, &output, &out_left)
                                       : iconv(opened, &input, &in_left, &output, &out_left);
        const int error = errno;
        produced += (room - out_left) / sizeof(char16_t);
        if (result != static_cast<size_t>(-1))
        {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        if (error == E2BIG)
            continue;
        if (in_left == 0)  // the flush failed: nothing more to give
            break;
        // A byte the code page does not map, or a sequence the text ends inside.
        if (produced == text.size())
            text.resize(text.size() * 2 + 8);
        text[produced++] = u'\uFFFD';
        ++input;
        --in_left;
    }
    text.resize(produced);
    return text;
}
