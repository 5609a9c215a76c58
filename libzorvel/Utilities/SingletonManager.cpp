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

ISingleton* CSingletonManager::take_first()
{
    CCriticalGuard guard(m_critical);
    if (m_singletons.empty())
        return nullptr;
    ISingleton* first = *m_singletons.begin();
    m_singletons.erase(m_singletons.begin());
    return first;
}

void CSingletonManager::Release_all()
{
    // Each leaves the set before its destructor runs: the set orders its entries through
    // their virtual Get_priority, and other threads may insert meanwhile. No lock is held
    // while a destructor runs: it may create or release singletons.
    while (ISingleton* singleton = take_first())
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
