#include "platform/base/Synch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/KernelObject.h"

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_destroy(&section->mutex);
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_unlock(&section->mutex);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    return pthread_mutex_trylock(&section->mutex) == 0;
}

namespace
{
class CEventObject final : public CKernelObject
{
public:
    CEventObject(bool manual_reset, bool signalled) : m_manual_reset(manual_reset), m_signalled(signalled) {}

    // Waiters are woken under the lock: a waiter that returns may close the event at
    // once, so nothing may touch it after the lock is released.
    void Set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
        if (m_manual_reset)
            m_changed.notify_all();
        else
            m_changed.notify_one();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = false;
    }

    DWORD Wait(DWORD ms) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto signalled = [this] { return m_signalled; };
        if (ms == INFINITE)
            m_changed.wait(lock, signalled);
        else if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), signalled))
            return WAIT_TIMEOUT;
        if (!m_manual_reset)
            m_signalled = false;
        return WAIT_OBJECT_0;
    }

private:
    const bool m_manual_reset;
    bool m_signalled;
    std::mutex m_mutex;
    std::condition_variable m_changed;  // steady clock: immune to wall-clock changes
};
}

HANDLE CreateEventA(void* security, BOOL manual_reset, BOOL initial_state, LPCSTR name)
{
    if (security || name)
        return nullptr;
    CKernelObject* object = new CEventObject(manual_reset != FALSE, initial_state != FALSE);
    return object;
}

BOOL SetEvent(HANDLE event)
{
    auto* object = dynamic_cast<CEventObject*>(static_cast<CKernelObject*>(event));
    if (!object)
        return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    auto* object = dynamic_cast<CEventObject*>(static_cast<CKernelObject*>(event));
    if (!object)
        return FALSE;
    object->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms)
{
    if (!handle)
        return WAIT_FAILED;
    return static_cast<CKernelObject*>(handle)->Wait(ms);
}

BOOL CloseHandle(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return FALSE;
    delete static_cast<CKernelObject*>(handle);
    return TRUE;
}
