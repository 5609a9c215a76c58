// TCP echo through CTcpServer/CNetSocket against a plain epoll echo, and TLS handshakes of
// CTlsConnection against `openssl s_time`, both with servers on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Net/TlsConnection.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "tools/bench/ServerThread.h"
#include "libzorvel/tests/net/NetTestSupport.h"
#include "libzorvel/tests/net/TlsTestSupport.h"

namespace
{
// Read once at program start and shared by both echo benchmarks. atoi turns text that is not a
// number into 0.
const int connections = getenv("NET_BENCH_CONNECTIONS") ? atoi(getenv("NET_BENCH_CONNECTIONS")) : 100;

// The framework's echo server, on a thread of its own running its looper.
class CFrameworkEchoServer : public INetSocketCallback
{
public:
    // m_sockets is declared before m_thread and so already exists when the server thread can first
    // call NewConnection.
    CFrameworkEchoServer() : m_thread(this, [this] { m_sockets.clear(); }) {}
    unsigned short Port() const { return m_thread.Port(); }

    void NewConnection(CNetSocket socket) override { m_sockets.push_back(socket); }
    // Echoes whatever piece has arrived, without looking for message borders; the client counts
    // bytes only.
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override { socket.Send(data, length); }
    void ConnectionClosed(CNetSocket) override {}
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

private:
    std::vector<CNetSocket> m_sockets;
    CServerThread m_thread;  // last: its thread stops before the sockets go
};

// The client side, on the benchmark thread: it ends the looper's run once the round's
// echoes are all in, as an application's handler would.
class CEchoClient : public INetSocketCallback
{
public:
    void NewConnection(CNetSocket) override {}
    void DataReceived(CNetSocket, const char*, unsigned int length) override
    {
        // TCP may split or join messages, so only the running total matters. It is never reset;
        // the benchmark moves target ahead instead. With 100 connections and 64-byte messages
        // target is 6400, then 12800.
        received += length;
        if (received >= target)
            CLooper::Instance().Stop();
    }
    void ConnectionClosed(CNetSocket) override {}
    // Only result 0 counts as connected, so a failed attempt leaves the count below the number the
    // benchmark waits for.
    void ConnectionResult(CNetSocket, int result) override { connected += result == 0; }
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

    size_t received = 0;
    size_t target = 0;
    int connected = 0;
};

void BM_EchoFramework(benchmark::State& state)
{
    // One message for every connection, given whole: the sockets send it without a copy.
    CDynamicBuffer message;
    message.Append(std::string(static_cast<size_t>(state.range(0)), 'm').data(), static_cast<unsigned>(state.range(0)));
    CFrameworkEchoServer server;
    CEchoClient client;
    std::vector<CNetSocket> sockets;
    for (int i = 0; i < connections; ++i)
    {
        sockets.emplace_back(&client);
        sockets.back().Connect("127.0.0.1", server.Port(), true, 0);
    }
    // All connections are up before the timed loop starts, so connecting is not part of the
    // figure.
    Loop_until([&] { return client.connected == connections; });
    for (auto _ : state)
    {
        // Must be set before the looper runs: the old target is already met, so the first echo
        // would end the round early. The size_t operand keeps the product from being computed in a
        // narrower type.
        client.target = client.received + size_t{message.Get_length()} * connections;
        for (CNetSocket& socket : sockets)
            socket.Send(message);
        CLooper::Instance().Run(10);
    }
    // Counts each message once, not once per direction, as the plain benchmark does.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * connections * state.range(0));
    state.SetLabel(GetIoCompletionBackend());
    for (CNetSocket& socket : sockets)
        socket.Disconnect(true);
    // Gives the looper time to deal with the disconnects while client, which the sockets call
    // back, still exists.
    Loop_for(50);
}

// The plain loop: non-blocking sockets and epoll on both sides.
void set_nonblocking(int fd)
{
    // Reads the present flags first so that only O_NONBLOCK is added.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Writes everything, waiting for room when the socket is full.
void write_all(int fd, const char* data, size_t length)
{
    while (length)
    {
        // May take only part of the data, hence the advance below. MSG_NOSIGNAL makes a closed
        // peer show up as an error return instead of a SIGPIPE that would end the process.
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n > 0)
        {
            data += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        // Any error but a full socket gives up the rest of the data. When the socket is full, poll
        // waits up to a second for room and send is then tried again.
        if (n < 0 && errno != EAGAIN)
            return;
        pollfd wait_for{fd, POLLOUT, 0};
        poll(&wait_for, 1, 1000);
    }
}

class CPlainEchoServer
{
public:
    CPlainEchoServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at 0, so the kernel picks a free one, and getsockname below reads back
        // which.
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1024);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, because run uses m_listener. Clients may connect before the thread reaches
        // accept, as the socket is already listening and queues them.
        m_thread = std::thread([this] { run(); });
    }
    ~CPlainEchoServer()
    {
        // The thread notices the flag after at most one 10 ms epoll wait when idle. The listener
        // is closed only after the join, since run uses it until then.
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    unsigned short Port() const { return m_port; }

private:
    void run()
    {
        int epoll = epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = m_listener;
        epoll_ctl(epoll, EPOLL_CTL_ADD, m_listener, &event);
        std::vector<int> fds;
        std::vector<char> buffer(102400);
        epoll_event events[128];
        while (!m_stop)
        {
            // The timeout makes the loop look at m_stop even when no event arrives.
            int count = epoll_wait(epoll, events, 128, 10);
            for (int i = 0; i < count; ++i)
            {
                int fd = events[i].data.fd;
                if (fd == m_listener)
                {
                    // One event can stand for several waiting connections, so it accepts until the
                    // non-blocking listener has none left.
                    for (int accepted; (accepted = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
                    {
                        int on = 1;
                        // Sends small echoes at once; otherwise Nagle's algorithm could hold back
                        // a 64-byte reply until earlier data is acknowledged.
                        setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                        epoll_event added{};
                        added.events = EPOLLIN;
                        added.data.fd = accepted;
                        epoll_ctl(epoll, EPOLL_CTL_ADD, accepted, &added);
                        fds.push_back(accepted);
                    }
                    continue;
                }
                // Reads until the socket is empty or closed, and writes each piece back before
                // reading the next, so one buffer serves all connections.
                for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
                    write_all(fd, buffer.data(), static_cast<size_t>(n));
            }
        }
        for (int fd : fds)
            close(fd);
        close(epoll);
    }

    int m_listener;
    unsigned short m_port;
    // Atomic because the destructor sets it on one thread while run reads it on another.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_EchoPlainEpoll(benchmark::State& state)
{
    const std::string message(static_cast<size_t>(state.range(0)), 'm');
    CPlainEchoServer server;
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i)
    {
        int fd = Connect_client(server.Port());
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The receive loop below relies on this: it ends when recv finds nothing more, where a
        // blocking socket would stall it.
        set_nonblocking(fd);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
        fds.push_back(fd);
    }
    std::vector<char> buffer(102400);
    epoll_event events[128];
    for (auto _ : state)
    {
        // Bytes still to come back over all connections together, for example 100 × 64 = 6400. The
        // value is unsigned and reaches exactly 0, because the server returns just the bytes it
        // was sent.
        size_t pending = message.size() * connections;
        for (int fd : fds)
            write_all(fd, message.data(), message.size());
        while (pending)
        {
            int count = epoll_wait(epoll, events, 128, 1000);
            for (int i = 0; i < count; ++i)
                for (ssize_t n; (n = recv(events[i].data.fd, buffer.data(), buffer.size(), 0)) > 0;)
                    pending -= static_cast<size_t>(n);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * connections * static_cast<int64_t>(message.size()));
    for (int fd : fds)
        close(fd);
    close(epoll);
}

// Both echo benchmarks take the same two message sizes, so their rows can be compared pair by
// pair.
BENCHMARK(BM_EchoFramework)->Arg(64)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EchoPlainEpoll)->Arg(64)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);

// TLS handshakes against `openssl s_server` with a certificate of a local authority that the
// client trusts through SSL_CERT_FILE.
class CTlsPeer
{
public:
    CTlsPeer()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tlsbench-XXXXXX";
        m_folder = mkdtemp(pattern);
        m_pki = std::make_unique<CTestPki>(m_folder);
        m_pki->Server("server", "localhost", -3600, 86400);
        // Set before the benchmark opens its first connection, because OpenSSL consults this
        // variable when it loads its default trusted certificates.
        setenv("SSL_CERT_FILE", m_pki->Path("ca.pem").c_str(), 1);
        m_port = Free_port();
        m_server = std::make_unique<CChildProcess>(std::vector<std::string>{
            "/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_port), "-cert",
            m_pki->Path("server.pem"), "-key", m_pki->Path("server.key"), "-quiet"});
        // The server is a separate process that needs a moment to start; without the wait the
        // first handshake could find the port closed.
        Eventually([&] { return Port_open(m_port); });
    }
    ~CTlsPeer()
    {
        // The server goes first, since it was started with key and certificate files from the
        // folder that is removed last.
        m_server.reset();
        m_pki.reset();
        std::filesystem::remove_all(m_folder);
    }
    unsigned short Port() const { return m_port; }

private:
    std::string m_folder;
    std::unique_ptr<CTestPki> m_pki;
    unsigned short m_port;
    std::unique_ptr<CChildProcess> m_server;
};

class CHandshakes : public ITlsCallback
{
public:
    void Connection_result(CTlsConnection, int result) override
    {
        // Set on failure too, so a failed handshake ends the wait and shows up in the failed
        // counter instead.
        done = true;
        failed += result != 0;
    }
    void Data_sent(CTlsConnection) override {}
    void Connection_closed(CTlsConnection) override {}
    void Data_received(CTlsConnection, const char*, unsigned int) override {}
    bool done = false;
    int failed = 0;
};

void BM_TlsHandshakeFramework(benchmark::State& state)
{
    CTlsPeer peer;
    CHandshakes handshakes;
    for (auto _ : state)
    {
        // Cleared before Connect; a value left from the previous iteration would let Loop_until
        // return before this handshake is done.
        handshakes.done = false;
        // A new object for each iteration, so the time covers the TCP connect, the handshake and
        // the disconnect.
        CTlsConnection connection(&handshakes);
        connection.Connect("localhost", peer.Port(), true, 0);
        Loop_until([&] { return handshakes.done; });
        connection.Disconnect(true);
    }
    Loop_for(20);
    // kIsRate divides by the elapsed time, so 600 iterations in 3 seconds are reported as 200.
    state.counters["handshakes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = handshakes.failed;
}

// `openssl s_time -new` against the same kind of server: new sessions, one at a time.
void BM_TlsHandshakeOpensslSTime(benchmark::State& state)
{
    CTlsPeer peer;
    double per_second = 0;
    for (auto _ : state)
    {
        // s_time does its own repeating for 3 seconds, which is why this benchmark is registered
        // with a single iteration.
        std::string command = "/usr/bin/openssl s_time -connect 127.0.0.1:" + std::to_string(peer.Port()) +
                              " -new -time 3 2>/dev/null";
        FILE* output = popen(command.c_str(), "r");
        char line[512];
        while (fgets(line, sizeof line, output))
        {
            long count;
            double seconds;
            // The last line that yields both numbers decides: 600 connections in 3 seconds give
            // 200. The check on seconds keeps the division away from zero.
            if (sscanf(line, "%ld connections in %lf real seconds", &count, &seconds) == 2 && seconds > 0)
                per_second = static_cast<double>(count) / seconds;
        }
        pclose(output);
    }
    // Already a rate, so it is stored as a plain number without kIsRate.
    state.counters["handshakes_per_s"] = per_second;
}

// Runs for at least 3 seconds, the same span s_time is given.
BENCHMARK(BM_TlsHandshakeFramework)->UseRealTime()->MinTime(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TlsHandshakeOpensslSTime)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
