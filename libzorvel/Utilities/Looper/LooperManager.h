// The set of live loopers of the process, so that all of them can be stopped at once.
#pragma once

#include <set>

#include "libzorvel/Utilities/Singleton.h"

class CLooperBase;

class CLooperManagerBase
{
public:
    void Add_looper(CLooperBase* looper);
    void Remove_looper(CLooperBase* looper);
    void Stop_all_loopers();

private:
    std::set<CLooperBase*> m_loopers;
    CCritical m_critical;
};

class CLooperManager : public CLooperManagerBase, public CSingleton<CLooperManager, 128>
{
    friend class CSingleton<CLooperManager, 128>;

private:
    CLooperManager() = default;
    ~CLooperManager() override = default;
};
