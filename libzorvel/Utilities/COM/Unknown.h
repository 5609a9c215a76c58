// A reference-counted COM object that answers interface queries from a table the derived
// class fills before it hands the object out.
#pragma once

#include <cstring>
#include <map>

#include "libzorvel/Utilities/Critical.h"
#include "platform/base/ComTypes.h"

class CUnknown : public IUnknown
{
public:
    // The count starts at 1; the object answers for IUnknown.
    CUnknown();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    // Deletes the object when the count returns to 0.
    ULONG Release() override;

protected:
    // Only Release deletes the object.
    virtual ~CUnknown() = default;

    // Enters or replaces the pointer that queries for iid receive.
    void Implemented(const GUID& iid, void* pointer);

private:
    // All 16 bytes compared, so identifiers that differ only behind a zero byte differ.
    struct SGuidLess
    {
        bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
    };
    static_assert(sizeof(GUID) == 16);

    ULONG m_count = 0;
    std::map<GUID, void*, SGuidLess> m_interfaces;
    CCritical m_lock;  // guards the count; the table is filled before the object is shared
};
