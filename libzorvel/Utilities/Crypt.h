// The cipher interfaces: keys on ICrypt, streaming encryption and decryption on IEncrypt
// and IDecrypt. A cipher object belongs to one thread at a time.
#pragma once

#include "libzorvel/Utilities/CryptoKey.h"
#include "libzorvel/Utilities/DynamicBuffer.h"

enum ECryptoType : int
{
    ECT_DES = 0,
    ECT_RSA = 1,
};

class ICrypt
{
public:
    virtual ~ICrypt() = default;
    // The main key from bytes or text (length 0: NUL-terminated).
    virtual bool Set_key(const char* key, unsigned int length) = 0;
    // The second key part, where the cipher has one.
    virtual bool Set_iv(const char* iv, unsigned int length) = 0;
    virtual CCryptoKey Get_key(bool public_form) = 0;
    virtual bool Generate_key(unsigned int size, unsigned int exponent) = 0;
};

// Input that does not fill a whole block waits for the next call; a call with the final
// flag set processes all that is pending. Length 0: NUL-terminated data.
class IEncrypt : public virtual ICrypt
{
public:
    virtual CDynamicBufferBase<char> Encrypt(const char* data, unsigned int length, bool final) = 0;
};

class IDecrypt : public virtual ICrypt
{
public:
    virtual CDynamicBufferBase<char> Decrypt(const char* data, unsigned int length, bool final) = 0;
};
