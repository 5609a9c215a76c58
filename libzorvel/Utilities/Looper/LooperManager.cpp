/*
 * Keeps the loopers' pointers in one set under one lock, so that a looper cannot leave while the
 * stop loop is calling into it.
 */
#include "libzorvel/Utilities/Looper/LooperManager.h"

#include "libzorvel/Utilities/Looper/LooperBase.h"
#include "libzorvel/Utilities/Updatee.h"

void CLooperManagerBase::Add_looper(CLooperBase* looper)
{
    CCriticalGuard guard(m_critical);
    m_loopers.insert(looper);
}

void CLooperManagerBase::Remove_looper(CLooperBase* looper)
{
    CCriticalGuard guard(m_critical);
    m_loopers.erase(looper);
}

void CLooperManagerBase::Stop_all_loopers()
{
    {
        CCriticalGuard guard(m_critical);
        for (CLooperBase* looper : m_loopers)
            looper->Stop();
    }
    // Told with the lock released, so that it may add or remove loopers.
    if (IThreadEndObserver* observer = m_stop_all_observer)
        observer->Stop_work();
}
