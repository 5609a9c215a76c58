/*
 * Finds the library's load address as it is loaded and releases the singletons at the end, the
 * exchange on g_finalized letting one caller through.
 */
#include "libzorvel/Utilities/ModuleEntry.h"

#include <dlfcn.h>

#include <atomic>

#include "libzorvel/Utilities/SingletonManager.h"

namespace
{
HINSTANCE g_module = nullptr;
std::atomic<bool> g_initialized{false};
std::atomic<bool> g_finalized{false};

// Runs when the library is loaded, before any of its users' code.
__attribute__((constructor)) void on_library_load()
{
    Dl_info info;
    // dladdr finds the module containing this function's own address; if it fails, g_module stays
    // null.
    if (dladdr(reinterpret_cast<void*>(&on_library_load), &info) != 0)
        g_module = static_cast<HINSTANCE>(info.dli_fbase);
    g_initialized = true;
}
}

void Init_libzorvel()
{
    g_initialized = true;
}

void Fina_libzorvel()
{
    if (g_finalized.exchange(true))
        return;
    CSingletonManager::Get_global_manager()->Release_all();
}

HINSTANCE Get_libzorvel_dll_instance()
{
    return g_module;
}
