#include "libzorvel/Utilities/Looper/LooperBase.h"

#include "libzorvel/Utilities/Looper/LooperManager.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"

CLooperBase::CLooperBase()
{
    CLooperManager::Instance().Add_looper(this);
    CThreadManager::Instance().Get_tls_thread()->Set_end_observer(this);
}

CLooperBase::~CLooperBase()
{
    CThreadManager::Instance().Get_tls_thread()->Set_end_observer(nullptr);
    CLooperManager::Instance().Remove_looper(this);
}

void CLooperBase::Run(unsigned int interval_ms)
{
    m_interval = interval_ms;
    m_stop = false;
    Run_impl();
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
