// Helpers for the framework's tests: closures as function objects, and waits that have a
// deadline (none sleeps for a result).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"

constexpr DWORD test_deadline_ms = 10000;

// True when the event is set within the deadline (serves no queue while waiting).
inline bool Signalled(libzorvel::CEvent& event, DWORD ms = test_deadline_ms)
{
    return event.Wait_plain(ms);
}

inline CThread* This_thread()
{
    return CThreadManager::Instance().Get_tls_thread();
}

class CClosureFunction final : public IFunctionObject
{
public:
    explicit CClosureFunction(std::function<void()> body) : m_body(std::move(body)) {}
    void Execute() override { m_body(); }

private:
    std::function<void()> m_body;
};

inline CFunctionObject Call(std::function<void()> body)
{
    return CFunctionObject(new CClosureFunction(std::move(body)));
}

inline void Post(CThread* thread, std::function<void()> body)
{
    thread->Add_async_operation(Call(std::move(body)));
}

// For a process of its own (a death test's): takes every descriptor the process may still
// open but spare, as /dev/null, under a limit lowered to at most 256 so that they are few.
// The caller closes them.
inline std::vector<int> Take_descriptors_but(int spare)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur > 256)
    {
        limit.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    for (; spare > 0 && !taken.empty(); --spare)
    {
        close(taken.back());
        taken.pop_back();
    }
    return taken;
}

inline void Close_descriptors(std::vector<int>& taken)
{
    for (int fd : taken)
        close(fd);
    taken.clear();
}
