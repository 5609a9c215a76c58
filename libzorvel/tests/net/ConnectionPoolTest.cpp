/*
 * Drives connection pools against local echo peers, a refusing port and an nginx server, and
 * checks who receives a connection, how the counts move and what waiting callers are told. A test
 * gives a pool its addresses, takes connections with Alloc, directly or through a waiter callback,
 * and returns them with Recycle. Loop_until waits where a pool has to make progress, Eventually
 * where a peer or another thread does. The live count takes in idle and handed-out connections
 * alike, so the two differ while a user holds one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "libzorvel/Integration/XmlHttp/XmlHttpConnectionPool.h"
#include "libzorvel/Integration/XmlHttp/XmlSocketConnectionPool.h"
#include "libzorvel/Net/ConnectionPool/ConnectionPoolManager.h"
#include "libzorvel/Net/ConnectionPool/NetSocketPool.h"
#include "libzorvel/Protocols/Http/HttpClientConnectionPool.h"
#include "libzorvel/Utilities/SingletonManager.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "platform/base/Clock.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// A pool whose counts the test can read.
template <class Pool>
class CObserved : public Pool
{
public:
    using Pool::Pool;
    using Pool::Get_connecting_count;
    using Pool::Get_idle_count;
    using Pool::Get_live_count;
    using Pool::Get_waiter_count;

    // Nothing in progress and the idle count reached.
    bool Settled(unsigned int idle) const { return Get_connecting_count() == 0 && Get_idle_count() == idle; }
};

typedef CObserved<CNetSocketPool> CSocketPool;

// Records each answer it gets, so a test can check both how often it was called and with what:
// results[i] and connections[i] belong together. The stored handles are not given back to the pool
// by themselves.
template <class T>
class CWaiter : public IConnectionPoolCallback<T>
{
public:
    void Alloc_result(int error, T connection) override
    {
        results.push_back(error);
        connections.push_back(connection);
    }
    std::vector<int> results;
    std::vector<T> connections;
};
typedef CWaiter<CNetSocket> CSocketWaiter;

// Tells who hears a connection's events. It is the pool after an Alloc without a waiter, and
// nobody once a waiter has received the connection, which must then set its own callback.
INetSocketCallback* Callback_of(CNetSocket& socket)
{
    return socket.GetCore()->Get_callback();
}

class ConnectionPoolTest : public testing::Test
{
protected:
    // Members of the fixture, so they outlive the pools that the tests create as locals. Their
    // accept and end counts add up over all pools in a test.
    CPeer a{CPeer::Echo}, b{CPeer::Echo};
    CRefusingPort refusing;
};

TEST_F(ConnectionPoolTest, RefillOpensTheStandingConnectionsAtTheFirstTickInTurnOverTheAddresses)
{
    unsigned long long start = GetTickCount64();
    // The first argument is the number of standing connections to keep, the second the period
    // after which surplus idle ones are closed.
    CSocketPool pool(5, 0);
    pool.Add_address(a.Address());
    pool.Add_address("127.0.0.1", b.Port());
    // Adding addresses opens nothing by itself.
    EXPECT_EQ(pool.Get_connecting_count(), 0u);
    ASSERT_TRUE(Loop_until([&] { return pool.Settled(5); }));
    // The lower bound shows that the connections waited for the pool's tick and were not opened as
    // soon as the loop ran.
    EXPECT_GE(GetTickCount64() - start, 900u);
    // Five connections in turn over two addresses go a, b, a, b, a: three to the first and two to
    // the second.
    EXPECT_TRUE(Eventually([&] { return a.Accepted() == 3; })) << a.Accepted();
    EXPECT_TRUE(Eventually([&] { return b.Accepted() == 2; })) << b.Accepted();
    EXPECT_EQ(pool.Get_live_count(), 5u);

    // An address added twice takes two turns.
    CSocketPool twice(3, 0);
    twice.Add_address(a.Address());
    twice.Add_address(a.Address());
    twice.Add_address(b.Address());
    // Starts the refill directly instead of waiting for the tick, so all three attempts are under
    // way when it returns.
    twice.make_connections();
    EXPECT_EQ(twice.Get_connecting_count(), 3u);
    ASSERT_TRUE(Loop_until([&] { return twice.Settled(3); }));
    // The turns are a, a, b, on top of the earlier pool's connections: 3 + 2 = 5 for a and 2 + 1 =
    // 3 for b.
    EXPECT_TRUE(Eventually([&] { return a.Accepted() == 5; })) << a.Accepted();
    EXPECT_TRUE(Eventually([&] { return b.Accepted() == 3; })) << b.Accepted();
}

TEST_F(ConnectionPoolTest, AllocWithoutWaiterTakesAnIdleConnectionOrConnectsInTheCallOverTheAddressesInOrder)
{
    CSocketPool empty(0, 0);
    // With no address there is nothing to connect to: the plain form gives an empty handle, and
    // the waiter form returns 1 without ever calling the waiter.
    EXPECT_FALSE(empty.Alloc(true));
    CSocketWaiter waiter;
    EXPECT_EQ(empty.Alloc(&waiter, true, nullptr), 1);
    EXPECT_TRUE(waiter.results.empty());

    CSocketPool pool(0, 0);
    pool.Add_address(refusing.Address());
    pool.Add_address(a.Address());
    // Without permission to connect, a pool with nothing idle gives an empty handle and leaves the
    // peer untouched.
    EXPECT_FALSE(pool.Alloc(false));
    EXPECT_EQ(a.Accepted(), 0);
    // The refusing address comes first, so success here means that the call went on to the next
    // address after the failure.
    CNetSocket connection = pool.Alloc(true);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection.Is_connected());
    EXPECT_EQ(Callback_of(connection), static_cast<INetSocketCallback*>(&pool));
    EXPECT_EQ(pool.Get_live_count(), 1u);

    pool.Recycle(connection);
    EXPECT_EQ(pool.Get_idle_count(), 1u);
    // The recycled connection comes back itself, and the peer's count of 1 confirms that no second
    // one was opened.
    EXPECT_EQ(pool.Alloc(false), connection);
    EXPECT_TRUE(Eventually([&] { return a.Accepted() == 1; })) << a.Accepted();

    CSocketPool refused(0, 0);
    refused.Add_address(refusing.Address());
    EXPECT_FALSE(refused.Alloc(true));
    // A failed attempt must not stay in the count of live connections.
    EXPECT_EQ(refused.Get_live_count(), 0u);
}

TEST_F(ConnectionPoolTest, AWaiterIsServedByTheFirstOfItsConnectionsAndTheOthersBecomeIdle)
{
    CSocketPool pool(0, 0);
    pool.Add_address(refusing.Address());
    pool.Add_address(a.Address());
    pool.Add_address(b.Address());
    CSocketWaiter waiter;
    // Returns 0 because the wait was accepted, which says nothing yet about connecting. One
    // attempt is started for each of the three addresses.
    EXPECT_EQ(pool.Alloc(&waiter, true, nullptr), 0);
    EXPECT_EQ(pool.Get_connecting_count(), 3u);
    EXPECT_TRUE(waiter.results.empty());
    // One of the three is refused and two succeed. The first success goes to the waiter and the
    // other becomes idle, which makes two live connections.
    ASSERT_TRUE(Loop_until([&] { return pool.Settled(1); }));
    ASSERT_EQ(waiter.results, std::vector<int>{0});
    EXPECT_TRUE(waiter.connections[0].Is_connected());
    EXPECT_EQ(Callback_of(waiter.connections[0]), nullptr);
    EXPECT_EQ(pool.Get_live_count(), 2u);
    EXPECT_EQ(pool.Get_waiter_count(), 0u);

    // The idle one goes to the next waiter at once, into out when given.
    CNetSocket out;
    CSocketWaiter second;
    EXPECT_EQ(pool.Alloc(&second, true, &out), 0);
    EXPECT_TRUE(out.Is_connected());
    // The connection went into out, so the callback must stay silent; otherwise the caller would
    // receive it twice.
    EXPECT_TRUE(second.results.empty());
    EXPECT_EQ(pool.Get_connecting_count(), 0u);

    // Every connection made for a waiter fails: it hears the error once.
    CSocketPool refused(0, 0);
    refused.Add_address(refusing.Address());
    CSocketWaiter failed;
    EXPECT_EQ(refused.Alloc(&failed, true, nullptr), 0);
    ASSERT_TRUE(Loop_until([&] { return !failed.results.empty(); }));
    // Runs on for a while after the first answer, so that a second, unwanted one would have had
    // time to arrive.
    Loop_for(50);
    ASSERT_EQ(failed.results.size(), 1u);
    EXPECT_NE(failed.results[0], 0);
    EXPECT_FALSE(failed.connections[0]);
    EXPECT_EQ(refused.Get_waiter_count(), 0u);
}

TEST_F(ConnectionPoolTest, AWaiterWithoutConnectNowWaitsForARecycledOrARefillConnection)
{
    CSocketPool pool(1, 0);
    pool.Add_address(a.Address());
    // Takes the pool's single standing connection out of it, so that the waiters below find
    // nothing idle.
    CNetSocket held = pool.Alloc(true);
    ASSERT_TRUE(held);

    CSocketWaiter first;
    EXPECT_EQ(pool.Alloc(&first, false, nullptr), 0);
    EXPECT_EQ(pool.Get_connecting_count(), 0u);
    EXPECT_TRUE(first.results.empty());
    // The waiter is served inside Recycle: its result is checked right afterwards without running
    // the loop. The connection never becomes idle in between, and the pool gives up its callback.
    pool.Recycle(held);
    ASSERT_EQ(first.results, std::vector<int>{0});
    EXPECT_EQ(first.connections[0], held);
    EXPECT_EQ(Callback_of(held), nullptr);

    // A dead connection given back starts its replacement at once, which serves the next
    // waiter when it is made.
    CSocketWaiter second;
    // Queued before the dead connection is returned, so the replacement has someone to go to as
    // soon as it is made.
    EXPECT_EQ(pool.Alloc(&second, false, nullptr), 0);
    held.Disconnect(true);
    ASSERT_TRUE(Loop_until([&] { return !held.Is_connected(); }));
    pool.Recycle(held);
    // A dead connection is not put among the idle ones; its replacement is under way before
    // Recycle returns.
    EXPECT_EQ(pool.Get_connecting_count(), 1u);
    ASSERT_TRUE(Loop_until([&] { return !second.results.empty(); }, 900));
    EXPECT_EQ(second.results, std::vector<int>{0});
    EXPECT_TRUE(second.connections[0].Is_connected());
    EXPECT_NE(second.connections[0], held);
    EXPECT_TRUE(Eventually([&] { return a.Accepted() == 2; })) << a.Accepted();
    // Only the replacement counts. The test still holds handles to the dead connection, but the
    // pool no longer reckons with it.
    EXPECT_EQ(pool.Get_live_count(), 1u);
}

TEST_F(ConnectionPoolTest, ConnectionsIdleBeyondTheStandingCountForAWholePeriodAreClosed)
{
    CSocketPool pool(1, 200);
    pool.Add_address(a.Address());
    // Four are held at the same time, so no call finds an idle one and each has to open its own.
    std::vector<CNetSocket> taken;
    for (int i = 0; i < 4; ++i)
        taken.push_back(pool.Alloc(true));
    for (CNetSocket& connection : taken)
        pool.Recycle(connection);
    // Lets go of the test's handles, leaving the pool to decide how long the connections last.
    taken.clear();
    // Four idle against one standing leaves three to close. The accept count staying at 4 shows
    // that none of them was replaced.
    ASSERT_TRUE(Loop_until([&] { return a.Ended() == 3; }));
    EXPECT_EQ(pool.Get_idle_count(), 1u);
    EXPECT_EQ(pool.Get_live_count(), 1u);
    EXPECT_TRUE(Eventually([&] { return a.Accepted() == 4; })) << a.Accepted();

    // Clear drops the rest.
    pool.Clear();
    // The peer had seen three ends, and the last idle connection makes the fourth.
    ASSERT_TRUE(Loop_until([&] { return a.Ended() == 4; }));
    EXPECT_EQ(pool.Get_live_count(), 0u);
}

TEST_F(ConnectionPoolTest, IdleConnectionsThatDieAreReplacedOnceThePeerComesBack)
{
    CSocketPool pool(2, 0);
    pool.Add_address(a.Address());
    pool.make_connections();
    ASSERT_TRUE(Loop_until([&] { return pool.Settled(2); }));
    ASSERT_TRUE(Eventually([&] { return a.Accepted() == 2; }));

    a.Stop();
    // The closes are noticed; the refill's attempts fail quietly while the peer is away.
    ASSERT_TRUE(Loop_until([&] { return pool.Get_live_count() == 0 && pool.Settled(0); }));
    EXPECT_FALSE(pool.Alloc(false));

    a.Start();
    ASSERT_TRUE(Loop_until([&] { return pool.Settled(2); }));
    EXPECT_EQ(pool.Get_live_count(), 2u);
    // Two from before the stop and two made by the refill after it.
    EXPECT_TRUE(Eventually([&] { return a.Accepted() == 4; })) << a.Accepted();
    CNetSocket connection = pool.Alloc(false);
    EXPECT_TRUE(connection.Is_connected());
    pool.Recycle(connection);
}

TEST_F(ConnectionPoolTest, ResetAndDestructionEndEveryWaitWith105)
{
    // Declared before the pool, so they are still there when its destruction calls them.
    CSocketWaiter first, second;
    auto pool = std::make_unique<CSocketPool>(0, 0);
    pool->Add_address(a.Address());
    ASSERT_EQ(pool->Alloc(&first, false, nullptr), 0);
    ASSERT_EQ(pool->Alloc(&second, false, nullptr), 0);
    // Destroyed at a chosen point, so the answers can be checked straight after; both arrive
    // during the destruction, with an empty handle.
    pool.reset();
    EXPECT_EQ(first.results, std::vector<int>{105});
    EXPECT_EQ(second.results, std::vector<int>{105});
    EXPECT_FALSE(first.connections[0]);

    // Reset also forgets the addresses and lets go of the idle connections.
    CSocketPool kept(0, 0);
    kept.Add_address(a.Address());
    CSocketWaiter waiter;
    ASSERT_EQ(kept.Alloc(&waiter, false, nullptr), 0);
    kept.Reset();
    EXPECT_EQ(waiter.results, std::vector<int>{105});
    // The addresses went with the reset, so the pool behaves like one that never had any. Adding
    // one makes it usable again, as the lines below rely on.
    EXPECT_EQ(kept.Alloc(&waiter, true, nullptr), 1);
    EXPECT_FALSE(kept.Alloc(true));

    kept.Add_address(a.Address());
    kept.Recycle(kept.Alloc(true));
    EXPECT_EQ(kept.Get_idle_count(), 1u);
    kept.Reset();
    // The peer sees the close, so the idle connection was really let go and not merely dropped
    // from the count.
    ASSERT_TRUE(Loop_until([&] { return a.Ended() == 1; }));
    EXPECT_EQ(kept.Get_live_count(), 0u);
}

typedef CTcpConnectionPoolManager<CNetSocket, CSocketPool> CSocketPoolManager;

TEST_F(ConnectionPoolTest, ManagerKeepsOnePoolPerAddress)
{
    CSocketPoolManager manager;
    // Asking for an address the manager has not met creates a pool for it, one that keeps no
    // standing connections.
    CSocketPool* on_demand = manager.Get_pool(a.Address());
    ASSERT_NE(on_demand, nullptr);
    EXPECT_EQ(manager.Get_pool(a.Address()), on_demand);
    // The address already has a pool, so the standing count of 1 given here has no effect: the
    // pool stays the same and starts nothing.
    manager.Add_address(1, 0, a.Address());
    EXPECT_EQ(manager.Get_pool(a.Address()), on_demand);
    EXPECT_EQ(on_demand->Get_connecting_count(), 0u);
    EXPECT_TRUE(on_demand->Alloc(true));  // connects only on demand

    manager.Add_address(2, 0, b.Address());
    CSocketPool* standing = manager.Get_pool(b.Address());
    EXPECT_NE(standing, on_demand);
    EXPECT_EQ(standing->Get_connecting_count(), 2u);  // started in the call
    ASSERT_TRUE(Loop_until([&] { return standing->Settled(2); }));

    CSocketWaiter waiter;
    ASSERT_EQ(on_demand->Alloc(&waiter, false, nullptr), 0);
    // Destroys the pool, which answers its waiter in the call. The on_demand pointer must not be
    // used from here on.
    manager.Remove_address(a.Address());
    EXPECT_EQ(waiter.results, std::vector<int>{105});
    // An address without a pool: removing it does nothing, and the other pool is still in place.
    manager.Remove_address(SSocketAddress("127.0.0.1", 1));
    EXPECT_EQ(manager.Get_pool(b.Address()), standing);
    ASSERT_TRUE(Loop_until([&] { return a.Ended() == 1; }));
}

// A user of a pool on a worker thread: takes a connection, sends a line, waits for its
// echo and gives the connection back, round after round, until it has done its rounds
// after the peer came back. A connection that dies is given back dead; a failed wait is
// followed by one that waits for a recycled or refill connection.
class CPoolUser : public IConnectionPoolCallback<CNetSocket>, public INetSocketCallback
{
public:
    // Notes the thread it is built on as the only one that may call it, so it has to be created on
    // the worker that owns the pool.
    CPoolUser(CSocketPool* pool, int id, int rounds, const std::atomic<bool>* restarted, std::atomic<int>* total,
              std::atomic<int>* disturbed)
        : m_pool(pool), m_line("user " + std::to_string(id) + " round "), m_rounds(rounds), m_restarted(restarted),
          m_total(total), m_disturbed(disturbed), m_thread(std::this_thread::get_id())
    {
    }

    void Begin() { ask(true); }
    // Rounds from before the restart don't count, so a user can't finish without having worked
    // through the new peer.
    bool Done() const { return rounds_after_restart >= m_rounds; }

    // May run inside ask(), when an idle connection is at hand, or later from the loop. Whoever
    // calls ask() must therefore have finished changing its own state first.
    void Alloc_result(int error, CNetSocket connection) override
    {
        check_thread();
        if (error != 0)
        {
            ++*m_disturbed;
            // Waits for a recycled or refill connection here. Asking to connect at once would
            // repeat the failed attempts over and over while the peer is away.
            ask(false);
            return;
        }
        EXPECT_TRUE(connection.Is_connected());
        m_connection = connection;
        // A waiter receives its connection without a callback; unless this comes before the send,
        // nobody would hear the echo.
        m_connection.Set_callback(this);
        // The line names the user and the round, such as "user 3 round 7", so an echo left over
        // from another use of the connection would not match.
        m_sent = m_line + std::to_string(rounds_done) + "\n";
        m_received.clear();
        EXPECT_EQ(m_connection.Send(m_sent.c_str()), 0);
    }
    void DataReceived(CNetSocket, const char* data, unsigned int length) override
    {
        check_thread();
        m_received.append(data, length);
        // The echo may arrive in pieces, so nothing is compared until as many bytes are in as were
        // sent.
        if (m_received.size() < m_sent.size())
            return;
        EXPECT_EQ(m_received, m_sent);
        ++rounds_done;
        ++*m_total;
        if (*m_restarted)
            ++rounds_after_restart;
        // Given back before asking again, so that this very connection can serve the next round or
        // another user.
        give_back();
        if (!Done())
            ask(true);
    }
    // The round in progress is lost and not counted. The dead connection still goes back, since
    // the pool counts it as live until then.
    void ConnectionClosed(CNetSocket) override
    {
        check_thread();
        ++*m_disturbed;
        give_back();
        ask(true);
    }
    void NewConnection(CNetSocket) override {}
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

    int rounds_done = 0;
    int rounds_after_restart = 0;
    int wrong_thread = 0;

private:
    void ask(bool connect_now) { EXPECT_EQ(m_pool->Alloc(this, connect_now, nullptr), 0); }
    // Empties the member first, because Recycle can serve another waiting user within the call.
    // The local copy keeps the connection in existence until then.
    void give_back()
    {
        CNetSocket connection = m_connection;
        m_connection.Release();
        m_pool->Recycle(connection);
    }
    // Adds 1 for a call on a foreign thread and 0 otherwise.
    void check_thread() { wrong_thread += std::this_thread::get_id() != m_thread; }

    CSocketPool* m_pool;  // not owned
    std::string m_line;
    int m_rounds;
    const std::atomic<bool>* m_restarted;  // not owned
    std::atomic<int>* m_total;             // not owned
    std::atomic<int>* m_disturbed;  // not owned
    std::thread::id m_thread;
    CNetSocket m_connection;
    std::string m_sent;
    std::string m_received;
};

TEST_F(ConnectionPoolTest, ManyUsersOnSeveralThreadsKeepWorkingWhileThePeerGoesAwayAndComesBack)
{
    constexpr int threads = 4, users = 16, rounds = 24;
    std::atomic<bool> restarted{false};
    std::atomic<int> total{0};
    std::vector<std::atomic<int>> disturbed(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            {
                std::vector<std::unique_ptr<CPoolUser>> people;  // outlive the pools, which may still call them
                // Each worker has a manager and pools of its own; the threads share only the peer
                // and the atomic counters.
                CSocketPoolManager manager;
                manager.Add_address(2, 300, a.Address());
                CSocketPool* pool = manager.Get_pool(a.Address());
                for (int u = 0; u < users; ++u)
                    people.push_back(std::make_unique<CPoolUser>(pool, u, rounds, &restarted, &total, &disturbed[t]));
                for (auto& user : people)
                    user->Begin();
                auto all_done = [&] {
                    for (auto& user : people)
                        if (!user->Done())
                            return false;
                    return true;
                };
                EXPECT_TRUE(Loop_until(all_done, 60000)) << "thread " << t;
                for (auto& user : people)
                    EXPECT_EQ(user->wrong_thread, 0);
                // Every connection is back: the live ones are the idle ones, nobody waits.
                EXPECT_TRUE(Loop_until([&] { return pool->Get_connecting_count() == 0; }));
                EXPECT_EQ(pool->Get_live_count(), pool->Get_idle_count());
                EXPECT_EQ(pool->Get_waiter_count(), 0u);
            }
            // A thread the framework did not start releases its looper and timers itself.
            CSingletonManager::Release_thread_manager();
        });

    // Lets 4 * 16 * 24 = 1536 rounds pass over all users together, so the peer is stopped in the
    // middle of real traffic.
    ASSERT_TRUE(Eventually([&] { return total >= threads * users * rounds; }, 60000));
    a.Stop();
    // The peer stays away until every thread has met at least one failure or close; otherwise some
    // worker might never notice the outage.
    EXPECT_TRUE(Eventually([&] {
        for (auto& count : disturbed)
            if (count == 0)
                return false;
        return true;
    }));
    // Taken before the flag is set, so that each round counted after the restart also lies above
    // this number.
    int before_restart = total;
    // Set before the peer returns, so that no round made through the new peer goes uncounted.
    restarted = true;
    a.Start();
    for (std::thread& worker : workers)
        worker.join();
    // Every one of the 64 users owes 24 rounds after the restart, which makes at least 1536 more
    // than the snapshot.
    EXPECT_GE(total, before_restart + threads * users * rounds);
}

// Every kind of pool the library has hears its connections' results and closes.
template <class Pool>
class ConnectionPoolKindTest : public ConnectionPoolTest
{
};
// The kinds differ in their connection type but offer the same pool functions, so one test body
// serves them all.
typedef testing::Types<CNetSocketPool, CHttpClientConnectionPool, CXmlHttpConnectionPool, CXmlSocketConnectionPool>
    PoolKinds;
TYPED_TEST_SUITE(ConnectionPoolKindTest, PoolKinds);

TYPED_TEST(ConnectionPoolKindTest, KeepsItsStandingConnectionsAndNoticesTheirClose)
{
    CObserved<TypeParam> pool(2, 0);
    // The base class depends on the template parameter, so its members are found only through
    // this->.
    pool.Add_address(this->a.Address());
    pool.make_connections();
    ASSERT_TRUE(Loop_until([&] { return pool.Settled(2); }));
    EXPECT_EQ(pool.Get_live_count(), 2u);
    auto connection = pool.Alloc(false);
    EXPECT_TRUE(connection.Is_connected());
    ASSERT_TRUE(Eventually([&] { return this->a.Accepted() == 2; }));

    this->a.Stop();
    // Waits for the idle connection to leave the pool and for the handed-out one to notice its own
    // close, two separate events.
    ASSERT_TRUE(Loop_until([&] { return pool.Settled(0) && !connection.Is_connected(); }));
    EXPECT_EQ(pool.Get_live_count(), 1u);  // the handed-out one, until it is given back
    pool.Recycle(connection);
    EXPECT_EQ(pool.Get_live_count(), 0u);
}

// A pooled HTTP connection serves a request, goes back and serves the next user.
class CBodyRecorder : public IHttpClientCallback
{
public:
    void Connection_result(CHttpClientConnection, int) override {}
    void Connection_closed(CHttpClientConnection) override { closed = true; }
    void Response(CHttpClientConnection, unsigned short code) override { status = code; }
    void Response_body(CHttpClientConnection, const char* data, unsigned int length) override
    {
        // Appended, because a body may be delivered in several pieces.
        body.append(data, length);
    }
    void Response_over(CHttpClientConnection) override { over = true; }
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char*) override {}
    void Receive_timeout(CHttpClientConnection) override {}

    unsigned short status = 0;
    std::string body;
    bool over = false;
    bool closed = false;
};

TEST(HttpClientConnectionPool, APooledConnectionServesOneUserAfterAnotherOnNginx)
{
    CTempFolder folder;
    CNginx nginx(folder.Path());
    ASSERT_TRUE(nginx.Started());
    // The stream is a temporary, so the file is complete and closed by the end of this statement,
    // before any request for it.
    std::ofstream(folder / "www/a.txt") << "pooled";

    CObserved<CHttpClientConnectionPool> pool(1, 0);
    pool.Add_address("127.0.0.1", nginx.Port());
    pool.make_connections();
    ASSERT_TRUE(Loop_until([&] { return pool.Settled(1); }));
    CHttpClientConnection first;
    for (int user = 0; user < 2; ++user)
    {
        CWaiter<CHttpClientConnection> waiter;
        ASSERT_EQ(pool.Alloc(&waiter, false, nullptr), 0);
        // Checked without running the loop: the one idle connection is handed over inside Alloc,
        // in the second round as well.
        ASSERT_EQ(waiter.results, std::vector<int>{0});
        CHttpClientConnection connection = waiter.connections[0];
        if (user == 0)
            first = connection;
        EXPECT_EQ(connection, first);  // the same keep-alive connection both times
        CBodyRecorder recorder;
        connection.Set_callback(&recorder);
        ASSERT_EQ(connection.Get(CHttpRequest("/a.txt")), 0);
        // The response has to be finished before the connection goes back, or its remainder would
        // reach the next user.
        ASSERT_TRUE(Loop_until([&] { return recorder.over; }));
        EXPECT_EQ(recorder.status, 200);
        EXPECT_EQ(recorder.body, "pooled");
        // Comes before the end of the round, where the recorder that the connection reports to is
        // destroyed.
        pool.Recycle(connection);
        EXPECT_EQ(pool.Get_idle_count(), 1u);
    }
}
}  // namespace
