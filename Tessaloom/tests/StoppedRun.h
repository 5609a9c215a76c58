// Another run, for tests of runs at once: a body of work in a child process, stopped at a
// moment before or after one of its renames and deletes (a run halted by a debugger, a signal or a
// card that stalls) until it is told to go on, or killed there.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "Tessaloom/formats/crashsafe/Renames.h"

namespace stopped_run_detail
{
inline std::function<bool()> stop_when;
inline int peer = -1;

inline void stop_when_it_holds()
{
    if (!stop_when || !stop_when())
        return;
    stop_when = nullptr;
    char byte = 's';
    if (send(peer, &byte, 1, MSG_NOSIGNAL) != 1 || recv(peer, &byte, 1, 0) != 1)
        _exit(3);
}
}

class CStoppedRun
{
public:
    // Runs the body in a child process, its renames taking no flags where asked, and returns once
    // it stopped at the first moment the condition holds, or ended; its exit status is the body's.
    CStoppedRun(std::function<bool()> when, const std::function<int()>& body, bool no_flags = false)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        {
            ADD_FAILURE() << "no socket pair";
            return;
        }
        m_child = fork();
        if (m_child == 0)
        {
            close(ends[0]);
            stopped_run_detail::peer = ends[1];
            stopped_run_detail::stop_when = std::move(when);
            Set_renames_without_flags_for_tests(no_flags);
            Set_renaming_hook_for_tests(stopped_run_detail::stop_when_it_holds);
            _exit(body());
        }
        close(ends[1]);
        m_peer = ends[0];
        char byte = 0;
        m_stopped = m_child > 0 && recv(m_peer, &byte, 1, 0) == 1;
    }
    // The same, stopped at its n-th moment before or after a rename or delete.
    CStoppedRun(int at, bool no_flags, const std::function<void()>& body)
        : CStoppedRun([at, count = std::make_shared<int>(0)] { return ++*count == at; },
                      [body] {
                          body();
                          return 0;
                      },
                      no_flags)
    {
    }
    ~CStoppedRun() { Go_on(); }
    CStoppedRun(const CStoppedRun&) = delete;
    CStoppedRun& operator=(const CStoppedRun&) = delete;

    bool Stopped() const { return m_stopped; }
    // Lets it go on, and waits for its end: its exit status, -1 where it did not exit.
    int Go_on()
    {
        if (m_child <= 0)
            return m_status;
        const char byte = 'g';
        send(m_peer, &byte, 1, MSG_NOSIGNAL);
        return wait_for_end();
    }
    // Ends it where it stopped, as a run killed there.
    void Kill()
    {
        if (m_child <= 0)
            return;
        kill(m_child, SIGKILL);
        wait_for_end();
    }

private:
    int wait_for_end()
    {
        close(m_peer);
        m_peer = -1;
        int status = 0;
        waitpid(m_child, &status, 0);
        m_child = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

    pid_t m_child = -1;
    int m_peer = -1;
    bool m_stopped = false;
    int m_status = -1;
};
