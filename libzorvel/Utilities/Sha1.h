// SHA-1 in the interface scheme of RFC 3174: a context fed with Sha1_input and finished
// with Sha1_result, and CSha1's own calls that reset the context after each digest.
#pragma once

#include <cstdint>

// Result codes of the context operations.
enum ESha1Result : int
{
    SHA1_SUCCESS = 0,
    SHA1_NULL = 1,            // a null context, data or digest
    SHA1_INPUT_TOO_LONG = 2,  // the 64-bit bit count overflowed
    SHA1_STATE_ERROR = 3,     // input after the result was computed
};

class CSha1;

int Sha1_input(CSha1* context, const char* data, unsigned int length);
// Writes the 20-byte digest; the context then takes no more input until it is reset.
int Sha1_result(CSha1* context, char* digest);

class CSha1
{
    friend int Sha1_input(CSha1*, const char*, unsigned int);
    friend int Sha1_result(CSha1*, char*);

public:
    static constexpr unsigned int hash_size = 20;

    CSha1() { Reset(); }

    int Reset();
    int Input(const char* data, unsigned int length) { return Sha1_input(this, data, length); }
    // Writes the digest of everything input since the last reset, then resets.
    int Result(char* digest);
    // Inputs the bytes, then as above; when the input fails, its code, and nothing else.
    int Result(const char* data, unsigned int length, char* digest);

private:
    uint32_t m_intermediate_hash[5];
    uint32_t m_length_low;   // message length in bits
    uint32_t m_length_high;
    int16_t m_block_index;
    unsigned char m_block[64];
    bool m_computed;
    int m_corrupted;
};
