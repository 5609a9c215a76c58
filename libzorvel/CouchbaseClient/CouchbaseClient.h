// A thread's couchbase client: each key goes to the data server holding the master copy
// of its vbucket (from the process's cluster map, CCouchbaseManager), with the vbucket id
// in the request. Each data server draws its connection from the thread's memcached pool
// of its address and queues operations until it has one.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "libzorvel/Net/ConnectionPool/ConnectionPool.h"
#include "libzorvel/Protocols/Memcached/MemcachedConnectionPool.h"
#include "libzorvel/Protocols/Memcached/MemcachedOperations.h"
#include "libzorvel/Protocols/Memcached/MemcachedOperator.h"
#include "libzorvel/Protocols/Memcached/MemcachedServer.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"

// Cancelled in its client (on that client's thread, waited for when destroyed elsewhere).
class ICouchbaseOperator : public IMemcachedResults
{
public:
    ~ICouchbaseOperator() override;
};

// One data server of the map: waits for a connection from its address's pool, queues
// operations meanwhile (each for at most pending_timeout_ms, then 138), sends them with
// their vbucket id and hands every reply to its operator.
class CCouchbaseServer : public CInFlightOperators<ICouchbaseOperator>,
                         public IConnectionPoolCallback<CMemcachedConnection>,
                         public ITimerCallback
{
public:
    typedef SMemcachedPending<ICouchbaseOperator> SPending;
    static constexpr long long pending_timeout_ms = 10000;

    explicit CCouchbaseServer(const SSocketAddress& address);
    ~CCouchbaseServer() override;
    CCouchbaseServer(const CCouchbaseServer&) = delete;
    CCouchbaseServer& operator=(const CCouchbaseServer&) = delete;

    // 0 sent or queued; 126 the connection is not connected (no result follows).
    int Operation(SPending operation);
    void Cancel_operation(ICouchbaseOperator* op);
    const SSocketAddress& Get_address() const { return m_address; }
    size_t Get_pending_count() const { return m_pending.size(); }
    bool Has_connection() const { return static_cast<bool>(m_connection); }

    void Alloc_result(int error, CMemcachedConnection connection) override;
    void Time_out(CSimpleTimer* timer) override;

    void Connecting_result(CMemcachedConnection, int) override {}
    void Connection_closed(CMemcachedConnection connection) override;

private:
    void ask_pool();
    void fail_pending(int status);

    CMemcachedConnection m_connection;
    SSocketAddress m_address;
    std::deque<SPending> m_pending;
    CSimpleTimer m_pending_timer;
    bool m_destroying = false;
};

class CCouchbaseClient : public CThreadSingleton<CCouchbaseClient, 128>,
                         public CMemcachedOperations<CCouchbaseClient, ICouchbaseOperator>
{
    friend class CThreadSingleton<CCouchbaseClient, 128>;
    friend class CMemcachedOperations<CCouchbaseClient, ICouchbaseOperator>;

public:
    static constexpr int error_no_route = 120;

    struct SOpInfo
    {
        unsigned short vbucket;
        CCouchbaseServer* server;  // not owned: one of m_servers
    };

    void Cancel_operation(ICouchbaseOperator* op);

    // Posts the rebuild to the client's own thread; S_rebuild_servers runs it there.
    void Rebuild_servers();
    static void S_rebuild_servers(void*);

    size_t Get_server_count() const { return m_servers.size(); }
    CCouchbaseServer* Get_server(size_t index) { return index < m_servers.size() ? m_servers[index].get() : nullptr; }

private:
    CCouchbaseClient();
    ~CCouchbaseClient() override;

    void rebuild();
    int send_operation(ICouchbaseOperator* op, EMemcachedOpcode opcode, const char* key, unsigned short key_length,
                       const char* value, unsigned int value_length, unsigned int expiration, unsigned int flags,
                       unsigned long long delta);

    std::vector<std::unique_ptr<CCouchbaseServer>> m_servers;
};
