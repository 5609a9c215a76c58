#include "libzorvel/Utilities/MemoryTrim.h"

#include <malloc.h>

#include "libzorvel/Utilities/Thread.h"

CMemoryTrim::CMemoryTrim()
    : m_timer(Make_function_object(this, &CMemoryTrim::Check, static_cast<void*>(nullptr)), quiet_ms)
{
}

void CMemoryTrim::Note_release(size_t bytes)
{
    size_t released = m_released.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (released < least_released_bytes || m_waiting.load(std::memory_order_relaxed) ||
        m_waiting.exchange(true, std::memory_order_relaxed))
        return;
    Get_thread()->Add_async_operation(Make_function_object(this, &CMemoryTrim::Arm, static_cast<void*>(nullptr)));
}

void CMemoryTrim::Arm(void*)
{
    m_released_seen = m_released.load(std::memory_order_relaxed);
    m_timer.Start(false);
}

void CMemoryTrim::Check(void*)
{
    // Each second is weighed from the end of the last check (a late expiry is not made
    // up), so a trim comes only after a whole quiet second.
    size_t released = m_released.load(std::memory_order_relaxed);
    if (released - m_released_seen >= quiet_bytes)
        return Arm(nullptr);
    m_waiting.store(false, std::memory_order_relaxed);
    // Released from now on counts towards the next trim; a release that found this one
    // waiting and made the rest enough already starts it.
    size_t rest = m_released.fetch_sub(released, std::memory_order_relaxed) - released;
    if (rest >= least_released_bytes && !m_waiting.exchange(true, std::memory_order_relaxed))
        Arm(nullptr);
    malloc_trim(0);
}
