/*
 * Parses address text into numbers and ranges in place, leaving only the ';' items to be copied
 * out.
 */
#include "libzorvel/Net/IpRanges.h"

#include <cstdlib>
#include <cstring>
#include <string>

void CIp::Set_ip(const char* text)
{
    unsigned int value = 0;
    for (int part = 0; part < 4; ++part)
    {
        value <<= 8;
        if (!text || !*text)
        {
            m_ip = 0;
            return;
        }
        value += static_cast<unsigned int>(atoi(text));
        const char* dot = strchr(text, '.');
        text = dot ? dot + 1 : nullptr;
    }
    m_ip = value;
}

void CIpRange::Set_range(const char* text)
{
    unsigned int from = CIp(text).Get_uint_ip();
    const char* dash = strchr(text, '-');
    CRange::Set_range(from, dash ? CIp(dash + 1).Get_uint_ip() : from);
}

void CIpRanges::Set_ranges(const char* text)
{
    Reset();
    if (!text || !*text)
        return;
    for (;;)
    {
        const char* end = strchr(text, ';');
        std::string item = end ? std::string(text, end) : std::string(text);
        CIpRange range(item.c_str());
        // Rebuilt with a null user because a CIpRange carries its own address there, and this one
        // ends with the iteration.
        Insert(CRange(range.Get_from(), range.Get_to(), nullptr));
        if (!end || !end[1])
            return;
        text = end + 1;
    }
}
