// Loaded modules in the shape of the Win32 calls.
#pragma once

#include "platform/base/WinTypes.h"

// The full path of the process's executable (the only module known so far: module must
// be null), written into path (size bytes with the terminating NUL). Returns the length
// written; on a path that does not fit, writes as much as fits, returns size and sets
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, char* path, DWORD size);
