// One section of the language file, as the application's windows read it: a text per key,
// empty when the section or the key is missing.
#pragma once

#include <string>

#include "Tessaloom/formats/LanguageFormat.h"
#include "libzorvel/Utilities/XmlNode.h"

class CLanguageSection
{
public:
    // The section of that name; the first lookup reads the language file.
    explicit CLanguageSection(const char* name);
    // The section of that name below another root (a language file loaded apart).
    CLanguageSection(const libzorvel::CXmlNode& root, const char* name);

    std::string Text(const char* key) const;
    // The text of a message filled in with the values; a text that would not take them
    // safely gives the program's own text instead.
    template <class... TValues>
    std::string Format(const char* key, TValues... values) const
    {
        return Format_language_text(m_name.c_str(), key, Text(key), values...);
    }
    const libzorvel::CXmlNode& Node() const { return m_node; }

private:
    std::string m_name;
    libzorvel::CXmlNode m_node;
};
