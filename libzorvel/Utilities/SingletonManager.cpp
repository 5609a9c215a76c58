#include "libzorvel/Utilities/SingletonManager.h"

#include "platform/base/Thread.h"

CSingletonManager* CSingletonManager::s_global_manager = new CSingletonManager;  // never freed
CTls* CSingletonManager::s_tls = new CTls;                                      // never freed

void CSingletonManager::Add_singleton(ISingleton* singleton)
{
    CCriticalGuard guard(m_critical);
    m_singletons.insert(singleton);
}

void CSingletonManager::Remove_singleton(ISingleton* singleton)
{
    CCriticalGuard guard(m_critical);
    m_singletons.erase(singleton);
}

ISingleton* CSingletonManager::first()
{
    CCriticalGuard guard(m_critical);
    return m_singletons.empty() ? nullptr : *m_singletons.begin();
}

void CSingletonManager::Release_all()
{
    // No lock is held while a destructor runs: it may create or release singletons.
    while (ISingleton* singleton = first())
        delete singleton;
}

CSingletonManager* CSingletonManager::Get_global_manager()
{
    return s_global_manager;
}

CSingletonManager* CSingletonManager::Get_thread_manager()
{
    auto* manager = static_cast<CSingletonManager*>(s_tls->Get());
    if (!manager)
    {
        manager = new CSingletonManager;
        s_tls->Set(manager);
    }
    return manager;
}

void CSingletonManager::Release_thread_manager()
{
    auto* manager = static_cast<CSingletonManager*>(s_tls->Get());
    if (!manager)
        return;
    manager->Release_all();
    delete manager;
    s_tls->Set(nullptr);
}

namespace singleton_detail
{
void fatal_singleton_error()
{
    TerminateCurrentProcess(3);
}
}
