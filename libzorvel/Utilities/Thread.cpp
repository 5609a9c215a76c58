#include "libzorvel/Utilities/Thread.h"

#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/IoCompletionPort.h"
#include "platform/base/Thread.h"

namespace
{
constexpr DWORD idle_slice_ms = 10;
constexpr DWORD over_poll_ms = 100;
}

ISynchronizeFunction* CThread::take_front()
{
    CCriticalGuard guard(m_queue_lock);
    if (m_queue.empty())
        return nullptr;
    ISynchronizeFunction* item = m_queue.front();
    m_queue.pop_front();
    return item;
}

bool CThread::Update()
{
    // The lock covers one removal only, never a running call.
    while (ISynchronizeFunction* item = take_front())
    {
        item->Run();
        item->Run_over();
    }
    return true;
}

void CThread::Start(CFunctionObject function)
{
    m_parent_thread = CThreadManager::Instance().Get_tls_thread();
    m_function = std::move(function);
    {
        CCriticalGuard guard(m_job_lock);
        m_done_event = libzorvel::CEvent(false);
    }
    m_start_event.Set();
}

void CThread::call_func(ISynchronizeFunction* item)
{
    CCriticalGuard guard(m_queue_lock);
    m_queue.push_back(item);
    if (m_completion_port)
        PostQueuedCompletionStatus(m_completion_port, 0, 0, nullptr);
    if (m_wake)
        m_wake(m_wake_context);
}

void CThread::Set_wake(WAKE_PROC wake, void* context)
{
    CCriticalGuard guard(m_queue_lock);
    m_wake = wake;
    m_wake_context = context;
}

void CThread::Set_completion_port(HANDLE port)
{
    CCriticalGuard guard(m_queue_lock);
    m_completion_port = port;
}

void CThread::Add_async_operation(CFunctionObject function)
{
    call_func(new CAsyncFunction(std::move(function)));  // deletes itself after running
}

void CThread::End()
{
    // Set before the observer is read: a looper whose Run starts meanwhile either is the
    // observer told below or sees the thread ending (CLooperBase::Run).
    m_stop = true;
    stop_observer();
    m_start_event.Set();
}

void CThread::Stop_work()
{
    stop_observer();
}

void CThread::stop_observer()
{
    // Under the lock: the thread may be leaving its loop and freeing its looper at the
    // same moment, and that looper clears itself under the same lock first.
    CCriticalGuard guard(m_observer_lock);
    if (m_end_observer)
        m_end_observer->Stop_work();
}

void CThread::Set_end_observer(IThreadEndObserver* observer)
{
    CCriticalGuard guard(m_observer_lock);
    m_end_observer = observer;
}

void CThread::Thread_started()
{
    CThreadManager::Instance().Set_tls_thread(this);
}

void CThread::thread_loop()
{
    m_over = false;
    Thread_started();
    while (!m_stop)
    {
        // An idle pooled thread serves its queue every 10 ms.
        while (!m_start_event.Wait_plain(idle_slice_ms))
            Update();
        m_start_event.Reset();
        if (m_function)
        {
            libzorvel::CEvent done = job_done_event();
            Set_end_observer(nullptr);
            m_function.Execute();
            Update();
            m_function.Release();
            CThreadManager::Instance().Recycle_thread(this);
            done.Set();
        }
    }
    Thread_over();
}

void CThread::Thread_over()
{
    // Dropped calls are finished without running: fire-and-forget items free
    // themselves, waited-for posters are released.
    while (ISynchronizeFunction* item = take_front())
        item->Run_over();
    CSingletonManager::Release_thread_manager();
    m_over = true;
}

libzorvel::CEvent CThread::job_done_event()
{
    CCriticalGuard guard(m_job_lock);
    return m_done_event;
}

void CThread::Wait()
{
    job_done_event().Wait();
}

void CThread::Wait_for_thread_over(unsigned int ms)
{
    if (m_over)
        return;
    for (unsigned int sleeps = 1;; ++sleeps)
    {
        Sleep(over_poll_ms);
        if (ms != 0 && sleeps > ms / over_poll_ms)
            return;
        if (m_over)
            return;
    }
}

void CThreadImpl::Begin_thread()
{
    // Not over from here on: an owner ending the thread before its loop has started must
    // wait for it rather than free it under the starting thread.
    m_over = false;
    _beginthread(&CThreadImpl::thread_entry, 0, this);
}

void CThreadImpl::thread_entry(void* self)
{
    static_cast<CThreadImpl*>(self)->thread_loop();
}
