#include "libzorvel/Utilities/CharsetConverter.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cwchar>

namespace
{
// What wchar_t holds in memory. Named as UTF-32 rather than the C library's WCHAR_T, whose
// converters pass values above U+10FFFF both ways; the standard one refuses them.
static_assert(sizeof(wchar_t) == 4 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wchar_t is UTF-32LE");
constexpr const char* wide_charset = "UTF-32LE";

const char* gbk_as_gb18030(const char* charset)
{
    return strcasecmp(charset, "GBK") == 0 ? "GB18030" : charset;
}

// Converts in_bytes of input into out after reserving reserve elements. Stops where iconv
// stops: at an invalid or incomplete sequence, or a character the target lacks; when the
// output room runs out it grows the buffer and goes on, so nothing is silently cut short.
// A stateful target gets its closing shift sequence after the whole input. Returns the
// number of input bytes converted.
template <class T>
unsigned convert(CDynamicBufferBase<T>& out, const char* to, const char* from, const char* in, size_t in_bytes,
                 size_t reserve)
{
    if (!in)
        return 0;
    if (reserve)
        out.Reserve(static_cast<unsigned>(reserve));
    if (out.Get_capacity() == out.Get_length())
        out.Reserve(out.Get_capacity() + CDynamicBufferCoreBase<T>::growth_step);

    iconv_t descriptor = iconv_open(to, from);
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        return 0;

    char* input = const_cast<char*>(in);
    size_t in_left = in_bytes;
    bool flushing = false;
    for (;;)
    {
        size_t produced = out.Get_length() * sizeof(T);
        char* output = reinterpret_cast<char*>(out.Get_data()) + produced;
        size_t room = out.Get_capacity() * sizeof(T) - produced;
        size_t out_left = room;
        size_t result = flushing ? iconv(descriptor, nullptr, nullptr, &output, &out_left)
                                 : iconv(descriptor, &input, &in_left, &output, &out_left);
        int error = errno;
        // A converter that moved its input pointer outside the input (seen with suffixed
        // names such as "//IGNORE") has read memory that is not ours: nothing it wrote counts.
        if (input < in || input > in + in_bytes || in_left > in_bytes ||
            static_cast<size_t>(input - in) != in_bytes - in_left)
        {
            out.Clear();
            iconv_close(descriptor);
            return 0;
        }
        out.Set_length(static_cast<unsigned>((produced + room - out_left) / sizeof(T)));
        if (result == static_cast<size_t>(-1) && error == E2BIG)
        {
            out.Reserve(out.Get_capacity() + CDynamicBufferCoreBase<T>::growth_step);
            continue;
        }
        if (flushing || result == static_cast<size_t>(-1))
            break;
        flushing = true;
    }
    iconv_close(descriptor);
    return static_cast<unsigned>(in_bytes - in_left);
}
}

const CDynamicBufferBase<char> CMBConverter::ToMBS(const wchar_t* text, const char* charset)
{
    CDynamicBufferBase<char> result;
    size_t count = text ? wcslen(text) : 0;
    convert(result, gbk_as_gb18030(charset), wide_charset, reinterpret_cast<const char*>(text),
            count * sizeof(wchar_t), count * 3);
    return result;
}

const CDynamicBufferBase<wchar_t> CWCSConverter::ToWCS(const char* text, unsigned length, const char* charset,
                                                        unsigned* consumed)
{
    CDynamicBufferBase<wchar_t> result;
    unsigned done = convert(result, wide_charset, gbk_as_gb18030(charset), text, length, length);
    if (consumed)
        *consumed = done;
    return result;
}

const CDynamicBufferBase<char> CWCSConverter::Mbs_to_mbs(const char* text, unsigned length, const char* from,
                                                          const char* to, unsigned* consumed)
{
    CDynamicBufferBase<char> result;
    unsigned done = convert(result, to, from, text, length, static_cast<size_t>(length) * 3);
    if (consumed)
        *consumed = done;
    return result;
}
