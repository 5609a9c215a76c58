// Windows code pages and charset names, and the charset of the current locale.
#pragma once

#include <map>
#include <string>

#include "libzorvel/Utilities/Singleton.h"

class CCharsetUtil : public CSingleton<CCharsetUtil, 128>
{
    friend class CSingleton<CCharsetUtil, 128>;

public:
    // Ignores ASCII case; 0 for a name the table lacks.
    unsigned CharsetToCodepage(const char* name) const;
    // The upper-case name, or empty for a code page the table lacks.
    std::string Codepage_to_charset(unsigned codepage) const;
    // The upper-case name of the current character-type locale's charset.
    std::string Get_current_charset() const;

private:
    CCharsetUtil();
    ~CCharsetUtil() override = default;

    std::map<std::string, unsigned> m_name_to_codepage;
    std::map<unsigned, std::string> m_codepage_to_name;
};
