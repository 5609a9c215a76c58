// A thread's memcached client: one server object per address of the manager's list (read
// when the client is made), each key sent to the server its one-at-a-time hash picks.
#pragma once

#include <vector>

#include "libzorvel/Protocols/Memcached/MemcachedServer.h"
#include "libzorvel/Utilities/Singleton.h"

class CMemcachedClient : public CThreadSingleton<CMemcachedClient, 128>
{
    friend class CThreadSingleton<CMemcachedClient, 128>;

public:
    static constexpr int error_no_server = 120;

    // Bob Jenkins' one-at-a-time hash, bytes taken as signed (the servers' placement of
    // keys depends on it).
    static unsigned int One_at_a_time(const char* key, unsigned int length);

    int Set(IMemcachedOperator* op, const char* key, unsigned short key_length, const char* value,
            unsigned int value_length, unsigned int expiration, unsigned int flags)
    {
        return store(op, EMO_Set, key, key_length, value, value_length, expiration, flags);
    }
    int Add(IMemcachedOperator* op, const char* key, unsigned short key_length, const char* value,
            unsigned int value_length, unsigned int expiration, unsigned int flags)
    {
        return store(op, EMO_Add, key, key_length, value, value_length, expiration, flags);
    }
    int Replace(IMemcachedOperator* op, const char* key, unsigned short key_length, const char* value,
                unsigned int value_length, unsigned int expiration, unsigned int flags)
    {
        return store(op, EMO_Replace, key, key_length, value, value_length, expiration, flags);
    }
    int Get(IMemcachedOperator* op, const char* key, unsigned short key_length)
    {
        return store(op, EMO_Get, key, key_length, nullptr, 0, 0, 0);
    }
    int Delete(IMemcachedOperator* op, const char* key, unsigned short key_length)
    {
        return store(op, EMO_Delete, key, key_length, nullptr, 0, 0, 0);
    }
    int Increase(IMemcachedOperator* op, const char* key, unsigned short key_length, unsigned long long delta,
                 unsigned int expiration)
    {
        return store(op, EMO_Increment, key, key_length, nullptr, 0, expiration, 0, delta);
    }
    int Decrease(IMemcachedOperator* op, const char* key, unsigned short key_length, unsigned long long delta,
                 unsigned int expiration)
    {
        return store(op, EMO_Decrement, key, key_length, nullptr, 0, expiration, 0, delta);
    }
    int Append(IMemcachedOperator* op, const char* key, unsigned short key_length, const char* value,
               unsigned int value_length)
    {
        return store(op, EMO_Append, key, key_length, value, value_length, 0, 0);
    }
    int Prepend(IMemcachedOperator* op, const char* key, unsigned short key_length, const char* value,
                unsigned int value_length)
    {
        return store(op, EMO_Prepend, key, key_length, value, value_length, 0, 0);
    }
    void Cancel_operation(IMemcachedOperator* op);

    size_t Get_server_count() const { return m_servers.size(); }
    CMemcachedServer* Get_server(size_t index) { return index < m_servers.size() ? m_servers[index] : nullptr; }

private:
    CMemcachedClient();
    ~CMemcachedClient() override;

    int store(IMemcachedOperator* op, EMemcachedOpcode opcode, const char* key, unsigned short key_length,
              const char* value, unsigned int value_length, unsigned int expiration, unsigned int flags,
              unsigned long long delta = 0);
    CMemcachedServer* locate_server(const char* key, unsigned short key_length);

    std::vector<CMemcachedServer*> m_servers;  // owned
};
