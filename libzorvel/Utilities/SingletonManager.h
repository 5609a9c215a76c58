// The singleton manager: the ordered set of singletons of the process or of one thread,
// destroyed in ascending priority, ties by ascending address.
#pragma once

#include <set>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Tls.h"

class CThread;

class ISingleton
{
public:
    explicit ISingleton(unsigned char priority) : m_priority(priority) {}
    virtual ~ISingleton() = default;
    virtual unsigned char Get_priority() const { return m_priority; }

protected:
    ISingleton(const ISingleton&) = default;
    ISingleton& operator=(const ISingleton&) = default;

private:
    unsigned char m_priority;
};

struct CSingletonLess
{
    bool operator()(const ISingleton* a, const ISingleton* b) const
    {
        if (a->Get_priority() != b->Get_priority())
            return a->Get_priority() < b->Get_priority();
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    }
};

class CSingletonManager
{
public:
    CSingletonManager() = default;
    // Frees the set; the singletons still in it are not destroyed.
    ~CSingletonManager() = default;
    CSingletonManager(const CSingletonManager&) = delete;
    CSingletonManager& operator=(const CSingletonManager&) = delete;

    void Add_singleton(ISingleton* singleton);
    void Remove_singleton(ISingleton* singleton);
    // Destroys every singleton, always the first in order at that moment, which leaves the
    // set before its destructor runs.
    void Release_all();

    static CSingletonManager* Get_global_manager();
    static CSingletonManager* Get_thread_manager();
    static void Release_thread_manager();

private:
    // Removes and returns the first singleton in order; null when the set is empty.
    ISingleton* take_first();

    std::set<ISingleton*, CSingletonLess> m_singletons;
    CCritical m_critical;

    // Both live to the end of the process: framework threads (the log thread, pooled
    // threads) keep running while static objects are destroyed at exit, and must not find
    // the manager or the slot gone.
    static CSingletonManager* s_global_manager;
    static CTls* s_tls;
};

// What the singleton templates need of the thread layer, kept out of line so that the
// templates do not pull the thread headers into every user.
namespace singleton_detail
{
// The calling thread's framework thread (a foreign thread is wrapped on first use).
CThread* calling_thread();
// Starts function(nullptr) on a pooled framework thread.
void start_static_function(void (*function)(void*));
// Runs the calling thread's looper with a 10 ms interval until it is stopped.
void run_thread_looper();
// A second singleton instance or an assignment between instances: a programming error.
[[noreturn]] void fatal_singleton_error();
}
