// Gives the memory the allocator holds free back to the system once a burst of work has
// ended. The allocator keeps what was freed for the next allocations, and a heap that grew
// under a burst (a thousand connections that each held answers) keeps its size after they
// have gone. Code that frees much notes it (a server's connection does, through its
// socket, when it ends). The process has one trim, whose timer runs on a thread of its
// own: once what was noted since the last trim adds up to least_released_bytes, the heap
// is trimmed there, once, after the first second in which less than quiet_bytes was
// released.
//
// A trim (malloc_trim) walks every arena of the allocator holding the arena's lock, and
// on a large, fragmented heap that takes long, while allocations on that arena wait. So
// it never runs while much is being released: connections that keep ending are as many
// that keep starting, and they take the freed memory again anyway. A trickle of releases
// does not hold it back. Whether enough is free is judged from the sum the callers note,
// not from the allocator's statistics, which walk the arenas as well. Memory freed whole
// in large pieces is best not taken from the allocator at all (Net/SendBacklog.h): it
// goes back to the system as it is freed, with no trim.
#pragma once

#include <atomic>
#include <cstddef>

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"

class CMemoryTrim : public CSeparateThreadSingleton<CMemoryTrim, 128>
{
    friend class CSeparateThreadSingleton<CMemoryTrim, 128>;

public:
    // The time over which releases are weighed, and the most released in it that still
    // counts as quiet.
    static constexpr long long quiet_ms = 1000;
    static constexpr size_t quiet_bytes = 1u << 20;
    // Noted since the last trim, below which nothing is trimmed.
    static constexpr size_t least_released_bytes = 16u << 20;

    // Any thread: bytes went back to the allocator. An atomic sum, but for the release
    // that makes it enough, which hands the trim's thread a call.
    void Note_release(size_t bytes);

private:
    CMemoryTrim();
    ~CMemoryTrim() override = default;

    // On the trim's thread.
    void Arm(void*);
    void Check(void*);

    std::atomic<size_t> m_released{0};
    // A trim waits on the trim's thread (its timer runs, or the call that starts it is queued).
    std::atomic<bool> m_waiting{false};
    // What m_released was at the timer's start: the trim's thread's alone.
    size_t m_released_seen = 0;
    CTimer m_timer;
};
