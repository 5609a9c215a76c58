/*
 * Queues bytes in 1 MiB pieces: Append fills the last piece and maps more behind it, while a
 * sender alternates Get_front and Remove_front to drain the first. One Get_front shows a single
 * piece, so draining everything takes a loop until the length is 0.
 */
#include "libzorvel/Net/SendBacklog.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
char* map_piece()
{
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for the callers'
    // plain test.
    void* memory = mmap(nullptr, CSendBacklog::piece_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
}

void unmap_piece(char* data)
{
    munmap(data, CSendBacklog::piece_bytes);
}
}  // namespace

bool CSendBacklog::Append(const char* data, size_t length)
{
    if (length == 0)
        return true;
    size_t room = m_pieces.empty() ? 0 : piece_bytes - m_pieces.back().end;
    // Every piece the bytes need is mapped before any byte is copied: a refusal leaves
    // the queue as it was.
    std::vector<char*> fresh;
    // With 48576 bytes of room and 2000000 to add, 1951424 are left over, which takes two pieces:
    // one full and one holding 902848.
    for (size_t needed = length > room ? length - room : 0; needed != 0; needed -= std::min(needed, piece_bytes))
    {
        char* piece = map_piece();
        if (!piece)
        {
            for (char* mapped : fresh)
                unmap_piece(mapped);
            return false;
        }
        fresh.push_back(piece);
    }
    for (char* piece : fresh)
        m_pieces.push_back({piece, 0, 0});
    m_length += length;
    // The first piece that has room is the last one that was there before.
    size_t index = m_pieces.size() - fresh.size() - (room != 0 ? 1 : 0);
    while (length != 0)
    {
        SPiece& piece = m_pieces[index++];
        size_t count = std::min(length, piece_bytes - piece.end);
        memcpy(piece.data + piece.end, data, count);
        piece.end += count;
        data += count;
        length -= count;
    }
    return true;
}

// The pointer stays valid across Append, which never moves bytes, but not once Remove_front has
// taken the piece's last byte.
const char* CSendBacklog::Get_front(size_t* length) const
{
    if (m_pieces.empty())
    {
        *length = 0;
        return nullptr;
    }
    const SPiece& front = m_pieces.front();
    *length = front.end - front.start;
    return front.data + front.start;
}

// The queue must not be empty. A piece is unmapped when all its appended bytes are gone, even if
// it still had room at its end.
void CSendBacklog::Remove_front(size_t count)
{
    SPiece& front = m_pieces.front();
    front.start += count;
    m_length -= count;
    if (front.start == front.end)
    {
        unmap_piece(front.data);
        m_pieces.pop_front();
    }
}

void CSendBacklog::Clear()
{
    for (const SPiece& piece : m_pieces)
        unmap_piece(piece.data);
    m_pieces.clear();
    m_length = 0;
}
