// Recorders and files for the file-transfer tests.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libzorvel/Integration/FileTransfer/FileReceiver.h"
#include "libzorvel/Integration/FileTransfer/FileSender.h"

// Every result of a receiver, with what arrived.
class CReceiverRecorder : public IFileReceiverCallback
{
public:
    void Connection_result(CFileReceiver*, int error) override { connections.push_back(error); }
    void Result(CFileReceiver* receiver, int error, unsigned long long size) override
    {
        // Recorded before on_result runs, so the handler already sees this result through Error
        // and Size.
        results.push_back(error);
        sizes.push_back(size);
        if (on_result)
            on_result(receiver);
    }
    // Counts bytes only; the content is checked in the file.
    void Data_received(CFileReceiver*, const char*, unsigned int length) override { received += length; }
    void Receive_timeout(CFileReceiver*) override { ++timeouts; }

    // The first result, or -1 before there is one. Later results leave it as it is, so a test for
    // a single report must look at the size of results.
    int Error() const { return results.empty() ? -1 : results.front(); }
    // Also 0 before any result; Error tells the two apart.
    unsigned long long Size() const { return sizes.empty() ? 0 : sizes.front(); }

    std::vector<int> connections;
    std::vector<int> results;
    std::vector<unsigned long long> sizes;
    unsigned long long received = 0;
    int timeouts = 0;
    std::function<void(CFileReceiver*)> on_result;
};

// The sender's counterpart of CReceiverRecorder; connection results are ignored.
class CSenderRecorder : public IFileSenderCallback
{
public:
    void Connection_result(CFileSender*, int) override {}
    void Result(CFileSender* sender, int error, unsigned long long sent) override
    {
        results.push_back(error);
        sizes.push_back(sent);
        if (on_result)
            on_result(sender);
    }

    int Error() const { return results.empty() ? -1 : results.front(); }
    unsigned long long Size() const { return sizes.empty() ? 0 : sizes.front(); }

    std::vector<int> results;
    std::vector<unsigned long long> sizes;
    std::function<void(CFileSender*)> on_result;
};

// n bytes in which every 8-byte word differs from its neighbours, so a lost, repeated or
// moved block shows.
inline std::string Pattern(size_t n, unsigned seed = 1)
{
    std::string bytes(n, '\0');
    // Unsigned arithmetic wraps modulo 2^64, here and in the loop, so a seed gives the same bytes
    // in each run.
    unsigned long long word = seed * 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < n; i += 8)
    {
        word = word * 6364136223846793005ull + 1442695040888963407ull;
        // Low byte first, whatever the machine's byte order. The last word may be cut: n = 10
        // takes 8 bytes of the first word and 2 of the second.
        for (size_t j = 0; j < 8 && i + j < n; ++j)
            bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

// A big file of blocks of one pattern, each block stamped with its number: blocks MiB.
inline std::string Stamped_block(size_t index)
{
    // Built on the first call only; each call then copies and stamps it.
    static const std::string block = Pattern(1u << 20, 11);
    std::string stamped = block;
    // Overwrites the first bytes with the number, in the machine's byte order; the length stays 1
    // MiB.
    stamped.replace(0, sizeof index, reinterpret_cast<const char*>(&index), sizeof index);
    return stamped;
}

inline void Write_big_file(const std::string& path, size_t blocks)
{
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < blocks; ++i)
        out << Stamped_block(i);
}

// The file holds exactly the stamped blocks, from block first on.
inline bool Is_big_file(const std::string& path, size_t blocks, size_t first = 0)
{
    std::ifstream in(path, std::ios::binary);
    std::string block(1u << 20, '\0');
    // blocks is the end, not a count: blocks = 5 with first = 2 expects blocks 2, 3 and 4, so 3
    // MiB.
    for (size_t i = first; i < blocks; ++i)
        if (!in.read(block.data(), static_cast<std::streamsize>(block.size())) || block != Stamped_block(i))
            return false;
    // A file with anything after the last block fails too.
    return in.peek() == std::char_traits<char>::eof();
}

inline std::string Read_all(const std::string& path)
{
    // A missing file reads as "", just like an empty one; Exists tells them apart.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling link exists too.
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

inline void Write_bytes(const std::string& path, const std::string& bytes)
{
    // Replaces what the file held; the temporary stream closes it at the end of the statement.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
