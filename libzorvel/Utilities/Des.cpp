#include "libzorvel/Utilities/Des.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace
{
constexpr unsigned int block_size = 8;

// Single DES lives in OpenSSL 3's legacy provider. It is loaded into a library context of
// this module's own, so that the rest of the process keeps the default set of algorithms.
class CLegacyCiphers
{
public:
    static const EVP_CIPHER* Des_cbc()
    {
        static CLegacyCiphers ciphers;
        return ciphers.m_des_cbc.get();
    }

private:
    struct SFree
    {
        void operator()(OSSL_LIB_CTX* context) const { OSSL_LIB_CTX_free(context); }
        void operator()(OSSL_PROVIDER* provider) const { OSSL_PROVIDER_unload(provider); }
        void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
    };

    CLegacyCiphers()
        : m_context(OSSL_LIB_CTX_new()),
          m_legacy(m_context ? OSSL_PROVIDER_load(m_context.get(), "legacy") : nullptr),
          m_default(m_context ? OSSL_PROVIDER_load(m_context.get(), "default") : nullptr),
          m_des_cbc(m_legacy && m_default ? EVP_CIPHER_fetch(m_context.get(), "DES-CBC", nullptr) : nullptr)
    {
    }

    // Freed in reverse: the cipher and the providers before the context they live in.
    std::unique_ptr<OSSL_LIB_CTX, SFree> m_context;
    std::unique_ptr<OSSL_PROVIDER, SFree> m_legacy;
    std::unique_ptr<OSSL_PROVIDER, SFree> m_default;
    std::unique_ptr<EVP_CIPHER, SFree> m_des_cbc;
};

// CBC over whole blocks from the given IV, which becomes the last cipher block.
bool des_cbc(const unsigned char* key, unsigned char* iv, const unsigned char* in, unsigned char* out,
             unsigned int bytes, bool encrypt)
{
    const EVP_CIPHER* cipher = CLegacyCiphers::Des_cbc();
    EVP_CIPHER_CTX* context = cipher ? EVP_CIPHER_CTX_new() : nullptr;
    bool ok = context && EVP_CipherInit_ex2(context, cipher, key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(context, 0) == 1;
    // The length argument is an int: whole blocks of up to 1 GiB a call.
    constexpr unsigned int step = 1u << 30;
    for (unsigned int done = 0; ok && done < bytes;)
    {
        unsigned int count = bytes - done < step ? bytes - done : step;
        int written = 0;
        ok = EVP_CipherUpdate(context, out + done, &written, in + done, static_cast<int>(count)) == 1 &&
             written == static_cast<int>(count);
        done += count;
    }
    EVP_CIPHER_CTX_free(context);
    if (ok && bytes)
        memcpy(iv, (encrypt ? out : in) + bytes - block_size, block_size);
    return ok;
}
}

CDes::CDes() : m_key(block_size), m_iv(block_size)
{
    m_pending.Set_sensitive();
}

CDes::~CDes()
{
    OPENSSL_cleanse(m_key_block, sizeof m_key_block);
    OPENSSL_cleanse(m_running_iv, sizeof m_running_iv);
}

bool CDes::Set_key(const char* key, unsigned int length)
{
    if (!key)
        return false;
    m_key.Set(key, length);
    m_key.Fill(reinterpret_cast<char*>(m_key_block), sizeof m_key_block);
    return true;
}

bool CDes::Set_iv(const char* iv, unsigned int length)
{
    if (!iv || !*iv)
        return false;
    m_iv.Set(iv, length);
    m_iv.Fill(reinterpret_cast<char*>(m_running_iv), sizeof m_running_iv);
    return true;
}

CCryptoKey CDes::Get_key(bool)
{
    return CCryptoKey(m_key);
}

bool CDes::Generate_key(unsigned int, unsigned int)
{
    // Random bytes with odd parity in every byte, as DES keys are made: the IV then never
    // starts with a 0 that Set_iv would refuse.
    unsigned char key[block_size], iv[block_size];
    if (RAND_bytes(key, sizeof key) != 1 || RAND_bytes(iv, sizeof iv) != 1)
        return false;
    for (unsigned int i = 0; i < block_size; ++i)
    {
        key[i] = static_cast<unsigned char>((key[i] & 0xFE) | !(__builtin_popcount(key[i] & 0xFE) & 1));
        iv[i] = static_cast<unsigned char>((iv[i] & 0xFE) | !(__builtin_popcount(iv[i] & 0xFE) & 1));
    }
    Set_key(reinterpret_cast<const char*>(key), sizeof key);
    Set_iv(reinterpret_cast<const char*>(iv), sizeof iv);
    OPENSSL_cleanse(key, sizeof key);
    return true;
}

CDynamicBufferBase<char> CDes::Encrypt(const char* data, unsigned int length, bool final)
{
    return process(data, length, final, true);
}

CDynamicBufferBase<char> CDes::Decrypt(const char* data, unsigned int length, bool final)
{
    return process(data, length, final, false);
}

CDynamicBufferBase<char> CDes::process(const char* data, unsigned int length, bool final, bool encrypt)
{
    if (data)
        m_pending.Append(data, length ? length : static_cast<unsigned int>(strlen(data)));
    const unsigned int pending = m_pending.Get_length();
    // Whole blocks only, except that a final call completes its partial block with zeros
    // here, so that DES reads whole blocks of our own bytes, deciphering as well as
    // enciphering. A call that is not final leaves its partial block pending.
    const unsigned int bytes = final ? (pending + block_size - 1) / block_size * block_size
                                     : pending / block_size * block_size;
    CDynamicBufferBase<char> result;
    if (!encrypt)
        result.Set_sensitive();
    if (bytes)
    {
        static const char zeros[block_size] = {};
        if (bytes > pending)
            m_pending.Append(zeros, bytes - pending);
        result.Reserve(bytes);
        if (des_cbc(m_key_block, m_running_iv, reinterpret_cast<const unsigned char*>(m_pending.Get_data()),
                    reinterpret_cast<unsigned char*>(result.Get_data()), bytes, encrypt))
            result.Set_length(bytes);
        m_pending.Remove_front(bytes);
    }
    if (final)
        m_iv.Fill(reinterpret_cast<char*>(m_running_iv), sizeof m_running_iv);
    return result;
}

namespace libzorvel
{
char* crypt(const char* key, const char* salt)
{
    static char result[14];
    if (!key || !salt)
        return nullptr;
    // The password hash has no replacement in OpenSSL 3's own interface: the old call stays.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return DES_fcrypt(key, salt, result);
#pragma GCC diagnostic pop
}
}
