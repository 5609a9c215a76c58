/*
 * Ties an updatee to the calling thread's looper and remembers that looper, so that removal
 * reaches the same one.
 */
#include "libzorvel/Utilities/Looper/LooperSlot.h"

#include "libzorvel/Utilities/Looper/Looper.h"

bool CLooperSlot::Add(IUpdatee* updatee)
{
    if (m_looper)
        return false;
    m_thread.Take();
    m_looper = &CLooper::Instance();
    m_looper->AddStaticUpdate(updatee);
    return true;
}

bool CLooperSlot::Remove(IUpdatee* updatee)
{
    if (!m_looper)
        return false;
    m_thread.Check("CLooperSlot::Remove");
    m_looper->RemoveStaticUpdate(updatee);
    // Empties the slot for another Add.
    m_looper = nullptr;
    return true;
}
