// The UI thread's loop belongs to the window layer, which stands above this one. Code down here
// (a thread's looper) reaches that loop only through these hooks, which the window layer installs
// when the UI starts; until then no thread is the UI thread and there is nothing to wake.
#pragma once

// Run on the UI thread once another thread has woken its loop.
typedef void (*UI_WAKE_PROC)(void* context);

struct SUiWakeHooks
{
    // True on the thread that owns the windows.
    bool (*is_ui_thread)();
    // Installs what the UI thread runs when woken (null removes it). Any thread.
    void (*set_wake)(UI_WAKE_PROC proc, void* context);
    // Any thread: has the UI thread run the wake procedure at once, inside whatever loop runs.
    void (*wake)();
};

// Installed by the window layer when it starts; the hooks must live as long as the process.
void Set_ui_wake_hooks(const SUiWakeHooks* hooks);
// The window layer's hooks, or null while no UI has started.
const SUiWakeHooks* Get_ui_wake_hooks();
