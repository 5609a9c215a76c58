// A thread of its own running its looper until destroyed, for a server whose sockets must
// live on it. Serve runs on the thread first: it makes the server, listening, sets the port
// and returns the holder of what must stay alive, released on the thread once the looper
// stopped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/Looper/Looper.h"

class CLooperThread
{
public:
    using CServe = std::function<std::shared_ptr<void>(unsigned short& port)>;

    explicit CLooperThread(CServe serve)
    {
        m_thread = std::thread([this, serve] {
            unsigned short port = 0;
            std::shared_ptr<void> kept = serve(port);
            m_port = port;
            m_looper = &CLooper::Instance();
            m_ready.Set();
            m_looper->Run(10);
        });
        m_ready.Wait_plain(10000);
    }
    ~CLooperThread()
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
