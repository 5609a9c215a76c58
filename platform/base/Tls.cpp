#include "platform/base/Tls.h"

#include <pthread.h>

// pthread keys are small integers on glibc, so the key itself serves as the index.
DWORD TlsAlloc()
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        return TLS_OUT_OF_INDEXES;
    return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD index)
{
    return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0;
}

LPVOID TlsGetValue(DWORD index)
{
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}
