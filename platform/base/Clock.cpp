/*
 * Reads CLOCK_MONOTONIC in nanoseconds for its clocks, so changing the system time cannot move
 * them. Millisecond results divide by 1,000,000 and drop the remainder, while the performance
 * counter returns the nanoseconds unchanged, hence its frequency of 1,000,000,000.
 */
#include "platform/base/Clock.h"

#include <time.h>

namespace
{
long long monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

const long long g_process_start_ns = monotonic_ns();
}

long Crt_clock()
{
    return static_cast<long>((monotonic_ns() - g_process_start_ns) / 1000000LL);
}

unsigned long long GetTickCount64()
{
    return static_cast<unsigned long long>(monotonic_ns() / 1000000LL);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter)
{
    counter->QuadPart = monotonic_ns();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

UINT timeBeginPeriod(UINT)
{
    return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT)
{
    return TIMERR_NOERROR;
}
