// The process's list of memcached servers. Fill it before any thread makes its client:
// each client reads it once, when it is made, and the list takes no lock.
#pragma once

#include <vector>

#include "libzorvel/Net/SocketAddress.h"
#include "libzorvel/Utilities/Singleton.h"

class CMemcachedManager : public CSingleton<CMemcachedManager, 128>
{
    friend class CSingleton<CMemcachedManager, 128>;

public:
    void Init(const std::vector<SSocketAddress>& servers) { m_servers = servers; }
    void Add_server(const SSocketAddress& server) { m_servers.push_back(server); }
    void Add_server(const char* host, unsigned short port) { m_servers.push_back(SSocketAddress(host, port)); }
    const std::vector<SSocketAddress>& Get_server_vector() const { return m_servers; }

private:
    CMemcachedManager() = default;

    std::vector<SSocketAddress> m_servers;
};
