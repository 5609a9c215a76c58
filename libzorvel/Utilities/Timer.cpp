#include "libzorvel/Utilities/Timer.h"

#include "libzorvel/Utilities/TimerManager.h"
#include "platform/base/Clock.h"

namespace
{
long long now_ms()
{
    return Crt_clock();
}
}

CTimer::CTimer(CFunctionObject function, long long interval)
    : m_interval(interval), m_deadline(now_ms()), m_function(std::move(function)), m_manager(&CTimerManager::Instance())
{
}

CTimer::~CTimer()
{
    Stop();
}

void CTimer::queue_here()
{
    m_thread.Take();
    m_manager = &CTimerManager::Instance();
    m_manager->AddTimer(this);
}

void CTimer::unqueue()
{
    m_thread.Check("CTimer::unqueue");
    m_manager->RemoveTimer(this);
}

int CTimer::Start(bool repeat)
{
    if (m_state != stopped || m_interval == 0)
        return 1;
    m_pending_shift = 0;
    m_repeat = repeat;
    m_deadline = now_ms() + m_interval;
    queue_here();
    m_state = running;
    return 0;
}

void CTimer::Stop()
{
    if (m_state == stopped)
        return;
    m_repeat = false;
    if (m_state == running)
        unqueue();
    m_state = stopped;
}

void CTimer::Suspend()
{
    if (m_state != running)
        return;
    m_pending_shift += m_deadline - now_ms();
    unqueue();
    m_state = suspended;
}

void CTimer::Continue()
{
    if (m_state != suspended)
        return;
    m_deadline = now_ms() + m_pending_shift;
    m_pending_shift = 0;
    queue_here();
    m_state = running;
}

void CTimer::Set_interval(long long interval)
{
    if (interval < 0)
        return;
    if (m_state == running)
    {
        if (interval == 0)
        {
            Stop();
        }
        else
        {
            long long delta = interval - m_interval;
            if (m_pending_shift + delta >= 0)
            {
                m_pending_shift += delta;
            }
            else
            {
                // The expiry comes earlier: the queued deadline itself must move.
                unqueue();
                m_deadline += m_pending_shift + delta;
                m_pending_shift = 0;
                queue_here();
            }
        }
    }
    else if (m_state == suspended)
    {
        m_pending_shift += interval - m_interval;
    }
    m_interval = interval;
}

void CTimer::Restart()
{
    if (m_state == running)
    {
        m_pending_shift = now_ms() + m_interval - m_deadline;
    }
    else if (m_state == suspended)
    {
        m_pending_shift = 0;
        m_state = stopped;
        Start(m_repeat);
    }
}

void CTimer::Timeout()
{
    if (m_pending_shift != 0)
    {
        m_deadline += m_pending_shift;
        m_pending_shift = 0;
        queue_here();
        return;
    }
    // The function may stop, restart or destroy the timer: it runs on a handle of its
    // own, after the timer is queued again or stopped, and nothing touches the timer
    // after it.
    CFunctionObject function = m_function;
    if (m_repeat && m_interval > 0)
    {
        m_deadline += m_interval;
        queue_here();
    }
    else
    {
        // A repeating timer whose interval became 0 while suspended fires once and stops,
        // rather than being queued again at the same deadline without end.
        m_repeat = false;
        m_state = stopped;
    }
    function.Execute();
}

CSimpleTimer::CSimpleTimer(ITimerCallback* callback)
    : CTimer(Make_function_object(this, &CSimpleTimer::Timer_time_out, static_cast<void*>(nullptr)), 0),
      m_callback(callback)
{
}

void CSimpleTimer::Start(long ms, bool repeat)
{
    Stop();
    Set_interval(ms);
    CTimer::Start(repeat);
}

void CSimpleTimer::Timer_time_out(void*)
{
    m_callback->Time_out(this);
}
