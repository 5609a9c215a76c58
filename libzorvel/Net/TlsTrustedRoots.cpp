#include "libzorvel/Net/TlsTrustedRoots.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>

namespace
{
// The library's variable, else its built-in default.
std::string setting(const char* variable, const char* fallback)
{
    const char* set = getenv(variable);
    return set ? set : fallback;
}

// The folders of a list, split as the library splits it: at ':', empty entries left out.
std::vector<std::string> folders_of(const std::string& list)
{
    std::vector<std::string> folders;
    for (size_t start = 0; start <= list.size();)
    {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

long long nanoseconds(const timespec& time)
{
    return time.tv_sec * 1000000000LL + time.tv_nsec;
}
}

CTlsTrustedRoots::~CTlsTrustedRoots()
{
    X509_STORE_free(m_store);
}

// Follows links, as the library does when it reads the file.
CTlsTrustedRoots::SStamp CTlsTrustedRoots::stamp(const char* path)
{
    struct stat status{};
    if (stat(path, &status) != 0)
        return {};
    return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

X509_STORE* CTlsTrustedRoots::Get()
{
    std::string bundle = setting(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    std::string folder_list = setting(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    std::vector<SStamp> places{stamp(bundle.c_str())};
    for (const std::string& folder : folders_of(folder_list))
        places.push_back(stamp(folder.c_str()));

    CCriticalGuard guard(m_lock);
    if (!m_store || bundle != m_bundle || folder_list != m_folders || places != m_places)
    {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        // Missing places leave the store without roots: every verification then fails.
        X509_STORE_set_default_paths(store);
        ERR_clear_error();
        X509_STORE_free(m_store);
        m_store = store;
        m_bundle = std::move(bundle);
        m_folders = std::move(folder_list);
        m_places = std::move(places);
    }
    X509_STORE_up_ref(m_store);
    return m_store;
}
