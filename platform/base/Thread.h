// Threads, sleeping and process identity in the shape of the Win32 and C run-time calls.
#pragma once

#include "platform/base/WinTypes.h"

// Starts a detached thread running start(argument) with the default stack size when
// stack_size is 0. Returns a non-zero value, or 0 (errno-style failure) when no thread
// could be made.
uintptr_t _beginthread(void (*start)(void*), unsigned stack_size, void* argument);

void Sleep(DWORD ms);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Ends the process at once with the given exit code: no handlers, no static destructors.
[[noreturn]] void TerminateCurrentProcess(UINT exit_code);

// Number of processors online.
DWORD GetNumberOfProcessors();
