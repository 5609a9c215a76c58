#include "libzorvel/Utilities/CompletionPortManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Thread.h"
#include "platform/base/Clock.h"
#include "platform/base/Thread.h"
#include "platform/base/WinError.h"

namespace
{
constexpr UINT port_failure_exit_code = 1;
// Records kept for reuse: a burst of operations in flight must not pin its records (about
// 100 KiB each) for the rest of the thread's life.
constexpr size_t max_free_records = 8;
}

SPerIoData::SPerIoData(unsigned int capacity)
    : overlapped{},
      operation(0),
      byte_count(capacity),
      buffer(new char[capacity + 1]),
      capacity(capacity)
{
}

SPerIoData::~SPerIoData()
{
    delete[] buffer;
}

void SPerIoData::Reserve(unsigned int n)
{
    if (n <= capacity)
        return;
    delete[] buffer;
    buffer = new char[n + 1];
    capacity = n;
}

void SPerIoData::Reset()
{
    memset(&overlapped, 0, sizeof overlapped);
    byte_count = capacity;
}

CCompletionPortManager::CCompletionPortManager()
{
    CLooper::Instance().AddStaticUpdate(this);
    Make_port();
}

bool CCompletionPortManager::Make_port()
{
    if (m_port)
        return true;
    m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (!m_port)
        return false;
    // The port wait now paces the looper, so a queued call must wake that wait.
    CLooper::Instance().Set_has_io_timeout(true);
    Get_thread()->Set_completion_port(m_port);
    return true;
}

CCompletionPortManager::~CCompletionPortManager()
{
    if (m_port)
    {
        // The thread is ending: what has completed is delivered, and nothing is waited for
        // (a port nobody posts to would hold the thread for a whole interval).
        deliver(0, INFINITE);
        Get_thread()->Set_completion_port(nullptr);
        CloseHandle(m_port);
    }
    // Records still in flight are not here, and are not freed.
    for (std::deque<SPerIoData*>* pool : {&m_free_records, &m_free_small_records})
    {
        for (SPerIoData* data : *pool)
            delete data;
        pool->clear();
    }
    // The looper may have gone first (same priority); never make a new one here.
    if (CLooper* looper = CLooper::Existing_instance())
    {
        looper->RemoveStaticUpdate(this);
        looper->Set_has_io_timeout(false);
    }
}

bool CCompletionPortManager::Register_completion_port(void* handle, IOverlappedIoCallback* key)
{
    if (!Make_port())
        return false;
    // A handle bound to another thread's port already stays bound there, as it always has.
    CreateIoCompletionPort(handle, m_port, reinterpret_cast<ULONG_PTR>(key), 0);
    return true;
}

SPerIoData* CCompletionPortManager::AllocPerIoData(bool with_buffer)
{
    if (!with_buffer)
        return new SPerIoData(0);  // owned by whoever holds it, then freed by RecyclePerIoData
    if (m_free_records.empty())
        return new SPerIoData;  // owned by whoever holds it, then by this pool
    SPerIoData* data = m_free_records.back();
    m_free_records.pop_back();
    data->Reset();
    return data;
}

SPerIoData* CCompletionPortManager::AllocPerIoData(unsigned int capacity)
{
    if (capacity >= SPerIoData::initial_capacity)
    {
        SPerIoData* data = AllocPerIoData(true);
        data->Reserve(capacity);
        return data;
    }
    for (auto at = m_free_small_records.rbegin(); at != m_free_small_records.rend(); ++at)
        if ((*at)->capacity >= capacity)
        {
            SPerIoData* data = *at;
            m_free_small_records.erase(std::next(at).base());
            data->Reset();
            return data;
        }
    return new SPerIoData(capacity);  // owned by whoever holds it, then by the small pool
}

void CCompletionPortManager::RecyclePerIoData(SPerIoData* data)
{
    std::deque<SPerIoData*>& pool =
        data->capacity >= SPerIoData::initial_capacity ? m_free_records : m_free_small_records;
    if (pool.size() >= max_free_records || data->capacity == 0)
    {
        delete data;
        return;
    }
    pool.push_back(data);
}

size_t CCompletionPortManager::Get_free_record_count() const
{
    return m_free_records.size();
}

namespace
{
DWORD looper_interval()
{
    CLooper* looper = CLooper::Existing_instance();
    return looper ? looper->Get_interval() : 0;
}
}

bool CCompletionPortManager::Update()
{
    // Without a port nothing was bound, so nothing can complete.
    if (!m_port)
        return true;
    const DWORD interval = looper_interval();
    deliver(interval, std::max<DWORD>(interval, 1));
    return true;
}

void CCompletionPortManager::deliver(DWORD wait_ms, DWORD budget_ms)
{
    // Connections that keep one another busy (a server's clients sending while it answers)
    // can complete operations as fast as they are delivered: past the budget the cycle
    // ends, and the thread's timers and queued calls have their turn before the rest.
    unsigned long long end = 0;
    for (;;)
    {
        if (end != 0 && GetTickCount64() >= end)
            return;
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        BOOL succeeded = GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, wait_ms);
        wait_ms = 0;
        if (end == 0 && budget_ms != INFINITE)
            end = GetTickCount64() + budget_ms;
        if (!overlapped)
        {
            if (succeeded)
                continue;  // a queued call woke the wait; the looper runs it next cycle
            if (GetLastError() == WAIT_TIMEOUT)
                return;
            TerminateCurrentProcess(port_failure_exit_code);
        }
        DWORD error = succeeded ? ERROR_SUCCESS : GetLastError();
        SPerIoData* data = SPerIoData::From_overlapped(overlapped);
        data->byte_count = bytes;
        if (data->operation == IO_OPERATION_READ)
            data->buffer[bytes] = 0;
        reinterpret_cast<IOverlappedIoCallback*>(key)->Io_completed(data, error);
        RecyclePerIoData(data);
    }
}
