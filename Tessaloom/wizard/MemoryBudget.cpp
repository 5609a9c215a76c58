#include "Tessaloom/wizard/MemoryBudget.h"

#include <algorithm>

#include "Tessaloom/Pallworth/HugePageHeap.h"
#include "Tessaloom/formats/Utility.h"

namespace
{
// What the heap keeps free below this stays there: the run's reserve beside its budget covers it.
constexpr uint64_t least_worth_giving_back = 1024 * 1024;
}

CMemoryBudget::CMemoryBudget(uint64_t total) : m_total(total), m_resident_at_start(Get_resident_memory())
{
    const SHeapUse heap = Get_heap_use();
    m_resident_mark = heap.resident;
    m_in_use_mark = heap.in_use;
}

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

void CMemoryBudget::make_room_in_heap(uint64_t held)
{
    // Only what the process holds beyond what it held at the start can count against the budget
    // (the rest is kept back from it): while that fits beside the grants, whatever part of it
    // the heap keeps free, the heap is not even asked (its count walks its free lists with its
    // lock held).
    const uint64_t resident = Get_resident_memory();
    if (held + (resident > m_resident_at_start ? resident - m_resident_at_start : 0) <= m_total)
        return;
    const SHeapUse heap = Get_heap_use();
    int64_t resident_grown = 0, in_use_grown = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        resident_grown = static_cast<int64_t>(heap.resident - m_resident_mark);
        in_use_grown = static_cast<int64_t>(heap.in_use - m_in_use_mark);
    }
    // What the heap gained in memory beyond its blocks in use is what it freed and kept (a block
    // freed leaves its pages in memory): a give-back can help only there, and takes those pages
    // off the heap's, so it is not repeated for them. The heap's own pages, not the process's:
    // blocks mapped alone (a large photo's pixels, allocated well before they are written whole)
    // counted in use but not in memory would hide as many holes.
    const uint64_t kept_free =
        std::min<uint64_t>(heap.free, static_cast<uint64_t>(std::max<int64_t>(resident_grown - in_use_grown, 0)));
    // Given back only when needed: the photos after it fault that memory in anew. Nor for less
    // than a give-back is worth: so little is mostly pages that blocks in use fill in part and
    // small blocks that come and go, which no give-back returns (only whole free pages go), and
    // every grant that fills the budget to its last byte would walk the heap for them again.
    if (kept_free < least_worth_giving_back || held + kept_free <= m_total)
        return;
    Give_back_heap_free_memory();
    // The blocks in use as the heap gave back: what other jobs free meanwhile waits for its lock
    // and is freed after, into holes the next grants must see.
    const uint64_t resident_now = Get_heap_use().resident;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resident_mark = resident_now;
    m_in_use_mark = heap.in_use;
    ++m_give_backs;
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

unsigned CMemoryBudget::Get_heap_give_backs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_give_backs;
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
