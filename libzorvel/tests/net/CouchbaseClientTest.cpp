#include <condition_variable>
#include <cstdlib>

#include "libzorvel/CouchbaseClient/CouchbaseClientSync.h"
#include "libzorvel/Utilities/Crc32.h"
#include "libzorvel/Utilities/JsonParser.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/CouchbaseTestSupport.h"
#include "libzorvel/tests/net/DataStoreTestSupport.h"
#include "libzorvel/tests/net/MemcachedTestSupport.h"

namespace
{
CJsonValue Parse(const std::string& text)
{
    CJsonParser parser;
    parser.Parse(text.data(), static_cast<unsigned int>(text.size()));
    return parser.Get_value();
}

// A data server that answers every request with status 7 (vbucket of another server) and
// keeps each request's vbucket id and key.
class CForeignDataServer
{
public:
    CForeignDataServer()
        : m_peer([this](int fd) {
              for (std::string request; !(request = Read_memcached_request(fd)).empty();)
              {
                  const unsigned char* h = reinterpret_cast<const unsigned char*>(request.data());
                  unsigned int key_length = (h[2] << 8) | h[3];
                  {
                      std::lock_guard<std::mutex> guard(m_lock);
                      m_seen.push_back(std::to_string((h[6] << 8) | h[7]) + ":" +
                                       request.substr(24 + h[4], key_length));
                  }
                  std::string reply =
                      Memcached_reply(h[1], 7, "", "", "Not my vbucket", 0x81, Memcached_opaque(request));
                  send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
              }
          })
    {
    }
    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }
    unsigned short Port() const { return m_peer.Port(); }
    void Stop() { m_peer.Stop(); }
    void Start() { m_peer.Start(); }

private:
    std::mutex m_lock;
    std::vector<std::string> m_seen;
    CPeer m_peer;
};

// The manager's map, read as the clients read it.
size_t Known_servers()
{
    CCouchbaseManager& manager = CCouchbaseManager::Instance();
    manager.Get_lock()->Read_lock();
    size_t n = manager.Get_servers().size();
    manager.Get_lock()->Read_unlock();
    return n;
}

// Whether the manager's map routes the key to a server (none while the stream is down),
// and to which.
bool Routes(const std::string& key, unsigned short* to = nullptr)
{
    CCouchbaseManager& manager = CCouchbaseManager::Instance();
    unsigned short vbucket = 0, server = 0;
    manager.Get_lock()->Read_lock();
    bool routed = manager.Get_vbucket_id(key.data(), static_cast<unsigned short>(key.size()), &vbucket, &server) == 0;
    manager.Get_lock()->Read_unlock();
    if (to)
        *to = server;
    return routed;
}
}

TEST(CouchbaseManager, TheStreamPathEscapesTheBucketName)
{
    EXPECT_EQ(CCouchbaseManager::Stream_path("default"), "/pools/default/bucketsStreaming/default");
    EXPECT_EQ(CCouchbaseManager::Stream_path("a b/../c?d"), "/pools/default/bucketsStreaming/a%20b%2F..%2Fc%3Fd");
    EXPECT_EQ(CCouchbaseManager::Stream_path(std::string(600, 'x').c_str()).size(), 32u + 600);
    EXPECT_EQ(CCouchbaseManager::Rest_address("host", 8091), SSocketAddress("host", 8091));
    EXPECT_EQ(CCouchbaseManager::Rest_address("host:9000", 8091), SSocketAddress("host", 9000));
}

TEST(CouchbaseManager, OnlyWellFormedMapsAreRead)
{
    std::vector<SSocketAddress> servers;
    std::vector<unsigned short> vbuckets;
    ASSERT_TRUE(CCouchbaseManager::Read_map(
        Parse(Map_document({11210, 11211}, 4, [](size_t i) { return i == 3 ? -1 : static_cast<int>(i % 2); })),
        &servers, &vbuckets));
    EXPECT_EQ(servers, (std::vector<SSocketAddress>{SSocketAddress("127.0.0.1", 11210), SSocketAddress("127.0.0.1", 11211)}));
    EXPECT_EQ(vbuckets, (std::vector<unsigned short>{0, 1, 0, 65535}));

    const char* refused[] = {
        "{\"vBucketServerMap\":{\"serverList\":[\"h:1\"]}}",
        "{\"vBucketServerMap\":{\"vBucketMap\":[[0]]}}",
        "{\"other\":1}",
        "{\"vBucketServerMap\":[1]}",
        "{\"vBucketServerMap\":{\"serverList\":\"h:1\",\"vBucketMap\":[[0]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[5],\"vBucketMap\":[[0]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h\"],\"vBucketMap\":[[0]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h:70000\"],\"vBucketMap\":[[0]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h:1\",\"h:1\"],\"vBucketMap\":[[0]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h:1\"],\"vBucketMap\":[[0],[0],[0]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h:1\"],\"vBucketMap\":[]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h:1\"],\"vBucketMap\":[[1]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h:1\"],\"vBucketMap\":[[-2]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h:1\"],\"vBucketMap\":[[\"0\"]]}}",
        "{\"vBucketServerMap\":{\"serverList\":[\"h:1\"],\"vBucketMap\":[0]}}",
    };
    for (const char* doc : refused)
        EXPECT_FALSE(CCouchbaseManager::Read_map(Parse(doc), &servers, &vbuckets)) << doc;
}

// One cluster for the process: the manager is set up once. Its first host refuses, the
// second is the REST peer; the map names a memcached instance and a server that answers
// "not my vbucket".
class CouchbaseClusterTest : public testing::Test
{
protected:
    // The manager takes one Init per process, so the cluster outlives a repetition of the
    // suite (--gtest_repeat) and goes at exit.
    static void SetUpTestSuite()
    {
        if (s_folder)
            return;
        s_folder = new CTempFolder;
        s_memcached = new CMemcached(s_folder->Path());
        s_foreign = new CForeignDataServer;
        s_rest = new CRestPeer;
        s_refusing = new CRefusingPort;
        s_rest->Publish(Two_servers());
        CCouchbaseManager::Instance().Set_rest_port(s_rest->Port());
        std::list<std::string> hosts{"127.0.0.1:" + std::to_string(s_refusing->Port()), "127.0.0.1"};
        s_init_result = CCouchbaseClientSync::Instance().Init(hosts, "my bucket", false);
        std::atexit(&Stop_cluster);
    }
    static void Stop_cluster()
    {
        delete s_rest;
        delete s_refusing;
        delete s_foreign;
        delete s_memcached;
        delete s_folder;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_memcached->Started());
        ASSERT_EQ(s_init_result, 0);
        // Each case starts from the map of two servers, applied by this thread's client. A
        // case before may have left a map of the same two servers with other vbuckets: the
        // map counts as applied once "foo" goes to the second server again.
        s_rest->Publish(Two_servers());
        ASSERT_TRUE(Loop_until([] {
            CCouchbaseClient& client = CCouchbaseClient::Instance();
            unsigned short server = 0;
            return client.Get_server_count() == 2 && client.Get_server(0)->Get_address().port == s_memcached->Port() &&
                   Routes("foo", &server) && server == 1;
        }));
    }

    // Every vbucket on the server at port, once this thread's client has the map.
    static bool Map_all_to(unsigned short port)
    {
        s_rest->Publish(Map_document({port}, 1024, [](size_t) { return 0; }));
        CCouchbaseClient& client = CCouchbaseClient::Instance();
        return Loop_until(
            [&] { return client.Get_server_count() == 1 && client.Get_server(0)->Get_address().port == port; });
    }

    // 1024 vbuckets, all on the memcached instance but the vbucket of "foo" (115).
    static std::string Two_servers()
    {
        return Map_document({s_memcached->Port(), s_foreign->Port()}, 1024,
                            [](size_t i) { return i == 115 ? 1 : 0; });
    }

    static inline CTempFolder* s_folder = nullptr;
    static inline CMemcached* s_memcached = nullptr;
    static inline CForeignDataServer* s_foreign = nullptr;
    static inline CRestPeer* s_rest = nullptr;
    static inline CRefusingPort* s_refusing = nullptr;
    static inline int s_init_result = -1;
};

TEST_F(CouchbaseClusterTest, TheMapIsStreamedAfterARefusingHostForTheEscapedBucket)
{
    std::vector<std::string> paths = s_rest->Paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0], "/pools/default/bucketsStreaming/my%20bucket");
    EXPECT_EQ(Known_servers(), 2u);
}

TEST_F(CouchbaseClusterTest, KeysGoToTheirVbucketsMasterWithTheVbucketId)
{
    EXPECT_EQ(CCrc32::String("foo", 3) & 1023, 115u);
    CCouchbaseClientSync& sync = CCouchbaseClientSync::Instance();
    ASSERT_EQ(sync.Set("bar", 3, "value", 5, 0, 17), 0);
    const char* value = "untouched";
    unsigned int length = 99, flags = 99;
    ASSERT_EQ(sync.Get("bar", 3, value, &length, &flags), 0);
    EXPECT_EQ(std::string(value, length), "value");
    EXPECT_EQ(flags, 17u);
    unsigned long long counter = 0;
    ASSERT_EQ(sync.Increase("count", 5, 7, 0, &counter), 0);
    ASSERT_EQ(sync.Decrease("count", 5, 2, 0, &counter), 0);
    EXPECT_EQ(counter, 5u);
    ASSERT_EQ(sync.Delete("count", 5), 0);

    // A missing key: the server's status, the outputs untouched.
    value = "untouched";
    length = 99;
    EXPECT_EQ(sync.Get("missing-key", 11, value, &length, &flags), 1);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(length, 99u);

    // "foo" belongs to the second server, which says it is not its vbucket: passed through.
    EXPECT_EQ(sync.Get("foo", 3, value, &length, &flags), 7);
    std::vector<std::string> seen = s_foreign->Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "115:foo");
    EXPECT_EQ(sync.Get("", 0, value, &length, &flags), 120);
}

TEST_F(CouchbaseClusterTest, ANewMapKeepsTheServersThatStayAndDropsTheOthers)
{
    CCouchbaseClient& client = CCouchbaseClient::Instance();
    CCouchbaseServer* first = client.Get_server(0);
    CCouchbaseServer* second = client.Get_server(1);
    s_rest->Publish(Map_document({s_foreign->Port(), s_memcached->Port()}, 1024, [](size_t) { return 1; }));
    ASSERT_TRUE(Loop_until([&] { return client.Get_server(0) == second; }));
    EXPECT_EQ(client.Get_server(1), first);

    s_rest->Publish(Map_document({s_memcached->Port()}, 1024, [](size_t) { return 0; }));
    ASSERT_TRUE(Loop_until([&] { return client.Get_server_count() == 1; }));
    EXPECT_EQ(client.Get_server(0), first);
    // The kept server still has its pool and connection: operations go on.
    EXPECT_EQ(CCouchbaseClientSync::Instance().Set("foo", 3, "now here", 8, 0, 0), 0);
}

TEST_F(CouchbaseClusterTest, AClosedStreamFailsOverAndTheMapComesBack)
{
    s_rest->Publish(Map_document({s_memcached->Port(), s_foreign->Port()}, 512, [](size_t) { return 0; }));
    ASSERT_TRUE(Loop_until([&] { return CCouchbaseClient::Instance().Get_server_count() == 2; }));
    size_t requests = s_rest->Paths().size();
    s_rest->Close_streams();
    ASSERT_TRUE(Loop_until([&] { return s_rest->Paths().size() > requests; }));
    const char* value = nullptr;
    unsigned int length = 0;
    // Waited for through the map, not by retrying the blocking client: it runs the looper
    // itself, and nested in the looper's update it would nest once more every cycle.
    ASSERT_TRUE(Loop_until([&] { return Routes("back"); }));
    ASSERT_EQ(CCouchbaseClientSync::Instance().Set("back", 4, "v", 1, 0, 0), 0);
    EXPECT_EQ(CCouchbaseClientSync::Instance().Get("back", 4, value, &length, nullptr), 0);
}

namespace
{
struct SCounting : ICouchbaseOperator
{
    void Set_result(const char*, unsigned short, int) override { ++calls; }
    void Add_result(const char*, unsigned short, int) override { ++calls; }
    void Replace_result(const char*, unsigned short, int) override { ++calls; }
    void Get_result(const char*, unsigned short, int, const char*, unsigned int, unsigned int) override { ++calls; }
    void Delete_result(const char*, unsigned short, int) override { ++calls; }
    void Increase_result(const char*, unsigned short, int, unsigned long long) override { ++calls; }
    void Decrease_result(const char*, unsigned short, int, unsigned long long) override { ++calls; }
    void Append_result(const char*, unsigned short, int) override { ++calls; }
    void Prepend_result(const char*, unsigned short, int) override { ++calls; }
    int calls = 0;
};
}  // namespace

TEST_F(CouchbaseClusterTest, AnOperatorCancelledWhilePendingIsNeverCalledNorSent)
{
    // A map naming a server that refuses for now: operations queue until it comes.
    CForeignDataServer fresh;
    fresh.Stop();
    ASSERT_TRUE(Map_all_to(fresh.Port()));
    CCouchbaseClient& client = CCouchbaseClient::Instance();
    SCounting kept, cancelled;
    ASSERT_EQ(client.Get(&cancelled, "gone", 4), 0);
    ASSERT_EQ(client.Get(&kept, "kept", 4), 0);
    ASSERT_EQ(client.Get_server(0)->Get_pending_count(), 2u);
    client.Cancel_operation(&cancelled);
    EXPECT_EQ(client.Get_server(0)->Get_pending_count(), 1u);
    fresh.Start();  // the pool's refill connects within a second
    ASSERT_TRUE(Loop_until([&] { return kept.calls == 1; }));
    EXPECT_EQ(cancelled.calls, 0);
    EXPECT_EQ(fresh.Seen(), std::vector<std::string>{std::to_string(CCrc32::String("kept", 4) & 1023) + ":kept"});
}

TEST_F(CouchbaseClusterTest, AnOperatorDestroyedWhilePendingLeavesItsServersQueue)
{
    CForeignDataServer fresh;
    fresh.Stop();
    ASSERT_TRUE(Map_all_to(fresh.Port()));
    CCouchbaseClient& client = CCouchbaseClient::Instance();
    {
        SCounting destroyed;
        ASSERT_EQ(client.Get(&destroyed, "gone", 4), 0);
        ASSERT_EQ(client.Get_server(0)->Get_pending_count(), 1u);
    }
    EXPECT_EQ(client.Get_server(0)->Get_pending_count(), 0u);
}
