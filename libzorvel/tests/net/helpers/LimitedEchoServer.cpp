// An echo server (CTcpServer) that runs under a low descriptor limit, for the tests that
// fill every descriptor of a server. Arguments: the limit, then the number of socket
// threads. It prints "port N" once it listens on 127.0.0.1, serves until its standard
// input has ended and its peers have gone, then releases everything and exits 0.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"

namespace
{
// Keeps every connection until its peer goes; each is released on its own thread, in
// its close event.
class CEchoServer : public INetSocketCallback
{
public:
    void NewConnection(CNetSocket socket) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open.emplace(socket.GetCore(), socket);
    }
    void DataReceived(CNetSocket socket, const char* data, unsigned int length) override
    {
        socket.Send(data, length);
    }
    void ConnectionClosed(CNetSocket socket) override
    {
        CNetSocket kept;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto found = m_open.find(socket.GetCore());
            if (found == m_open.end())
                return;
            kept = found->second;
            m_open.erase(found);
        }
    }
    void ConnectionResult(CNetSocket, int) override {}
    void Data_sent(CNetSocket) override {}
    void Receive_timeout(CNetSocket) override {}

    size_t Open_count() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_open.size();
    }

private:
    mutable std::mutex m_lock;
    std::map<CNetSocketCore*, CNetSocket> m_open;
};

// Ends the loop once standard input has ended and every connection has closed, each
// on its own thread.
class CInputWatch : public IUpdatee
{
public:
    explicit CInputWatch(const CEchoServer& server) : m_server(server) {}
    bool Update() override
    {
        pollfd input{0, POLLIN, 0};
        char byte;
        if (!m_ended && poll(&input, 1, 0) == 1 && read(0, &byte, 1) <= 0)
            m_ended = true;
        if (m_ended && m_server.Open_count() == 0)
            CLooper::Instance().Stop();
        return true;
    }

private:
    const CEchoServer& m_server;
    bool m_ended = false;
};
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s descriptor-limit socket-threads\n", argv[0]);
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(atoi(argv[1]));
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    {
        perror("setrlimit");
        return 2;
    }
    // A server's log runs from its start.
    LOG_PRINTF(254, "LimitedEchoServer", "main", "descriptor limit %s", argv[1]);
    CSocketThreadDispatcher::Instance().Increase_thread_count(static_cast<unsigned short>(atoi(argv[2])));
    CEchoServer echo;
    {
        CTcpServer server(&echo);
        if (server.Listen(0, "127.0.0.1") != 0)
            return 1;
        SSocketAddress local;
        server.Get_local_address(&local);
        printf("port %u\n", local.port);
        fflush(stdout);
        CInputWatch watch(echo);
        CLooper::Instance().AddStaticUpdate(&watch);
        CLooper::Instance().Run(10);
        CLooper::Instance().RemoveStaticUpdate(&watch);
    }
    CSocketThreadDispatcher::Instance().Release();
    return 0;
}
