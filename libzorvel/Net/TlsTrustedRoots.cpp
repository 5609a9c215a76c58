#include "libzorvel/Net/TlsTrustedRoots.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>

namespace
{
// The place the library reads (its variable, else its built-in default) and what the file
// system says of it now: a bundle rewritten or replaced, or a folder whose entries changed,
// reads as another source.
std::string place(const char* variable, const char* fallback)
{
    const char* set = getenv(variable);
    std::string text = set ? set : fallback;
    struct stat status{};
    if (stat(text.c_str(), &status) == 0)
        text += "|" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
                std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
                std::to_string(status.st_mtim.tv_nsec);
    return text;
}
}

CTlsTrustedRoots::~CTlsTrustedRoots()
{
    X509_STORE_free(m_store);
}

X509_STORE* CTlsTrustedRoots::Get()
{
    std::string source = place(X509_get_default_cert_file_env(), X509_get_default_cert_file()) + "\n" +
                         place(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    CCriticalGuard guard(m_lock);
    if (!m_store || source != m_source)
    {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        // Missing places leave the store without roots: every verification then fails.
        X509_STORE_set_default_paths(store);
        ERR_clear_error();
        X509_STORE_free(m_store);
        m_store = store;
        m_source = source;
    }
    X509_STORE_up_ref(m_store);
    return m_store;
}
