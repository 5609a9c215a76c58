// URL analysis and encoding for the HTTP client, and decoding of numeric character
// references in received text.
#pragma once

#include <string>

#include "libzorvel/Utilities/DynamicBuffer.h"

struct SUrlInfo
{
    std::string host;
    unsigned short port = 80;
    std::string path = "/";
    // An "https://" URL: the connection runs TLS (port 443 unless one is given).
    bool secure = false;
};

class CHttpUtil
{
public:
    // Host, port and path of an "http://" or "https://" URL; anything else gives the
    // defaults with an empty host. Port 0 gives an empty host too.
    static SUrlInfo Analyze_url(const char* url);
    // The length of the URL's "http://" or "https://" scheme (any case); 0 for any other.
    static size_t Web_scheme_length(const char* url);
    // Bytes from 0x80 up and '%', '&', '=', '?' become %XX; everything else is kept.
    static std::string Url_encode(const char* text);
    // "&#NNN;" references become the character's bytes in GB2312.
    static CDynamicBufferBase<char> Body_decode(const char* text);
};
