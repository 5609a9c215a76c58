#include "libzorvel/Utilities/Looper/Looper.h"

#include "platform/base/Clock.h"
#include "platform/base/Thread.h"

namespace
{
long long now_ms()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return counter.QuadPart / (frequency.QuadPart / 1000);
}
}

void CLooper::Run_impl()
{
    long long deadline = now_ms() + Get_looper_interval();
    while (!Should_stop())
    {
        if (!Update())
            return;
        if (Should_stop())
            return;
        long long now = now_ms();
        if (now < deadline)
            Sleep(static_cast<DWORD>(deadline - now));
        // A late cycle is not made up: the next deadline counts from now.
        deadline = now_ms() + Get_looper_interval();
    }
}
