/*
 * Imports, exports and generates RSA keys through OpenSSL's EVP interface and runs them over raw
 * blocks of the modulus size. A key text is split into eight numbers, which make_key assembles
 * into an EVP_PKEY; Get_key walks the same field_names table to write the text back. Encrypt and
 * Decrypt both end in process, which collects input in m_pending across calls and sends each full
 * block through raw_block. Whether the key holds d, remembered in m_private when a key is set or
 * generated, decides which of four EVP operations that is.
 */
#include "libzorvel/Utilities/Rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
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
    // An empty field succeeds and leaves number null, which is how make_key recognises a value the
    // key lacks.
    if (begin == end)
        return true;
    const char* digits_end = begin;
    // Reading stops at the first character that is not a hexadecimal digit, so "10001 " with a
    // trailing space still gives 0x10001, or 65537.
    while (digits_end < end && isxdigit(static_cast<unsigned char>(*digits_end)))
        ++digits_end;
    if (digits_end == begin)
        return false;
    // The std::string copy supplies the terminator BN_hex2bn needs, as the field itself ends at a
    // comma. The number is allocated here and becomes the caller's to free.
    return BN_hex2bn(&number, std::string(begin, digits_end).c_str()) != 0;
}

// The key's parameter names, in the order of the key text's fields.
const char* const field_names[field_count] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

// A new key of the numbers, or null; the numbers stay the caller's.
EVP_PKEY* make_key(BIGNUM* const (&numbers)[field_count])
{
    if (!numbers[0] || !numbers[1])
        return nullptr;
    // Factors and CRT values count only as complete sets; without them the private
    // operations use d.
    bool use[field_count] = {true, true, numbers[2] != nullptr};
    // A key with p but no q passes on neither, and one missing value among the last three drops
    // all three.
    use[3] = use[4] = numbers[3] && numbers[4];
    use[5] = use[6] = use[7] = numbers[5] && numbers[6] && numbers[7];
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    bool ok = builder != nullptr;
    // An unused field counts as a success, while the first failed push ends the loop.
    for (int i = 0; ok && i < field_count; ++i)
        ok = !use[i] || OSSL_PARAM_BLD_push_BN(builder, field_names[i], numbers[i]) == 1;
    // The builder only refers to the pushed numbers until this call copies them, so they must stay
    // alive up to here.
    OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(builder) : nullptr;
    EVP_PKEY_CTX* context = params ? EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr) : nullptr;
    EVP_PKEY* key = nullptr;
    // The outcome shows in key alone, which stays null when the import does not succeed.
    if (context && EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &key, numbers[2] ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    // The OpenSSL free functions accept null, so one exit serves whichever step failed.
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    return key;
}

// The comma is written even when the number is absent or key is null, which keeps the later fields
// in their positions.
void append_field(std::string& text, const EVP_PKEY* key, const char* name)
{
    BIGNUM* number = nullptr;
    if (key && EVP_PKEY_get_bn_param(key, name, &number) == 1 && number)
    {
        char* hex = BN_bn2hex(number);
        if (hex)
            text += hex;
        OPENSSL_free(hex);
    }
    // Clears the number's memory before releasing it, since it may be d or a factor.
    BN_clear_free(number);
    text += ',';
}
}

CRsa::CRsa()
{
    // The buffer can hold plaintext that waits for the rest of its block before being encrypted.
    m_pending.Set_sensitive();
}

CRsa::~CRsa() = default;

void CRsa::SKeyFree::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

bool CRsa::Set_key(const char* key, unsigned int length)
{
    if (!key)
        return false;
    const char* p = key;
    // A length of zero means that the text is null-terminated and is to be measured.
    const char* end = key + (length ? length : strlen(key));
    BIGNUM* numbers[field_count] = {};
    bool ok = true;
    for (int i = 0; i < field_count && ok; ++i)
    {
        // Every field needs its comma, the eighth included, so a public key is n and e with their
        // commas followed by six more. Text after the eighth comma is not looked at.
        const char* comma = static_cast<const char*>(memchr(p, ',', static_cast<size_t>(end - p)));
        ok = comma && read_field(p, comma, numbers[i]);
        p = comma ? comma + 1 : end;
    }
    EVP_PKEY* made = ok ? make_key(numbers) : nullptr;
    // Noted before the loop below frees the numbers.
    const bool with_private = numbers[2] != nullptr;
    for (BIGNUM* number : numbers)
        BN_clear_free(number);
    if (!made)
        return false;
    // The old key is released only here, once the new one exists, so each earlier return leaves it
    // in use.
    m_key.reset(made);
    m_private = with_private;
    return true;
}

bool CRsa::Set_iv(const char*, unsigned int)
{
    return false;
}

CCryptoKey CRsa::Get_key(bool public_form)
{
    if (!m_key)
        return CCryptoKey(0u);
    std::string text;
    // For the public form the last six fields are asked of a null key and so come out empty. A key
    // without d gives the same result in either form, because the lookups find nothing.
    for (int i = 0; i < field_count; ++i)
        append_field(text, i < 2 || !public_form ? m_key.get() : nullptr, field_names[i]);
    return CCryptoKey(text.c_str(), static_cast<unsigned int>(text.size()));
}

bool CRsa::Generate_key(unsigned int bits, unsigned int exponent)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* e = BN_new();
    EVP_PKEY* made = nullptr;
    // The chain stops at the first step that fails, so the context and the exponent are not used
    // when they could not be allocated.
    bool ok = context && e && BN_set_word(e, exponent) == 1 && EVP_PKEY_keygen_init(context) == 1 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(context, static_cast<int>(bits)) == 1 &&
              EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context, e) == 1 && EVP_PKEY_generate(context, &made) == 1;
    // The set1 call took its own copy of the exponent, so this one is freed on success and failure
    // alike.
    BN_free(e);
    EVP_PKEY_CTX_free(context);
    if (!ok)
    {
        EVP_PKEY_free(made);
        return false;
    }
    m_key.reset(made);
    m_private = true;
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

namespace
{
// One raw block of k bytes: encrypting with the private key signs (the private-key
// operation), deciphering with the public key recovers a signed block.
bool raw_block(EVP_PKEY* key, bool with_private, bool encrypt, const unsigned char* in, unsigned char* out, size_t k)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (!context)
        return false;
    // The context is initialised for one operation only, so this choice must match the one made
    // for the call below.
    int ready = encrypt ? (with_private ? EVP_PKEY_sign_init(context) : EVP_PKEY_encrypt_init(context))
                        : (with_private ? EVP_PKEY_decrypt_init(context) : EVP_PKEY_verify_recover_init(context));
    // Goes in as the room in out and comes back as the bytes written. Without padding a block
    // gives exactly k bytes, and any other count is treated as a failure.
    size_t written = k;
    bool ok = ready == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1;
    if (ok)
    {
        int done = encrypt ? (with_private ? EVP_PKEY_sign(context, out, &written, in, k)
                                           : EVP_PKEY_encrypt(context, out, &written, in, k))
                           : (with_private ? EVP_PKEY_decrypt(context, out, &written, in, k)
                                           : EVP_PKEY_verify_recover(context, out, &written, in, k));
        ok = done == 1 && written == k;
    }
    EVP_PKEY_CTX_free(context);
    return ok;
}
}

CDynamicBufferBase<char> CRsa::process(const char* data, unsigned int length, bool final, bool encrypt)
{
    CDynamicBufferBase<char> result;
    // Deciphered output is plaintext, so its buffer is marked before anything is written to it.
    if (!encrypt)
        result.Set_sensitive();
    // The size is in bytes: a 2048-bit modulus gives blocks of 256.
    const int size = m_key ? EVP_PKEY_get_size(m_key.get()) : 0;
    const unsigned int k = size > 0 ? static_cast<unsigned int>(size) : 0;
    // Without a modulus there is no block size.
    if (k == 0)
    {
        m_pending.Clear();
        return result;
    }
    // Binary data needs its length, because zero makes strlen stop at the first null byte. Null
    // data adds nothing, yet with final set it still flushes what is pending.
    if (data)
        m_pending.Append(data, length ? length : static_cast<unsigned int>(strlen(data)));
    // Enough for the pending bytes rounded up to whole blocks, including a completed last one.
    result.Reserve(m_pending.Get_length() + k);
    while (m_pending.Get_length())
    {
        unsigned int pending = m_pending.Get_length();
        // With k at 256, 300 bytes that are not final give one block and leave 44 pending. A final
        // call without more data then adds 212 zeros and gives the second block. If nothing is
        // pending, final produces no block at all.
        if (pending < k)
        {
            if (!final)
                break;
            std::string zeros(k - pending, '\0');
            m_pending.Append(zeros.data(), k - pending);
        }
        // The block is written past the current length into reserved room, and the length grows
        // only after raw_block succeeds.
        unsigned int used = result.Get_length();
        result.Reserve(used + k);
        // A refused block would leave garbage in its place; nothing of the message is
        // delivered instead.
        if (!raw_block(m_key.get(), m_private, encrypt, reinterpret_cast<const unsigned char*>(m_pending.Get_data()),
                       reinterpret_cast<unsigned char*>(result.Get_data() + used), k))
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
