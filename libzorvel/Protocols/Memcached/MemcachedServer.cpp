#include "libzorvel/Protocols/Memcached/MemcachedServer.h"

#include "platform/base/CrtErrno.h"

CMemcachedServer::~CMemcachedServer()
{
    if (m_connection)
    {
        // Outstanding requests come back with 108 through the result operations.
        if (m_connection.Is_connected())
            m_connection.Disconnect(false);
        m_connection.Set_callback(nullptr);
        m_connection.Release();
    }
    std::deque<SPending> pending;
    pending.swap(m_pending);
    for (const SPending& p : pending)
        if (p.op)
            Fail_memcached_operation(p.op, p.opcode, p.key, CRT_ECANCELED);
}

int CMemcachedServer::Operation(const SPending& operation)
{
    if (!m_connection)
    {
        m_connection = CMemcachedConnection(static_cast<IMemcachedCallback*>(this));
        int error = m_connection.Connect(m_address.host.c_str(), m_address.port, true, 0);
        if (error != 0)
        {
            // Nothing will answer this connect: the next operation tries again.
            m_connection.Set_callback(nullptr);
            m_connection.Release();
            return error;
        }
    }
    if (!m_connection.Is_connected())
    {
        m_pending.push_back(operation);
        return 0;
    }
    m_in_flight.push_back(operation.op);
    int result = Send_memcached_pending(m_connection, operation);
    if (result != 0)
        m_in_flight.pop_back();
    return result;
}

void CMemcachedServer::Cancel_operation(IMemcachedOperator* op)
{
    for (auto p = m_pending.begin(); p != m_pending.end();)
        p = p->op == op ? m_pending.erase(p) : std::next(p);
    for (IMemcachedOperator*& entry : m_in_flight)
        if (entry == op)
            entry = nullptr;
}

void CMemcachedServer::Connecting_result(CMemcachedConnection, int result)
{
    if (result != 0)
    {
        // The handle goes first, so an operator asking again from its result connects anew.
        m_connection.Set_callback(nullptr);
        m_connection.Release();
        while (!m_pending.empty())
        {
            SPending p = std::move(m_pending.front());
            m_pending.pop_front();
            if (p.op)
                Fail_memcached_operation(p.op, p.opcode, p.key, result);
        }
        return;
    }
    while (!m_pending.empty() && m_connection && m_connection.Is_connected())
    {
        SPending p = std::move(m_pending.front());
        m_pending.pop_front();
        int error = Operation(p);
        if (error != 0 && p.op)
            Fail_memcached_operation(p.op, p.opcode, p.key, error);
    }
}

void CMemcachedServer::Connection_closed(CMemcachedConnection)
{
    if (m_connection)
        m_connection.Set_callback(nullptr);
    m_connection.Release();
}

IMemcachedOperator* CMemcachedServer::take_in_flight()
{
    if (m_in_flight.empty())
        return nullptr;
    IMemcachedOperator* op = m_in_flight.front();
    m_in_flight.pop_front();
    return op;
}

void CMemcachedServer::Set_result(CMemcachedConnection, const char* key, unsigned short key_length, int status)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Set_result(key, key_length, status);
}

void CMemcachedServer::Add_result(CMemcachedConnection, const char* key, unsigned short key_length, int status)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Add_result(key, key_length, status);
}

void CMemcachedServer::Replace_result(CMemcachedConnection, const char* key, unsigned short key_length, int status)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Replace_result(key, key_length, status);
}

void CMemcachedServer::Get_result(CMemcachedConnection, const char* key, unsigned short key_length, int status,
                                  const char* value, unsigned int value_length, unsigned int flags)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Get_result(key, key_length, status, value, value_length, flags);
}

void CMemcachedServer::Delete_result(CMemcachedConnection, const char* key, unsigned short key_length, int status)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Delete_result(key, key_length, status);
}

void CMemcachedServer::Increase_result(CMemcachedConnection, const char* key, unsigned short key_length, int status,
                                       unsigned long long value)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Increase_result(key, key_length, status, value);
}

void CMemcachedServer::Decrease_result(CMemcachedConnection, const char* key, unsigned short key_length, int status,
                                       unsigned long long value)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Decrease_result(key, key_length, status, value);
}

void CMemcachedServer::Append_result(CMemcachedConnection, const char* key, unsigned short key_length, int status)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Append_result(key, key_length, status);
}

void CMemcachedServer::Prepend_result(CMemcachedConnection, const char* key, unsigned short key_length, int status)
{
    if (IMemcachedOperator* op = take_in_flight())
        op->Prepend_result(key, key_length, status);
}
