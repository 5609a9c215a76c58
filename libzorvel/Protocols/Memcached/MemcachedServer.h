// One memcached server as a client thread sees it: a connection made on first use,
// operations queued while it connects, and every reply handed to the operator that asked.
#pragma once

#include <deque>
#include <string>

#include "libzorvel/Net/SocketAddress.h"
#include "libzorvel/Protocols/Memcached/MemcachedConnection.h"
#include "libzorvel/Protocols/Memcached/MemcachedOperator.h"

// An operation waiting for its server's connection. The operator is null once cancelled.
template <class O>
struct SMemcachedPending
{
    O* op;
    EMemcachedOpcode opcode;
    std::string key;
    std::string value;
    unsigned int expiration;
    unsigned int flags;
    unsigned short vbucket;
    unsigned long long delta;
};

// Sends a recorded operation on a connection: 0, or the connection's error.
template <class O>
int Send_memcached_pending(CMemcachedConnection& connection, const SMemcachedPending<O>& p)
{
    const char* key = p.key.data();
    unsigned short key_length = static_cast<unsigned short>(p.key.size());
    const char* value = p.value.data();
    unsigned int value_length = static_cast<unsigned int>(p.value.size());
    switch (p.opcode)
    {
    case EMO_Set: return connection.Set(key, key_length, value, value_length, p.expiration, p.flags, p.vbucket);
    case EMO_Add: return connection.Add(key, key_length, value, value_length, p.expiration, p.flags, p.vbucket);
    case EMO_Replace:
        return connection.Replace(key, key_length, value, value_length, p.expiration, p.flags, p.vbucket);
    case EMO_Get: return connection.Get(key, key_length, p.vbucket);
    case EMO_Delete: return connection.Delete(key, key_length, p.vbucket);
    case EMO_Increment: return connection.Increase(key, key_length, p.delta, p.expiration, p.vbucket);
    case EMO_Decrement: return connection.Decrease(key, key_length, p.delta, p.expiration, p.vbucket);
    case EMO_Append: return connection.Append(key, key_length, value, value_length, p.vbucket);
    case EMO_Prepend: return connection.Prepend(key, key_length, value, value_length, p.vbucket);
    case EMO_Flush: break;
    }
    return 22;
}

// Reports a status for an operation that got no reply (null value, 0 flags, 0 counter).
template <class O>
void Fail_memcached_operation(O* op, EMemcachedOpcode opcode, const std::string& key, int status)
{
    const char* k = key.data();
    unsigned short n = static_cast<unsigned short>(key.size());
    switch (opcode)
    {
    case EMO_Set: op->Set_result(k, n, status); break;
    case EMO_Add: op->Add_result(k, n, status); break;
    case EMO_Replace: op->Replace_result(k, n, status); break;
    case EMO_Get: op->Get_result(k, n, status, nullptr, 0, 0); break;
    case EMO_Delete: op->Delete_result(k, n, status); break;
    case EMO_Increment: op->Increase_result(k, n, status, 0); break;
    case EMO_Decrement: op->Decrease_result(k, n, status, 0); break;
    case EMO_Append: op->Append_result(k, n, status); break;
    case EMO_Prepend: op->Prepend_result(k, n, status); break;
    case EMO_Flush: break;
    }
}

class CMemcachedServer : public IMemcachedCallback
{
public:
    typedef SMemcachedPending<IMemcachedOperator> SPending;

    explicit CMemcachedServer(const SSocketAddress& address) : m_address(address) {}
    ~CMemcachedServer() override;
    CMemcachedServer(const CMemcachedServer&) = delete;
    CMemcachedServer& operator=(const CMemcachedServer&) = delete;

    // 0 sent or queued (the result follows), or an error (no result follows).
    int Operation(const SPending& operation);
    void Cancel_operation(IMemcachedOperator* op);
    const SSocketAddress& Get_address() const { return m_address; }
    size_t Get_pending_count() const { return m_pending.size(); }

    void Connecting_result(CMemcachedConnection connection, int result) override;
    void Connection_closed(CMemcachedConnection connection) override;
    void Set_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override;
    void Add_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override;
    void Replace_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override;
    void Get_result(CMemcachedConnection, const char* key, unsigned short key_length, int status, const char* value,
                    unsigned int value_length, unsigned int flags) override;
    void Delete_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override;
    void Increase_result(CMemcachedConnection, const char* key, unsigned short key_length, int status,
                         unsigned long long value) override;
    void Decrease_result(CMemcachedConnection, const char* key, unsigned short key_length, int status,
                         unsigned long long value) override;
    void Flush_result(CMemcachedConnection, int) override {}
    void Append_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override;
    void Prepend_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override;

private:
    IMemcachedOperator* take_in_flight();

    CMemcachedConnection m_connection;
    SSocketAddress m_address;
    std::deque<SPending> m_pending;
    std::deque<IMemcachedOperator*> m_in_flight;
};
