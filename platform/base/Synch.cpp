/*
 * Provides Win32-style critical sections, events and waits on top of pthread and standard C++
 * primitives. A HANDLE points to a CKernelObject, whose own Wait does the waiting. A thread that
 * sets a wait hook gets an SWaiter, through which other threads can interrupt its event waits; the
 * hook then runs on the waiting thread and the wait goes on. Where both locks are needed, the
 * waiter's is taken before the event's.
 */
#include "platform/base/Synch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/IoPort.h"
#include "platform/base/KernelObject.h"

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so the owning thread may enter again; it must leave as many times as it entered.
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
class CEventObject;

// The link between a thread with a hook and those that alert it. The context needs no lock, since
// only the owning thread writes and reads it.
struct SWaiter
{
    std::atomic<WAIT_HOOK> hook{nullptr};
    void* context = nullptr;
    std::atomic<bool> alerted{false};
    std::mutex mutex;                 // guards waiting; never taken while an event's lock is held
    CEventObject* waiting = nullptr;  // the event the thread waits on now
};

thread_local SWaiter* t_waiter = nullptr;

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

    // Wakes a waiter so that it runs its thread's hook.
    void Alert()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Wakes everyone, because notify_one might pick a thread other than the alerted one; the
        // rest find nothing changed and sleep on.
        m_changed.notify_all();
    }

    DWORD Wait(DWORD ms) override
    {
        SWaiter* waiter = t_waiter;
        if (waiter && waiter->hook.load())
            return wait_serving(waiter, ms);
        std::unique_lock<std::mutex> lock(m_mutex);
        auto signalled = [this] { return m_signalled; };
        if (ms == INFINITE)
            m_changed.wait(lock, signalled);
        else if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), signalled))
            return WAIT_TIMEOUT;
        // Taken back under the same lock, so one Set releases one waiter. Two Sets before a wait
        // still count as one.
        if (!m_manual_reset)
            m_signalled = false;
        return WAIT_OBJECT_0;
    }

private:
    DWORD wait_serving(SWaiter* waiter, DWORD ms)
    {
        // Fixed once, so alerts do not lengthen the wait: with ms 100 and an alert after 60, 40
        // remain, less the hook's own time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
        for (;;)
        {
            {
                std::lock_guard<std::mutex> guard(waiter->mutex);
                // Must come before alerted is tested. The alerter sets alerted first and then
                // looks at waiting, so either it finds this event and wakes it, or the test below
                // sees the flag.
                waiter->waiting = this;
            }
            bool signalled = false, alerted = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                auto woken = [&] { return m_signalled || waiter->alerted.load(); };
                if (ms == INFINITE)
                    m_changed.wait(lock, woken);
                else
                    m_changed.wait_until(lock, deadline, woken);
                signalled = m_signalled;
                if (signalled && !m_manual_reset)
                    m_signalled = false;
                // A signal wins over an alert, which then stays set and is served in a later wait
                // with a hook.
                alerted = !signalled && waiter->alerted.exchange(false);
            }
            {
                std::lock_guard<std::mutex> guard(waiter->mutex);
                // Once this is cleared under the waiter's lock no alerter can reach the event, so
                // the caller may close it after the return.
                waiter->waiting = nullptr;
            }
            if (signalled)
                return WAIT_OBJECT_0;
            // Only a passed deadline leads here: an INFINITE wait wakes with one of the two flags
            // set, and only this thread clears alerted.
            if (!alerted)
                return WAIT_TIMEOUT;
            // Runs with no lock held, so the hook may set events or wait itself; the next round
            // enters this event in waiting again.
            if (WAIT_HOOK hook = waiter->hook.load())
                hook(waiter->context);
        }
    }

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
    // Converted to the base class before it becomes a HANDLE, because each use casts the HANDLE
    // back to that class.
    CKernelObject* object = new CEventObject(manual_reset != FALSE, initial_state != FALSE);
    return object;
}

BOOL SetEvent(HANDLE event)
{
    // Null for a null handle and for a kernel object that is not an event.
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
    if (ms != 0)
        Flush_thread_io();
    return static_cast<CKernelObject*>(handle)->Wait(ms);
}

// Acts on the calling thread. A null hook returns its waits to the plain path, while the returned
// waiter stays valid for alerts.
void* Set_thread_wait_hook(WAIT_HOOK hook, void* context)
{
    if (!t_waiter)
        t_waiter = new SWaiter;  // lives to the end of the process: other threads may alert it
    t_waiter->context = context;
    t_waiter->hook.store(hook);
    return t_waiter;
}

void Alert_waiting_thread(void* waiter_handle)
{
    auto* waiter = static_cast<SWaiter*>(waiter_handle);
    if (!waiter)
        return;
    waiter->alerted.store(true);
    // Held during Alert, which keeps the waiting thread from leaving its wait and closing the
    // event meanwhile. If the thread is not waiting, the flag alone carries the alert to its next
    // wait with a hook.
    std::lock_guard<std::mutex> guard(waiter->mutex);
    if (waiter->waiting)
        waiter->waiting->Alert();
}

BOOL CloseHandle(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return FALSE;
    // Destroys the object at once, as no references are counted here; no other thread may still be
    // using it.
    delete static_cast<CKernelObject*>(handle);
    return TRUE;
}
