// Raw RSA, without a padding scheme, over blocks of the modulus size. Keys travel as text:
// eight fields, each an upper-case hexadecimal number followed by a comma, in the order
// n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p; a number the key lacks leaves its
// field empty.
#pragma once

#include <memory>

#include "libzorvel/Utilities/Crypt.h"

struct evp_pkey_st;

class CRsa : public IEncrypt, public IDecrypt
{
public:
    // No key yet.
    CRsa();
    ~CRsa() override;
    CRsa(const CRsa&) = delete;
    CRsa& operator=(const CRsa&) = delete;

    // Reads the key text; false, keeping the old key, when n or e is missing, a field is
    // not hexadecimal or fewer than eight fields are there.
    bool Set_key(const char* key, unsigned int length) override;
    // RSA has no second key part: always false.
    bool Set_iv(const char* iv, unsigned int length) override;
    // The key text, n and e alone in the public form; an empty key without a modulus.
    CCryptoKey Get_key(bool public_form) override;
    // A new key of that many bits and that public exponent; false keeps the old key.
    bool Generate_key(unsigned int bits, unsigned int exponent) override;

    // With the private exponent these are the private operations (encrypting signs), else
    // the public ones. Each block is the modulus size; a final partial block is completed
    // with zero bytes. Without a key, or when the operation refuses a block (its value is
    // not below the modulus), the result is empty and the pending input is dropped.
    CDynamicBufferBase<char> Encrypt(const char* data, unsigned int length, bool final) override;
    CDynamicBufferBase<char> Decrypt(const char* data, unsigned int length, bool final) override;

private:
    CDynamicBufferBase<char> process(const char* data, unsigned int length, bool final, bool encrypt);

    struct SKeyFree
    {
        void operator()(evp_pkey_st* key) const;
    };

    std::unique_ptr<evp_pkey_st, SKeyFree> m_key;
    bool m_private = false;  // the key holds d
    CDynamicBufferBase<char> m_pending;
};
