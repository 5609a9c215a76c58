// The DES calls are deprecated in OpenSSL 3 but still there; this file asks for them.
#define OPENSSL_API_COMPAT 0x10100000L
#include "libzorvel/Utilities/Des.h"

#include <openssl/des.h>

#include <cstring>

namespace
{
constexpr unsigned int block_size = 8;
}

CDes::CDes() : m_key(block_size), m_iv(block_size), m_schedule(std::make_unique<DES_key_schedule>())
{
    DES_cblock zero = {};
    DES_set_key_unchecked(&zero, m_schedule.get());
    m_pending.Set_sensitive();
}

CDes::~CDes() = default;

bool CDes::Set_key(const char* key, unsigned int length)
{
    if (!key)
        return false;
    m_key.Set(key, length);
    DES_cblock block;
    m_key.Fill(reinterpret_cast<char*>(block), sizeof block);
    DES_set_key_unchecked(&block, m_schedule.get());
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
    // Random DES blocks have odd parity in every byte, so the IV never starts with a 0
    // that Set_iv would refuse.
    DES_cblock key, iv;
    if (DES_random_key(&key) != 1 || DES_random_key(&iv) != 1)
        return false;
    Set_key(reinterpret_cast<const char*>(key), sizeof key);
    Set_iv(reinterpret_cast<const char*>(iv), sizeof iv);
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
    unsigned int pending = m_pending.Get_length();
    unsigned int bytes = (final ? (pending + block_size - 1) / block_size : pending / block_size) * block_size;
    CDynamicBufferBase<char> result;
    if (!encrypt)
        result.Set_sensitive();
    if (bytes)
    {
        // A final partial block is completed with zeros here, so that DES reads whole
        // blocks of our own bytes, deciphering as well as enciphering.
        static const char zeros[block_size] = {};
        m_pending.Append(zeros, bytes - pending);
        result.Reserve(bytes);
        DES_ncbc_encrypt(reinterpret_cast<const unsigned char*>(m_pending.Get_data()),
                         reinterpret_cast<unsigned char*>(result.Get_data()), bytes, m_schedule.get(),
                         reinterpret_cast<DES_cblock*>(m_running_iv), encrypt ? DES_ENCRYPT : DES_DECRYPT);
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
    return DES_fcrypt(key, salt, result);
}
}
