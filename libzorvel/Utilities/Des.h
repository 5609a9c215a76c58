// Single DES in CBC mode, and the traditional DES-based Unix password hash.
#pragma once

#include "libzorvel/Utilities/Crypt.h"

class CDes : public IEncrypt, public IDecrypt
{
public:
    // An all-zero key and IV.
    CDes();
    ~CDes() override;
    CDes(const CDes&) = delete;
    CDes& operator=(const CDes&) = delete;

    // The first 8 bytes (zero-filled) make the key schedule, without a parity or weak-key
    // check; false only for a null key.
    bool Set_key(const char* key, unsigned int length) override;
    // False, changing nothing, for a null IV or one whose first byte is 0.
    bool Set_iv(const char* iv, unsigned int length) override;
    CCryptoKey Get_key(bool public_form) override;
    // A random key and IV; both arguments are ignored.
    bool Generate_key(unsigned int size, unsigned int exponent) override;

    // 8 bytes a block; a final partial block is completed with zero bytes. After a final
    // call the next message starts again from the configured IV.
    CDynamicBufferBase<char> Encrypt(const char* data, unsigned int length, bool final) override;
    CDynamicBufferBase<char> Decrypt(const char* data, unsigned int length, bool final) override;

private:
    CDynamicBufferBase<char> process(const char* data, unsigned int length, bool final, bool encrypt);

    CCryptoKey m_key;
    CCryptoKey m_iv;
    unsigned char m_key_block[8] = {};  // the key as the cipher reads it
    unsigned char m_running_iv[8] = {};
    CDynamicBufferBase<char> m_pending;
};

namespace libzorvel
{
// The traditional DES-based hash of the key (its first 8 characters) under a two-character
// salt: 13 characters in one static buffer that every call overwrites. Null for a null
// key or a salt shorter than two characters or outside ASCII. It lives in this namespace
// so that it never takes the place of the C library's crypt in the process.
char* crypt(const char* key, const char* salt);
}
