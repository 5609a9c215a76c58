// The platform's trusted root certificates for TLS clients, read once and shared by every
// connection's context, on any thread: reading the system's bundle anew for each
// connection cost its socket's thread tens of milliseconds (seconds under
// AddressSanitizer). They are read again when SSL_CERT_FILE or SSL_CERT_DIR name other
// places, or when anything they were read from changed since.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Singleton.h"

typedef struct x509_store_st X509_STORE;
typedef struct x509_object_st X509_OBJECT;

class CTlsTrustedRoots : public CSingleton<CTlsTrustedRoots, 128>
{
    friend class CSingleton<CTlsTrustedRoots, 128>;

public:
    // A new reference to the current roots (the caller frees it), null when none could be made.
    X509_STORE* Get();

    // Called, where set, right before and right after each reading of the roots: a test
    // changes what they are read from there. Null for none.
    static void Set_reading_hook_for_tests(void (*hook)());

private:
    // How a file or folder looked. A rewrite, replacement, chmod, link or rename moves its
    // change time, which, unlike the modification time, nobody can set back.
    struct SStamp
    {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = -1;  // -1: missing
        long long modified_ns = 0;
        long long changed_ns = 0;
        bool operator==(const SStamp&) const = default;
    };

    CTlsTrustedRoots() = default;
    ~CTlsTrustedRoots() override;

    static SStamp stamp(int folder, const char* path);
    static SStamp opened(int descriptor, const char* path);
    static std::vector<SStamp> places_now(const std::string& bundle, const std::vector<std::string>& folders);
    static SStamp read_bundle(X509_STORE* store, const char* path);
    static std::map<std::string, SStamp> hashed_files(const std::vector<std::string>& folders,
                                                      std::vector<SStamp>& places);
    static X509_STORE* read(const std::string& bundle, const std::vector<std::string>& folders,
                            std::vector<SStamp>& places, std::map<std::string, SStamp>& hashed);
    bool taken_file_changed(const std::vector<std::string>& folders);

    CCritical m_lock;
    // Where the roots were read from and how what was read there looked.
    std::string m_bundle;
    std::string m_folders;  // a list, as SSL_CERT_DIR
    std::vector<SStamp> m_places;  // the bundle, then each folder
    std::map<std::string, SStamp> m_hashed;  // by path: the folders' files the library may read
    std::vector<const X509_OBJECT*> m_from_bundle;  // sorted; not owned: the store's
    // The hashes (as "<8 hex digits>.", the start of their files' names) of what the store
    // took from the folders since, listed when it held that many objects.
    std::vector<std::string> m_taken;
    int m_objects_listed = 0;
    X509_STORE* m_store = nullptr;  // owned: one reference, more held by contexts
};
