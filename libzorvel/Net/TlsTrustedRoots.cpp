#include "libzorvel/Net/TlsTrustedRoots.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/base/HexText.h"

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

// Whether the library's lookup by subject reads a file of that name: eight hex digits of
// the name's hash, a dot and a number, with an 'r' before it for revocation lists.
bool is_hashed(const char* name)
{
    for (int i = 0; i < 8; ++i)
        if (Hex_value(name[i]) < 0)
            return false;
    if (name[8] != '.')
        return false;
    const char* number = name + 9 + (name[9] == 'r');
    if (!*number)
        return false;
    for (; *number; ++number)
        if (*number < '0' || *number > '9')
            return false;
    return true;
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
CTlsTrustedRoots::SStamp CTlsTrustedRoots::stamp(int folder, const char* path)
{
    struct stat status{};
    if (fstatat(folder, path, &status, 0) != 0)
        return {};
    return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

// A folder's own stamp moves when its entries come, go or are renamed, but not when one of
// its files is rewritten in place.
std::map<std::string, CTlsTrustedRoots::SStamp> CTlsTrustedRoots::hashed_files(const std::vector<std::string>& folders)
{
    std::map<std::string, SStamp> stamps;
    for (const std::string& folder : folders)
        if (DIR* entries = opendir(folder.c_str()))
        {
            while (const dirent* entry = readdir(entries))
                if (is_hashed(entry->d_name))
                    stamps[folder + '/' + entry->d_name] = stamp(dirfd(entries), entry->d_name);
            closedir(entries);
        }
    return stamps;
}

// The library reads a folder's files only when a verification looks for a name that the
// store lacks, and keeps what it read in the store for good: only those files, named after
// the hash of the certificate's subject (or the revocation list's issuer), need a look.
// Stamping every file instead cost half a millisecond a connection with the 144 of Debian's
// folder.
bool CTlsTrustedRoots::taken_file_changed(const std::vector<std::string>& folders)
{
    X509_STORE_lock(m_store);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(m_store);
    int count = sk_X509_OBJECT_num(objects);
    if (count != m_objects_listed)
    {
        m_taken.clear();
        for (int i = 0; i < count; ++i)
        {
            const X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
            if (std::binary_search(m_from_bundle.begin(), m_from_bundle.end(), object))
                continue;
            const X509* certificate = X509_OBJECT_get0_X509(object);
            const X509_CRL* list = X509_OBJECT_get0_X509_CRL(object);
            const X509_NAME* name = certificate ? X509_get_subject_name(certificate)
                                    : list      ? X509_CRL_get_issuer(list)
                                                : nullptr;
            if (!name)
                continue;
            char hash[16];
            snprintf(hash, sizeof hash, "%08lx.", X509_NAME_hash_ex(name, nullptr, nullptr, nullptr));
            m_taken.push_back(hash);
        }
        std::sort(m_taken.begin(), m_taken.end());
        m_taken.erase(std::unique(m_taken.begin(), m_taken.end()), m_taken.end());
        m_objects_listed = count;
    }
    X509_STORE_unlock(m_store);

    for (const std::string& hash : m_taken)
        for (const std::string& folder : folders)
        {
            std::string start = folder + '/' + hash;
            for (auto file = m_hashed.lower_bound(start);
                 file != m_hashed.end() && file->first.compare(0, start.size(), start) == 0; ++file)
                if (stamp(AT_FDCWD, file->first.c_str()) != file->second)
                    return true;
        }
    return false;
}

X509_STORE* CTlsTrustedRoots::Get()
{
    std::string bundle = setting(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    std::string folder_list = setting(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    std::vector<std::string> folders = folders_of(folder_list);
    std::vector<SStamp> places{stamp(AT_FDCWD, bundle.c_str())};
    for (const std::string& folder : folders)
        places.push_back(stamp(AT_FDCWD, folder.c_str()));

    CCriticalGuard guard(m_lock);
    if (!m_store || bundle != m_bundle || folder_list != m_folders || places != m_places ||
        taken_file_changed(folders))
    {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        // Stamped before they are read: a change meanwhile reads them again next time.
        std::map<std::string, SStamp> hashed = hashed_files(folders);
        // Missing places leave the store without roots: every verification then fails.
        X509_STORE_set_default_paths(store);
        ERR_clear_error();
        X509_STORE_free(m_store);
        m_store = store;
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
        m_from_bundle.clear();
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
            m_from_bundle.push_back(sk_X509_OBJECT_value(objects, i));
        std::sort(m_from_bundle.begin(), m_from_bundle.end());
        m_taken.clear();
        m_objects_listed = sk_X509_OBJECT_num(objects);
        m_bundle = std::move(bundle);
        m_folders = std::move(folder_list);
        m_places = std::move(places);
        m_hashed = std::move(hashed);
    }
    X509_STORE_up_ref(m_store);
    return m_store;
}
