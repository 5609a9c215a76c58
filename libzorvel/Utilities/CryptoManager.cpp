/*
 * Creates the cipher for the requested type, applies whichever of key and IV is given, and hands
 * it out as an encryptor or decryptor. Both public builders share build_crypt and differ only in
 * the final cast.
 */
#include "libzorvel/Utilities/CryptoManager.h"

#include <cstdlib>
#include <ctime>

#include "libzorvel/Utilities/Des.h"
#include "libzorvel/Utilities/Rsa.h"

CCryptoManager::CCryptoManager()
{
    // Seeds the C library's process-wide rand; CDes::Generate_key draws from RAND_bytes instead.
    srand(static_cast<unsigned int>(time(nullptr)));
}

ICrypt* CCryptoManager::build_crypt(ECryptoType type, const char* key, unsigned int key_length, const char* iv,
                                    unsigned int iv_length)
{
    ICrypt* crypt = nullptr;  // the caller's from here on
    switch (type)
    {
    case ECT_DES: crypt = static_cast<IEncrypt*>(new CDes); break;
    case ECT_RSA: crypt = static_cast<IEncrypt*>(new CRsa); break;
    default: return nullptr;
    }
    if (key)
        crypt->Set_key(key, key_length);
    if (iv)
        crypt->Set_iv(iv, iv_length);
    return crypt;
}

IEncrypt* CCryptoManager::Build_encrypt(ECryptoType type, const char* key, unsigned int key_length, const char* iv,
                                        unsigned int iv_length)
{
    // ICrypt is a virtual base, so only dynamic_cast can go down from it; null for an unknown type
    // stays null.
    return dynamic_cast<IEncrypt*>(build_crypt(type, key, key_length, iv, iv_length));
}

IDecrypt* CCryptoManager::Build_decrypt(ECryptoType type, const char* key, unsigned int key_length, const char* iv,
                                        unsigned int iv_length)
{
    return dynamic_cast<IDecrypt*>(build_crypt(type, key, key_length, iv, iv_length));
}
