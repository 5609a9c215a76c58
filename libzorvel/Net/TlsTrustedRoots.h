// The platform's trusted root certificates for TLS clients, read once and shared by every
// connection's context, on any thread: reading the system's bundle anew for each
// connection cost its socket's thread tens of milliseconds (seconds under
// AddressSanitizer). They are read again when SSL_CERT_FILE or SSL_CERT_DIR name other
// places, or when the bundle or the folder was replaced or changed since.
#pragma once

#include <string>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Singleton.h"

typedef struct x509_store_st X509_STORE;

class CTlsTrustedRoots : public CSingleton<CTlsTrustedRoots, 128>
{
    friend class CSingleton<CTlsTrustedRoots, 128>;

public:
    // A new reference to the current roots (the caller frees it), null when none could be made.
    X509_STORE* Get();

private:
    CTlsTrustedRoots() = default;
    ~CTlsTrustedRoots() override;

    CCritical m_lock;
    // Where the roots were read from and how those places looked then.
    std::string m_source;
    X509_STORE* m_store = nullptr;  // owned: one reference, more held by contexts
};
