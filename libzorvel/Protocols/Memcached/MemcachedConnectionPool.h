// Pools of memcached connections, one per server address and thread: the couchbase data
// servers draw their connections from them. Replies that reach a pool itself are dropped.
#pragma once

#include "libzorvel/Net/ConnectionPool/ConnectionPool.h"
#include "libzorvel/Net/ConnectionPool/ConnectionPoolManager.h"
#include "libzorvel/Protocols/Memcached/MemcachedConnection.h"
#include "libzorvel/Utilities/Singleton.h"

// A connection reports to one callback at a time. The pool is that callback from New_socket on,
// and again once the connection is recycled; connection events go to the base pool, which does the
// bookkeeping.
class CMemcachedConnectionPool : public CTcpConnectionPool<CMemcachedConnection>, public IMemcachedCallback
{
public:
    explicit CMemcachedConnectionPool(unsigned int count = 0, long long idle_time_ms = 0)
        : CTcpConnectionPool(count, idle_time_ms)
    {
    }

    void Connecting_result(CMemcachedConnection connection, int result) override
    {
        CTcpConnectionPool::Connection_result(connection, result);
    }
    void Connection_closed(CMemcachedConnection connection) override
    {
        // The qualified name is needed: a plain call would find this override and recurse.
        CTcpConnectionPool::Connection_closed(connection);
    }
    // The result methods are pure in IMemcachedCallback, so the pool needs bodies for them.
    // Whoever wants the results must set a callback of their own on the connection before sending.
    void Set_result(CMemcachedConnection, const char*, unsigned short, int) override {}
    void Add_result(CMemcachedConnection, const char*, unsigned short, int) override {}
    void Replace_result(CMemcachedConnection, const char*, unsigned short, int) override {}
    void Get_result(CMemcachedConnection, const char*, unsigned short, int, const char*, unsigned int,
                    unsigned int) override
    {
    }
    void Delete_result(CMemcachedConnection, const char*, unsigned short, int) override {}
    void Increase_result(CMemcachedConnection, const char*, unsigned short, int, unsigned long long) override {}
    void Decrease_result(CMemcachedConnection, const char*, unsigned short, int, unsigned long long) override {}
    void Flush_result(CMemcachedConnection, int) override {}
    void Append_result(CMemcachedConnection, const char*, unsigned short, int) override {}
    void Prepend_result(CMemcachedConnection, const char*, unsigned short, int) override {}

protected:
    CMemcachedConnection New_socket() override
    {
        // The connection keeps a bare pointer to the pool and does not own it.
        return CMemcachedConnection(static_cast<IMemcachedCallback*>(this));
    }
    // The last user may have left its own callback set; without this, a later close would be
    // reported there and not to the pool.
    void Connection_recycled(CMemcachedConnection connection) override { connection.Set_callback(this); }
};

// One manager per thread suits the connections, which take no lock and must stay on the thread
// that connected them.
class CMemcachedConnectionPoolManager
    : public CTcpConnectionPoolManager<CMemcachedConnection, CMemcachedConnectionPool>,
      public CThreadSingleton<CMemcachedConnectionPoolManager, 128>
{
    // Lets the singleton template reach the private constructor.
    friend class CThreadSingleton<CMemcachedConnectionPoolManager, 128>;

private:
    CMemcachedConnectionPoolManager() = default;
};
