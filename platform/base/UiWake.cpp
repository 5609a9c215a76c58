/*
 * Publishes one hook table pointer atomically, so threads can read it without a lock.
 */
#include "platform/base/UiWake.h"

#include <atomic>

namespace
{
std::atomic<const SUiWakeHooks*> g_ui_wake_hooks{nullptr};
}

void Set_ui_wake_hooks(const SUiWakeHooks* hooks)
{
    g_ui_wake_hooks = hooks;
}

const SUiWakeHooks* Get_ui_wake_hooks()
{
    return g_ui_wake_hooks;
}
