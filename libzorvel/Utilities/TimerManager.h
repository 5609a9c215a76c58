// A thread's timer manager: the thread's running timers in deadline order, fired by the
// thread's looper.
#pragma once

#include <set>

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"
#include "libzorvel/Utilities/Updatee.h"

// Deadline first, then address: strict and total, so a timer is equal only to itself.
struct ITimerLess
{
    bool operator()(const libzorvel::ITimer* a, const libzorvel::ITimer* b) const
    {
        if (a->Get_deadline() != b->Get_deadline())
            return a->Get_deadline() < b->Get_deadline();
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    }
};

class CTimerManager : public CThreadSingleton<CTimerManager, 253>, public IUpdatee
{
    friend class CThreadSingleton<CTimerManager, 253>;

public:
    using CThreadSingleton<CTimerManager, 253>::Instance;

    bool AddTimer(libzorvel::ITimer* timer);
    // Removes the timer as long as its deadline is the one it was queued with.
    bool RemoveTimer(libzorvel::ITimer* timer);
    // Fires every timer due by now, in deadline order; a timer queued again still due
    // fires again in the same pass. Always true.
    bool Update() override;

private:
    CTimerManager();
    ~CTimerManager() override;

    std::set<libzorvel::ITimer*, ITimerLess> m_queue;
};
