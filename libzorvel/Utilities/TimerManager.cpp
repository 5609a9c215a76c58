/*
 * Registers with the thread's looper on construction, so that polling Update takes due timers off
 * the front of the ordered queue and fires them.
 */
#include "libzorvel/Utilities/TimerManager.h"

#include "libzorvel/Utilities/Looper/Looper.h"
#include "platform/base/Clock.h"

CTimerManager::CTimerManager()
{
    CLooper::Instance().AddStaticUpdate(this);
}

CTimerManager::~CTimerManager()
{
    // At a thread's end the looper goes first; none is made again just to leave it.
    if (CLooper* looper = CLooper::Current())
        looper->RemoveStaticUpdate(this);
}

bool CTimerManager::AddTimer(libzorvel::ITimer* timer)
{
    m_queue.insert(timer);
    return true;
}

bool CTimerManager::RemoveTimer(libzorvel::ITimer* timer)
{
    return m_queue.erase(timer) != 0;
}

bool CTimerManager::Update()
{
    const long long now = Crt_clock();
    while (!m_queue.empty() && (*m_queue.begin())->Get_deadline() <= now)
    {
        libzorvel::ITimer* timer = *m_queue.begin();
        // Removed before Timeout, which may change the deadline the set is ordered by, queue the
        // timer again or destroy it.
        m_queue.erase(m_queue.begin());
        timer->Timeout();
    }
    return true;
}
