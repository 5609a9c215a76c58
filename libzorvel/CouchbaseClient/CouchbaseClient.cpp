#include "libzorvel/CouchbaseClient/CouchbaseClient.h"

#include "libzorvel/CouchbaseClient/CouchbaseManager.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Thread.h"
#include "platform/base/Clock.h"
#include "platform/base/CrtErrno.h"

namespace
{
const char server_log_source[] = "CouchbaseClient\\CouchbaseServer";
constexpr long pending_check_ms = 200;
}

ICouchbaseOperator::~ICouchbaseOperator()
{
    Cancel_in_client<CCouchbaseClient>(this);
}

// --- data server ---

CCouchbaseServer::CCouchbaseServer(const SSocketAddress& address) : m_address(address), m_pending_timer(this)
{
    CMemcachedConnectionPoolManager::Instance().Add_address(1, 0, m_address);
    m_pending_timer.Start(pending_check_ms, true);
    ask_pool();
}

CCouchbaseServer::~CCouchbaseServer()
{
    m_destroying = true;
    m_pending_timer.Stop();
    if (m_connection)
    {
        // Outstanding requests come back with 108 through the result operations.
        if (m_connection.Is_connected())
            m_connection.Disconnect(false);
        m_connection.Set_callback(nullptr);
        CMemcachedConnectionPoolManager::Instance().Get_pool(m_address)->Recycle(m_connection);
        m_connection.Release();
    }
    fail_pending(CRT_ECANCELED);
    // The client keeps one server per address: the pool goes with it (a wait still open
    // ends here and is ignored).
    CMemcachedConnectionPoolManager::Instance().Remove_address(m_address);
}

void CCouchbaseServer::ask_pool()
{
    CMemcachedConnectionPoolManager::Instance().Get_pool(m_address)->Alloc(this, false, nullptr);
}

void CCouchbaseServer::fail_pending(int status)
{
    while (!m_pending.empty())
    {
        SPending p = std::move(m_pending.front());
        m_pending.pop_front();
        if (p.op)
            Fail_memcached_operation(p.op, p.opcode, p.key, status);
    }
}

void CCouchbaseServer::Alloc_result(int error, CMemcachedConnection connection)
{
    if (m_destroying)
        return;
    if (error != 0)
    {
        fail_pending(error);
        ask_pool();
        return;
    }
    m_connection = connection;
    m_connection.Set_callback(this);
    while (!m_pending.empty() && m_connection)
    {
        SPending p = std::move(m_pending.front());
        m_pending.pop_front();
        int result = Operation(p);
        if (result != 0 && p.op)
            Fail_memcached_operation(p.op, p.opcode, p.key, result);
    }
}

void CCouchbaseServer::Time_out(CSimpleTimer*)
{
    // Work queued for a server whose connection does not come fails in bounded time.
    unsigned long long now = GetTickCount64();
    while (!m_pending.empty() && m_pending.front().deadline != 0 && m_pending.front().deadline <= now)
    {
        SPending p = std::move(m_pending.front());
        m_pending.pop_front();
        if (p.op)
            Fail_memcached_operation(p.op, p.opcode, p.key, CRT_ETIMEDOUT);
    }
}

int CCouchbaseServer::Operation(SPending operation)
{
    if (!m_connection)
    {
        if (operation.deadline == 0)
            operation.deadline = GetTickCount64() + pending_timeout_ms;
        m_pending.push_back(std::move(operation));
        return 0;
    }
    if (!m_connection.Is_connected())
        return CRT_ENOTCONN;
    return Send_in_flight(m_connection, operation);
}

void CCouchbaseServer::Cancel_operation(ICouchbaseOperator* op)
{
    // A cancelled operation is never sent.
    for (auto p = m_pending.begin(); p != m_pending.end();)
        p = p->op == op ? m_pending.erase(p) : std::next(p);
    Cancel_in_flight(op);
}

void CCouchbaseServer::Connection_closed(CMemcachedConnection)
{
    LOG_PRINTF(254, server_log_source, "CCouchbaseServer::Connection_closed", "couchbase connection closed");
    CMemcachedConnection closed = m_connection;
    m_connection.Release();
    if (closed)
    {
        closed.Set_callback(nullptr);
        CMemcachedConnectionPoolManager::Instance().Get_pool(m_address)->Recycle(closed);
    }
    ask_pool();
}

// --- client ---

CCouchbaseClient::CCouchbaseClient()
{
    CCouchbaseManager& manager = CCouchbaseManager::Instance();
    manager.Add_client(this);
    rebuild();
}

CCouchbaseClient::~CCouchbaseClient()
{
    CCouchbaseManager::Instance().Remove_client(this);
    // Out of the list before they go: a server ending its work finds no sibling to reach.
    std::vector<std::unique_ptr<CCouchbaseServer>> servers;
    servers.swap(m_servers);
}

void CCouchbaseClient::Rebuild_servers()
{
    Get_thread()->call_func(
        new CAsyncFunction(CFunctionObject(new CStaticFunctionObject1<void*>(&CCouchbaseClient::S_rebuild_servers, nullptr))));
}

void CCouchbaseClient::S_rebuild_servers(void*)
{
    // Runs on the client's thread; a client released meanwhile has nothing to rebuild.
    if (CCouchbaseClient* client = Existing_instance())
        client->rebuild();
}

void CCouchbaseClient::rebuild()
{
    CCouchbaseManager& manager = CCouchbaseManager::Instance();
    std::vector<std::unique_ptr<CCouchbaseServer>> old;
    {
        manager.Get_lock()->Read_lock();
        std::vector<SSocketAddress> addresses = manager.Get_servers();
        manager.Get_lock()->Read_unlock();
        old.swap(m_servers);
        // A server whose address stays is kept, with its connection and queued work; it is
        // taken over before any new server is made, so its address's pool stays too.
        for (const SSocketAddress& address : addresses)
        {
            std::unique_ptr<CCouchbaseServer> kept;
            for (std::unique_ptr<CCouchbaseServer>& candidate : old)
                if (candidate && candidate->Get_address() == address)
                {
                    kept = std::move(candidate);
                    break;
                }
            m_servers.push_back(std::move(kept));
        }
    }
    old.clear();  // pending work 105, outstanding requests 108
    for (size_t i = 0; i < m_servers.size(); ++i)
        if (!m_servers[i])
        {
            manager.Get_lock()->Read_lock();
            SSocketAddress address = i < manager.Get_servers().size() ? manager.Get_servers()[i] : SSocketAddress();
            manager.Get_lock()->Read_unlock();
            m_servers[i] = std::make_unique<CCouchbaseServer>(address);
        }
}

int CCouchbaseClient::send_operation(ICouchbaseOperator* op, EMemcachedOpcode opcode, const char* key,
                                     unsigned short key_length, const char* value, unsigned int value_length,
                                     unsigned int expiration, unsigned int flags, unsigned long long delta)
{
    CCouchbaseManager& manager = CCouchbaseManager::Instance();
    manager.Get_lock()->Read_lock();
    SOpInfo info{0, nullptr};
    unsigned short index = 0;
    int result = manager.Get_vbucket_id(key, key_length, &info.vbucket, &index);
    // A vbucket without master (65535), or an index of a longer map this thread has not
    // rebuilt for yet: no server to send to.
    if (result == 0 && (index >= m_servers.size() || !m_servers[index]))
        result = error_no_route;
    if (result == 0)
    {
        info.server = m_servers[index].get();
        if (op)
            op->Operator_thread().Bind(Get_thread());
        result = info.server->Operation(CCouchbaseServer::SPending{
            op, opcode, std::string(key, key_length), value ? std::string(value, value_length) : std::string(),
            expiration, flags, info.vbucket, delta});
    }
    manager.Get_lock()->Read_unlock();
    return result;
}

void CCouchbaseClient::Cancel_operation(ICouchbaseOperator* op)
{
    for (const std::unique_ptr<CCouchbaseServer>& server : m_servers)
        server->Cancel_operation(op);
}
