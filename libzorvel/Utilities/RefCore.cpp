#include "libzorvel/Utilities/RefCore.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

void CRefCore::IncreaseRef()
{
    [[maybe_unused]] unsigned short before = m_ref_count.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
    // The count keeps its 16 bits; wrapping to 0 would let the next release delete the core
    // under every other holder.
    if (before == std::numeric_limits<unsigned short>::max())
    {
        fprintf(stderr, "CRefCore::IncreaseRef: more than 65535 references to one core\n");
        abort();
    }
#endif
}

void CRefCore::DecreaseRef()
{
    // Never below 0: a decrease at 0 only marks the core again. The release of every
    // earlier holder's writes is acquired by whoever takes the count to 0 and deletes.
    unsigned short count = m_ref_count.load(std::memory_order_relaxed);
    while (count != 0 && !m_ref_count.compare_exchange_weak(count, static_cast<unsigned short>(count - 1),
                                                            std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
    if (count <= 1)
        MarkDeleted();
}

void CRefCore::MarkDeleted()
{
    if (m_deleted.load(std::memory_order_acquire))
        return;
    m_should_delete.store(true, std::memory_order_relaxed);
    No_reference();
    // The hook may have started work that keeps the core busy, or cleared the mark.
    try_delete();
}

bool CRefCore::Test_delete()
{
    return !m_deleted.load(std::memory_order_acquire) && try_delete();
}

bool CRefCore::try_delete()
{
    // The busy count is checked apart: a class's own Is_core_busy may not ask its base.
    if (m_busy_count.load(std::memory_order_relaxed) != 0 || Is_core_busy() ||
        !m_should_delete.load(std::memory_order_relaxed))
        return false;
    bool expected = false;
    if (!m_deleted.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return false;  // another thread decided first
    delete this;
    return true;
}
