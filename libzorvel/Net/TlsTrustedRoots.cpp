#include "libzorvel/Net/TlsTrustedRoots.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// The readings of the roots in one Get while what they are read from keeps changing.
constexpr int most_readings = 4;

std::atomic<void (*)()> reading_hook{nullptr};

void call_reading_hook()
{
    if (void (*hook)() = reading_hook.load())
        hook();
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

// Follows links, as the library does when it reads the file. An empty path stamps the
// descriptor itself.
CTlsTrustedRoots::SStamp CTlsTrustedRoots::stamp(int folder, const char* path)
{
    struct stat status{};
    if (fstatat(folder, path, &status, *path ? 0 : AT_EMPTY_PATH) != 0)
        return {};
    return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

// Of what an open of the path gave, to be called right after it. Where it failed, nothing was
// read: a missing path stays missing, and one that is there but cannot be opened is stamped
// as it is, so that it is not tried again until it changes.
CTlsTrustedRoots::SStamp CTlsTrustedRoots::opened(int descriptor, const char* path)
{
    if (descriptor < 0)
        return errno == ENOENT ? SStamp{} : stamp(AT_FDCWD, path);
    return stamp(descriptor, "");
}

std::vector<CTlsTrustedRoots::SStamp> CTlsTrustedRoots::places_now(const std::string& bundle,
                                                                   const std::vector<std::string>& folders)
{
    std::vector<SStamp> places{stamp(AT_FDCWD, bundle.c_str())};
    for (const std::string& folder : folders)
        places.push_back(stamp(AT_FDCWD, folder.c_str()));
    return places;
}

// As the library's file lookup reads it, but through a descriptor, whose own stamp is
// returned: by the time the path is stamped again it may lead elsewhere.
CTlsTrustedRoots::SStamp CTlsTrustedRoots::read_bundle(X509_STORE* store, const char* path)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    SStamp read = opened(descriptor, path);
    if (descriptor < 0)
        return read;
    BIO* in = BIO_new_fd(descriptor, BIO_CLOSE);
    if (!in)
    {
        close(descriptor);
        return {};
    }
    // An empty passphrase, as the library gives: an encrypted key in the bundle asks nobody.
    char no_passphrase[] = "";
    STACK_OF(X509_INFO)* items = PEM_X509_INFO_read_bio(in, nullptr, nullptr, no_passphrase);
    BIO_free(in);
    for (int i = 0; i < sk_X509_INFO_num(items); ++i)
    {
        const X509_INFO* item = sk_X509_INFO_value(items, i);
        if (item->x509)
            X509_STORE_add_cert(store, item->x509);
        if (item->crl)
            X509_STORE_add_crl(store, item->crl);
    }
    sk_X509_INFO_pop_free(items, X509_INFO_free);
    return read;
}

// A folder's own stamp moves when its entries come, go or are renamed, but not when one of
// its files is rewritten in place. Each folder's stamp, of the one listed, joins the places.
std::map<std::string, CTlsTrustedRoots::SStamp> CTlsTrustedRoots::hashed_files(const std::vector<std::string>& folders,
                                                                              std::vector<SStamp>& places)
{
    std::map<std::string, SStamp> stamps;
    for (const std::string& folder : folders)
    {
        DIR* entries = opendir(folder.c_str());
        places.push_back(opened(entries ? dirfd(entries) : -1, folder.c_str()));
        if (!entries)
            continue;
        while (const dirent* entry = readdir(entries))
            if (is_hashed(entry->d_name))
                stamps[folder + '/' + entry->d_name] = stamp(dirfd(entries), entry->d_name);
        closedir(entries);
    }
    return stamps;
}

// A new store with the roots those places hold now, or null; `places` and `hashed` get the
// stamps of what was read. The library reads the folders' files later, when a verification
// looks for a name that the store lacks.
X509_STORE* CTlsTrustedRoots::read(const std::string& bundle, const std::vector<std::string>& folders,
                                   std::vector<SStamp>& places, std::map<std::string, SStamp>& hashed)
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    call_reading_hook();
    places = {read_bundle(store, bundle.c_str())};
    hashed = hashed_files(folders, places);
    call_reading_hook();
    // The lookups of X509_STORE_set_default_paths after its file's: missing places leave the
    // store without roots, and every verification then fails.
    if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(lookup, nullptr, X509_FILETYPE_DEFAULT);
    if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_store()))
        X509_LOOKUP_add_store(lookup, nullptr);
    ERR_clear_error();
    return store;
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
    std::vector<SStamp> places = places_now(bundle, folders);

    CCriticalGuard guard(m_lock);
    if (!m_store || bundle != m_bundle || folder_list != m_folders || places != m_places ||
        taken_file_changed(folders))
    {
        // What was read is kept under its own stamps, and read again while the places are
        // stamped otherwise after it: a link may have pointed elsewhere meanwhile and back
        // since. Where they keep changing, the next call finds them changed.
        std::map<std::string, SStamp> hashed;
        X509_STORE* store = nullptr;
        for (int reading = 1;; ++reading)
        {
            X509_STORE_free(store);
            store = read(bundle, folders, places, hashed);
            if (!store)
                return nullptr;
            if (reading == most_readings || places == places_now(bundle, folders))
                break;
        }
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

void CTlsTrustedRoots::Set_reading_hook_for_tests(void (*hook)())
{
    reading_hook = hook;
}
