// Builds ciphers of a chosen type from key texts. The caller owns the cipher and deletes
// it through the interface.
#pragma once

#include "libzorvel/Utilities/Crypt.h"
#include "libzorvel/Utilities/Singleton.h"

class CCryptoManager : public CSingleton<CCryptoManager, 128>
{
    friend class CSingleton<CCryptoManager, 128>;

public:
    // Null for an unknown type. A null key or IV is not set; a refused one leaves the
    // cipher's initial key (all zero for DES, none for RSA). Length 0: NUL-terminated.
    IEncrypt* Build_encrypt(ECryptoType type, const char* key, unsigned int key_length, const char* iv,
                            unsigned int iv_length);
    IDecrypt* Build_decrypt(ECryptoType type, const char* key, unsigned int key_length, const char* iv,
                            unsigned int iv_length);

private:
    CCryptoManager();
    ~CCryptoManager() override = default;

    ICrypt* build_crypt(ECryptoType type, const char* key, unsigned int key_length, const char* iv,
                        unsigned int iv_length);
};
