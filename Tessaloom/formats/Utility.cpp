#include "Tessaloom/formats/Utility.h"

#include <cctype>
#include <cstring>

#include <Magick++/Color.h>

#include "Tessaloom/formats/Quantum.h"

namespace
{
const char* last_separator(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    return slash > backslash ? slash : backslash;
}

template <int (*Convert)(int)>
std::string convert_bytes(const char* text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(Convert(static_cast<unsigned char>(c)));
    return result;
}
}

std::string Get_directory(const char* path)
{
    const char* separator = last_separator(path);
    return separator ? std::string(path, separator) : std::string();
}

std::string Get_extension(const char* path)
{
    const char* separator = last_separator(path);
    const char* dot = strrchr(separator ? separator : path, '.');
    return dot ? std::string(dot + 1) : std::string();
}

std::string To_lower(const char* text)
{
    return convert_bytes<tolower>(text);
}

std::string To_upper(const char* text)
{
    return convert_bytes<toupper>(text);
}

Magick::Color Color_from_rgba(unsigned packed)
{
    auto sample = [packed](int shift) { return Scale_char_to_quantum(static_cast<unsigned char>(packed >> shift)); };
    // Magick++ 6 takes the fourth value as opacity, not alpha.
    return Magick::Color(sample(0), sample(8), sample(16), sample(24));
}
