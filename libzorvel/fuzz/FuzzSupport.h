// What the fuzz targets share: reading parameters off the front of an input, cutting the rest
// into pieces, a file that holds the input for loaders that read files, and a check that
// stops the process (the fuzzer then keeps the input) when a property does not hold.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "libzorvel/Utilities/DynamicBuffer.h"

namespace fuzz
{
// Stops with the message (and the text the property was about) when the condition is false.
inline void Check(bool condition, const char* what, std::string_view about = {})
{
    if (condition)
        return;
    fprintf(stderr, "fuzz property violated: %s\n", what);
    if (!about.empty())
        fprintf(stderr, "about: [%.*s]\n", static_cast<int>(about.size()), about.data());
    abort();
}

// The input as text.
inline std::string_view Text(const uint8_t* data, size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A buffer's bytes as text.
inline std::string Text(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

// Takes a byte off the front of the text (0 when it is empty).
inline uint8_t Take_byte(std::string_view& text)
{
    if (text.empty())
        return 0;
    uint8_t byte = static_cast<uint8_t>(text.front());
    text.remove_prefix(1);
    return byte;
}

// Takes the text up to the next NUL (or all of it) off the front of the text.
inline std::string Take_field(std::string_view& text)
{
    size_t end = text.find('\0');
    std::string field(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return field;
}

// Cut points for feeding text of the given size in pieces: every byte when step is 0,
// otherwise pieces of 1 to step bytes whose lengths follow from the seed. Starts with 0.
inline std::vector<size_t> Cuts(size_t size, unsigned step, uint32_t seed)
{
    std::vector<size_t> cuts;
    for (size_t at = 0; at < size;)
    {
        cuts.push_back(at);
        seed = seed * 1103515245u + 12345u;
        at += step == 0 ? 1 : 1 + (seed >> 16) % step;
    }
    if (cuts.empty())
        cuts.push_back(0);
    return cuts;
}

// The piece of text that starts at cuts[i].
inline std::string_view Piece(std::string_view text, const std::vector<size_t>& cuts, size_t i)
{
    size_t to = i + 1 < cuts.size() ? cuts[i + 1] : text.size();
    return text.substr(cuts[i], to - cuts[i]);
}

// A file of this process in the temporary folder, holding the bytes given: the same
// file of the same extension on every call, removed when the process ends.
inline const std::string& Write_file(std::string_view bytes, const char* extension = "")
{
    struct SFile
    {
        std::string path;
        ~SFile()
        {
            if (!path.empty())
                unlink(path.c_str());
        }
    };
    static SFile file_of_process;
    std::string& path = file_of_process.path;
    const char* folder = getenv("TMPDIR");
    std::string wanted = std::string(folder && *folder ? folder : "/tmp") + "/tessaloom-fuzz-" + std::to_string(getpid()) + extension;
    if (path != wanted && !path.empty())
        unlink(path.c_str());
    path = wanted;
    FILE* file = fopen(path.c_str(), "wb");
    Check(file != nullptr, "the input file can be written");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return path;
}
}
