#include "libzorvel/Utilities/Looper/LooperBase.h"

#include "libzorvel/Utilities/Looper/LooperManager.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"

CLooperBase::CLooperBase() = default;

CLooperBase::~CLooperBase()
{
    detach();
}

void CLooperBase::attach()
{
    m_attached = true;
    CLooperManager::Instance().Add_looper(this);
    CThreadManager::Instance().Get_tls_thread()->Set_end_observer(this);
}

void CLooperBase::detach()
{
    if (!m_attached)
        return;
    m_attached = false;
    CThreadManager::Instance().Get_tls_thread()->Set_end_observer(nullptr);
    CLooperManager::Instance().Remove_looper(this);
}

void CLooperBase::Run(unsigned int interval_ms)
{
    // A pooled thread serves jobs that reuse its looper; whichever job runs the loop is
    // the one its thread's end must stop.
    CThread* thread = CThreadManager::Instance().Get_tls_thread();
    thread->Set_end_observer(this);
    // The interval is the run's: once it returns, the enclosing run's applies again, or none,
    // so that a pooled thread's later jobs and its end do not wait as long as an old job's loop.
    const unsigned int enclosing_interval = m_interval;
    m_interval = interval_ms;
    m_stop = false;
    // Clearing the flag must not swallow the thread's end if it came first (ending the
    // framework would otherwise wait for a loop nobody stops).
    if (!thread->Is_ending())
        Run_impl();
    m_interval = enclosing_interval;
}

bool CLooperBase::Update()
{
    CThreadManager::Instance().Get_tls_thread()->Update();

    m_set_changed = false;
    auto it = m_updatees.begin();
    while (it != m_updatees.end())
    {
        IUpdatee* updatee = *it;
        if (!updatee->Update())
            return false;
        if (m_set_changed)
        {
            // A removal may have invalidated the walk: start again from the first.
            m_set_changed = false;
            it = m_updatees.begin();
            continue;
        }
        it = m_updatees.upper_bound(updatee);
    }
    return true;
}

void CLooperBase::AddStaticUpdate(IUpdatee* updatee)
{
    m_updatees.insert(updatee);
}

void CLooperBase::RemoveStaticUpdate(IUpdatee* updatee)
{
    m_updatees.erase(updatee);
    m_set_changed = true;
}
