/*
 * Keeps waiting bytes in order across m_pieces and, behind them, m_cache, which is sealed into a
 * piece before anything is queued after it. A sender calls Take_front, then Put_back if the send
 * did not start or Release when it has ended. Memory stays counted in m_held from queueing until
 * that release, so taking bytes off shortens m_length but frees no room under the bound.
 */
#include "libzorvel/Net/SendQueue.h"

#include <algorithm>

// A new cache may already have capacity, which counts from the start. The members are declared in
// the order m_cache, m_cache_held, m_held, which this initialization relies on.
CSendQueue::CSendQueue() : m_cache_held(m_cache.Get_capacity()), m_held(m_cache_held)
{
}

// Total must not exceed chunk_bytes, or the result would be too small for it. If the growth step
// is no larger, content 40000 and total 45000 give 80000, while content 60000 and total 65000 give
// 102400 instead of 120000.
unsigned int CSendQueue::grown_capacity(unsigned int content, unsigned int total)
{
    unsigned int step = CDynamicBufferCoreBase<char>::growth_step;
    return std::min(chunk_bytes, std::max({total, 2 * content, step}));
}

bool CSendQueue::Append(const char* data, unsigned int length, unsigned int bound)
{
    if (length == 0)
        return true;
    unsigned int content = m_cache.Get_length();
    unsigned int capacity = m_cache.Get_capacity();
    // Room in the cache is already counted in m_held, so these bytes need no check against the
    // bound.
    if (length <= capacity - content)
    {
        m_cache.Append(data, length);
        m_length += length;
        return true;
    }
    // What the room costs: the cache grown within a chunk, then, for bytes past a chunk,
    // full chunks and a last one grown as the cache is.
    unsigned long long total = static_cast<unsigned long long>(content) + length;
    unsigned int grown = total <= chunk_bytes ? grown_capacity(content, static_cast<unsigned int>(total))
                                              : std::max(capacity, chunk_bytes);
    // Total exceeds capacity here, so grown is never below capacity and the subtraction cannot
    // wrap.
    unsigned long long extra = grown - capacity;
    unsigned long long rest = total > grown ? total - grown : 0;
    if (rest)
    {
        // With 100000 bytes in a cache of 102400 and 250000 to add, 2400 fit and 247600 remain:
        // two full chunks, 204800, and a last cache for 42800.
        unsigned long long last = rest % chunk_bytes;
        extra += rest - last + (last ? grown_capacity(0, static_cast<unsigned int>(last)) : 0);
    }
    if (m_held + extra > bound && total <= chunk_bytes)
    {
        // Near the bound the cache takes no more than it needs.
        grown = static_cast<unsigned int>(total);
        extra = grown - capacity;
    }
    // Nothing has been changed up to this point, which is what makes a refusal leave the queue
    // intact.
    if (m_held + extra > bound)
        return false;

    m_length += length;
    reserve_cache(grown);
    // Follows the plan costed above: fill the cache, seal it, and reserve the next one, full size
    // while at least a chunk remains.
    for (;;)
    {
        unsigned int count = std::min(length, m_cache.Get_capacity() - m_cache.Get_length());
        m_cache.Append(data, count);
        data += count;
        length -= count;
        if (length == 0)
            return true;
        seal_cache();
        reserve_cache(length >= chunk_bytes ? chunk_bytes : grown_capacity(0, length));
    }
}

void CSendQueue::reserve_cache(unsigned int capacity)
{
    if (capacity > m_cache.Get_capacity())
        m_cache.Reserve(capacity);
    count_cache();
}

// Only growth is counted, and m_cache_held moves with m_held so that sealing hands over exactly
// the counted amount.
void CSendQueue::count_cache()
{
    unsigned int capacity = m_cache.Get_capacity();
    if (capacity <= m_cache_held)
        return;
    m_held += capacity - m_cache_held;
    m_cache_held = capacity;
}

bool CSendQueue::Append(const CDynamicBufferBase<char>& buffer, unsigned int bound)
{
    unsigned int length = buffer.Get_length();
    // Length is compared first so that bound - length cannot wrap below zero.
    if (length > bound || m_held > bound - length)
        return false;
    if (length == 0)
        return true;
    // Bytes copied earlier must leave before this buffer, so the cache joins the pieces first.
    if (m_cache.Get_length() != 0)
        seal_cache();
    m_pieces.push_back({buffer, 0, length, false, length});
    m_length += length;
    m_held += length;
    return true;
}

// One call takes from one piece only. A given buffer of 150000 with max 102400 yields 102400 with
// held 0, then 47600 with held 150000, so its memory is given back once, after the last part.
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
    piece.held = 0;
    front.start += count;
    front.length -= count;
    m_length -= count;
    if (front.length == 0)
    {
        piece.held = front.held;
        m_pieces.pop_front();
    }
    return true;
}

// The piece must be the latest one taken, or the order breaks. Its held goes back with it, so
// m_held does not change.
void CSendQueue::Put_back(SPiece& piece)
{
    m_pieces.push_front(piece);
    m_length += piece.length;
    piece.buffer.Release();
    piece.length = 0;
    piece.held = 0;
}

void CSendQueue::Release(SPiece& piece)
{
    if (!piece.buffer)
        return;
    m_held -= piece.held;
    // A cache becomes the spare only when its last part is released and no other handle reads it,
    // as it will be written again. It is then counted anew by its real capacity.
    if (piece.copied && piece.held && !m_spare && piece.buffer.GetRefCount() == 1 &&
        piece.buffer.Get_capacity() <= chunk_bytes)
    {
        piece.buffer.Clear();
        m_spare = piece.buffer;
        m_spare_held = m_spare.Get_capacity();
        m_held += m_spare_held;
    }
    piece.buffer.Release();
    piece.length = 0;
    piece.held = 0;
}

// The cache and the spare stay allocated to the queue, so their share remains in m_held.
void CSendQueue::Clear()
{
    for (const SPiece& piece : m_pieces)
        m_held -= piece.held;
    m_pieces.clear();
    m_cache.Clear();
    m_length = 0;
}

// The new piece takes over the cache's count. A spare brings its own count along, leaving m_held
// unchanged, whereas a fresh buffer starts at 0 and count_cache adds whatever capacity it came
// with.
void CSendQueue::seal_cache()
{
    m_pieces.push_back({m_cache, 0, m_cache.Get_length(), true, m_cache_held});
    if (m_spare)
    {
        m_cache = m_spare;
        m_cache_held = m_spare_held;
        m_spare.Release();
        m_spare_held = 0;
    }
    else
    {
        m_cache = CDynamicBufferBase<char>();
        m_cache_held = 0;
    }
    count_cache();
}
