/*
 * Keeps one server's connection and moves operations through two queues: m_pending until the
 * connection is up, then the in-flight list until a reply comes. Operation connects on demand,
 * Connecting_result drains or fails what was queued, and a failed connect or a close empties the
 * handle so that the next operation starts again.
 */
#include "libzorvel/Protocols/Memcached/MemcachedServer.h"

#include "platform/base/CrtErrno.h"

CMemcachedServer::~CMemcachedServer()
{
    if (m_connection)
    {
        // Outstanding requests come back with 108 through the result operations.
        if (m_connection.Is_connected())
            m_connection.Disconnect(false);
        // Comes after Disconnect, which needs the callback to report the outstanding requests.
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
    return Send_in_flight(m_connection, operation);
}

void CMemcachedServer::Cancel_operation(IMemcachedOperator* op)
{
    // Queued entries can be erased, as nothing was sent for them. Those in flight are nulled
    // instead: with A and B sent and A cancelled, the first reply must still use up A's place, or
    // B would get it.
    for (auto p = m_pending.begin(); p != m_pending.end();)
        p = p->op == op ? m_pending.erase(p) : std::next(p);
    Cancel_in_flight(op);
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
            // Off the queue before the report, since the operator's result may call Operation or
            // Cancel_operation and change m_pending.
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
