/*
 * Delivers SIGINT and SIGHUP to registered handlers on an ordinary thread. The first
 * SetConsoleCtrlHandler opens a signal pipe and starts T_console_events, which waits on that pipe,
 * copies the handler list under g_lock and calls the copies. The two signals are routed to the
 * pipe on the list's change from empty to filled, and unrouted when it empties again. The pipe and
 * its thread then stay, ready for the next handler.
 */
#include "platform/base/Console.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/base/SignalPipe.h"
#include "platform/base/Thread.h"
#include "platform/base/WinError.h"

namespace
{
constexpr int console_signals[] = {SIGINT, SIGHUP};

std::mutex g_lock;
std::vector<PHANDLER_ROUTINE>* g_handlers = nullptr;  // newest last; lives to the end
CSignalPipe* g_pipe = nullptr;                       // opened with the first handler; lives to the end

DWORD event_of(int signal_number)
{
    return signal_number == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
}

void T_console_events(void* argument)
{
    CSignalPipe* pipe = static_cast<CSignalPipe*>(argument);
    sigset_t all;
    sigfillset(&all);
    // This thread blocks all signals, so a signal sent to the process is taken by another thread.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;)
    {
        int signal_number = pipe->Wait(-1);
        if (signal_number <= 0)
            continue;
        // The handlers run from a copy, outside the lock, so one may itself call
        // SetConsoleCtrlHandler without deadlock. A handler removed after the copy can still be
        // called once.
        std::vector<PHANDLER_ROUTINE> handlers;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            handlers.assign(g_handlers->rbegin(), g_handlers->rend());
        }
        bool handled = false;
        for (PHANDLER_ROUTINE handler : handlers)
            if ((handled = handler(event_of(signal_number))))
                break;
        if (!handled)
        {
            // The default action must be back before the signal is sent again, or it would only
            // wake this loop once more. kill addresses the process; raise would leave the signal
            // pending here, where it is blocked.
            CSignalPipe::Unroute(signal_number);
            kill(getpid(), signal_number);
        }
    }
}
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    if (!handler)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (add)
    {
        if (!g_pipe)
        {
            auto* pipe = new CSignalPipe;
            if (!pipe->Open() || !_beginthread(&T_console_events, 0, pipe))
            {
                delete pipe;
                SetLastError(Win32_error_from_errno(errno));
                return FALSE;
            }
            // Set while g_lock is held: the new thread takes the same lock before it reads
            // g_handlers, and no signal is routed until both exist.
            g_pipe = pipe;
            g_handlers = new std::vector<PHANDLER_ROUTINE>;
        }
        if (g_handlers->empty())
            for (int signal_number : console_signals)
                g_pipe->Route(signal_number);
        g_handlers->push_back(handler);
        return TRUE;
    }
    if (!g_handlers)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto last = std::find(g_handlers->rbegin(), g_handlers->rend(), handler);
    if (last == g_handlers->rend())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A reverse iterator's base is one past its element, hence the step. With A, B, A in the list,
    // removing A finds index 2 and erases index 2, leaving A, B.
    g_handlers->erase(std::next(last).base());
    if (g_handlers->empty())
        for (int signal_number : console_signals)
            CSignalPipe::Unroute(signal_number);
    return TRUE;
}

BOOL AllocConsole()
{
    // Opening the terminal is only a test, as it fails without a controlling terminal; O_NOCTTY
    // keeps the call from acquiring one.
    int terminal = open(CONSOLE_OUTPUT_PATH, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (terminal < 0)
    {
        SetLastError(Win32_error_from_errno(errno));
        return FALSE;
    }
    close(terminal);
    return TRUE;
}

BOOL FreeConsole()
{
    return TRUE;
}
