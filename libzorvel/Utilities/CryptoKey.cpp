/*
 * Keeps key bytes in a shared, reference-counted buffer marked sensitive, so the pool wipes them
 * when the last handle goes. Reading goes through a local second handle to the same buffer,
 * because Get_data is not const.
 */
#include "libzorvel/Utilities/CryptoKey.h"

#include <cstring>

CCryptoKey::CCryptoKey(const char* data, unsigned int length)
{
    m_buffer.Set_sensitive();
    Set(data, length);
}

CCryptoKey::CCryptoKey(unsigned int size)
{
    m_buffer.Set_sensitive();
    m_buffer.Reserve(size);
    // Reserve does not clear the memory, which may be recycled from the pool, so the zeros are
    // written explicitly.
    memset(m_buffer.Get_data(), 0, size);
    m_buffer.Set_length(size);
}

CCryptoKey::CCryptoKey(CDynamicBufferBase<char> buffer) : m_buffer(buffer)
{
    if (m_buffer)
        m_buffer.Set_sensitive();
}

CCryptoKey::CCryptoKey(const CCryptoKey& other)
{
    m_buffer.Set_sensitive();
    CDynamicBufferBase<char> bytes = other.m_buffer;
    if (bytes)
        m_buffer.Append(bytes.Get_data(), bytes.Get_length());
}

CCryptoKey& CCryptoKey::operator=(const CCryptoKey& other)
{
    m_buffer = other.m_buffer;
    return *this;
}

CCryptoKey::~CCryptoKey() = default;

void CCryptoKey::Set(const char* data, unsigned int length)
{
    // Clearing comes before the null check, so a null pointer empties the key.
    m_buffer.Clear();
    if (!data)
        return;
    m_buffer.Append(data, length ? length : static_cast<unsigned int>(strlen(data)));
}

void CCryptoKey::Fill(char* out, unsigned int size) const
{
    if (!out)
        return;
    CDynamicBufferBase<char> bytes = m_buffer;
    unsigned int length = bytes ? bytes.Get_length() : 0;
    if (size == 0)
        size = length;
    // A 5-byte key with size 8 copies 5 bytes and zeroes 3; with size 3 it copies 3 and zeroes
    // none.
    unsigned int copied = length < size ? length : size;
    if (copied)
        memcpy(out, bytes.Get_data(), copied);
    memset(out + copied, 0, size - copied);
}

bool CCryptoKey::operator!=(const CCryptoKey& other) const
{
    bool mine = static_cast<bool>(m_buffer), theirs = static_cast<bool>(other.m_buffer);
    if (!mine || !theirs)
        return mine != theirs;
    if (m_buffer == other.m_buffer)
        return false;
    CDynamicBufferBase<char> a = m_buffer, b = other.m_buffer;
    // Lengths are compared first, so memcmp never reads past the shorter key.
    return a.Get_length() != b.Get_length() || memcmp(a.Get_data(), b.Get_data(), a.Get_length()) != 0;
}
