// A shared manual-reset event. Waiting on it keeps running the waiting thread's queued
// calls in 10 ms slices, so two framework threads that wait for each other's work cannot
// deadlock and a UI thread that waits keeps serving what is posted to it.
#pragma once

#include "libzorvel/Utilities/RefCore.h"
#include "platform/base/WinTypes.h"

namespace libzorvel
{
class CEventCore : public CRefCore
{
public:
    explicit CEventCore(bool signalled);
    ~CEventCore() override;

    void Set();
    void Reset();
    void Wait();
    // A plain timed wait that serves no queue: true when signalled within ms.
    bool Wait_plain(DWORD ms);

private:
    HANDLE m_event;
};

class CEvent : public CRefShell<CEventCore>
{
public:
    explicit CEvent(bool signalled = false) : CRefShell(new CEventCore(signalled)) {}

    void Set() { m_core->Set(); }
    void Reset() { m_core->Reset(); }
    void Wait() { m_core->Wait(); }
    bool Wait_plain(DWORD ms) { return m_core->Wait_plain(ms); }
};
}
