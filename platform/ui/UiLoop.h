// The UI thread's message loop is Qt's. These are the hooks through which the thread's
// looper and quit request reach it: a tick run every 10 ms inside every loop of the UI thread
// (modal dialogs, message boxes, menus and file dialogs included), and WM_QUIT, which ends
// the innermost running loop.
#pragma once

// UI_WAKE_PROC: what the UI thread runs once another thread has woken its loop (Ui_wake).
// Ui_startup also installs the wake calls below as the base layer's hooks, through which the
// framework's looper reaches this loop without linking it.
#include "platform/base/UiWake.h"
#include "platform/base/WinTypes.h"

// Called on the UI thread every 10 ms; returning false posts WM_QUIT with code 0.
typedef bool (*UI_TICK_PROC)(void* context);

// Makes the calling thread the UI thread: creates the Qt application when there is none,
// the dispatcher of cross-thread messages and the tick timer. Idempotent; every window call
// does it on first need.
void Ui_startup();
// True on the thread that owns the windows.
bool Ui_is_ui_thread();

// Installs the tick (null removes it). Any thread; it runs on the UI thread.
void Ui_set_tick(UI_TICK_PROC proc, void* context);

// Installs what the UI thread runs when woken (null removes it). Any thread; like the tick
// procedure, it stays for a next start.
void Ui_set_wake(UI_WAKE_PROC proc, void* context);

// Any thread: has the UI thread run the wake procedure at once, inside whatever loop runs,
// rather than leaving queued work to the next tick. Wakes that come before the wake
// procedure has started make one run; one that comes while it runs makes another.
void Ui_wake();

// WM_QUIT for the UI thread, from any thread: ends the innermost running loop (a modal
// dialog, box, menu, file dialog, or Ui_run_message_loop). When no loop runs, the next
// loop to start ends at once. Quits posted before a loop takes one are that one quit, with
// the last code; a loop that has taken its quit runs no more ticks.
void Ui_post_quit(int exit_code);

// Runs the thread's main loop until WM_QUIT; returns its code.
int Ui_run_message_loop();

// Reads that other threads send to the controls of a held window tree (a check, a position,
// a selection, an item's data, a text; IsWindowEnabled) are answered as the controls stood
// when the tree was held, without waiting for the UI thread, until the tree is released: a
// batch run's jobs read the settings it started with, whatever changes meanwhile. The
// windows held are the tree's when it is held; holds of one window nest. UI thread only.
void Ui_hold_reads(HWND root);
void Ui_release_reads(HWND root);

// Ends the UI: windows still open are destroyed, messages still waiting are answered with 0.
void Ui_shutdown();
