// The RSA key calls are deprecated in OpenSSL 3 but still there; this file asks for them.
#define OPENSSL_API_COMPAT 0x10100000L
#include "libzorvel/Utilities/Rsa.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <cctype>
#include <cstring>
#include <string>

namespace
{
constexpr int field_count = 8;

// Reads a field's leading hexadecimal digits; false for a non-empty field without any.
// (BN_hex2bn would also take a leading '-', which no key has.)
bool read_field(const char* begin, const char* end, BIGNUM*& number)
{
    if (begin == end)
        return true;
    const char* digits_end = begin;
    while (digits_end < end && isxdigit(static_cast<unsigned char>(*digits_end)))
        ++digits_end;
    if (digits_end == begin)
        return false;
    return BN_hex2bn(&number, std::string(begin, digits_end).c_str()) != 0;
}

// All eight numbers into a new key, or null; the numbers are the key's or freed.
RSA* make_key(BIGNUM* (&numbers)[field_count])
{
    BIGNUM*& n = numbers[0];
    BIGNUM*& e = numbers[1];
    BIGNUM*& d = numbers[2];
    RSA* rsa = n && e ? RSA_new() : nullptr;
    if (rsa && RSA_set0_key(rsa, n, e, d) == 1)
    {
        n = e = d = nullptr;
        // Factors and CRT values count only as complete sets; without them the private
        // operations use d.
        if (numbers[3] && numbers[4] && RSA_set0_factors(rsa, numbers[3], numbers[4]) == 1)
            numbers[3] = numbers[4] = nullptr;
        if (numbers[5] && numbers[6] && numbers[7] && RSA_set0_crt_params(rsa, numbers[5], numbers[6], numbers[7]) == 1)
            numbers[5] = numbers[6] = numbers[7] = nullptr;
    }
    else
    {
        RSA_free(rsa);
        rsa = nullptr;
    }
    for (BIGNUM*& number : numbers)
    {
        BN_free(number);
        number = nullptr;
    }
    return rsa;
}

void append_field(std::string& text, const BIGNUM* number)
{
    if (number)
    {
        char* hex = BN_bn2hex(number);
        if (hex)
            text += hex;
        OPENSSL_free(hex);
    }
    text += ',';
}
}

CRsa::CRsa()
{
    m_pending.Set_sensitive();
}

CRsa::~CRsa()
{
    RSA_free(m_rsa);
}

bool CRsa::Set_key(const char* key, unsigned int length)
{
    if (!key)
        return false;
    const char* p = key;
    const char* end = key + (length ? length : strlen(key));
    BIGNUM* numbers[field_count] = {};
    bool ok = true;
    for (int i = 0; i < field_count && ok; ++i)
    {
        const char* comma = static_cast<const char*>(memchr(p, ',', static_cast<size_t>(end - p)));
        ok = comma && read_field(p, comma, numbers[i]);
        p = comma ? comma + 1 : end;
    }
    RSA* rsa = ok ? make_key(numbers) : nullptr;
    if (!rsa)
    {
        for (BIGNUM* number : numbers)
            BN_free(number);
        return false;
    }
    RSA_free(m_rsa);
    m_rsa = rsa;
    return true;
}

bool CRsa::Set_iv(const char*, unsigned int)
{
    return false;
}

CCryptoKey CRsa::Get_key(bool public_form)
{
    if (!m_rsa || !RSA_get0_n(m_rsa))
        return CCryptoKey(0u);
    std::string text;
    append_field(text, RSA_get0_n(m_rsa));
    append_field(text, RSA_get0_e(m_rsa));
    const BIGNUM* rest[] = {RSA_get0_d(m_rsa),    RSA_get0_p(m_rsa),    RSA_get0_q(m_rsa),
                            RSA_get0_dmp1(m_rsa), RSA_get0_dmq1(m_rsa), RSA_get0_iqmp(m_rsa)};
    for (const BIGNUM* number : rest)
        append_field(text, public_form ? nullptr : number);
    return CCryptoKey(text.c_str(), static_cast<unsigned int>(text.size()));
}

bool CRsa::Generate_key(unsigned int bits, unsigned int exponent)
{
    RSA* rsa = RSA_new();
    BIGNUM* e = BN_new();
    bool ok = rsa && e && BN_set_word(e, exponent) == 1 &&
              RSA_generate_key_ex(rsa, static_cast<int>(bits), e, nullptr) == 1;
    BN_free(e);
    if (!ok)
    {
        RSA_free(rsa);
        return false;
    }
    RSA_free(m_rsa);
    m_rsa = rsa;
    return true;
}

CDynamicBufferBase<char> CRsa::Encrypt(const char* data, unsigned int length, bool final)
{
    return process(data, length, final, true);
}

CDynamicBufferBase<char> CRsa::Decrypt(const char* data, unsigned int length, bool final)
{
    return process(data, length, final, false);
}

CDynamicBufferBase<char> CRsa::process(const char* data, unsigned int length, bool final, bool encrypt)
{
    CDynamicBufferBase<char> result;
    if (!encrypt)
        result.Set_sensitive();
    unsigned int k = m_rsa && RSA_get0_n(m_rsa) ? static_cast<unsigned int>(RSA_size(m_rsa)) : 0;
    // Without a modulus there is no block size.
    if (k == 0)
    {
        m_pending.Clear();
        return result;
    }
    if (data)
        m_pending.Append(data, length ? length : static_cast<unsigned int>(strlen(data)));
    result.Reserve(m_pending.Get_length() + k);
    bool has_private = RSA_get0_d(m_rsa) != nullptr;
    typedef int (*FOperation)(int, const unsigned char*, unsigned char*, RSA*, int);
    FOperation operation = encrypt ? (has_private ? RSA_private_encrypt : RSA_public_encrypt)
                                   : (has_private ? RSA_private_decrypt : RSA_public_decrypt);
    while (m_pending.Get_length())
    {
        unsigned int pending = m_pending.Get_length();
        if (pending < k)
        {
            if (!final)
                break;
            std::string zeros(k - pending, '\0');
            m_pending.Append(zeros.data(), k - pending);
        }
        unsigned int used = result.Get_length();
        result.Reserve(used + k);
        int written = operation(static_cast<int>(k), reinterpret_cast<const unsigned char*>(m_pending.Get_data()),
                                reinterpret_cast<unsigned char*>(result.Get_data() + used), m_rsa, RSA_NO_PADDING);
        // A refused block would leave garbage in its place; nothing of the message is
        // delivered instead.
        if (written != static_cast<int>(k))
        {
            m_pending.Clear();
            result.Clear();
            return result;
        }
        result.Set_length(used + k);
        m_pending.Remove_front(k);
    }
    return result;
}
