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
    O* op;  // not owned: the caller's operator, which cancels itself before it goes
    EMemcachedOpcode opcode;
    std::string key;
    std::string value;
    unsigned int expiration;
    unsigned int flags;
    unsigned short vbucket;
    unsigned long long delta;
    unsigned long long deadline = 0;  // tick count after which it fails; 0 none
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

// Replies hand their results to the operators of the requests in flight, in send order;
// a null entry (a cancelled operator) drops its reply. What the memcached and couchbase
// servers share.
template <class O>
class CInFlightOperators : public IMemcachedCallback
{
public:
    void Set_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override
    {
        if (O* op = take_in_flight())
            op->Set_result(key, key_length, status);
    }
    void Add_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override
    {
        if (O* op = take_in_flight())
            op->Add_result(key, key_length, status);
    }
    void Replace_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override
    {
        if (O* op = take_in_flight())
            op->Replace_result(key, key_length, status);
    }
    void Get_result(CMemcachedConnection, const char* key, unsigned short key_length, int status, const char* value,
                    unsigned int value_length, unsigned int flags) override
    {
        if (O* op = take_in_flight())
            op->Get_result(key, key_length, status, value, value_length, flags);
    }
    void Delete_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override
    {
        if (O* op = take_in_flight())
            op->Delete_result(key, key_length, status);
    }
    void Increase_result(CMemcachedConnection, const char* key, unsigned short key_length, int status,
                         unsigned long long value) override
    {
        if (O* op = take_in_flight())
            op->Increase_result(key, key_length, status, value);
    }
    void Decrease_result(CMemcachedConnection, const char* key, unsigned short key_length, int status,
                         unsigned long long value) override
    {
        if (O* op = take_in_flight())
            op->Decrease_result(key, key_length, status, value);
    }
    void Flush_result(CMemcachedConnection, int) override {}
    void Append_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override
    {
        if (O* op = take_in_flight())
            op->Append_result(key, key_length, status);
    }
    void Prepend_result(CMemcachedConnection, const char* key, unsigned short key_length, int status) override
    {
        if (O* op = take_in_flight())
            op->Prepend_result(key, key_length, status);
    }

protected:
    // Sends the operation on the connection, its operator joining those in flight.
    int Send_in_flight(CMemcachedConnection& connection, const SMemcachedPending<O>& operation)
    {
        m_in_flight.push_back(operation.op);
        int result = Send_memcached_pending(connection, operation);
        if (result != 0)
            m_in_flight.pop_back();
        return result;
    }
    void Cancel_in_flight(O* op)
    {
        for (O*& entry : m_in_flight)
            if (entry == op)
                entry = nullptr;
    }

private:
    O* take_in_flight()
    {
        if (m_in_flight.empty())
            return nullptr;
        O* op = m_in_flight.front();
        m_in_flight.pop_front();
        return op;
    }

    std::deque<O*> m_in_flight;  // not owned: operators cancel themselves out of it
};

class CMemcachedServer : public CInFlightOperators<IMemcachedOperator>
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

private:
    CMemcachedConnection m_connection;
    SSocketAddress m_address;
    std::deque<SPending> m_pending;
};
