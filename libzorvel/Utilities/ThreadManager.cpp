#include "libzorvel/Utilities/ThreadManager.h"

#include <vector>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Thread.h"
#include "platform/base/Thread.h"

namespace
{
constexpr DWORD end_poll_ms = 100;
constexpr int end_polls = 101;
}

CThreadManager::CThreadManager() : m_tls_index(TlsAlloc()) {}

CThreadManager::~CThreadManager()
{
    m_critical.Enter();
    std::vector<CThread*> in_use(m_threads_in_use.begin(), m_threads_in_use.end());
    std::vector<CThread*> idle(m_idle_threads.begin(), m_idle_threads.end());
    m_critical.Leave();

    for (CThread* thread : in_use)
        thread->End();
    for (CThread* thread : idle)
        thread->End();

    auto wait_over = [](CThread* thread) {
        for (int poll = 0; poll < end_polls && !thread->Is_over(); ++poll)
            Sleep(end_poll_ms);
    };
    for (CThread* thread : in_use)
        wait_over(thread);
    for (CThread* thread : idle)
        wait_over(thread);

    // A thread still running after its last poll is left alone: freeing it would pull
    // its state from under it.
    for (CThread* thread : idle)
        if (thread->Is_over())
            delete thread;
    for (CThread* thread : in_use)
        if (thread->Is_over())
            delete thread;
    TlsFree(m_tls_index);
}

CThread* CThreadManager::Start_thread(CFunctionObject function)
{
    CThread* thread = alloc_thread();
    thread->Start(std::move(function));
    return thread;
}

CThread* CThreadManager::Start_static_function(void (*function)(void*))
{
    return Start_thread(CFunctionObject(new CStaticFunctionObject1<void*>(function, nullptr)));
}

CThread* CThreadManager::Get_tls_thread()
{
    if (auto* thread = static_cast<CThread*>(TlsGetValue(m_tls_index)))
        return thread;
    // A thread the framework did not start: wrapped, never started, never recycled.
    CThread* thread = new CThreadImpl;  // owned by the manager, deleted with it
    Set_tls_thread(thread);
    CCriticalGuard guard(m_critical);
    m_threads_in_use.insert(thread);
    return thread;
}

CThread* CThreadManager::alloc_thread()
{
    CCriticalGuard guard(m_critical);
    CThread* thread = nullptr;
    // A pooled thread someone ended would never run the job; it stays listed, to be freed
    // with the manager.
    for (auto idle = m_idle_threads.begin(); idle != m_idle_threads.end(); ++idle)
        if (!(*idle)->Is_ending())
        {
            thread = *idle;
            m_idle_threads.erase(idle);
            break;
        }
    if (!thread)
    {
        thread = new CThreadImpl;  // owned by the manager, deleted with it
        thread->Begin_thread();
    }
    m_threads_in_use.insert(thread);
    return thread;
}

size_t CThreadManager::Get_idle_thread_count()
{
    CCriticalGuard guard(m_critical);
    size_t count = 0;
    for (CThread* thread : m_idle_threads)
        count += !thread->Is_ending();
    return count;
}

void CThreadManager::Recycle_thread(CThread* thread)
{
    CCriticalGuard guard(m_critical);
    m_threads_in_use.erase(thread);
    m_idle_threads.push_back(thread);
}

void CThreadManager::Set_tls_thread(CThread* thread)
{
    TlsSetValue(m_tls_index, thread);
}

namespace singleton_detail
{
CThread* calling_thread()
{
    return CThreadManager::Instance().Get_tls_thread();
}

void start_static_function(void (*function)(void*))
{
    CThreadManager::Instance().Start_static_function(function);
}

void run_thread_looper()
{
    CLooper& looper = CLooper::Instance();
    looper.Run(10);
}
}
