// A thread's memcached client: one server object per address of the manager's list (read
// when the client is made), each key sent to the server its one-at-a-time hash picks.
#pragma once

#include <memory>
#include <vector>

#include "libzorvel/Protocols/Memcached/MemcachedOperations.h"
#include "libzorvel/Protocols/Memcached/MemcachedServer.h"
#include "libzorvel/Utilities/Singleton.h"

class CMemcachedClient : public CThreadSingleton<CMemcachedClient, 128>,
                         public CMemcachedOperations<CMemcachedClient, IMemcachedOperator>
{
    friend class CThreadSingleton<CMemcachedClient, 128>;
    friend class CMemcachedOperations<CMemcachedClient, IMemcachedOperator>;

public:
    static constexpr int error_no_server = 120;

    // Bob Jenkins' one-at-a-time hash, bytes taken as signed (the servers' placement of
    // keys depends on it).
    static unsigned int One_at_a_time(const char* key, unsigned int length);

    void Cancel_operation(IMemcachedOperator* op);

    size_t Get_server_count() const { return m_servers.size(); }
    CMemcachedServer* Get_server(size_t index) { return index < m_servers.size() ? m_servers[index].get() : nullptr; }

private:
    CMemcachedClient();
    ~CMemcachedClient() override;

    int send_operation(IMemcachedOperator* op, EMemcachedOpcode opcode, const char* key, unsigned short key_length,
                       const char* value, unsigned int value_length, unsigned int expiration, unsigned int flags,
                       unsigned long long delta);
    CMemcachedServer* locate_server(const char* key, unsigned short key_length);

    std::vector<std::unique_ptr<CMemcachedServer>> m_servers;
};
