// Four-part version numbers (major.minor.build.revision) and the running program's own.
#pragma once

#include <string>

struct SVersion
{
    SVersion() = default;
    // (Parts are assigned in the bodies: glibc's <sys/sysmacros.h> defines major() and
    // minor() as function-like macros.)
    SVersion(unsigned short major_part, unsigned short minor_part, unsigned short build_part,
             unsigned short revision_part)
    {
        major = major_part;
        minor = minor_part;
        build = build_part;
        revision = revision_part;
    }
    // From the two 32-bit words of a file version, most significant first.
    SVersion(unsigned int most, unsigned int least)
        : SVersion(static_cast<unsigned short>(most >> 16), static_cast<unsigned short>(most),
                   static_cast<unsigned short>(least >> 16), static_cast<unsigned short>(least))
    {
    }
    // Dotted text, each part read as atoi reads it and cut to 16 bits; never fails. Null
    // (a missing attribute, say) reads as 0.0.0.0.
    SVersion(const char* text);

    bool operator==(const SVersion& other) const { return Int_version() == other.Int_version(); }
    bool operator!=(const SVersion& other) const { return Int_version() != other.Int_version(); }
    bool operator<(const SVersion& other) const { return Int_version() < other.Int_version(); }
    bool operator<=(const SVersion& other) const { return Int_version() <= other.Int_version(); }
    bool operator>(const SVersion& other) const { return Int_version() > other.Int_version(); }
    bool operator>=(const SVersion& other) const { return Int_version() >= other.Int_version(); }

    unsigned long long Int_version() const
    {
        return static_cast<unsigned long long>(major) << 48 | static_cast<unsigned long long>(minor) << 32 |
               static_cast<unsigned long long>(build) << 16 | revision;
    }
    bool Is_valid() const { return Int_version() != 0; }
    std::string To_string() const;

    unsigned short major = 0;
    unsigned short minor = 0;
    unsigned short build = 0;
    unsigned short revision = 0;
};

class CVersionUtil
{
public:
    // The file version of the running executable (not of this library), 0.0.0.0 when it
    // carries none.
    static SVersion Get_current_executable_version();
};
