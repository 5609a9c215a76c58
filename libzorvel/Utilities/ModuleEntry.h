// The framework library's own entry: set up when the library is loaded into a process.
#pragma once

#include "platform/base/WinTypes.h"

extern "C"
{
// Sets the initialised flag (already set at load).
void Init_libzorvel();
// The first call releases every process-wide singleton, lowest priority first; later
// calls do nothing. Meant for the end of the process, when no framework thread works.
void Fina_libzorvel();
// The library's module handle: the address it is loaded at.
HINSTANCE Get_libzorvel_dll_instance();
}
