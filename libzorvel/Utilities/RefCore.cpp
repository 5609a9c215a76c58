#include "libzorvel/Utilities/RefCore.h"

void CRefCore::IncreaseRef()
{
    m_lock.Enter();
    m_ref_count.store(m_ref_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    m_lock.Leave();
}

void CRefCore::DecreaseRef()
{
    m_lock.Enter();
    unsigned short count = m_ref_count.load(std::memory_order_relaxed);
    if (count != 0)
        m_ref_count.store(--count, std::memory_order_relaxed);
    m_lock.Leave();
    if (count == 0)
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
