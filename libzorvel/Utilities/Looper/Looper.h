// A thread's looper: one per thread, created on first use.
#pragma once

#include "libzorvel/Utilities/Looper/LooperBase.h"
#include "libzorvel/Utilities/Singleton.h"

class CLooper : public CLooperBase, public CThreadSingleton<CLooper, 128>
{
    friend class CThreadSingleton<CLooper, 128>;

public:
    using CThreadSingleton<CLooper, 128>::Instance;

protected:
    void Run_impl() override;

private:
    CLooper() = default;
    ~CLooper() override = default;
};
