/*
 * Computes MD5 digests, as 32 lowercase hex digits, of strings and of files read either in place
 * or asynchronously. Each path resets the shared state, feeds bytes through update, which hands
 * whole 64-byte blocks to transform, and ends in finish, which pads, formats and resets again. The
 * asynchronous path is a chain: Async_file starts the first read, and Read_result digests each
 * completion and starts the next until the data ends, then reports through the callback. Since all
 * paths share one state, an object works on one message at a time.
 */
#include "libzorvel/Utilities/Md5.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "libzorvel/Utilities/DynamicBuffer.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/FilePath.h"
#include "platform/base/HexText.h"

namespace
{
// Both read sizes are multiples of 64 (128 and 12800 blocks), so a full read that starts on a
// block boundary leaves no tail to carry in m_block.
constexpr unsigned int file_block = 8192;
constexpr unsigned int async_block = 819200;
constexpr unsigned int sample_count = 10;

// The starting state MD5 prescribes; another value would change every digest.
constexpr uint32_t initial_state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// n must lie between 1 and 31, as a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t rotate_left(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The round functions, each in the form with the shortest dependency chain; G's two terms
// share no bit, so their sum is their OR.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Only a changes. Callers rotate the names (a b c d, then d a b c) instead of moving values, so
// after four steps each name is back in its place. It expands to two statements and cannot be the
// unbraced body of an if.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                                \
    a += f(b, c, d) + (x) + (t);                                                                                      \
    a = rotate_left(a, s) + (b);

// Folds the given number of 64-byte blocks into the state. The data needs no alignment, since each
// block is copied out first, and zero blocks leave the state as it was.
void transform(uint32_t state[4], const unsigned char* data, size_t blocks)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks; --blocks, data += 64)
    {
        uint32_t x[16];
        memcpy(x, data, sizeof x);  // the words are little-endian, as is the host
        uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // The first round takes the words in order, 0 to 15.
        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

        // The second round takes word (1 + 5i) mod 16 at step i: 1, 6, 11, 0 and so on.
        MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // The third round takes word (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

        // The fourth round takes word 7i mod 16: 0, 7, 14, 5 and so on.
        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

        // Adding the values the block began with keeps the step from being undone by running the
        // rounds backwards.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP
}

// The file gets this object as its callback, so its reads complete in Read_result. Without a
// callback of its own the object still serves String and File, but Async_file refuses.
CMD5::CMD5(IMD5Callback* callback) : m_callback(callback), m_file(static_cast<IFileCallback*>(this))
{
    Reset();
}

CMD5::~CMD5() = default;

// m_block needs no clearing: a bit count of zero marks all of it as unused. A sample limit of zero
// means that the whole file is read.
void CMD5::Reset()
{
    memcpy(m_state, initial_state, sizeof m_state);
    m_bit_count[0] = m_bit_count[1] = 0;
    m_bytes_digested = 0;
    m_sample_limit = 0;
    m_sample_index = 0;
}

void CMD5::update(const void* data, size_t length)
{
    const unsigned char* input = static_cast<const unsigned char*>(data);
    // The fill of m_block is not stored but follows from the bit count: after 70 bytes it is 560,
    // and 560 / 8 mod 64 gives 6.
    unsigned int used = (m_bit_count[0] >> 3) & 63;
    uint64_t bits = (uint64_t(m_bit_count[1]) << 32 | m_bit_count[0]) + (uint64_t(length) << 3);
    m_bit_count[0] = static_cast<uint32_t>(bits);
    m_bit_count[1] = static_cast<uint32_t>(bits >> 32);

    if (used)
    {
        // With 6 bytes held and 130 coming, 58 complete the held block, one block goes straight
        // from the input and 8 bytes stay for the next call.
        size_t room = 64 - used;
        if (length < room)
        {
            memcpy(m_block + used, input, length);
            return;
        }
        memcpy(m_block + used, input, room);
        transform(m_state, m_block, 1);
        input += room;
        length -= room;
    }
    // Whole blocks straight from the input, without a copy.
    transform(m_state, input, length / 64);
    input += length & ~size_t(63);
    memcpy(m_block, input, length & 63);
}

std::string CMD5::finish()
{
    // Taken before the padding, because update counts the padding into m_bit_count as well.
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(m_bit_count[i / 4] >> (8 * (i % 4)));
    unsigned int used = (m_bit_count[0] >> 3) & 63;
    static const unsigned char padding[64] = {0x80};
    // Pads to 56 mod 64, leaving 8 bytes for the length. With 3 bytes held it adds 53; with 60
    // held the length no longer fits, so it adds 60 and fills a second block. The most is 64, at
    // 56 held, which is just the array's size.
    update(padding, used < 56 ? 56 - used : 120 - used);
    update(length, sizeof length);

    std::string text(32, '0');
    for (int i = 0; i < 16; ++i)
    {
        // Each word gives its lowest byte first, so 0x67452301 would read "01234567".
        unsigned int byte = (m_state[i / 4] >> (8 * (i % 4))) & 0xff;
        text[2 * i] = Hex_char(byte >> 4, EHexCase::lower);
        text[2 * i + 1] = Hex_char(byte, EHexCase::lower);
    }
    // Nothing of the message stays behind in the object.
    memset(m_state, 0, sizeof m_state);
    memset(m_block, 0, sizeof m_block);
    Reset();
    return text;
}

// A null text gives the digest of the empty message.
std::string CMD5::String(const char* text)
{
    Reset();
    if (text)
        update(text, strlen(text));
    return finish();
}

// Returns an empty string on failure. A file larger than a nonzero limit is digested from ten
// evenly spaced slices, so the result then differs from the plain MD5 of the file.
std::string CMD5::File(const char* path, unsigned int limit)
{
    Reset();
    if (!path)
        return std::string();
    FILE* file = fopen(Posix_path(path).c_str(), "rb");
    if (!file)
        return std::string();
    // A directory opens on Linux, but holds no bytes to digest.
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode))
    {
        fclose(file);
        return std::string();
    }
    uint64_t size = static_cast<uint64_t>(status.st_size);
    CDynamicBuffer buffer;
    buffer.Reserve(file_block);
    char* block = buffer.Get_data();
    bool failed = false;
    if (limit != 0 && size > limit)
    {
        // With limit 1000 and size 5000, each slice is 100 bytes and they start at 0, 500, 1000
        // and so on to 4500.
        unsigned int slice = limit / sample_count;
        for (unsigned int i = 0; i < sample_count; ++i)
        {
            // Multiplying before dividing spreads the remainder: size 1005 gives starts 0, 100,
            // 201, 301.
            if (fseeko(file, static_cast<off_t>(size * i / sample_count), SEEK_SET) != 0)
            {
                failed = true;
                break;
            }
            unsigned int left = slice;
            while (left)
            {
                size_t n = fread(block, 1, std::min(left, file_block), file);
                if (n == 0)
                    break;
                update(block, n);
                left -= static_cast<unsigned int>(n);
            }
            // Not one byte came, so the file ended early or the read failed; ferror below tells
            // the two apart.
            if (left == slice)
                break;
        }
    }
    else
    {
        while (size_t n = fread(block, 1, file_block, file))
            update(block, n);
    }
    // A read that failed midway must not pass for the digest of the whole file.
    failed = failed || ferror(file);
    fclose(file);
    // Called after a failure too, since it also resets the object.
    std::string digest = finish();
    return failed ? std::string() : digest;
}

// Returns 0 once the first read is started; the digest then comes through Digest_result. One file
// at a time: a second call while one is open gets CRT_EBUSY.
int CMD5::Async_file(const char* path, unsigned int limit)
{
    if (!m_callback || m_file.Is_valid())
        return CRT_EBUSY;
    int error = m_file.Open(path, "r");
    if (error)
        return error;
    Reset();
    // Must follow Reset, which clears the limit.
    if (limit != 0 && m_file.Get_file_size() > limit)
        m_sample_limit = limit;
    error = start_read();
    // Left open, the file would keep the object busy for good.
    if (error)
    {
        m_file.Close();
        Reset();
    }
    return error;
}

// Returns 0 when a read was started, -1 when all samples have been taken, otherwise an error
// number.
int CMD5::start_read()
{
    if (!m_file.Is_valid())
        return CRT_EBADF;
    if (m_sample_limit == 0)
    {
        // On from the bytes actually read, should a read come back short.
        m_file.Set_offset(m_file.Get_offset());
        return m_file.Read(async_block);
    }
    if (m_sample_index == sample_count)
        return -1;
    // The sample starts follow the same formula as in File.
    m_file.Set_offset(m_file.Get_file_size() * m_sample_index / sample_count);
    ++m_sample_index;
    return m_file.Read(m_sample_limit / sample_count);
}

// Runs once per completed read. It either digests the data and leaves the rest to the next
// completion, or ends the chain and reports.
void CMD5::Read_result(int error, const char* data, unsigned int size)
{
    int next = 0;
    if (error == 0 && size != 0)
    {
        update(data, size);
        m_bytes_digested += size;
        next = start_read();
        if (next == 0)
            return;
    }
    // The end of the file arrives as the end-of-file error; the last sample as -1.
    bool failed = (error != 0 && error != CRT_EOVERFLOW) || (next != 0 && next != -1);
    // The file is closed and the state reset before the callback hears of it, so that it may start
    // another file from there.
    m_file.Close();
    std::string digest = finish();
    // A failure is reported as an empty digest. The text lives only until this call returns.
    if (m_callback)
        m_callback->Digest_result(failed ? "" : digest.c_str());
}

// Drops the digest under way without telling the callback.
void CMD5::Stop_async_file()
{
    if (!m_file.Is_valid() || !m_file.Is_working())
        return;
    // The cancelled read completes later, to a core that no longer knows this object.
    m_file.Set_callback(nullptr);
    m_file.Close();
    // A fresh file object carries the callback again, which the old one has just lost.
    m_file = CAsyncFile(static_cast<IFileCallback*>(this));
    Reset();
}
