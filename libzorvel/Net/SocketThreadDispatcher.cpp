#include "libzorvel/Net/SocketThreadDispatcher.h"

#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Utilities/CompletionPortManager.h"
#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"

namespace
{
// What a starting socket thread tells the starter.
struct SThreadStart
{
    libzorvel::CEvent ready;
    bool has_port = false;
};
}

bool CSocketThreadDispatcher::Increase_thread_count(unsigned short count)
{
    if (Get_thread_count() >= count)
        return true;
    CCriticalGuard guard(m_lock);
    while (m_threads.size() < count)
    {
        SThreadStart start;
        CThread* thread = CThreadManager::Instance().Start_thread(
            Make_function_object(this, &CSocketThreadDispatcher::Th_work_thread, static_cast<void*>(&start)));
        start.ready.Wait_plain(INFINITE);
        if (!start.has_port)
            break;
        m_threads.push_back(thread);
    }
    m_cursor = 0;
    return m_threads.size() >= count;
}

size_t CSocketThreadDispatcher::Get_thread_count()
{
    CCriticalGuard guard(m_lock);
    return m_threads.size();
}

void CSocketThreadDispatcher::Th_work_thread(void* start_record)
{
    // The port is made before the thread takes any socket: one made later, when a flood
    // of peers may have taken every descriptor, could fail, and a socket the thread took
    // could not be served. Without it the thread takes none, and goes back to the pool.
    auto* start = static_cast<SThreadStart*>(start_record);
    bool has_port = CCompletionPortManager::Instance().Make_port();
    start->has_port = has_port;
    start->ready.Set();  // the record is the starter's again
    if (has_port)
        CLooper::Instance().Run(10);
}

void CSocketThreadDispatcher::Dispatch_socket(CNetSocketCore* socket)
{
    CThread* thread = nullptr;
    {
        CCriticalGuard guard(m_lock);
        if (!m_threads.empty())
        {
            thread = m_threads[m_cursor];
            m_cursor = (m_cursor + 1) % m_threads.size();
        }
    }
    if (!thread)
    {
        S_start_socket(socket);
        return;
    }
    thread->Add_async_operation(CFunctionObject(new CStaticFunctionObject1<void*>(
        [](void* core) { S_start_socket(static_cast<CNetSocketCore*>(core)); }, socket)));
}

void CSocketThreadDispatcher::S_start_socket(CNetSocketCore* socket)
{
    socket->Start_accepted();
}

CSocketThreadDispatcher::~CSocketThreadDispatcher()
{
    CCriticalGuard guard(m_lock);
    for (CThread* thread : m_threads)
        thread->Stop_work();
    m_threads.clear();
}
