// 8-bit samples against ImageMagick's quantum range (16 bits in this build): every value a
// setting, a file or LibRaw gives as 0..255 goes through these on its way in and out.
#pragma once

#include <limits>
#include <type_traits>

#include <Magick++/Include.h>

static_assert(std::is_integral_v<Magick::Quantum>, "an integer quantum (no HDRI build) is expected");

constexpr unsigned quantum_max = std::numeric_limits<Magick::Quantum>::max();

constexpr Magick::Quantum Scale_char_to_quantum(unsigned char value)
{
    return static_cast<Magick::Quantum>(value * (quantum_max / 255));
}

// Rounded to the nearest 8-bit value.
constexpr unsigned char Scale_quantum_to_char(Magick::Quantum value)
{
    return static_cast<unsigned char>((value * 255u + quantum_max / 2) / quantum_max);
}

// A value on the 8-bit scale that need not be whole (a levels point, a threshold, a fuzz), in
// quantum units, for the library calls that take such values.
constexpr double Scale_8bit_to_quantum(double value)
{
    return value * (quantum_max / 255);
}
