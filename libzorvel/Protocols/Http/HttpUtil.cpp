/*
 * Splits web URLs into host, port, path and a TLS flag, percent-encodes text, and turns numeric
 * character references into GB2312 bytes. The functions share no state. Analyze_url relies on
 * Web_scheme_length both to accept a URL and to tell the two schemes apart. A null argument gives
 * an empty or default result.
 */
#include "libzorvel/Protocols/Http/HttpUtil.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "libzorvel/Utilities/CharsetConverter.h"
#include "platform/base/HexText.h"

size_t CHttpUtil::Web_scheme_length(const char* url)
{
    if (url && strncasecmp(url, "http://", 7) == 0)
        return 7;
    if (url && strncasecmp(url, "https://", 8) == 0)
        return 8;
    return 0;
}

SUrlInfo CHttpUtil::Analyze_url(const char* url)
{
    SUrlInfo info;
    size_t scheme = Web_scheme_length(url);
    if (scheme == 0)
        return info;
    info.secure = scheme == 8;
    if (info.secure)
        info.port = 443;
    const char* rest = url + scheme;
    bool host_found = false;
    if (const char* colon = strchr(rest, ':'))
    {
        info.port = static_cast<unsigned short>(atoi(colon + 1));
        if (info.port == 0)
            return SUrlInfo{"", 0, "/", info.secure};
        info.host.assign(rest, colon);
        host_found = !info.host.empty();
    }
    if (const char* slash = strchr(rest, '/'))
    {
        info.path = slash;
        if (!host_found)
            info.host.assign(rest, slash);
    }
    else if (!host_found)
        info.host = rest;
    return info;
}

std::string CHttpUtil::Url_encode(const char* text)
{
    if (!text)
        return std::string();
    return Percent_encoded(text, [](unsigned char c) { return c >= 0x80 || c == '%' || c == '&' || c == '=' || c == '?'; });
}

CDynamicBufferBase<char> CHttpUtil::Body_decode(const char* text)
{
    CDynamicBufferBase<char> out;
    if (!text)
        return out;
    for (const char* p = text; *p;)
    {
        if (p[0] == '&' && p[1] == '#')
        {
            const char* digit = p + 2;
            const char* end = digit;
            while (*end >= '0' && *end <= '9')
                ++end;
            // A reference needs at least one digit and the closing ';'. "&#;" and "&#12" without
            // it fall through and are copied byte by byte.
            if (end > digit && *end == ';')
            {
                wchar_t character[2] = {static_cast<wchar_t>(static_cast<unsigned short>(atoi(digit))), 0};
                CDynamicBufferBase<char> bytes = CMBConverter::ToMBS(character, "GB2312");
                out.Append(bytes.Get_data(), bytes.Get_length());
                p = end + 1;
                continue;
            }
        }
        out.Append(p, 1);
        ++p;
    }
    return out;
}
