// A framework thread: an operating-system thread with a work queue that other threads
// post calls to and that it runs in order, on itself.
#pragma once

#include <atomic>
#include <deque>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/SynchronizeFunction.h"
#include "libzorvel/Utilities/Updatee.h"

class CThread : public IUpdatee
{
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    // Items still queued are not destroyed.
    ~CThread() override = default;

    // Runs every call queued at this moment and those queued meanwhile; always true.
    bool Update() override;
    virtual void Begin_thread() = 0;

    // Hands the thread a job; it runs as soon as the thread wakes.
    void Start(CFunctionObject function);
    void call_func(ISynchronizeFunction* item);
    void Add_async_operation(CFunctionObject function);

    // Ends the thread after its current job; calls still queued then are dropped.
    void End();
    // Stops the work loop running on the thread (its looper); the thread stays.
    void Stop_work();
    // The work loop that End and Stop_work stop (the thread's looper); it clears itself
    // before its end, and the clearing waits for a call to it in progress.
    void Set_end_observer(IThreadEndObserver* observer);
    // The thread's completion port, woken by every queued call so that a looper waiting
    // on the port runs the call at once; null when the thread has none.
    void Set_completion_port(HANDLE port);
    // How to wake the thread's loop when it is not the framework's (the UI thread's): called
    // by every queued call, under the queue's lock; the wake itself is what coalesces. Null
    // removes it.
    typedef void (*WAKE_PROC)(void* context);
    void Set_wake(WAKE_PROC wake, void* context);
    CThread* Get_parent_thread() const { return m_parent_thread; }

    void Thread_started();
    void Thread_over();
    // Waits until the current job is done, serving the caller's queue meanwhile.
    void Wait();
    // Polls every 100 ms until the thread is over or ms have passed (0: no limit).
    void Wait_for_thread_over(unsigned int ms);
    bool Is_over() const { return m_over; }
    // End has been called: the thread finishes its current job and goes.
    bool Is_ending() const { return m_stop; }

protected:
    void thread_loop();

    std::atomic<bool> m_over{true};

private:
    ISynchronizeFunction* take_front();
    libzorvel::CEvent job_done_event();

    std::atomic<bool> m_stop{false};
    libzorvel::CEvent m_start_event{false};
    CFunctionObject m_function;
    // One event per job, so that a job's late completion cannot release the waiter of
    // the next job handed to the same thread.
    libzorvel::CEvent m_done_event{false};
    CCritical m_job_lock;  // guards m_done_event
    std::deque<ISynchronizeFunction*> m_queue;  // not owned: Run_over ends each (a posted call frees itself, a sent one frees its waiter)
    CCritical m_queue_lock;
    HANDLE m_completion_port = nullptr;  // guarded by the queue lock
    WAKE_PROC m_wake = nullptr;          // guarded by the queue lock
    void* m_wake_context = nullptr;  // not owned: handed back to m_wake; guarded by the queue lock
    CThread* m_parent_thread = nullptr;  // not owned: the thread manager's
    void stop_observer();

    IThreadEndObserver* m_end_observer = nullptr;  // not owned; guarded by m_observer_lock
    CCritical m_observer_lock;
};

class CThreadImpl : public CThread
{
public:
    void Begin_thread() override;

private:
    static void thread_entry(void* self);
};
