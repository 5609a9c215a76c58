// Conversions between charsets by name. Wide text is wchar_t; every call opens and
// closes its own conversion, so any thread may convert at any time.
#pragma once

#include "libzorvel/Utilities/DynamicBuffer.h"

class CMBConverter
{
public:
    // NUL-terminated wide text into the named charset ("GBK" means GB18030).
    static const CDynamicBufferBase<char> ToMBS(const wchar_t* text, const char* charset);
};

class CWCSConverter
{
public:
    // length bytes (taken literally: 0 is empty) of the named charset into wide text
    // ("GBK" means GB18030). consumed, when given, receives the bytes converted.
    static const CDynamicBufferBase<wchar_t> ToWCS(const char* text, unsigned length, const char* charset,
                                                    unsigned* consumed);
    // length bytes from one named charset into another; names pass through unchanged.
    static const CDynamicBufferBase<char> Mbs_to_mbs(const char* text, unsigned length, const char* from,
                                                      const char* to, unsigned* consumed);
};
