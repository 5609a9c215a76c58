/*
 * Asks the kernel, through /proc/self/exe, for the running program's path and copies it out with
 * Win32-style return values and last-error codes.
 */
#include "platform/base/Module.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/WinError.h"

namespace
{
bool executable_path(std::string& path)
{
    path.resize(256);
    for (;;)
    {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return false;
        // readlink cuts a long path silently, so a completely filled buffer counts as cut: 256
        // bytes returned means a retry with 512.
        if (static_cast<size_t>(length) < path.size())
        {
            path.resize(static_cast<size_t>(length));
            return true;
        }
        path.resize(path.size() * 2);
    }
}
}

DWORD GetModuleFileNameA(HMODULE module, char* path, DWORD size)
{
    std::string name;
    if (module)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!executable_path(name))
    {
        SetLastError(Win32_error_from_errno(errno));
        return 0;
    }
    if (!path || size == 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The NUL needs room too: a 10-character name with size 10 gives 9 characters and the NUL, and
    // returns 10.
    if (name.size() >= size)
    {
        memcpy(path, name.data(), size - 1);
        path[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(path, name.c_str(), name.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(name.size());
}
