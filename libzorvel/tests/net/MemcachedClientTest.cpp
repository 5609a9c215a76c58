/*
 * Checks how a memcached client spreads keys over servers, holds operations while it connects,
 * cancels them and reports failures, and that a pool hands out working connections. A test that
 * needs servers fills the manager's list first and takes the client on a fresh thread afterwards,
 * since the list is read when the client is made. Results arrive through the event loop and are
 * kept as text, so a test runs the loop until the expected number of events is there and then
 * compares strings. Stored_on goes past the client and asks one server directly where a key ended
 * up.
 */
#include <algorithm>

#include "libzorvel/Protocols/Memcached/MemcachedClient.h"
#include "libzorvel/Protocols/Memcached/MemcachedConnectionPool.h"
#include "libzorvel/Protocols/Memcached/MemcachedManager.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/DataStoreTestSupport.h"
#include "libzorvel/tests/net/MemcachedTestSupport.h"

namespace
{
// Every result as text, as the connection recorder writes them.
class COperatorRecorder : public IMemcachedOperator
{
public:
    void Set_result(const char* k, unsigned short n, int s) override { add(op("set", k, n, s)); }
    void Add_result(const char* k, unsigned short n, int s) override { add(op("add", k, n, s)); }
    void Replace_result(const char* k, unsigned short n, int s) override { add(op("replace", k, n, s)); }
    void Get_result(const char* k, unsigned short n, int s, const char* v, unsigned int length,
                    unsigned int flags) override
    {
        // The value is copied by pointer and length, and a null pointer gives an empty string. A
        // failed get therefore still has all five fields: status 107 with no value and flags 0 for
        // key "b" reads "get:b:107::0".
        add(op("get", k, n, s) + ":" + std::string(v ? v : "", v ? length : 0) + ":" + std::to_string(flags));
    }
    void Delete_result(const char* k, unsigned short n, int s) override { add(op("delete", k, n, s)); }
    void Increase_result(const char* k, unsigned short n, int s, unsigned long long v) override
    {
        add(op("incr", k, n, s) + ":" + std::to_string(v));
    }
    void Decrease_result(const char* k, unsigned short n, int s, unsigned long long v) override
    {
        add(op("decr", k, n, s) + ":" + std::to_string(v));
    }
    void Append_result(const char* k, unsigned short n, int s) override { add(op("append", k, n, s)); }
    void Prepend_result(const char* k, unsigned short n, int s) override { add(op("prepend", k, n, s)); }

    std::vector<std::string> events;

private:
    static std::string op(const char* name, const char* key, unsigned short length, int status)
    {
        return std::string(name) + ":" + std::string(key, length) + ":" + std::to_string(status);
    }
    void add(const std::string& event) { events.push_back(event); }
};

// The value stored under key on one server, read with a connection of its own; "-" when missing.
std::string Stored_on(unsigned short port, const std::string& key)
{
    CMemcachedRecorder recorder;
    CMemcachedConnection connection(&recorder);
    connection.Connect("127.0.0.1", port, true, 5000);
    // The outcome of the connect is the first event and the get reply the second, which is why the
    // next wait is for two.
    Loop_until([&] { return !recorder.events.empty(); });
    connection.Get(key.data(), static_cast<unsigned short>(key.size()), 0);
    Loop_until([&] { return recorder.events.size() == 2; });
    // A reply that did not come in time gives "?", kept apart from "-" so that a silent server
    // cannot pass for a missing key.
    if (recorder.events.size() != 2)
        return "?";
    std::string event = recorder.events[1];  // get:key:status:value:flags
    std::string prefix = "get:" + key + ":0:";
    // Any status other than 0 fails to match the prefix and counts as missing.
    if (event.compare(0, prefix.size(), prefix) != 0)
        return "-";
    // The flags are cut off at the last colon, so a value may hold colons itself. For
    // "get:q:0:12:0" the prefix is "get:q:0:", the rest "12:0" and the result "12".
    std::string rest = event.substr(prefix.size());
    return rest.substr(0, rest.rfind(':'));
}
}

class MemcachedClientTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new CTempFolder;
        for (int i = 0; i < 3; ++i)
        {
            // Each server works in a numbered folder of its own inside the shared one.
            std::string folder = *s_folder / std::to_string(i);
            mkdir(folder.c_str(), 0755);
            s_servers[i] = new CMemcached(folder);
        }
    }
    static void TearDownTestSuite()
    {
        for (CMemcached*& server : s_servers)
        {
            // The servers go before the folder that holds their working folders.
            delete server;
            server = nullptr;
        }
        delete s_folder;
    }
    void SetUp() override
    {
        for (CMemcached* server : s_servers)
            ASSERT_TRUE(server->Started());
        // The manager outlives a single test, so the list is emptied here and again in TearDown; a
        // server left over would change the count and with it the server a key goes to.
        CMemcachedManager::Instance().Init({});
    }
    void TearDown() override { CMemcachedManager::Instance().Init({}); }

    static void Use_all_three()
    {
        for (CMemcached* server : s_servers)
            CMemcachedManager::Instance().Add_server("127.0.0.1", server->Port());
    }

    static inline CTempFolder* s_folder = nullptr;
    static inline CMemcached* s_servers[3] = {};
};

TEST(MemcachedClient, OneAtATimeHashTakesKeyBytesAsSigned)
{
    // Taken modulo 3, the three expected hashes leave 0, 2 and 0, which agrees with the servers
    // the next test finds "a", "key" and the byte 0xE9 on.
    EXPECT_EQ(CMemcachedClient::One_at_a_time("a", 1), 0xCA2E9442u);
    EXPECT_EQ(CMemcachedClient::One_at_a_time("key", 3), 0xE9806307u);
    // Only a byte above 0x7F tells signed from unsigned. 0xE9 enters the sum as -23; entered as
    // 233 it would hash to 0x7D4B7A55, which leaves 2 modulo 3 and would move the key from the
    // first server to the third.
    EXPECT_EQ(CMemcachedClient::One_at_a_time("\xE9", 1), 0x409848FFu);
}

TEST_F(MemcachedClientTest, KeysAreStoredOnTheServerTheirHashPicks)
{
    Use_all_three();
    On_fresh_thread([] {
        COperatorRecorder recorder;
        CMemcachedClient& client = CMemcachedClient::Instance();
        ASSERT_EQ(client.Get_server_count(), 3u);
        // "a" and the byte 0xE9 go to the first server, "key" to the third.
        const char* keys[] = {"a", "key", "\xE9"};
        // The length comes out as 3 for "key" and 1 for the other two. The value is the first byte
        // of the key, so "key" holds "k", stored with flags 5.
        for (const char* key : keys)
            ASSERT_EQ(client.Set(&recorder, key, 1 + (key[0] == 'k') * 2, key, 1, 0, 5), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 3; }));
        // Strings compare their bytes as unsigned, so the 0xE9 key sorts last.
        std::sort(recorder.events.begin(), recorder.events.end());  // three servers answer in any order
        EXPECT_EQ(Joined(recorder.events), "set:a:0 set:key:0 set:\xE9:0");
        EXPECT_EQ(Stored_on(s_servers[0]->Port(), "a"), "a");
        EXPECT_EQ(Stored_on(s_servers[1]->Port(), "a"), "-");
        EXPECT_EQ(Stored_on(s_servers[2]->Port(), "key"), "k");
        EXPECT_EQ(Stored_on(s_servers[0]->Port(), "key"), "-");
        EXPECT_EQ(Stored_on(s_servers[0]->Port(), "\xE9"), "\xE9");
        EXPECT_EQ(Stored_on(s_servers[2]->Port(), "\xE9"), "-");

        recorder.events.clear();
        ASSERT_EQ(client.Get(&recorder, "key", 3), 0);
        // "ctr" hashes to 0xBEDA005F, which leaves 2 modulo 3 just as "key" does. Both keys thus
        // share one server and its replies come in request order, so the events below need no
        // sorting. The missing counter starts at the amount added, 4, and the decrease leaves 3.
        ASSERT_EQ(client.Increase(&recorder, "ctr", 3, 4, 0), 0);
        ASSERT_EQ(client.Decrease(&recorder, "ctr", 3, 1, 0), 0);
        ASSERT_EQ(client.Append(&recorder, "key", 3, "!", 1), 0);
        ASSERT_EQ(client.Prepend(&recorder, "key", 3, "<", 1), 0);
        ASSERT_EQ(client.Replace(&recorder, "key", 3, "r", 1, 0, 1), 0);
        ASSERT_EQ(client.Add(&recorder, "key", 3, "x", 1, 0, 1), 0);
        ASSERT_EQ(client.Delete(&recorder, "ctr", 3), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 8; }));
        EXPECT_EQ(Joined(recorder.events), "get:key:0:k:5 incr:ctr:0:4 decr:ctr:0:3 append:key:0 prepend:key:0 "
                                           "replace:key:0 add:key:2 delete:ctr:0");
    });
}

TEST_F(MemcachedClientTest, AClientWithoutServersAnswers120)
{
    On_fresh_thread([] {
        COperatorRecorder recorder;
        CMemcachedClient& client = CMemcachedClient::Instance();
        // With no server to pick, the code is returned at once and the operator is not called.
        EXPECT_EQ(client.Get(&recorder, "a", 1), 120);
        EXPECT_EQ(client.Set(&recorder, "a", 1, "v", 1, 0, 0), 120);
        // The list is read when the client is made: a later server is not seen.
        CMemcachedManager::Instance().Add_server("127.0.0.1", s_servers[0]->Port());
        EXPECT_EQ(client.Delete(&recorder, "a", 1), 120);
        // Running the loop for a moment gives a wrongly queued result the chance to show up.
        Loop_for(20);
        EXPECT_TRUE(recorder.events.empty());
    });
}

TEST_F(MemcachedClientTest, OperationsAskedWhileConnectingGoOutInOrderAndCancelledOnesNever)
{
    CMemcachedManager::Instance().Add_server("127.0.0.1", s_servers[1]->Port());
    On_fresh_thread([] {
        COperatorRecorder first, second;
        CMemcachedClient& client = CMemcachedClient::Instance();
        {
            COperatorRecorder cancelled;
            // Nothing is sent until the loop runs, so all three operations are still waiting when
            // they are counted. The single server in the list makes them share one queue.
            ASSERT_EQ(client.Set(&first, "q", 1, "1", 1, 0, 0), 0);
            ASSERT_EQ(client.Set(&cancelled, "q", 1, "never", 5, 0, 0), 0);
            ASSERT_EQ(client.Append(&second, "q", 1, "2", 1), 0);
            EXPECT_EQ(client.Get_server(0)->Get_pending_count(), 3u);
        }  // destroyed on this thread: cancelled, its request never sent
        EXPECT_EQ(client.Get_server(0)->Get_pending_count(), 2u);
        ASSERT_TRUE(Loop_until([&] { return first.events.size() == 1 && second.events.size() == 1; }));
        EXPECT_EQ(Joined(first.events), "set:q:0");
        EXPECT_EQ(Joined(second.events), "append:q:0");
        // "1" followed by the appended "2" proves both the order and the cancel: had the middle
        // set gone out, the value would be "never2".
        EXPECT_EQ(Stored_on(s_servers[1]->Port(), "q"), "12");

        // Cancelled while in flight: the reply is dropped, the others still arrive.
        COperatorRecorder third;
        ASSERT_EQ(client.Get(&first, "q", 1), 0);
        ASSERT_EQ(client.Get(&second, "q", 1), 0);
        ASSERT_EQ(client.Get(&third, "q", 1), 0);
        client.Cancel_operation(&second);
        // The reply to the third get follows that to the second on the same connection, so once it
        // is here the cancelled reply has already been handled.
        ASSERT_TRUE(Loop_until([&] { return third.events.size() == 1; }));
        Loop_for(20);
        EXPECT_EQ(Joined(first.events), "set:q:0 get:q:0:12:0");
        EXPECT_EQ(Joined(second.events), "append:q:0");
        EXPECT_EQ(Joined(third.events), "get:q:0:12:0");
    });
}

TEST_F(MemcachedClientTest, ARefusedConnectFailsThePendingOperationsAndTheNextOneConnectsAgain)
{
    CRefusingPort refusing;
    CMemcachedManager::Instance().Add_server("127.0.0.1", refusing.Port());
    On_fresh_thread([] {
        COperatorRecorder recorder;
        CMemcachedClient& client = CMemcachedClient::Instance();
        ASSERT_EQ(client.Set(&recorder, "a", 1, "v", 1, 0, 0), 0);
        ASSERT_EQ(client.Get(&recorder, "b", 1), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 2; }));
        EXPECT_EQ(Joined(recorder.events), "set:a:107 get:b:107::0");
        // The failed connect must not leave the client stuck: this operation is accepted again
        // with 0 and gets its own 107 from a new attempt, with a counter value of 0.
        ASSERT_EQ(client.Increase(&recorder, "c", 1, 1, 0), 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 3; }));
        EXPECT_EQ(recorder.events[2], "incr:c:107:0");
    });
}

TEST_F(MemcachedClientTest, AnOperatorDestroyedOnAnotherThreadHearsNothingMore)
{
    // A server that answers the two gets only when released.
    std::atomic<int> requests{0};
    std::atomic<bool> release{false};
    CPeer peer([&](int fd) {
        std::string both;
        // The count goes up only after a reply has been added, so a count of 2 means both replies
        // are ready. Each one echoes the opaque of its request, which the client needs to match
        // them.
        for (std::string request; requests < 2 && !(request = Read_memcached_request(fd)).empty(); ++requests)
            both += Memcached_reply(0x00, 0, std::string("\0\0\0\0", 4), "", "v", 0x81, Memcached_opaque(request));
        Eventually([&] { return release.load(); });
        send(fd, both.data(), both.size(), MSG_NOSIGNAL);
        char buffer[256];
        while (recv(fd, buffer, sizeof buffer, 0) > 0)
        {
        }
    });
    CMemcachedManager::Instance().Add_server("127.0.0.1", peer.Port());
    // Static because a local struct cannot use the automatic variables of the function around it.
    static std::atomic<int> results{0};
    struct SCounting : COperatorRecorder
    {
        void Get_result(const char*, unsigned short, int, const char*, unsigned int, unsigned int) override
        {
            ++results;
        }
    };
    auto* op = new SCounting;
    std::atomic<bool> asked{false}, destroyed{false};
    std::thread owner([&] {
        COperatorRecorder witness;
        CMemcachedClient& client = CMemcachedClient::Instance();
        client.Get(op, "late", 4);
        client.Get(&witness, "late", 4);
        asked = true;
        // Serves the destroying thread's waited cancel, then the replies.
        Loop_until([&] { return destroyed.load() && witness.events.size() == 1; });
        // The client made on this thread is released here, before the thread ends.
        CSingletonManager::Release_thread_manager();
    });
    // Both gets must have reached the peer before the delete; otherwise the cancel could hit an
    // operation still waiting to be sent instead of one in flight.
    ASSERT_TRUE(Eventually([&] { return asked.load() && requests == 2; }));
    delete op;  // returns once the owner's client has forgotten it
    destroyed = true;
    // Released only after the delete has returned, so no reply can reach the operator while it
    // still exists.
    release = true;
    owner.join();
    // The witness asked second on the same connection, so its reply shows that the one for the
    // destroyed operator has come in too.
    EXPECT_EQ(results, 0);
}

TEST_F(MemcachedClientTest, ThePoolHandsOutConnectionsToItsServer)
{
    On_fresh_thread([] {
        CMemcachedConnectionPoolManager& pools = CMemcachedConnectionPoolManager::Instance();
        SSocketAddress address("127.0.0.1", s_servers[0]->Port());
        // The address is registered before the pool for it is looked up.
        pools.Add_address(1, 0, address);
        CMemcachedConnectionPool* pool = pools.Get_pool(address);
        CMemcachedConnection connection;
        struct SWaiter : IConnectionPoolCallback<CMemcachedConnection>
        {
            void Alloc_result(int error, CMemcachedConnection c) override
            {
                result = error;
                connection = c;
                done = true;
            }
            int result = -1;
            CMemcachedConnection connection;
            bool done = false;
        } waiter;
        // A return of 0 only says that the request was taken; the connection itself comes through
        // Alloc_result, so the waiter has to stay alive until done is set.
        ASSERT_EQ(pool->Alloc(&waiter, false, nullptr), 0);
        ASSERT_TRUE(Loop_until([&] { return waiter.done; }));
        ASSERT_EQ(waiter.result, 0);
        CMemcachedRecorder recorder;
        // The connection arrives already connected, so the recorder sees no connect result and the
        // set reply is its first event.
        waiter.connection.Set_callback(&recorder);
        waiter.connection.Set("pooled", 6, "yes", 3, 0, 0, 0);
        ASSERT_TRUE(Loop_until([&] { return recorder.events.size() == 1; }));
        EXPECT_EQ(recorder.events[0], "set:pooled:0");
        pool->Recycle(waiter.connection);
        waiter.connection.Release();
    });
}
