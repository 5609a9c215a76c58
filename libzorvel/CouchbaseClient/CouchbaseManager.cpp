/*
 * Keeps one streaming request open to a cluster host and turns the documents arriving on it into
 * the server list and vbucket table that clients route by. connect_to_rest() walks the hosts,
 * Connecting_result() sends the request, and New_Json() swaps the map in and has the clients
 * rebuild. A stream that closes, falls silent or brings a refused document goes through
 * stream_failed() to the next host. The connection callbacks first compare with m_rest, so late
 * events of a dropped connection change nothing.
 */
#include "libzorvel/CouchbaseClient/CouchbaseManager.h"

#include <cmath>

#include "libzorvel/CouchbaseClient/CouchbaseClient.h"
#include "libzorvel/Protocols/Memcached/MemcachedOperator.h"
#include "libzorvel/Utilities/Crc32.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/HexText.h"

namespace
{
const char log_source[] = "CouchbaseClient\\CouchbaseManager";
// A map names at most this many vbuckets (the vbucket id is 16 bits).
constexpr size_t max_vbuckets = 65536;

template <class T>
bool is(const CJsonValue& value)
{
    return value && dynamic_cast<const T*>(value.GetCore()) != nullptr;
}

void post_init_result(ICouchbaseCallback* callback, CThread* thread, int result)
{
    thread->call_func(new CAsyncFunction(Make_function_object(callback, &ICouchbaseCallback::Init_result, result)));
}
}

CCouchbaseManager::CCouchbaseManager() : m_no_clients(false), m_retry_timer(this)
{
    // Starts set: with no client ever registered, the destructor's wait would otherwise not end.
    m_no_clients.Set();
}

CCouchbaseManager::~CCouchbaseManager()
{
    // Clients use the map and its lock from their own threads, so the last one must have left
    // before anything is torn down.
    m_no_clients.Wait();
    m_retry_timer.Stop();
    drop_rest();
}

SSocketAddress CCouchbaseManager::Rest_address(const std::string& host, unsigned short default_port)
{
    size_t colon = host.rfind(':');
    // "node1:9000" gives node1 and port 9000. If the text after the last colon is not a port from
    // 1 to 65535, as in "node1:", the whole text is kept as the host name with the default port.
    if (colon != std::string::npos && colon > 0)
    {
        char* end = nullptr;
        unsigned long port = strtoul(host.c_str() + colon + 1, &end, 10);
        if (*end == 0 && port > 0 && port <= 65535)
            return SSocketAddress(host.substr(0, colon).c_str(), static_cast<unsigned short>(port));
    }
    return SSocketAddress(host.c_str(), default_port);
}

std::string CCouchbaseManager::Stream_path(const char* bucket)
{
    // The lambda is true for bytes to encode, so "my bucket" ends in "my%20bucket" and a slash in
    // the name cannot add a path segment. Taking unsigned char keeps bytes above 127 in the range
    // isalnum() accepts.
    return "/pools/default/bucketsStreaming/" + Percent_encoded(bucket, [](unsigned char c) {
               return !(isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~');
           });
}

int CCouchbaseManager::Init(ICouchbaseCallback* callback, const std::list<std::string>& hosts, const char* bucket,
                            bool retry)
{
    {
        CCriticalGuard guard(m_client_lock);
        // m_callback doubles as the mark that Init was accepted: it is set under the lock and not
        // cleared afterwards, so a second call gets 22.
        if (!callback || m_callback || !bucket || !*bucket)
            return CRT_EINVAL;
        m_callback = callback;
    }
    // These fields are filled before S_start runs on the manager's thread, where connecting begins
    // and reads them.
    m_retry = retry;
    m_hosts.assign(hosts.begin(), hosts.end());
    m_init_thread = CThreadManager::Instance().Get_tls_thread();
    m_stream_path = Stream_path(bucket);
    m_init_reported = false;
    m_host_cursor = 0;
    libzorvel::Call_on_thread_waited(Get_thread(), &CCouchbaseManager::S_start, this);
    return 0;
}

void CCouchbaseManager::S_start(void* manager)
{
    CCouchbaseManager* self = static_cast<CCouchbaseManager*>(manager);
    self->m_retry_timer.Stop();
    self->connect_to_rest();
}

void CCouchbaseManager::drop_rest()
{
    // The callback is detached before the release, so the old connection cannot call into the
    // manager any more.
    if (m_rest)
        m_rest.Set_callback(nullptr);
    m_rest.Release();
}

void CCouchbaseManager::connect_to_rest()
{
    for (;;)
    {
        // The round is over. With two failing hosts the cursor goes 0, 1, 2 and is then reset, so
        // the retry after 1000 ms begins with the first host again. An empty host list reports the
        // failure without arming the timer.
        if (m_host_cursor >= m_hosts.size())
        {
            LOG_PRINTF(254, log_source, "CCouchbaseManager::connect_to_rest", "no more membase server to try");
            m_host_cursor = 0;
            drop_rest();
            if (!m_hosts.empty() && m_retry)
                m_retry_timer.Start(retry_ms, false);
            report(CRT_ECONNREFUSED);
            return;
        }
        drop_rest();
        m_rest = CJsonHttpClientConnection(static_cast<IJsonHttpClientCallback*>(this));
        m_rest.Set_receive_timeout(m_receive_timeout_ms);
        // The cursor moves on even when the connect starts well, so a later failure of this host
        // continues with the next one.
        SSocketAddress address = Rest_address(m_hosts[m_host_cursor++], m_rest_port);
        if (m_rest.Connect(address.host.c_str(), address.port, true, connect_timeout_ms) == 0)
            return;
    }
}

// The stream ended or failed: no map holds until the next one arrives.
void CCouchbaseManager::stream_failed()
{
    drop_rest();
    m_map_lock.Write_lock();
    // An empty table makes Get_vbucket_id() answer 120 until a new map is read; m_servers is left
    // as it was.
    m_vbuckets.clear();
    m_map_lock.Write_unlock();
    connect_to_rest();
}

void CCouchbaseManager::Connecting_result(CJsonHttpClientConnection connection, int result)
{
    if (connection != m_rest)
        return;
    LOG_PRINTF(254, log_source, "CCouchbaseManager::Connecting_result", "Couchbase REST connecting result %d", result);
    // Connected and the request sent: the map will come through New_Json(). Otherwise the next
    // host is tried directly, as no map is held while connecting.
    if (result == 0 && m_rest.Get(CHttpRequest(m_stream_path.c_str())) == 0)
        return;
    connect_to_rest();
}

void CCouchbaseManager::Response(CJsonHttpClientConnection connection, unsigned short status)
{
    // A 200 only means that documents will follow. Another status, such as 404, gives up this
    // host.
    if (connection != m_rest || status == 200)
        return;
    stream_failed();
}

// A false return can leave the outputs partly filled, so they must not be used then.
bool CCouchbaseManager::Read_map(CJsonValue document, std::vector<SSocketAddress>* servers,
                                 std::vector<unsigned short>* vbuckets)
{
    CJsonValue map = document.Get_attribute("vBucketServerMap");
    if (!is<CJsonValueObject>(map))
        return false;
    CJsonValue list = map.Get_attribute("serverList");
    CJsonValue entries = map.Get_attribute("vBucketMap");
    if (!is<CJsonValueArray>(list) || !is<CJsonValueArray>(entries))
        return false;
    servers->clear();
    vbuckets->clear();
    for (unsigned i = 0; i < list.Get_length(); ++i)
    {
        CJsonValue item = list.Get_value_at(i);
        if (!is<CJsonValueString>(item))
            return false;
        std::string text = item.Get_string();
        size_t colon = text.find(':');
        // The host must not be empty and the port must be all digits: "n1:11210" passes, "n1" and
        // "n1:" are refused. The first colon splits the text, so an address with further colons is
        // refused too.
        if (colon == 0 || colon == std::string::npos)
            return false;
        char* end = nullptr;
        unsigned long port = strtoul(text.c_str() + colon + 1, &end, 10);
        if (*end || end == text.c_str() + colon + 1 || port == 0 || port > 65535)
            return false;
        SSocketAddress address(text.substr(0, colon).c_str(), static_cast<unsigned short>(port));
        // Each server object owns its address's pool: a map naming one twice is not sound.
        for (const SSocketAddress& known : *servers)
            if (known == address)
                return false;
        servers->push_back(address);
    }
    size_t n = entries.Get_length();
    // The routing masks the hash with n - 1: only a power of two reaches every vbucket.
    if (n == 0 || n > max_vbuckets || (n & (n - 1)) != 0)
        return false;
    for (unsigned i = 0; i < n; ++i)
    {
        // Only the first number of an entry is used, as the index of its server in serverList.
        CJsonValue entry = entries.Get_value_at(i);
        if (!is<CJsonValueArray>(entry) || entry.Get_length() == 0 || !is<CJsonValueNumber>(entry.Get_value_at(0)))
            return false;
        // -1 is stored as 0xFFFF, no server, to keep each position equal to its vbucket id. With
        // three servers, 2 is accepted and 3 refuses the whole map.
        double index = std::trunc(entry.Get_value_at(0).Get_number());
        if (index == -1)
            vbuckets->push_back(0xFFFF);
        else if (index >= 0 && index < static_cast<double>(servers->size()))
            vbuckets->push_back(static_cast<unsigned short>(index));
        else
            return false;
    }
    return true;
}

void CCouchbaseManager::New_Json(CJsonHttpClientConnection connection, CJsonValue value)
{
    if (connection != m_rest)
        return;
    // Parsed into locals without the lock, so that readers are held up only for the swap.
    std::vector<SSocketAddress> servers;
    std::vector<unsigned short> vbuckets;
    if (!Read_map(value, &servers, &vbuckets))
    {
        LOG_PRINTF(254, log_source, "CCouchbaseManager::New_Json", "cluster map refused");
        stream_failed();
        return;
    }
    LOG_PRINTF(254, log_source, "CCouchbaseManager::New_Json", "cluster map: %zu servers, %zu vbuckets",
               servers.size(), vbuckets.size());
    m_map_lock.Write_lock();
    m_servers.swap(servers);
    m_vbuckets.swap(vbuckets);
    // The map's hosts replace the configured ones for later reconnects. Only names are taken,
    // since the ports in serverList are not the REST port: "n1:11210" leaves "n1", which
    // Rest_address() pairs with m_rest_port.
    m_hosts.clear();
    for (const SSocketAddress& server : m_servers)
        m_hosts.push_back(server.host);
    m_host_cursor = 0;
    {
        // Holding the client lock keeps a client from leaving the set while it is being told.
        // Rebuild_servers() only posts to the client's thread, so both locks are held briefly.
        CCriticalGuard guard(m_client_lock);
        for (CCouchbaseClient* client : m_clients)
            client->Rebuild_servers();
    }
    m_map_lock.Write_unlock();
    report(0);
}

void CCouchbaseManager::Connection_closed(CJsonHttpClientConnection connection)
{
    if (connection != m_rest)
        return;
    stream_failed();
}

void CCouchbaseManager::Receive_timeout(CJsonHttpClientConnection connection)
{
    if (connection != m_rest)
        return;
    LOG_PRINTF(254, log_source, "CCouchbaseManager::Receive_timeout", "cluster map stream silent, next host");
    stream_failed();
}

void CCouchbaseManager::Time_out(CSimpleTimer*)
{
    LOG_PRINTF(254, log_source, "CCouchbaseManager::Time_out", "time out,retrying..");
    connect_to_rest();
}

void CCouchbaseManager::report(int result)
{
    CCriticalGuard guard(m_client_lock);
    if (!m_callback || !m_init_thread)
        return;
    // The first outcome is posted as Init_result, be it 0 or an error. After that a success is
    // silent and only a failed round is told, as No_server_available.
    if (!m_init_reported)
    {
        m_init_reported = true;
        LOG_PRINTF(254, log_source, "CCouchbaseManager::init_result", "notify to Couchbase callback init result %d",
                   result);
        post_init_result(m_callback, m_init_thread, result);
        return;
    }
    if (result != 0)
        m_init_thread->call_func(new CAsyncFunction(
            Make_function_object(m_callback, &ICouchbaseCallback::No_server_available, static_cast<void*>(nullptr))));
}

int CCouchbaseManager::Get_vbucket_id(const char* key, unsigned short key_length, unsigned short* vbucket,
                                      unsigned short* server)
{
    size_t n = m_vbuckets.size();
    if (n == 0 || key_length == 0)
    {
        LOG_PRINTF(254, log_source, "CCouchbaseManager::Get_vbucket_id", "vbucket server vector size is %llu,key length is %u",
                   static_cast<unsigned long long>(n), static_cast<unsigned int>(key_length));
        return error_no_map;
    }
    // The table size is a power of two, so the mask equals the remainder: hash 0x12345678 with
    // 1024 vbuckets gives 0x278, vbucket 632. The server may come out as 0xFFFF with a return of
    // 0, so the caller has to check the index.
    unsigned int h = CCrc32::String(key, key_length);
    *vbucket = static_cast<unsigned short>(h & (n - 1));
    *server = m_vbuckets[*vbucket];
    return 0;
}

void CCouchbaseManager::Add_client(CCouchbaseClient* client)
{
    CCriticalGuard guard(m_client_lock);
    m_clients.insert(client);
    m_no_clients.Reset();
}

void CCouchbaseManager::Remove_client(CCouchbaseClient* client)
{
    CCriticalGuard guard(m_client_lock);
    m_clients.erase(client);
    // Only the last client to leave releases the destructor.
    if (m_clients.empty())
        m_no_clients.Set();
}
