/*
 * Runs a service's entry on a new thread while the calling thread waits for stop requests. The
 * dispatcher lives on the stack of StartServiceCtrlDispatcherA and is shared through g_dispatcher;
 * its address doubles as the status handle. SIGTERM and SetServiceStatus both write to its pipe,
 * and the waiting loop looks at the flags again after each wake-up. The entry registers its
 * handler, then reports states, and reporting SERVICE_STOPPED ends the loop.
 */
#include "platform/base/Service.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/SignalPipe.h"
#include "platform/base/Thread.h"
#include "platform/base/WinError.h"

namespace
{
// The handler, context and flags are read and written under g_lock, because the service's thread
// and the dispatching thread both use them.
struct SDispatcher
{
    CSignalPipe pipe;
    LPHANDLER_FUNCTION_EX handler = nullptr;
    void* context = nullptr;
    bool stop_requested = false;
    bool reported = false;  // stop requests wait for the service's first report
    bool stopped = false;
};

std::mutex g_lock;
SDispatcher* g_dispatcher = nullptr;  // set while StartServiceCtrlDispatcherA runs

struct SServiceStart
{
    LPSERVICE_MAIN_FUNCTIONA entry;
    char* name;
};

// Takes over the heap record, copying and freeing it before the entry runs. The entry gets argc 1
// and a null-terminated argv.
void T_service_main(void* argument)
{
    SServiceStart start = *static_cast<SServiceStart*>(argument);
    delete static_cast<SServiceStart*>(argument);
    char* argv[] = {start.name, nullptr};
    start.entry(1, argv);
}

// Null for other states, which SetServiceStatus refuses before it sends or records anything.
const char* notify_text(DWORD state)
{
    switch (state)
    {
    case SERVICE_RUNNING:
        return "READY=1\nSTATUS=running";
    case SERVICE_START_PENDING:
        return "STATUS=starting";
    case SERVICE_STOP_PENDING:
        return "STOPPING=1\nSTATUS=stopping";
    case SERVICE_STOPPED:
        return "STOPPING=1\nSTATUS=stopped";
    default:
        return nullptr;
    }
}

// Writes one datagram to the socket that NOTIFY_SOCKET names: a path, or '@' and the
// name of an abstract socket.
bool notify(const char* text)
{
    const char* name = getenv(NOTIFY_SOCKET_VARIABLE);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    size_t length = name ? strlen(name) : 0;
    if (length == 0 || length >= sizeof address.sun_path || (name[0] != '/' && name[0] != '@'))
    {
        errno = EINVAL;
        return false;
    }
    memcpy(address.sun_path, name, length);
    // An abstract address starts with a NUL byte in place of the '@'.
    if (name[0] == '@')
        address.sun_path[0] = '\0';
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Counts just the name's bytes, since in an abstract name each counted byte matters, trailing
    // NULs too: "@abc" adds 4 to the offset.
    socklen_t address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    ssize_t sent = sendto(fd, text, strlen(text), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), address_length);
    int saved = errno;
    close(fd);
    errno = saved;
    return sent >= 0;
}
}

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table)
{
    const char* socket_name = getenv(NOTIFY_SOCKET_VARIABLE);
    if (!socket_name || !*socket_name)
    {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    if (!table || !table->lpServiceProc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    SDispatcher dispatcher;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_dispatcher)
        {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
        if (!dispatcher.pipe.Open())
        {
            SetLastError(Win32_error_from_errno(errno));
            return FALSE;
        }
        g_dispatcher = &dispatcher;
    }
    // Routed before the thread starts, so that a SIGTERM during start-up waits in the pipe and
    // does not end the process.
    dispatcher.pipe.Route(SIGTERM);
    if (!_beginthread(&T_service_main, 0, new SServiceStart{table->lpServiceProc, table->lpServiceName}))
    {
        // Read first, because the clean-up calls below may change errno.
        DWORD error = Win32_error_from_errno(errno);
        CSignalPipe::Unroute(SIGTERM);
        std::lock_guard<std::mutex> guard(g_lock);
        g_dispatcher = nullptr;
        SetLastError(error);
        return FALSE;
    }

    std::unique_lock<std::mutex> lock(g_lock);
    while (!dispatcher.stopped)
    {
        // The wait runs without the lock, which the service's thread needs to register and to
        // report.
        lock.unlock();
        int signal_number = dispatcher.pipe.Wait(-1);
        lock.lock();
        if (signal_number == SIGTERM)
            dispatcher.stop_requested = true;
        // An early request stays in stop_requested; the Wake of the first report brings the loop
        // back here to deliver it.
        if (dispatcher.stop_requested && dispatcher.handler && dispatcher.reported)
        {
            dispatcher.stop_requested = false;
            // Copied so that the handler runs unlocked: it may call SetServiceStatus, which takes
            // the same non-recursive mutex and would deadlock.
            LPHANDLER_FUNCTION_EX handler = dispatcher.handler;
            void* context = dispatcher.context;
            lock.unlock();
            handler(SERVICE_CONTROL_STOP, 0, nullptr, context);
            lock.lock();
        }
    }
    CSignalPipe::Unroute(SIGTERM);
    // Cleared under the lock before the dispatcher goes out of scope, so a later report finds none
    // and is refused.
    g_dispatcher = nullptr;
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR, LPHANDLER_FUNCTION_EX handler, void* context)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_dispatcher || !handler)
    {
        SetLastError(g_dispatcher ? ERROR_INVALID_PARAMETER : ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    g_dispatcher->handler = handler;
    g_dispatcher->context = context;
    return g_dispatcher;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The handle is only compared, so a stale one is not dereferenced.
    if (!handle || handle != g_dispatcher || !status)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const char* text = notify_text(status->dwCurrentState);
    if (!text)
    {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    bool sent = notify(text);
    // Taken before Wake, whose write may change errno.
    DWORD error = sent ? ERROR_SUCCESS : Win32_error_from_errno(errno);
    // Counts even if the datagram was not sent, so a failing socket holds up neither stop requests
    // nor the dispatcher's return.
    g_dispatcher->reported = true;
    if (status->dwCurrentState == SERVICE_STOPPED)
        g_dispatcher->stopped = true;
    // Done under the lock, as the dispatcher and its pipe may be gone once it is released.
    g_dispatcher->pipe.Wake();
    if (!sent)
    {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
