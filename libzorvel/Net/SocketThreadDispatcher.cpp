#include "libzorvel/Net/SocketThreadDispatcher.h"

#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Utilities/CompletionPortManager.h"
#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"

void CSocketThreadDispatcher::Increase_thread_count(unsigned short count)
{
    if (Get_thread_count() >= count)
        return;
    CCriticalGuard guard(m_lock);
    while (m_threads.size() < count)
    {
        libzorvel::CEvent ready;
        m_threads.push_back(CThreadManager::Instance().Start_thread(
            Make_function_object(this, &CSocketThreadDispatcher::Th_work_thread, static_cast<void*>(&ready))));
        ready.Wait_plain(INFINITE);
    }
    m_cursor = 0;
}

size_t CSocketThreadDispatcher::Get_thread_count()
{
    CCriticalGuard guard(m_lock);
    return m_threads.size();
}

void CSocketThreadDispatcher::Th_work_thread(void* ready)
{
    // The port is made before the thread takes any socket: one made later, when a flood
    // of peers may have taken every descriptor, could fail, and a thread without its
    // port cannot go on.
    CCompletionPortManager::Instance();
    static_cast<libzorvel::CEvent*>(ready)->Set();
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
