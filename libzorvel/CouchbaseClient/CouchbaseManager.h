// The cluster map of one couchbase bucket for the whole process: streamed over HTTP from
// the cluster's REST port, the configured hosts tried in turn (then the hosts of the
// current map), every failure moving on to the next host. Clients on their own threads
// route keys through the map under its read lock and rebuild their server lists when a
// new map arrives.
//
// The manager lives on a framework thread of its own. Lock order: map lock (write)
// before the client lock.
#pragma once

#include <list>
#include <set>
#include <string>
#include <vector>

#include "libzorvel/Integration/XmlHttp/JsonHttpClientConnection.h"
#include "libzorvel/Net/SocketAddress.h"
#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/ReadersWriterLock.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"

class CCouchbaseClient;
class CThread;

class ICouchbaseCallback
{
public:
    // 0 once the first map was read; 107 when every host failed before that.
    virtual void Init_result(int result) = 0;
    // Every host failed again after the first result.
    virtual void No_server_available(void*) = 0;
    virtual ~ICouchbaseCallback() = default;
};

class CCouchbaseManager : public CSeparateThreadSingleton<CCouchbaseManager, 128>,
                          public IJsonHttpClientCallback,
                          public ITimerCallback
{
    friend class CSeparateThreadSingleton<CCouchbaseManager, 128>;

public:
    static constexpr unsigned short rest_port = 8091;
    static constexpr int error_no_map = 120;
    static constexpr long long connect_timeout_ms = 5000;
    // The stream sends documents when the map changes and keeps the line alive between;
    // silence longer than this moves to the next host.
    static constexpr long long default_receive_timeout_ms = 60000;
    static constexpr long retry_ms = 1000;

    // 22 with a null callback, an empty bucket name or a second call; else 0, the outcome
    // arriving as Init_result on the calling thread.
    int Init(ICouchbaseCallback* callback, const std::list<std::string>& hosts, const char* bucket, bool retry);
    // With the map lock held for reading: 0 with the key's vbucket and its server index,
    // or 120 (no map, or an empty key).
    int Get_vbucket_id(const char* key, unsigned short key_length, unsigned short* vbucket, unsigned short* server);
    const std::vector<SSocketAddress>& Get_servers() const { return m_servers; }
    CReadersWriterLock* Get_lock() { return &m_map_lock; }
    void Add_client(CCouchbaseClient* client);
    void Remove_client(CCouchbaseClient* client);
    // The REST port of hosts named without one (8091), and the stream's receive time-out;
    // set before Init.
    void Set_rest_port(unsigned short port) { m_rest_port = port; }
    void Set_receive_timeout(long long ms) { m_receive_timeout_ms = ms; }
    // The stream path asked for the bucket: "/pools/default/bucketsStreaming/" and the
    // name with every byte outside the unreserved set percent-encoded.
    static std::string Stream_path(const char* bucket);
    // A configured host is a name, or a name, a colon and the REST port to use for it.
    static SSocketAddress Rest_address(const std::string& host, unsigned short default_port);
    // Reads a map document: true with the servers and vbucket map when it is well formed.
    static bool Read_map(CJsonValue document, std::vector<SSocketAddress>* servers,
                         std::vector<unsigned short>* vbuckets);

    void Connecting_result(CJsonHttpClientConnection connection, int result) override;
    void Connection_closed(CJsonHttpClientConnection connection) override;
    void New_Json(CJsonHttpClientConnection connection, CJsonValue value) override;
    void Response(CJsonHttpClientConnection connection, unsigned short status) override;
    void Receive_timeout(CJsonHttpClientConnection connection) override;
    void Time_out(CSimpleTimer* timer) override;

private:
    CCouchbaseManager();
    ~CCouchbaseManager() override;

    static void S_start(void* manager);
    void connect_to_rest();
    void stream_failed();
    void report(int result);
    void drop_rest();

    std::set<CCouchbaseClient*> m_clients;  // not owned: each client registers and leaves itself
    CJsonHttpClientConnection m_rest;
    ICouchbaseCallback* m_callback = nullptr;  // not owned: the application's
    std::vector<SSocketAddress> m_servers;
    std::vector<unsigned short> m_vbuckets;
    bool m_init_reported = false;
    CReadersWriterLock m_map_lock;
    CCritical m_client_lock;
    CThread* m_init_thread = nullptr;  // not owned: the thread manager's; hears the start-up result
    libzorvel::CEvent m_no_clients;
    std::vector<std::string> m_hosts;
    size_t m_host_cursor = 0;
    bool m_retry = true;
    CSimpleTimer m_retry_timer;
    std::string m_stream_path;
    unsigned short m_rest_port = rest_port;
    long long m_receive_timeout_ms = default_receive_timeout_ms;
};
