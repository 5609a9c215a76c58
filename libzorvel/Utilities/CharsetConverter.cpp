#include "libzorvel/Utilities/CharsetConverter.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cwchar>

namespace
{
// The platform's own wide encoding: what wchar_t holds in memory.
constexpr const char* wide_charset = "WCHAR_T";

const char* gbk_as_gb18030(const char* charset)
{
    return strcasecmp(charset, "GBK") == 0 ? "GB18030" : charset;
}

// Converts in_bytes of input into out after reserving reserve elements. Stops where iconv
// stops: at an invalid or incomplete sequence, or a character the target lacks; when the
// output room runs out it grows the buffer and goes on, so nothing is silently cut short.
// Returns the number of input bytes converted.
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
    for (;;)
    {
        size_t produced = out.Get_length() * sizeof(T);
        char* output = reinterpret_cast<char*>(out.Get_data()) + produced;
        size_t room = out.Get_capacity() * sizeof(T) - produced;
        size_t out_left = room;
        size_t result = iconv(descriptor, &input, &in_left, &output, &out_left);
        out.Set_length(static_cast<unsigned>((produced + room - out_left) / sizeof(T)));
        if (result != static_cast<size_t>(-1) || errno != E2BIG)
            break;
        out.Reserve(out.Get_capacity() + CDynamicBufferCoreBase<T>::growth_step);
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
