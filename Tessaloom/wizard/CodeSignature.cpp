/*
 * Checks a detached signature over a file or a block of memory with OpenSSL. The file versions
 * find the key, read the file and its signature whole, and pass both to Verify_signature, which
 * does the cryptographic work. Every failure on the way, from an unreadable file to a bad key,
 * gives the same false as a wrong signature.
 */
#include "Tessaloom/wizard/CodeSignature.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "Tessaloom/wizard/UpdateManager.h"
#include "libzorvel/Utilities/System.h"

namespace
{
constexpr const char* signature_extension = ".sig";
constexpr const char* shipped_key_file = "update-key.pem";
constexpr const char* key_setting = "signature_key";

bool read_file(const std::string& path, std::vector<unsigned char>& content)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file)
        return false;
    unsigned char block[65536];
    size_t count = 0;
    // fread returns 0 both at the end and on an error, so ferror decides afterwards. A file of
    // 150000 bytes arrives as 65536, 65536 and 18928; an empty file succeeds with no content.
    while ((count = fread(block, 1, sizeof block, file.get())) > 0)
        content.insert(content.end(), block, block + count);
    return !ferror(file.get());
}
}

std::string Signature_path_of(const std::string& path)
{
    return path + signature_extension;
}

std::string Get_signature_key_file()
{
    std::string key = CUpdateManager::Read_setting(key_setting);
    // A key file named in the settings wins; otherwise the path is built from the working
    // directory.
    return key.empty() ? CSystem::GetWorkingDirectory() + "/" + shipped_key_file : key;
}

bool Verify_code_signature(const std::string& path)
{
    return Verify_code_signature(path, Get_signature_key_file());
}

bool Verify_code_signature(const std::string& path, const std::string& key_file)
{
    std::vector<unsigned char> content, signature;
    if (!read_file(path, content) || !read_file(Signature_path_of(path), signature))
        return false;
    return Verify_signature(content.data(), content.size(), signature.data(), signature.size(), key_file);
}

bool Verify_signature(const void* content, size_t content_size, const void* signature, size_t signature_size,
                      const std::string& key_file)
{
    if (signature_size == 0)
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(key_file.c_str(), "r"), fclose);
    if (!file)
        return false;
    // The key is read as a PEM public key; a file that holds none gives null and the check fails.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr),
                                                       EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Only 1 means success: OpenSSL may also return 0 or a negative number, which would pass as
    // true in a plain test.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), static_cast<const unsigned char*>(signature), signature_size,
                            static_cast<const unsigned char*>(content), content_size) == 1;
}
