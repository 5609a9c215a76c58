/*
 * Answers interface queries from a table and ends the object's life by reference count. The
 * constructor enters IUnknown, derived classes add theirs through Implemented, and QueryInterface
 * counts each pointer it hands out, which the receiver must Release.
 */
#include "libzorvel/Utilities/COM/Unknown.h"

CUnknown::CUnknown()
{
    Implemented(IID_IUnknown, static_cast<IUnknown*>(this));
    m_count = 1;
}

void CUnknown::Implemented(const GUID& iid, void* pointer)
{
    m_interfaces[iid] = pointer;
}

HRESULT CUnknown::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    auto found = m_interfaces.find(iid);
    if (found == m_interfaces.end())
        return E_NOINTERFACE;
    *object = found->second;
    AddRef();
    return S_OK;
}

ULONG CUnknown::AddRef()
{
    CCriticalGuard guard(m_lock);
    return ++m_count;
}

ULONG CUnknown::Release()
{
    ULONG count;
    {
        CCriticalGuard guard(m_lock);
        // Copied under the lock because another thread may change or delete the member once the
        // lock is released.
        count = --m_count;
    }
    // Outside the lock, which dies with the object.
    if (count == 0)
        delete this;
    return count;
}
