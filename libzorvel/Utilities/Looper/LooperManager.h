// The set of live loopers of the process, so that all of them can be stopped at once.
#pragma once

#include <atomic>
#include <set>

#include "libzorvel/Utilities/Singleton.h"

class CLooperBase;
class IThreadEndObserver;

class CLooperManagerBase
{
public:
    void Add_looper(CLooperBase* looper);
    void Remove_looper(CLooperBase* looper);
    // Stops every live looper, then tells the stop-all observer, if any.
    void Stop_all_loopers();

    // A stopped looper of a thread that runs a loop of its own (the UI thread) no longer
    // serves that thread; an application with such a thread ends its loop here. Told on
    // the thread that stopped the loopers (the console's event thread for Ctrl+C), so it
    // must hand the quit over to its own thread. Null removes it.
    void Set_stop_all_observer(IThreadEndObserver* observer) { m_stop_all_observer = observer; }

private:
    std::set<CLooperBase*> m_loopers;  // not owned: each looper registers and leaves itself
    CCritical m_critical;
    std::atomic<IThreadEndObserver*> m_stop_all_observer{nullptr};  // not owned: the application's
};

class CLooperManager : public CLooperManagerBase, public CSingleton<CLooperManager, 128>
{
    friend class CSingleton<CLooperManager, 128>;

private:
    CLooperManager() = default;
    ~CLooperManager() override = default;
};
