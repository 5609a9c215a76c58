// One thread-local slot.
#pragma once

#include "platform/base/Tls.h"

class CTls
{
public:
    CTls() : m_index(TlsAlloc()) {}
    ~CTls() { TlsFree(m_index); }
    CTls(const CTls&) = delete;
    CTls& operator=(const CTls&) = delete;

    void Set(void* value) { TlsSetValue(m_index, value); }
    // Each thread reads only the value it stored itself, or null if it has stored none yet.
    void* Get() const { return TlsGetValue(m_index); }

private:
    DWORD m_index;
};
