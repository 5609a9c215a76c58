#include "libzorvel/Net/NetUtil.h"

#include <arpa/inet.h>

std::string CNetUtil::Ip_to_string(unsigned int address)
{
    CCriticalGuard guard(m_lock);
    in_addr in{};
    in.s_addr = address;
    return inet_ntoa(in);  // a static buffer: hence the lock
}
