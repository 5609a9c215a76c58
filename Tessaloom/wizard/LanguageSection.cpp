#include "Tessaloom/wizard/LanguageSection.h"

#include "Tessaloom/formats/LanguageManager.h"

CLanguageSection::CLanguageSection(const char* name)
    : m_node(CLanguageManager::Instance().Get_root().Get_child(name))
{
}

std::string CLanguageSection::Text(const char* key) const
{
    if (!m_node)
        return std::string();
    const char* text = m_node.Get_attribute(key);
    return text ? text : std::string();
}
