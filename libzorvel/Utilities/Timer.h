// Millisecond timers that fire on the thread that started them. While running, a timer
// sits in its thread's timer manager, which the thread's looper polls every cycle, so
// only that thread may change it until it stops (a debug build checks this); a stopped
// timer may be started on any thread, which it then belongs to.
// Constructing a timer creates the constructing thread's timer manager and looper.
#pragma once

#include "libzorvel/Utilities/FunctionObject.h"
#include "platform/base/OwningThread.h"

class CTimerManager;
class CSimpleTimer;

namespace libzorvel
{
// What the timer manager knows of a timer.
class ITimer
{
public:
    virtual ~ITimer() = default;
    virtual long long Get_deadline() const = 0;
    // Called by the manager once it has taken the timer out of its queue.
    virtual void Timeout() = 0;
};
}

// Times are milliseconds of the framework clock (Crt_clock). A queued timer's deadline
// never changes: a later expiry is recorded as a pending shift and applied when the old
// deadline comes, an earlier one re-queues the timer.
class CTimer : public libzorvel::ITimer
{
public:
    // Stopped and repeating, with the given interval.
    CTimer(CFunctionObject function, long long interval);
    // Copies every field and shares the function; the copy itself is not queued.
    CTimer(const CTimer&) = default;
    CTimer& operator=(const CTimer&) = delete;
    ~CTimer() override;

    // 0 when started; 1, changing nothing, when running or suspended or the interval is 0.
    int Start(bool repeat);
    void Stop();
    // Keeps the time left; Continue starts it again with that time.
    void Suspend();
    void Continue();
    // A negative value is ignored; 0 stops a running timer.
    void Set_interval(long long interval);
    // The coming expiry becomes now + interval.
    void Restart();

    bool Is_running() const { return m_state == running; }
    long long Get_interval() const { return m_interval; }
    long long Get_deadline() const override { return m_deadline; }
    void Timeout() override;

private:
    enum EState : int
    {
        stopped = 0,
        running = 1,
        suspended = 2,
    };

    // Queues the timer on the calling thread's manager, which becomes its manager.
    void queue_here();
    void unqueue();

    bool m_repeat = true;
    long long m_interval;
    long long m_pending_shift = 0;
    long long m_deadline;
    CFunctionObject m_function;
    int m_state = stopped;
    // The thread that queued the timer: its manager is m_manager.
    COwningThread m_thread;
    CTimerManager* m_manager;  // not owned: the timer manager of the thread that made the timer
};

class ITimerCallback
{
public:
    virtual ~ITimerCallback() = default;
    virtual void Time_out(CSimpleTimer* timer) = 0;
};

// A timer that calls its owner's Time_out with itself.
class CSimpleTimer : public CTimer
{
public:
    explicit CSimpleTimer(ITimerCallback* callback);

    // Stops the timer when it runs, sets the interval (a negative ms keeps the old one)
    // and starts it; with a zero interval it stays stopped.
    void Start(long ms, bool repeat);
    void Timer_time_out(void*);

private:
    ITimerCallback* m_callback;  // not owned: the timer's owner
};
