// Per-thread message queues and thread timers in the shape of the Win32 calls.
//
// A thread gets its queue on its first call here. Posted messages come out first, in
// posting order; then WM_QUIT once PostQuitMessage was called; then WM_TIMER of a due
// timer. A timer's WM_TIMER is made when the queue is read, never queued ahead, so a
// thread that does not pump gets no backlog of ticks.
//
// A loop that is not ours (the UI thread's, later) drives the same queue from its own
// tick: it takes messages with PeekMessageA(PM_REMOVE), dispatches them with
// DispatchMessageA (which runs timer procedures) and, when it takes WM_QUIT, ends its own
// innermost loop. That is how its quit is tied to WM_QUIT.
#pragma once

#include "platform/base/WinTypes.h"

constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Timers tick no faster than this, as on the system this layer stands in for.
constexpr UINT USER_TIMER_MINIMUM = 10;

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Called with the window (null for a thread timer), WM_TIMER, the timer's id and the
// tick count.
typedef void (*TIMERPROC)(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

// Marks the calling thread's queue as quitting: the next read that finds no posted
// message returns WM_QUIT with the exit code in wParam, once.
void PostQuitMessage(int exit_code);

// Posts a message to another thread's queue. FALSE with ERROR_INVALID_THREAD_ID when that
// thread has no queue (it has never called a function of this header) or has ended.
BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wParam, LPARAM lParam);

// Takes (PM_REMOVE) or looks at (PM_NOREMOVE) the next message of the calling thread
// within [min, max] (both 0: any). The window filter: null for any message of the thread,
// (HWND)-1 for thread messages only, else that window's messages. FALSE when none is
// there; it never waits.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove);

// No keyboard messages exist in this layer: nothing to translate.
BOOL TranslateMessage(const MSG* msg);

// Runs the timer procedure that a WM_TIMER carries in lParam; other messages belong to
// the window layer and are not dispatched here. Returns 0.
LRESULT DispatchMessageA(const MSG* msg);

// Window timers belong to the window layer, which installs these when it starts.
struct SWindowTimerHooks
{
    UINT_PTR (*set_timer)(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure);
    BOOL (*kill_timer)(HWND hwnd, UINT_PTR id);
};
void Set_window_timer_hooks(SWindowTimerHooks* hooks);

// Thread timers: with a null window, starts a timer on the calling thread that calls
// procedure through the pump every elapse ms (at least USER_TIMER_MINIMUM) and returns
// its new id; an id of one of the thread's timers resets that timer instead. The layer
// has no windows: a non-null window goes to the window layer's hooks, and fails with
// ERROR_INVALID_WINDOW_HANDLE (0) when none are installed.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure);
// Stops one of the calling thread's timers; a pending WM_TIMER of it is not delivered.
BOOL KillTimer(HWND hwnd, UINT_PTR id);
