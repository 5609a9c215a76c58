/*
 * Reads texts as attributes of one named child of the language root; a missing root leaves an
 * empty node, for which every lookup gives an empty string.
 */
#include "Tessaloom/wizard/LanguageSection.h"

#include "Tessaloom/formats/LanguageManager.h"

CLanguageSection::CLanguageSection(const char* name)
    : CLanguageSection(CLanguageManager::Instance().Get_root(), name)
{
}

CLanguageSection::CLanguageSection(const libzorvel::CXmlNode& root, const char* name)
    : m_name(name), m_node(root ? root.Get_child(name) : libzorvel::CXmlNode())
{
}

std::string CLanguageSection::Text(const char* key) const
{
    if (!m_node)
        return std::string();
    const char* text = m_node.Get_attribute(key);
    return text ? text : std::string();
}
