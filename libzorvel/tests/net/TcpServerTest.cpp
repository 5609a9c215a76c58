#include <gtest/gtest.h>

#include <set>

#include "libzorvel/Net/IpLimiterManager.h"
#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Servers on 127.0.0.1; the dispatcher and the limiter are process-wide, so each test
// starts without socket threads and without limits.
class TcpServerTest : public testing::Test
{
protected:
    void TearDown() override
    {
        CSocketThreadDispatcher::Instance().Release();
        CIpLimiterManager& limiter = CIpLimiterManager::Instance();
        limiter.Set_max_count(0);
        limiter.Set_max_count_per_second(0);
        limiter.Time_out(nullptr);
    }

    // A listening server on a port the system chose.
    static unsigned short Listen(CTcpServer& server, const char* ip = "127.0.0.1")
    {
        EXPECT_EQ(server.Listen(0, ip), 0);
        SSocketAddress local;
        EXPECT_EQ(server.Get_local_address(&local), 0);
        return local.port;
    }

    // The client's connection was closed by the server (or never served).
    static bool Closed_by_server(int fd)
    {
        char byte;
        bool closed = false;
        Loop_until([&] {
            pollfd wait_for{fd, POLLIN, 0};
            return closed = poll(&wait_for, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
        });
        return closed;
    }
};
}

TEST_F(TcpServerTest, ServesEchoOnTheCreatingThreadWithoutSocketThreads)
{
    CSocketRecorder recorder;
    recorder.on_data = [](CNetSocket socket, const std::string& data) {
        socket.Send(data.data(), static_cast<unsigned>(data.size()));
    };
    CTcpServer server(&recorder);
    unsigned short port = Listen(server);
    EXPECT_TRUE(server.Is_listening());
    EXPECT_EQ(server.Listen(port, "127.0.0.1"), 100);

    int client = Connect_client(port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("new") == 1; }));
    EXPECT_TRUE(recorder.kept[0].Is_connected());
    EXPECT_TRUE(recorder.kept[0].Is_receiving());
    send(client, "abc", 3, 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.received == "abc"; }));
    char reply[4] = {};
    ASSERT_TRUE(Loop_until([&] { return recv(client, reply, 3, MSG_DONTWAIT) == 3; }));
    EXPECT_STREQ(reply, "abc");
    close(client);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));
    for (CThread* thread : recorder.threads)
        EXPECT_EQ(thread, This_thread());
}

TEST_F(TcpServerTest, SocketThreadsTakeConnectionsInRotation)
{
    CSocketThreadDispatcher::Instance().Increase_thread_count(3);
    CSocketThreadDispatcher::Instance().Increase_thread_count(2);  // never lowers
    EXPECT_EQ(CSocketThreadDispatcher::Instance().Get_thread_count(), 3u);
    CSocketRecorder recorder;
    CTcpServer server(&recorder);
    unsigned short port = Listen(server);
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i)
    {
        clients.push_back(Connect_client(port));
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("new") == i + 1; }));
    }
    std::vector<CThread*> threads = recorder.threads;
    EXPECT_EQ(std::set<CThread*>(threads.begin(), threads.end()).size(), 3u);
    EXPECT_EQ(threads[3], threads[0]);
    EXPECT_NE(threads[0], This_thread());
    // The kept sockets live on their threads: they end and are released there.
    std::atomic<int> released{0};
    for (size_t i = 0; i < recorder.kept.size(); ++i)
        Post(threads[i], [&recorder, &released, i] {
            recorder.kept[i].Disconnect(true);
            recorder.kept[i].Release();
            ++released;
        });
    ASSERT_TRUE(Loop_until([&] { return released == 4; }));
    for (int fd : clients)
    {
        EXPECT_TRUE(Closed_by_server(fd));
        close(fd);
    }
}

TEST_F(TcpServerTest, PeersOutsideTheRangesAreClosedWithoutAnEvent)
{
    CSocketRecorder recorder;
    CTcpServer server(&recorder);
    unsigned short port = Listen(server, nullptr);
    server.Set_acceptable_ip_ranges("10.0.0.0-10.255.255.255;127.0.0.2");
    int outside = Connect_client(port, "127.0.0.1");
    EXPECT_TRUE(Closed_by_server(outside));
    int inside = Connect_client(port, "127.0.0.2");
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("new") == 1; }));
    EXPECT_EQ(recorder.Order(), "new");
    SSocketAddress peer;
    EXPECT_EQ(recorder.kept[0].Get_remote_address(&peer), 0);
    EXPECT_EQ(peer.host, "127.0.0.2");
    server.Set_acceptable_ip_ranges("");  // every peer again
    int any = Connect_client(port, "127.0.0.1");
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("new") == 2; }));
    for (int fd : {outside, inside, any})
        close(fd);
}

TEST_F(TcpServerTest, MaximumCountRefusesASecondConnectionUntilTheFirstEnds)
{
    CIpLimiterManager::Instance().Set_max_count(1);
    CSocketRecorder recorder;
    CTcpServer server(&recorder);
    unsigned short port = Listen(server);
    int first = Connect_client(port);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("new") == 1; }));
    int second = Connect_client(port);
    EXPECT_TRUE(Closed_by_server(second));
    close(first);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));
    int third = Connect_client(port);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("new") == 2; }));
    EXPECT_EQ(recorder.Order(), "new closed new");
    close(second);
    close(third);
}

TEST_F(TcpServerTest, ANewConnectionNobodyKeepsIsClosed)
{
    CSocketRecorder recorder;
    recorder.keep_new = false;
    CTcpServer server(&recorder);
    int client = Connect_client(Listen(server));
    EXPECT_TRUE(Closed_by_server(client));
    Loop_for(30);
    EXPECT_EQ(recorder.Order(), "new");
    close(client);
}

TEST_F(TcpServerTest, ListenFailuresAndTheEndOfListening)
{
    CSocketRecorder recorder;
    CTcpServer server(&recorder);
    unsigned short port = Listen(server, "0.0.0.0");
    SSocketAddress local;
    server.Get_local_address(&local);
    EXPECT_EQ(local.host, "0.0.0.0");

    CTcpServer rival(&recorder);
    EXPECT_EQ(rival.Listen(port, nullptr), 10048);
    EXPECT_FALSE(rival.Is_listening());

    server.Stop_listening();
    EXPECT_FALSE(server.Is_listening());
    EXPECT_EQ(server.GetCore()->Stop_listening(), 9);
    EXPECT_EQ(rival.Listen(port, nullptr), 0);  // the port is free again
    {
        CTcpServer dropped = rival;
    }
    EXPECT_TRUE(rival.Is_listening());
    rival = CTcpServer(&recorder);  // the last handle of the listening core goes
    Loop_for(30);
    EXPECT_FALSE(Port_open(port));
    EXPECT_EQ(recorder.Order(), "");
}

TEST_F(TcpServerTest, EchoesLargeMessagesOnManyConnectionsIntact)
{
    CSocketRecorder server_side;
    server_side.on_data = [](CNetSocket socket, const std::string& data) {
        socket.Send(data.data(), static_cast<unsigned>(data.size()));
    };
    CTcpServer server(&server_side);
    unsigned short port = Listen(server);

    struct SClient : CSocketRecorder
    {
        CNetSocket socket{this};
    };
    std::vector<std::unique_ptr<SClient>> clients;
    std::string message(200000, 0);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>(i * 7 % 251);
    for (int i = 0; i < 20; ++i)
    {
        clients.push_back(std::make_unique<SClient>());
        ASSERT_EQ(clients.back()->socket.Connect("127.0.0.1", port, true, 5000), 0);
    }
    ASSERT_TRUE(Loop_until([&] {
        for (auto& client : clients)
            if (client->Count("result:0") != 1)
                return false;
        return true;
    }));
    for (auto& client : clients)
        client->socket.Send(message.data(), static_cast<unsigned>(message.size()));
    ASSERT_TRUE(Loop_until([&] {
        for (auto& client : clients)
            if (client->received.size() < message.size())
                return false;
        return true;
    }));
    for (auto& client : clients)
        EXPECT_TRUE(client->received == message);
}
