// Waits for the log thread. A line reaches its file by an asynchronous write that the log
// thread starts in one cycle and that the kernel performs when it can, later under load.
#pragma once

#include <functional>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/Clock.h"

// Runs one call on the log thread after everything posted to it before.
inline void Run_on_log_thread(std::function<void()> body)
{
    auto* call = new CSynchronizeFunction(Call(std::move(body)));
    CLogManager::Instance().Get_thread()->call_func(call);
    call->Wait();
    delete call;
}

// Lets the log thread run a cycle at a time until done() holds (true) or ms have passed.
inline bool Log_cycles_until(const std::function<bool()>& done, DWORD ms = test_deadline_ms)
{
    const unsigned long long end = GetTickCount64() + ms;
    for (;;)
    {
        Run_on_log_thread([] {});
        if (done())
            return true;
        if (GetTickCount64() >= end)
            return false;
    }
}
