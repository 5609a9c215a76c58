// The pool of framework threads. Start_thread runs a function object on an idle pooled
// thread, or on a new one; the thread returns to the pool when the function returns.
#pragma once

#include <list>
#include <set>

#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/Singleton.h"

class CThread;

class CThreadManager : public CSingleton<CThreadManager, 254>
{
    friend class CSingleton<CThreadManager, 254>;
    friend class CThread;

public:
    CThread* Start_thread(CFunctionObject function);
    CThread* Start_static_function(void (*function)(void*));
    // The calling thread's framework thread; a foreign thread is wrapped on first use.
    CThread* Get_tls_thread();
    // Idle pooled threads that a job could be handed to.
    size_t Get_idle_thread_count();

private:
    CThreadManager();
    ~CThreadManager() override;

    CThread* alloc_thread();
    void Recycle_thread(CThread* thread);
    void Set_tls_thread(CThread* thread);

    // Owned: every pooled thread is in one of the two, and the manager deletes them when it goes.
    std::list<CThread*> m_idle_threads;
    std::set<CThread*> m_threads_in_use;
    CCritical m_critical;
    DWORD m_tls_index;
};
