// What a socket has taken to send and not yet handed to a send operation, in order: whole
// buffers given by their handles, and the bytes copied by Send into caches behind them.
// A send operation takes its bytes off the front as a piece, whose handle keeps them alive
// until the operation has ended; nothing that a piece points into is written meanwhile.
//
// The bound is on what the queue holds, not only on the bytes waiting: the memory of its
// own caches (the one a send reads included, and the spare; a fresh cache from the buffer
// pool may bring a little more), and the bytes of buffers given whole until their sends
// have ended. Copied bytes go into caches of at most chunk_bytes, sealed when full, so
// that no cache doubles past what it carries.
#pragma once

#include <deque>

#include "libzorvel/Utilities/DynamicBuffer.h"

class CSendQueue
{
public:
    // The most a cache takes: a send operation's bytes.
    static constexpr unsigned int chunk_bytes = 102400;

    CSendQueue();

    struct SPiece
    {
        CDynamicBufferBase<char> buffer;
        unsigned int start = 0;
        unsigned int length = 0;
        bool copied = false;  // a cache of this queue's, which no other handle ever reads
        // What the buffer counts in the queue's hold, carried by the last piece taken from
        // it and given back when that piece is released; 0 for the others.
        unsigned int held = 0;

        const char* Get_data() const { return buffer.Get_content() + start; }
    };

    // False, taking nothing, when the queue would hold more than bound bytes.
    bool Append(const char* data, unsigned int length, unsigned int bound);
    // Queues the buffer's content as it is now, without copying it.
    bool Append(const CDynamicBufferBase<char>& buffer, unsigned int bound);
    // The bytes waiting, not yet taken by a send.
    unsigned int Get_length() const { return m_length; }
    // The memory the queue holds, as its bound counts it.
    unsigned int Get_held() const { return m_held; }
    // Takes the next at most max bytes off the queue into piece; false when none wait.
    bool Take_front(unsigned int max, SPiece& piece);
    // A piece whose send did not start goes back to the front; piece is left empty.
    void Put_back(SPiece& piece);
    // The piece's send has ended: its handle goes, and a cache that no piece holds any
    // more serves as the next one. A buffer given whole is never written: the last handle
    // to it may have gone on another thread just now.
    void Release(SPiece& piece);
    // Drops what waits; the piece a send holds is still counted until it is released.
    void Clear();

private:
    // The cache's bytes join the pieces, and the spare or a new buffer becomes the cache.
    void seal_cache();
    // The cache's capacity for more bytes up to total: twice its content, at least a
    // growth step, at most a chunk.
    static unsigned int grown_capacity(unsigned int content, unsigned int total);
    // The cache grows to at least capacity, counted.
    void reserve_cache(unsigned int capacity);
    // What the cache takes beyond what is counted of it joins the hold.
    void count_cache();

    std::deque<SPiece> m_pieces;  // before the cache's bytes
    CDynamicBufferBase<char> m_cache;
    CDynamicBufferBase<char> m_spare;  // the next cache, or empty
    unsigned int m_length = 0;
    // What the cache and the spare count in m_held: a piece sealed from the cache carries
    // exactly what was counted of it.
    unsigned int m_cache_held = 0;
    unsigned int m_spare_held = 0;
    unsigned int m_held = 0;
};
