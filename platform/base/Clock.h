// Clocks. The framework's millisecond clock is monotonic wall time since the process
// started, as the Windows C run time's clock() is (Linux clock() counts CPU time and
// must never be used for it).
#pragma once

#include "platform/base/WinTypes.h"

// Milliseconds of monotonic time since the process started.
long Crt_clock();

// Monotonic milliseconds since an arbitrary point.
unsigned long long GetTickCount64();

// The performance counter: CLOCK_MONOTONIC in nanoseconds, with its frequency.
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// The system timer resolution. Linux sleeps and timers already have sub-millisecond
// resolution, so these only report success.
constexpr UINT TIMERR_NOERROR = 0;
UINT timeBeginPeriod(UINT period_ms);
UINT timeEndPeriod(UINT period_ms);
