/*
 * Computes SHA-1 digests incrementally, using the processor's SHA instructions where they exist.
 * Sha1_input counts the message bits, completes a partly filled block, hashes whole blocks
 * directly from the input and keeps the remainder in m_block. Sha1_result appends the padding and
 * the length, then writes out the five state words. Both reach the compression code through
 * process_blocks, which picks an implementation once per process. Errors stick in m_corrupted
 * until Reset, which also makes a finished context usable again.
 */
#include "libzorvel/Utilities/Sha1.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace
{
// Updates state in place over consecutive 64-byte blocks; a count of zero leaves it unchanged.
typedef void (*FBlocks)(uint32_t state[5], const unsigned char* data, size_t blocks);

// n must be from 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
inline uint32_t rotate_left(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t load_big_endian(const unsigned char* p)
{
    // memcpy allows input at any alignment. The byte swap presumes a little-endian processor.
    uint32_t word;
    memcpy(&word, p, sizeof word);
    return __builtin_bswap32(word);
}

// The schedule is kept as a ring of 16 words; the 80 rounds are unrolled by the compiler.
void blocks_portable(uint32_t state[5], const unsigned char* data, size_t blocks)
{
    for (; blocks; --blocks, data += 64)
    {
        uint32_t w[16];
        for (int t = 0; t < 16; ++t)
            w[t] = load_big_endian(data + 4 * t);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 80
        for (int t = 0; t < 80; ++t)
        {
            // Slot t & 15 still holds the word from 16 rounds ago and is overwritten by the new
            // one. Round 16, for example, combines slots 13, 8, 2 and 0 and stores into slot 0.
            if (t >= 16)
                w[t & 15] = rotate_left(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
            // The first form of f takes c where b has a one bit and d elsewhere, with one
            // operation fewer than the textbook expression. The third is the majority of b, c and
            // d.
            uint32_t f, k;
            if (t < 20)
                f = d ^ (b & (c ^ d)), k = 0x5A827999;
            else if (t < 40)
                f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (t < 60)
                f = (b & c) | (d & (b | c)), k = 0x8F1BBCDC;
            else
                f = b ^ c ^ d, k = 0xCA62C1D6;
            // Computed before the shift below, as it needs the old values of all five variables.
            uint32_t temp = rotate_left(a, 5) + f + e + w[t & 15] + k;
            e = d;
            d = c;
            c = rotate_left(b, 30);
            b = a;
            a = temp;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#if defined(__x86_64__)
// Enables the instructions for the marked functions alone, so the rest still runs on processors
// without them. Functions inlined this way need a caller with the same target.
#define SHA_TARGET __attribute__((target("sha,sse4.1"), always_inline)) inline

// Four rounds (group G of 20) with the SHA extensions. The schedule words of group G are
// in m[G % 4]; a group's E comes from the A-B-C-D of the group before it.
template <int G>
SHA_TARGET void sha_group(__m128i (&m)[4], __m128i& abcd, __m128i& e, __m128i& previous)
{
    // Groups 0 to 3 use the message words as loaded. From group 4 on, the oldest of the four
    // vectors is replaced: msg1 combines the words 16 and 14 back, the xor adds those 8 back, and
    // msg2 adds those 3 back and rotates.
    if constexpr (G >= 4)
        m[G % 4] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(m[G % 4], m[(G + 1) % 4]), m[(G + 2) % 4]), m[(G + 3) % 4]);
    // Group 0 has E itself to add. Later groups derive it from the A of four rounds earlier, which
    // sha1nexte rotates by 30 and adds to the words.
    __m128i e_and_words = G == 0 ? _mm_add_epi32(e, m[0]) : _mm_sha1nexte_epu32(previous, m[G % 4]);
    // Must be saved before the rounds overwrite abcd, because the next group takes its E from it.
    previous = abcd;
    // The last operand selects the round function and constant: groups 0 to 4 are rounds 0 to 19
    // and give 0, group 19 gives 3. It must be a compile-time constant, hence the template
    // parameter.
    abcd = _mm_sha1rnds4_epu32(abcd, e_and_words, G / 5);
}

// The comma fold runs the groups strictly from left to right, which they need because each uses
// the results of the one before.
template <int... G>
SHA_TARGET void sha_groups(std::integer_sequence<int, G...>, __m128i (&m)[4], __m128i& abcd, __m128i& e,
                           __m128i& previous)
{
    (sha_group<G>(m, abcd, e, previous), ...);
}

__attribute__((target("sha,sse4.1"))) void blocks_sha_extensions(uint32_t state[5], const unsigned char* data,
                                                                   size_t blocks)
{
    // Reverses the 16 bytes: big-endian words, the first word in the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four lanes, putting a in the top one as the SHA instructions expect.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // E travels in the top lane; the lower three stay zero so that they do not disturb the words
    // added to it.
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks; --blocks, data += 64)
    {
        __m128i abcd_start = abcd, e_start = e, previous = abcd;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), reverse);
        sha_groups(std::make_integer_sequence<int, 20>(), m, abcd, e, previous);
        // After the last group, previous holds the state from before it, so this yields the final
        // E and adds the block's starting E in one step.
        e = _mm_sha1nexte_epu32(previous, e_start);
        abcd = _mm_add_epi32(abcd, abcd_start);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}
#undef SHA_TARGET

bool has_sha_extensions()
{
    unsigned int a, b, c, d;
    // SSSE3 is tested as well because the byte shuffle belongs to it; the SHA flag itself is in
    // leaf 7.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3))
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}
#endif

// ZORVEL_SHA1_IMPL=portable keeps to the portable code, so that it can be tested and
// measured on a processor with the SHA extensions.
FBlocks choose_blocks()
{
    const char* forced = getenv("ZORVEL_SHA1_IMPL");
    if (forced && strcmp(forced, "portable") == 0)
        return blocks_portable;
#if defined(__x86_64__)
    if (has_sha_extensions())
        return blocks_sha_extensions;
#endif
    return blocks_portable;
}

// Chosen on first use, so that a digest taken during static initialisation finds it set.
void process_blocks(uint32_t state[5], const unsigned char* data, size_t blocks)
{
    // The language guarantees that a local static is initialised once, even when several threads
    // arrive together.
    static const FBlocks chosen = choose_blocks();
    chosen(state, data, blocks);
}

constexpr uint32_t initial_hash[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
}

int CSha1::Reset()
{
    memcpy(m_intermediate_hash, initial_hash, sizeof m_intermediate_hash);
    m_length_low = m_length_high = 0;
    m_block_index = 0;
    memset(m_block, 0, sizeof m_block);
    m_computed = false;
    m_corrupted = SHA1_SUCCESS;
    return SHA1_SUCCESS;
}

int Sha1_input(CSha1* context, const char* data, unsigned int length)
{
    // Comes before the other tests, so empty input succeeds even with a null pointer or after an
    // error.
    if (!length)
        return SHA1_SUCCESS;
    if (!context || !data)
        return SHA1_NULL;
    // A finished context holds a padded state, so adding more input is an error until Reset.
    if (context->m_computed)
        return context->m_corrupted = SHA1_STATE_ERROR;
    if (context->m_corrupted)
        return context->m_corrupted;

    uint64_t bits = uint64_t(context->m_length_high) << 32 | context->m_length_low;
    uint64_t added = uint64_t(length) << 3;
    // The unsigned sum wraps when the message would exceed 2^64 - 1 bits, and then comes out
    // smaller than before.
    if (bits + added < bits)
        return context->m_corrupted = SHA1_INPUT_TOO_LONG;
    bits += added;
    context->m_length_low = static_cast<uint32_t>(bits);
    context->m_length_high = static_cast<uint32_t>(bits >> 32);

    const unsigned char* input = reinterpret_cast<const unsigned char*>(data);
    size_t left = length;
    if (context->m_block_index)
    {
        // With 60 bytes held and 10 arriving, 4 complete the block and the other 6 go on to the
        // code below.
        size_t room = 64 - static_cast<size_t>(context->m_block_index);
        size_t taken = left < room ? left : room;
        memcpy(context->m_block + context->m_block_index, input, taken);
        context->m_block_index = static_cast<int16_t>(context->m_block_index + taken);
        input += taken;
        left -= taken;
        if (context->m_block_index < 64)
            return SHA1_SUCCESS;
        process_blocks(context->m_intermediate_hash, context->m_block, 1);
        context->m_block_index = 0;
    }
    // Whole blocks straight from the input, without a copy.
    process_blocks(context->m_intermediate_hash, input, left / 64);
    // Of 200 remaining bytes, 192 were hashed as three blocks, and the last 8 are kept for the
    // next call.
    input += left & ~size_t(63);
    memcpy(context->m_block, input, left & 63);
    context->m_block_index = static_cast<int16_t>(left & 63);
    return SHA1_SUCCESS;
}

int Sha1_result(CSha1* context, char* digest)
{
    if (!context || !digest)
        return SHA1_NULL;
    if (context->m_corrupted)
        return context->m_corrupted;
    // Padding is done once; a repeated call skips it and gives the same digest from the finished
    // state.
    if (!context->m_computed)
    {
        unsigned char* block = context->m_block;
        int index = context->m_block_index;
        // There is room for this byte because Sha1_input hashes a block as soon as it is full,
        // leaving at most 63 bytes.
        block[index++] = 0x80;
        // The length takes the last 8 bytes. With 55 bytes held, index is now 56 and it still
        // fits; with 56 held, index is 57 and an additional block is needed.
        if (index > 56)
        {
            memset(block + index, 0, 64 - index);
            process_blocks(context->m_intermediate_hash, block, 1);
            index = 0;
        }
        memset(block + index, 0, 56 - index);
        uint32_t high = __builtin_bswap32(context->m_length_high), low = __builtin_bswap32(context->m_length_low);
        memcpy(block + 56, &high, 4);
        memcpy(block + 60, &low, 4);
        process_blocks(context->m_intermediate_hash, block, 1);
        // Nothing of the message stays behind in the context.
        memset(block, 0, 64);
        context->m_block_index = 0;
        context->m_length_low = context->m_length_high = 0;
        context->m_computed = true;
    }
    // Writes each word with its high byte first: byte 5 comes from word 1 shifted right by 16.
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<char>(context->m_intermediate_hash[i / 4] >> (8 * (3 - i % 4)));
    return SHA1_SUCCESS;
}

int CSha1::Result(char* digest)
{
    int result = Sha1_result(this, digest);
    // Runs after a failure too, so the object starts afresh either way.
    Reset();
    return result;
}

int CSha1::Result(const char* data, unsigned int length, char* digest)
{
    // Input given earlier counts as the start of the message, since nothing is reset first.
    int result = Sha1_input(this, data, length);
    return result != SHA1_SUCCESS ? result : Result(digest);
}
