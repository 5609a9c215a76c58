// The memory a batch run's photos share: one budget for the whole run, so that a large photo
// may take what the small ones beside it leave free. A job reserves what its photo will hold
// at its most before the photo is decoded, and gives it back once the photo is done.
//
// The contract:
// - A reservation larger than the whole budget is refused at once (too_large): no release
//   could ever make room for it.
// - Reservations are served in the photos' order, by ticket (the photo's place in the run):
//   one that fits beside what is held is granted at once unless an earlier ticket waits. A
//   later photo never passes an earlier one that waits, so a large photo is not starved by
//   small ones going by.
// - Otherwise the caller waits, on its own thread, until releases make room and no earlier
//   ticket waits; asked not to wait, it is told so (busy) and holds nothing.
// - Nothing waits for memory that no holder will give back: with nothing held, a reservation
//   within the budget is granted (a waiter holds nothing, so it is never what another waits for).
// - Cancel wakes every waiter; they and every reservation after it are told cancelled.
// - What the process's heap keeps free of released reservations is still the process's: a
//   grant that it would push past the budget gives it back to the system first (a photo whose
//   blocks are mapped anew would otherwise hold its memory beside those holes). Only what was
//   freed since the last give-back counts: pages given back are the system's until used again.
//   Less than a MiB kept free is never cause for a give-back, however full the budget: the
//   run's reserve covers it, and a give-back walks the whole heap to return hardly any of it.
// Thread-safe. A reservation that may wait blocks its thread: never on the UI thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

enum class EMemoryGrant
{
    granted,
    busy,       // it would have to wait, and was asked not to
    too_large,  // more than the whole budget
    cancelled,
};

class CMemoryBudget
{
public:
    // What the process holds now is kept back from the total already.
    explicit CMemoryBudget(uint64_t total);
    CMemoryBudget(const CMemoryBudget&) = delete;
    CMemoryBudget& operator=(const CMemoryBudget&) = delete;

    EMemoryGrant Reserve(size_t ticket, uint64_t bytes, bool wait);
    // Gives back bytes that a granted reservation holds.
    void Release(uint64_t bytes);
    void Cancel();

    uint64_t Get_total() const { return m_total; }
    // What the granted reservations hold now.
    uint64_t Get_held() const;
    // How many reservations wait now.
    unsigned Get_waiting() const;
    // How many times a grant had the heap give its free memory back.
    unsigned Get_heap_give_backs() const;

private:
    // Under the lock: whether bytes for the ticket fit now, in their turn.
    bool fits(size_t ticket, uint64_t bytes) const;
    // Outside the lock, once held bytes are granted.
    void make_room_in_heap(uint64_t held);

    const uint64_t m_total;
    const uint64_t m_resident_at_start;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_held = 0;
    std::multiset<size_t> m_waiting;  // the tickets that wait, earliest first
    bool m_cancelled = false;
    // The heap's pages in memory and its blocks in use at the start, or as the last give-back
    // left them: what the heap freed since and still holds shows against them.
    uint64_t m_resident_mark = 0;
    uint64_t m_in_use_mark = 0;
    unsigned m_give_backs = 0;
};

// One job's hold on the run's budget; gives back what it holds when it goes.
class CMemoryReservation
{
public:
    CMemoryReservation(CMemoryBudget& budget, size_t ticket) : m_budget(budget), m_ticket(ticket) {}
    ~CMemoryReservation() { m_budget.Release(m_bytes); }
    CMemoryReservation(const CMemoryReservation&) = delete;
    CMemoryReservation& operator=(const CMemoryReservation&) = delete;

    // Holds bytes from now on: no more than it holds already is kept at once; more gives back
    // what it holds first (so that it never waits while holding) and reserves anew.
    EMemoryGrant Hold(uint64_t bytes, bool wait);
    uint64_t Get_bytes() const { return m_bytes; }
    // Whether the last Hold was turned away by a cancel.
    bool Is_cancelled() const { return m_last == EMemoryGrant::cancelled; }

private:
    CMemoryBudget& m_budget;  // not owned: the run's, which outlives its jobs
    const size_t m_ticket;
    uint64_t m_bytes = 0;
    EMemoryGrant m_last = EMemoryGrant::granted;
};
