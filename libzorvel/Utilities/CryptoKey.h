// A key as bytes in a pooled buffer. Copy construction copies the bytes into a buffer of
// its own; assignment and construction from a buffer share that buffer.
#pragma once

#include "libzorvel/Utilities/DynamicBuffer.h"

class CCryptoKey
{
public:
    // length 0: the NUL-terminated text; a null pointer gives an empty key.
    CCryptoKey(const char* data, unsigned int length);
    // That many zero bytes.
    explicit CCryptoKey(unsigned int size);
    explicit CCryptoKey(CDynamicBufferBase<char> buffer);
    CCryptoKey(const CCryptoKey& other);
    CCryptoKey& operator=(const CCryptoKey& other);
    ~CCryptoKey();

    // Replaces the bytes, in the buffer shared with any other key; as the constructor.
    void Set(const char* data, unsigned int length);
    // Copies the key into size bytes at out: size 0 copies the whole key, a smaller size
    // the leading bytes, a larger size the key followed by zero bytes.
    void Fill(char* out, unsigned int size) const;
    CDynamicBufferBase<char> Get() const { return m_buffer; }

    // Keys of the same buffer, or of equal bytes, are equal.
    bool operator!=(const CCryptoKey& other) const;

private:
    CDynamicBufferBase<char> m_buffer;
};
