// A framework TCP server on a thread of its own that runs its looper, for benchmarks whose
// client side runs on the benchmark thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "libzorvel/Net/TcpServer.h"
#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/Looper/Looper.h"

class CServerThread
{
public:
    // Listens on 127.0.0.1 with callback; at_end runs on the thread after its looper stops.
    CServerThread(INetSocketCallback* callback, std::function<void()> at_end)
    {
        m_thread = std::thread([this, callback, at_end] {
            CTcpServer server(callback);
            server.Listen(0, "127.0.0.1");
            SSocketAddress local;
            server.Get_local_address(&local);
            m_port = local.port;
            m_looper = &CLooper::Instance();
            m_ready.Set();
            m_looper->Run(10);
            at_end();
        });
        m_ready.Wait_plain(10000);
    }
    ~CServerThread()
    {
        m_looper->Stop();
        m_thread.join();
    }
    unsigned short Port() const { return m_port; }

private:
    std::thread m_thread;
    std::atomic<unsigned short> m_port{0};
    CLooper* m_looper = nullptr;
    libzorvel::CEvent m_ready{false};
};
