/*
 * Wraps a Win32 manual-reset event whose untimed wait alternates short timed waits with runs of
 * the calling thread's own queue.
 */
#include "libzorvel/Utilities/Event.h"

#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"

namespace libzorvel
{
namespace
{
constexpr DWORD wait_slice_ms = 10;
}

CEventCore::CEventCore(bool signalled) : m_event(CreateEventA(nullptr, TRUE, signalled, nullptr)) {}

CEventCore::~CEventCore()
{
    CloseHandle(m_event);
}

void CEventCore::Set()
{
    SetEvent(m_event);
}

void CEventCore::Reset()
{
    ResetEvent(m_event);
}

bool CEventCore::Wait_plain(DWORD ms)
{
    // A timeout and a failed wait both give false.
    return WaitForSingleObject(m_event, ms) == WAIT_OBJECT_0;
}

void CEventCore::Wait()
{
    CThread* thread = CSingleton<CThreadManager, 254>::Instance().Get_tls_thread();
    // The event is tested first, so one already signalled returns without running a queued call.
    while (WaitForSingleObject(m_event, wait_slice_ms) != WAIT_OBJECT_0)
        thread->Update();
}
}
