#include "libzorvel/Net/SendQueue.h"

#include <algorithm>

#include "libzorvel/Net/NetBuffer.h"

namespace
{
// A spent buffer larger than one send operation's bytes is not kept for the cache: one
// large send must not hold its memory for the life of the connection.
constexpr unsigned int spare_capacity = 102400;
}

bool CSendQueue::Append(const char* data, unsigned int length, unsigned int bound)
{
    unsigned int before_cache = m_length - m_cache.Get_length();
    if (!Append_bounded(m_cache, data, length, bound - before_cache))
        return false;
    m_length += length;
    return true;
}

bool CSendQueue::Append(const CDynamicBufferBase<char>& buffer, unsigned int bound)
{
    unsigned int length = buffer.Get_length();
    if (length > bound - m_length)
        return false;
    if (length == 0)
        return true;
    if (m_cache.Get_length() != 0)
        seal_cache();
    m_pieces.push_back({buffer, 0, length});
    m_length += length;
    return true;
}

bool CSendQueue::Take_front(unsigned int max, SPiece& piece)
{
    if (m_length == 0 || max == 0)
        return false;
    if (m_pieces.empty())
        seal_cache();
    SPiece& front = m_pieces.front();
    unsigned int count = std::min(front.length, max);
    piece.buffer = front.buffer;
    piece.start = front.start;
    piece.length = count;
    piece.copied = front.copied;
    front.start += count;
    front.length -= count;
    m_length -= count;
    if (front.length == 0)
        m_pieces.pop_front();
    return true;
}

void CSendQueue::Put_back(const SPiece& piece)
{
    m_pieces.push_front(piece);
    m_length += piece.length;
}

void CSendQueue::Release(SPiece& piece)
{
    if (!piece.buffer)
        return;
    if (piece.copied && !m_spare && piece.buffer.GetRefCount() == 1)
    {
        piece.buffer.Clear();
        if (piece.buffer.Get_capacity() <= spare_capacity)
            m_spare = piece.buffer;
    }
    piece.buffer.Release();
    piece.length = 0;
}

void CSendQueue::Clear()
{
    m_pieces.clear();
    m_cache.Clear();
    m_length = 0;
}

void CSendQueue::seal_cache()
{
    m_pieces.push_back({m_cache, 0, m_cache.Get_length(), true});
    if (m_spare)
    {
        m_cache = m_spare;
        m_spare.Release();
    }
    else
        m_cache = CDynamicBufferBase<char>();
}
