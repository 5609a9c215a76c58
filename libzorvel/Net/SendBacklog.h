// What a connection has taken to send beyond what its socket takes at once, in order,
// for a peer that reads slowly or never. The bytes live in pieces mapped from the system
// for this queue alone, and each piece is unmapped as soon as its last byte has gone on to
// the socket, the rest when the queue is cleared: a reader that drained half of a large
// answer holds half, and what a reader that left held is back with the system at once.
//
// Pieces from the allocator would not be: a block above its mmap threshold is returned on
// free, but each such free raises the threshold to the block's size (up to 32 MiB), so the
// next pieces of that size come from the arenas, where what is freed stays with the
// process until it is trimmed, and then only where no live block sits in between.
#pragma once

#include <cstddef>
#include <deque>

class CSendBacklog
{
public:
    // Large enough that mapping costs nothing beside copying the bytes, small enough that
    // the part of the front piece already sent is little.
    static constexpr size_t piece_bytes = 1u << 20;

    CSendBacklog() = default;
    CSendBacklog(const CSendBacklog&) = delete;
    CSendBacklog& operator=(const CSendBacklog&) = delete;
    ~CSendBacklog() { Clear(); }

    // False, taking nothing, when the system has no memory for them.
    bool Append(const char* data, size_t length);
    size_t Get_length() const { return m_length; }
    bool Is_empty() const { return m_length == 0; }
    // The first bytes waiting, of one piece; *length how many (0 when none wait).
    const char* Get_front(size_t* length) const;
    // The first count bytes have gone; count must not exceed what Get_front gave.
    void Remove_front(size_t count);
    void Clear();

private:
    struct SPiece
    {
        char* data;  // owned: mapped by Append, unmapped by Remove_front and Clear
        size_t start;
        size_t end;
    };

    std::deque<SPiece> m_pieces;
    size_t m_length = 0;
};
