// One section of the language file, as the application's windows read it: a text per key,
// empty when the section or the key is missing.
#pragma once

#include <string>

#include "libzorvel/Utilities/XmlNode.h"

class CLanguageSection
{
public:
    // The section of that name; the first lookup reads the language file.
    explicit CLanguageSection(const char* name);

    std::string Text(const char* key) const;
    const libzorvel::CXmlNode& Node() const { return m_node; }

private:
    libzorvel::CXmlNode m_node;
};
