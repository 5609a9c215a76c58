// The MD5 digest of a text or a file, the file read at once or asynchronously on the
// calling thread's completion port, whole or sampled. Digest text is 32 lower-case
// hexadecimal characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libzorvel/Utilities/AsyncFile.h"

class IMD5Callback
{
public:
    virtual ~IMD5Callback() = default;
    // The digest text of the file, or the empty text when reading it failed.
    virtual void Digest_result(const char* digest) = 0;
};

class CMD5 : public IFileCallback
{
public:
    explicit CMD5(IMD5Callback* callback = nullptr);
    ~CMD5() override;
    CMD5(const CMD5&) = delete;
    CMD5& operator=(const CMD5&) = delete;

    void Reset();
    // Digest of a NUL-terminated text (null counts as empty).
    std::string String(const char* text);
    // Digest of a file; with a limit below the file's size, of ten slices of limit / 10
    // bytes spread evenly over it. Empty when the file cannot be opened, examined or read.
    std::string File(const char* path, unsigned int limit);
    // Starts a digest of the file, read on this thread's completion port and delivered to
    // the callback on this thread. 0 when started; 16 while one runs or without a
    // callback; else the error number of the open or of the first read.
    int Async_file(const char* path, unsigned int limit);
    // Gives up a running asynchronous digest: no result is delivered. Another may start.
    void Stop_async_file();
    unsigned long long Get_bytes_digested() const { return m_bytes_digested; }

    void Read_result(int error, const char* data, unsigned int size) override;
    void Write_result(int error) override {}

private:
    void update(const void* data, size_t length);
    // Pads, writes the digest as text and resets.
    std::string finish();
    int start_read();

    // The context of the digest: chaining values, message length in bits, partial block.
    uint32_t m_state[4];
    uint32_t m_bit_count[2];
    unsigned char m_block[64];

    IMD5Callback* m_callback;  // not owned: the caller's
    CAsyncFile m_file;
    unsigned long long m_bytes_digested = 0;
    unsigned int m_sample_limit = 0;
    unsigned int m_sample_index = 0;
};
