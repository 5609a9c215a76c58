/*
 * Exercises a TCP server over loopback connections: which thread serves a connection, which peers
 * are refused, when listening ends, and what happens when file descriptors run out. In the
 * fixture's tests, client and server share one process: a recorder notes the server's events and
 * keeps its new sockets, and Loop_until lets those events happen while a condition is checked, so
 * client reads there must not block. The tests that exhaust descriptors do it in a separate
 * process, since a full descriptor table would disturb the others. The last one starts a helper
 * echo server, learns its port through a pipe and watches it through /proc.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <set>
#include <sstream>

#include "libzorvel/Net/IpLimiterManager.h"
#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/tests/SanitizerBuild.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "platform/base/Clock.h"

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
        // Runs after the test body's locals, servers and recorders included, have been destroyed.
        CSocketThreadDispatcher::Instance().Release();
        CIpLimiterManager& limiter = CIpLimiterManager::Instance();
        limiter.Set_max_count(0);
        limiter.Set_max_count_per_second(0);
        limiter.Time_out(nullptr);
    }

    // A listening server on a port the system chose.
    static unsigned short Listen(CTcpServer& server, const char* ip = "127.0.0.1")
    {
        // EXPECT, not ASSERT: a fatal assertion needs a function returning void, and this one
        // returns the port.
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
            // recv gives 0 for an orderly close and -1 for a reset; both count as closed. The poll
            // with timeout 0 first rules out the -1 that merely means nothing has arrived yet.
            // Data from the server is read away one byte per round and the wait goes on.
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
    // A second Listen on a server that already listens is refused with 100, even for its own port.
    EXPECT_EQ(server.Listen(port, "127.0.0.1"), 100);

    int client = Connect_client(port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("new") == 1; }));
    EXPECT_TRUE(recorder.kept[0].Is_connected());
    EXPECT_TRUE(recorder.kept[0].Is_receiving());
    send(client, "abc", 3, 0);
    ASSERT_TRUE(Loop_until([&] { return recorder.received == "abc"; }));
    // Four zeroed bytes for a three-byte answer: the last one ends the string that EXPECT_STREQ
    // compares.
    char reply[4] = {};
    ASSERT_TRUE(Loop_until([&] { return recv(client, reply, 3, MSG_DONTWAIT) == 3; }));
    EXPECT_STREQ(reply, "abc");
    close(client);
    ASSERT_TRUE(Loop_until([&] { return recorder.Count("closed") == 1; }));
    // Without socket threads, the recorded events have to arrive on the thread that runs the test.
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
        // Waiting for each connection before opening the next fixes the order, so threads[i] and
        // kept[i] belong to the same connection.
        ASSERT_TRUE(Loop_until([&] { return recorder.Count("new") == i + 1; }));
    }
    // A copy, so these indexes hold whatever the recorder adds later.
    std::vector<CThread*> threads = recorder.threads;
    // Four connections on three threads: the first three get a thread each, and the fourth wraps
    // round to the first, so the set has 3 entries and threads[3] equals threads[0].
    EXPECT_EQ(std::set<CThread*>(threads.begin(), threads.end()).size(), 3u);
    EXPECT_EQ(threads[3], threads[0]);
    EXPECT_NE(threads[0], This_thread());
    // The kept sockets live on their threads: they end and are released there.
    std::atomic<int> released{0};
    // i is captured by value because the loop moves on before the posted work runs. The recorder
    // and the counter are captured by reference, so the test has to wait for the work before they
    // go out of scope.
    for (size_t i = 0; i < recorder.kept.size(); ++i)
        Post(threads[i], [&recorder, &released, i] {
            recorder.kept[i].Disconnect(true);
            recorder.kept[i].Release();
            // Counted last, so a count of 4 means that the four handles have been released.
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
    // The refused peer was already seen closed, so a lone "new" shows that it caused neither a
    // "new" nor a "closed" of its own.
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
    // The system completes the TCP connection before the server decides, so the refusal shows up
    // as a close and not as a failed connect.
    EXPECT_TRUE(Closed_by_server(second));
    close(first);
    // The third client must not connect before this event, or the first could still count against
    // the limit of 1.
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
    // The recorder then stores no handle to the new socket, so nothing holds the connection once
    // the event is over.
    recorder.keep_new = false;
    CTcpServer server(&recorder);
    int client = Connect_client(Listen(server));
    EXPECT_TRUE(Closed_by_server(client));
    // Lets the loop run on, so that a late "closed" event would still be recorded and fail the
    // next check.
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
    // The port is still held by the first server. The failed Listen leaves rival usable: it
    // listens on the same port further down.
    EXPECT_EQ(rival.Listen(port, nullptr), 10048);
    EXPECT_FALSE(rival.Is_listening());

    server.Stop_listening();
    EXPECT_FALSE(server.Is_listening());
    // Goes to the core directly to get the result code of stopping a server that no longer
    // listens.
    EXPECT_EQ(server.GetCore()->Stop_listening(), 9);
    EXPECT_EQ(rival.Listen(port, nullptr), 0);  // the port is free again
    {
        // Handles share one core: destroying this copy must not end the listening, as rival still
        // refers to it.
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

    // The recorder is the base, so it is constructed before the socket that receives it as
    // callback and destroyed after it.
    struct SClient : CSocketRecorder
    {
        CNetSocket socket{this};
    };
    // Held by pointer because each socket refers to its recorder by address, which must not change
    // when the vector grows.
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
    // The 20 messages are sent before any echo is awaited, so 4,000,000 bytes are under way
    // together.
    for (auto& client : clients)
        client->socket.Send(message.data(), static_cast<unsigned>(message.size()));
    ASSERT_TRUE(Loop_until([&] {
        // At least the full size, not exactly: surplus bytes end the wait too and then fail the
        // comparison.
        for (auto& client : clients)
            if (client->received.size() < message.size())
                return false;
        return true;
    }));
    for (auto& client : clients)
        EXPECT_TRUE(client->received == message);
}

TEST(TcpServerDeathTest, SocketThreadsStartedOutOfDescriptorsServeOnlyOnceTheyHaveTheirPorts)
{
    // The test would have to run with no descriptor to spare, which this build cannot do.
    if (address_sanitizer_build)
        GTEST_SKIP() << out_of_descriptors_under_type_checks;
    // This style starts the test program anew for the child instead of going on in a fork, which
    // would lack the other threads of a process that has them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child. One echo works without socket threads; with the descriptors
    // taken, adding 2 threads must fail and leave 0, not one half-started; once they are freed,
    // the same call succeeds and a new connection is served. The exit code carries the verdict,
    // and the line on stderr, matched as well, shows which step failed.
    EXPECT_EXIT(
        {
            CSocketRecorder recorder;
            recorder.on_data = [](CNetSocket socket, const std::string& data) {
                socket.Send(data.data(), static_cast<unsigned>(data.size()));
            };
            CTcpServer server(&recorder);
            server.Listen(0, "127.0.0.1");
            SSocketAddress local;
            server.Get_local_address(&local);
            auto served = [&] {
                int fd = Connect_client(local.port);
                std::string reply;
                auto replied = [&] {
                    char bytes[8];
                    ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
                    if (n > 0)
                        reply.append(bytes, static_cast<size_t>(n));
                    return reply.size() >= 4;
                };
                bool echoed = send(fd, "ping", 4, MSG_NOSIGNAL) == 4 && Loop_until(replied);
                close(fd);
                return echoed && reply == "ping";
            };
            bool first = served();
            std::vector<int> taken = Take_descriptors_but(0);
            CSocketThreadDispatcher& dispatcher = CSocketThreadDispatcher::Instance();
            bool added_while_full = dispatcher.Increase_thread_count(2);
            size_t count_while_full = dispatcher.Get_thread_count();
            Close_descriptors(taken);
            bool added = dispatcher.Increase_thread_count(2);
            bool second = served();
            fprintf(stderr, "served %d, added while full %d (%zu threads), then %d, served %d\n", first,
                    added_while_full, count_while_full, added, second);
            exit(first && !added_while_full && count_while_full == 0 && added && second ? 0 : 1);
        },
        testing::ExitedWithCode(0), "served 1, added while full 0 \\(0 threads\\), then 1, served 1");
}

namespace
{
// The helper echo server in a process of its own, under a descriptor limit of its own
// (this process keeps its limit for the other tests), in folder, its errors in
// folder/server.err. It serves until Finish.
class CLimitedEchoServer
{
public:
    CLimitedEchoServer(const std::string& folder, int descriptor_limit, int socket_threads)
    {
        std::string errors = folder + "/server.err";
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return;
        std::string limit = std::to_string(descriptor_limit), threads = std::to_string(socket_threads);
        char* argv[] = {const_cast<char*>(ZORVEL_LIMITED_ECHO_SERVER), limit.data(), threads.data(), nullptr};
        m_pid = fork();
        if (m_pid == 0)
        {
            if (chdir(folder.c_str()) != 0)
                _exit(127);
            int error_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(input[0], 0);
            dup2(output[1], 1);
            dup2(error_fd, 2);
            execv(argv[0], argv);
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
        std::string line;
        char byte;
        for (pollfd wait_for{m_output, POLLIN, 0}; line.find('\n') == std::string::npos;)
        {
            if (poll(&wait_for, 1, test_deadline_ms) != 1 || read(m_output, &byte, 1) != 1)
                return;
            line += byte;
        }
        sscanf(line.c_str(), "port %hu", &m_port);
    }
    ~CLimitedEchoServer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_input);
        close(m_output);
    }

    unsigned short Port() const { return m_port; }
    // The descriptors the server holds open; with a kind ("socket:"), those of that kind.
    int Open_descriptors(const std::string& kind = "") const
    {
        const std::string path = "/proc/" + std::to_string(m_pid) + "/fd";
        int count = 0;
        if (DIR* folder = opendir(path.c_str()))
        {
            char target[64];
            while (dirent* entry = readdir(folder))
            {
                if (entry->d_name[0] == '.')
                    continue;
                ssize_t length = kind.empty() ? 0 : readlink((path + "/" + entry->d_name).c_str(), target, sizeof target);
                count += length >= 0 && std::string(target, static_cast<size_t>(length)).rfind(kind, 0) == 0;
            }
            closedir(folder);
        }
        return count;
    }
    // The processor time the server has used so far, in ms.
    long long Cpu_ms() const
    {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14)
                user = std::stoll(field);
            else if (i == 15)
                system = std::stoll(field);
        return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
    }
    // Ends the server; true when it exited by itself with 0.
    bool Finish()
    {
        close(m_input);
        m_input = -1;
        int status = 0;
        if (!Eventually([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }))
            return false;
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    unsigned short m_port = 0;
};

// The connection is served: what it sends comes back.
bool Echoes(int fd)
{
    if (send(fd, "ping", 4, MSG_NOSIGNAL) != 4)
        return false;
    std::string reply;
    char buffer[16];
    for (pollfd wait_for{fd, POLLIN, 0}; reply.size() < 4;)
    {
        if (poll(&wait_for, 1, test_deadline_ms) != 1)
            return false;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply == "ping";
}
}

class TcpServerDescriptorLimitTest : public testing::TestWithParam<int>
{
};

INSTANTIATE_TEST_SUITE_P(SocketThreads, TcpServerDescriptorLimitTest, testing::Values(0, 2));

TEST_P(TcpServerDescriptorLimitTest, AcceptingResumesOnceDescriptorsAreFreeAgain)
{
    constexpr int limit = 64;
    CTempFolder folder;
    CLimitedEchoServer server(folder.Path(), limit, GetParam());
    ASSERT_NE(server.Port(), 0);
    // One peer served and gone first, while the server has descriptors to spare: under
    // UndefinedBehaviorSanitizer the first check of each type the server's work meets
    // opens a pipe (for a moment: sockets alone are counted here), which a full server
    // could not. Its end also starts the memory trim.
    int idle_sockets = server.Open_descriptors("socket:");
    int first = Connect_client(server.Port());
    ASSERT_TRUE(Echoes(first));
    close(first);
    ASSERT_TRUE(Eventually([&] { return server.Open_descriptors("socket:") == idle_sockets; }))
        << idle_sockets << " sockets before, " << server.Open_descriptors("socket:") << " now";

    // Far more peers than the server has descriptors: it takes what it can, the rest wait.
    std::vector<int> clients;
    for (int i = 0; i < 3 * limit; ++i)
        clients.push_back(Connect_client(server.Port()));
    ASSERT_TRUE(Echoes(clients[0]));
    ASSERT_TRUE(Eventually([&] { return server.Open_descriptors() >= limit - 8; }));
    // Full, it waits for descriptors instead of spinning on accepts that fail at once.
    long long cpu_before = server.Cpu_ms();
    unsigned long long quiet_start = GetTickCount64();
    poll(nullptr, 0, 300);
    EXPECT_LT(server.Cpu_ms() - cpu_before, static_cast<long long>(GetTickCount64() - quiet_start) / 2);
    for (int fd : clients)
        close(fd);

    // Every peer has gone: new ones are served.
    for (int i = 0; i < 2; ++i)
    {
        int fd = Connect_client(server.Port());
        EXPECT_TRUE(Echoes(fd)) << "peer " << i;
        close(fd);
    }
    EXPECT_TRUE(server.Finish());
    std::ifstream errors(folder / "server.err");
    std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
}
