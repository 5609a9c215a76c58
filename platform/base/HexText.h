// Hexadecimal digits and percent-encoding, for every layer above (the crash handler keeps an
// async-signal-safe copy of its own).
#pragma once

#include <string>
#include <string_view>

// Which letters stand for 10 to 15: each format fixes its own.
enum class EHexCase
{
    lower,
    upper
};

// The digit of the value's low four bits.
inline char Hex_char(unsigned value, EHexCase letters)
{
    return (letters == EHexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 15];
}

// The value of a hexadecimal digit of either case, or -1.
inline int Hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte's two digits, high first.
inline void Append_hex(std::string& out, unsigned char byte, EHexCase letters)
{
    out += Hex_char(byte >> 4, letters);
    out += Hex_char(byte, letters);
}

// The text with every byte for which escaped(byte) holds written as '%' and two upper-case
// digits; the other bytes as they are.
template <class FEscaped>
std::string Percent_encoded(std::string_view text, FEscaped escaped)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (escaped(byte))
        {
            out += '%';
            Append_hex(out, byte, EHexCase::upper);
        }
        else
            out += c;
    }
    return out;
}
