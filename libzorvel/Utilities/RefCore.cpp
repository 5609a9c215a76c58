#include "libzorvel/Utilities/RefCore.h"

void CRefCore::IncreaseRef()
{
    m_ref_count.fetch_add(1, std::memory_order_relaxed);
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
    if (m_deleted)
        return;
    m_should_delete = true;
    No_reference();
    // The hook may have started work that keeps the core busy, or cleared the mark.
    if (!Is_core_busy() && !m_deleted && m_busy_count == 0 && !Is_core_busy() && m_should_delete)
    {
        m_deleted = true;
        delete this;
    }
}

bool CRefCore::Test_delete()
{
    if (m_deleted || m_busy_count != 0 || Is_core_busy() || !m_should_delete)
        return false;
    m_deleted = true;
    delete this;
    return true;
}
