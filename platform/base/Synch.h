// Critical sections, manual-reset events and waits, in the shape of the Win32 calls.
#pragma once

#include <pthread.h>

#include "platform/base/WinTypes.h"

// Re-entrant: the owning thread may enter again and must leave as often as it entered.
struct CRITICAL_SECTION
{
    pthread_mutex_t mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);

// Events. Security attributes and names are accepted for the shape of the call and must
// be null: the layer has unnamed events only.
HANDLE CreateEventA(void* security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits on an event (or any other waitable handle of the layer) for at most ms
// milliseconds, INFINITE for no limit: WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT,
// or WAIT_FAILED for a handle that cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);

// Waits that keep serving other threads. A thread that must answer other threads even while
// it waits (the UI thread answers their window messages, which they send and block on)
// installs a hook for itself; Alert_waiting_thread then makes any wait of that thread on an
// event run the hook at once and go on waiting. The returned waiter lives as long as the
// process. A null hook removes it.
typedef void (*WAIT_HOOK)(void* context);
void* Set_thread_wait_hook(WAIT_HOOK hook, void* context);
void Alert_waiting_thread(void* waiter);

// Closes any handle of the layer.
BOOL CloseHandle(HANDLE handle);
