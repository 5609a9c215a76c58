// Hands accepted sockets to socket threads in rotation, or starts them on the accepting
// thread while there are none. Any thread may dispatch.
#pragma once

#include <vector>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Singleton.h"

class CThread;
class CNetSocketCore;

class CSocketThreadDispatcher : public CSingleton<CSocketThreadDispatcher, 128>
{
    friend class CSingleton<CSocketThreadDispatcher, 128>;

public:
    // Starts socket threads until there are count, each ready to serve when this returns;
    // never lowers the number. False when it stopped short: out of descriptors, a thread
    // could not make its port (it is not used, and a later call tries again).
    bool Increase_thread_count(unsigned short count);
    void Dispatch_socket(CNetSocketCore* socket);
    size_t Get_thread_count();

private:
    CSocketThreadDispatcher() = default;
    ~CSocketThreadDispatcher() override;

    void Th_work_thread(void*);
    static void S_start_socket(CNetSocketCore* socket);

    std::vector<CThread*> m_threads;  // not owned: the thread manager's
    size_t m_cursor = 0;
    CCritical m_lock;
};
