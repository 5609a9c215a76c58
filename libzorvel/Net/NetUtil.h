// Dotted text of IPv4 addresses, for any thread.
#pragma once

#include <string>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Singleton.h"

class CNetUtil : public CSingleton<CNetUtil, 128>
{
    friend class CSingleton<CNetUtil, 128>;

public:
    // The address in network byte order as "a.b.c.d".
    std::string Ip_to_string(unsigned int address);

private:
    CNetUtil() = default;
    ~CNetUtil() override = default;

    CCritical m_lock;
};
