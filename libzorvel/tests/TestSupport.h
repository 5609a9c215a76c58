// Helpers for the framework's tests: closures as function objects, and waits that have a
// deadline (none sleeps for a result).
#pragma once

#include <functional>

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
