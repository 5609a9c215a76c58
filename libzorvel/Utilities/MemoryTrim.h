// Gives freed memory back to the system after a burst of work has ended. The allocator
// keeps what was freed for the next allocations, and a heap that grew under a burst (a
// thousand connections that each held answers) keeps its size after they have gone: a
// moment after the last release noted on a thread, the free memory is trimmed when there
// is much of it.
#pragma once

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"

class CMemoryTrim : public CThreadSingleton<CMemoryTrim, 128>
{
    friend class CThreadSingleton<CMemoryTrim, 128>;

public:
    // A second after the first call that finds no trim waiting.
    static constexpr long long delay_ms = 1000;
    // Free memory the allocator holds, below which nothing is trimmed.
    static constexpr size_t least_free_bytes = 16u << 20;

    // Memory was released on this thread (whose looper runs its timers): a trim follows.
    void Note_release();

private:
    CMemoryTrim();
    ~CMemoryTrim() override = default;

    void Trim(void*);

    CTimer m_timer;
};
