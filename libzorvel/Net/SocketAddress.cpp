/*
 * Parses address text in one pass: "example:8080" gives host "example" and port 8080, while ":80"
 * gives an empty host.
 */
#include "libzorvel/Net/SocketAddress.h"

#include <cstdlib>
#include <cstring>

SSocketAddress::SSocketAddress(const char* text)
{
    const char* colon = strchr(text, ':');
    if (!colon)
    {
        host = text;
        return;
    }
    host.assign(text, colon);
    port = static_cast<unsigned short>(atoi(colon + 1));
}
