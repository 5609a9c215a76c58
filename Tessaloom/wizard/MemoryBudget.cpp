#include "Tessaloom/wizard/MemoryBudget.h"

#include <algorithm>

#include "Tessaloom/Pallworth/HugePageHeap.h"
#include "Tessaloom/formats/Utility.h"

bool CMemoryBudget::fits(size_t ticket, uint64_t bytes) const
{
    // A waiter's own ticket is among the waiting ones: it is in its turn when none is earlier.
    return bytes <= m_total - m_held && (m_waiting.empty() || *m_waiting.begin() >= ticket);
}

EMemoryGrant CMemoryBudget::Reserve(size_t ticket, uint64_t bytes, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_cancelled)
        return EMemoryGrant::cancelled;
    if (bytes > m_total)
        return EMemoryGrant::too_large;
    if (!fits(ticket, bytes))
    {
        if (!wait)
            return EMemoryGrant::busy;
        const auto place = m_waiting.insert(ticket);
        m_changed.wait(lock, [&] { return m_cancelled || fits(ticket, bytes); });
        m_waiting.erase(place);
        // The next in line may fit now as well.
        m_changed.notify_all();
        if (m_cancelled)
            return EMemoryGrant::cancelled;
    }
    m_held += bytes;
    const uint64_t held = m_held;
    lock.unlock();
    make_room_in_heap(held);
    return EMemoryGrant::granted;
}

void CMemoryBudget::make_room_in_heap(uint64_t held) const
{
    // The heap's free pages are among those the process holds: while all of them fit beside
    // the grants, the heap is not asked (its count walks its free lists with its lock held).
    if (held + Get_resident_memory() <= m_total)
        return;
    // Given back only when needed: the photos after it fault that memory in anew.
    if (held + Get_heap_free_bytes() > m_total)
        Give_back_heap_free_memory();
}

void CMemoryBudget::Release(uint64_t bytes)
{
    if (bytes == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held -= std::min(bytes, m_held);
    m_changed.notify_all();
}

void CMemoryBudget::Cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

uint64_t CMemoryBudget::Get_held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

unsigned CMemoryBudget::Get_waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<unsigned>(m_waiting.size());
}

EMemoryGrant CMemoryReservation::Hold(uint64_t bytes, bool wait)
{
    if (bytes <= m_bytes)
    {
        m_budget.Release(m_bytes - bytes);
        m_bytes = bytes;
        return m_last = EMemoryGrant::granted;
    }
    m_budget.Release(m_bytes);
    m_bytes = 0;
    m_last = m_budget.Reserve(m_ticket, bytes, wait);
    if (m_last == EMemoryGrant::granted)
        m_bytes = bytes;
    return m_last;
}
