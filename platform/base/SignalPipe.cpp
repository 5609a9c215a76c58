/*
 * Passes signal numbers from a signal handler to the thread in Wait, through a pipe per object and
 * one process-wide table of routes. Open must succeed before Route, which fills the table before
 * it installs the handler. Wake sends 0, which is no signal's number.
 */
#include "platform/base/SignalPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace
{
// Where each signal goes: the write end of its pipe plus one, 0 for nowhere (so the
// table needs no initialisation before a signal can arrive).
std::atomic<int> g_route[NSIG];

void write_number(int fd, int signal_number)
{
    unsigned char byte = static_cast<unsigned char>(signal_number);
    while (write(fd, &byte, 1) < 0 && errno == EINTR)
    {
    }
}

void on_signal(int signal_number)
{
    // The handler may interrupt code that is about to read errno, so its own write must leave no
    // trace there.
    int saved_errno = errno;
    int route = g_route[signal_number].load();
    if (route > 0)
        write_number(route - 1, signal_number);
    errno = saved_errno;
}
}

bool CSignalPipe::Open()
{
    int fds[2];
    // Non-blocking, so a full pipe cannot hang the thread that the handler interrupted.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_read = fds[0];
    m_write = fds[1];
    return true;
}

void CSignalPipe::Close()
{
    if (m_write >= 0)
        for (std::atomic<int>& route : g_route)
        {
            // Clears only the routes that still lead here; a signal since routed to another pipe
            // keeps its route.
            int expected = m_write + 1;
            route.compare_exchange_strong(expected, 0);
        }
    if (m_read >= 0)
        close(m_read);
    if (m_write >= 0)
        close(m_write);
    m_read = m_write = -1;
}

bool CSignalPipe::Route(int signal_number)
{
    g_route[signal_number] = m_write + 1;
    struct sigaction action = {};
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signal_number, &action, nullptr) == 0;
}

void CSignalPipe::Unroute(int signal_number)
{
    signal(signal_number, SIG_DFL);
    g_route[signal_number] = 0;
}

int CSignalPipe::Wait(int ms)
{
    pollfd fd{m_read, POLLIN, 0};
    for (;;)
    {
        int ready = poll(&fd, 1, ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        unsigned char byte;
        ssize_t got = read(m_read, &byte, 1);
        if (got == 1)
            return byte;
        // EAGAIN means another reader took the byte after poll reported it.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return -1;
    }
}

void CSignalPipe::Wake()
{
    write_number(m_write, 0);
}
