// A table of pools, one per server address, for a protocol client that talks to several
// servers: pools belong to their thread, so each thread keeps a manager of its own. P is a
// concrete pool over connections of type T, constructed as P(standing_count, idle_ms).
#pragma once

#include <map>
#include <memory>

#include "libzorvel/Net/SocketAddress.h"

template <class T, class P, class A = SSocketAddress>
class CConnectionPoolManager
{
public:
    CConnectionPoolManager() = default;
    CConnectionPoolManager(const CConnectionPoolManager&) = delete;
    CConnectionPoolManager& operator=(const CConnectionPoolManager&) = delete;
    virtual ~CConnectionPoolManager() = default;

    // A new address gets a pool whose first connections start in this call; an address
    // already served keeps its pool as it is (count and idle time ignored).
    void Add_address(unsigned int standing_count, long long idle_ms, A address)
    {
        if (m_pools.count(address) != 0)
            return;
        P* pool = new P(standing_count, idle_ms);  // owned by m_pools from here on
        m_pools.emplace(address, std::unique_ptr<P>(pool));
        pool->Add_address(address);
        pool->make_connections();
    }

    // Destroys the address's pool (its waiters hear 105); nothing when none serves it.
    // Not from inside an event of that pool or of one of its connections.
    void Remove_address(A address) { m_pools.erase(address); }

    // The address's pool; one made here connects only on demand and never trims.
    P* Get_pool(A address)
    {
        auto found = m_pools.find(address);
        if (found != m_pools.end())
            return found->second.get();
        Add_address(0, 0, address);
        return m_pools.find(address)->second.get();
    }

private:
    std::map<A, std::unique_ptr<P>> m_pools;
};

template <class T, class P>
class CTcpConnectionPoolManager : public CConnectionPoolManager<T, P, SSocketAddress>
{
};
