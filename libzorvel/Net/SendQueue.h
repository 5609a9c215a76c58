// What a socket has taken to send and not yet handed to a send operation, in order: whole
// buffers given by their handles, and the bytes copied by Send into a cache behind them.
// A send operation takes its bytes off the front as a piece, whose handle keeps them alive
// until the operation has ended; nothing that a piece points into is written meanwhile.
#pragma once

#include <deque>

#include "libzorvel/Utilities/DynamicBuffer.h"

class CSendQueue
{
public:
    struct SPiece
    {
        CDynamicBufferBase<char> buffer;
        unsigned int start = 0;
        unsigned int length = 0;
        bool copied = false;  // a cache of this queue's, which no other handle ever reads

        const char* Get_data() const { return buffer.Get_content() + start; }
    };

    // False, taking nothing, when the queue would hold more than bound bytes.
    bool Append(const char* data, unsigned int length, unsigned int bound);
    // Queues the buffer's content as it is now, without copying it.
    bool Append(const CDynamicBufferBase<char>& buffer, unsigned int bound);
    unsigned int Get_length() const { return m_length; }
    // Takes the next at most max bytes off the queue into piece; false when none wait.
    bool Take_front(unsigned int max, SPiece& piece);
    // A piece whose send did not start goes back to the front.
    void Put_back(const SPiece& piece);
    // The piece's send has ended: its handle goes, and a cache that no piece holds any
    // more serves as the next one. A buffer given whole is never written: the last handle
    // to it may have gone on another thread just now.
    void Release(SPiece& piece);
    void Clear();

private:
    // The cache's bytes join the pieces, and a spare or a new buffer becomes the cache.
    void seal_cache();

    std::deque<SPiece> m_pieces;  // before the cache's bytes
    CDynamicBufferBase<char> m_cache;
    CDynamicBufferBase<char> m_spare;  // the next cache, or empty
    unsigned int m_length = 0;
};
