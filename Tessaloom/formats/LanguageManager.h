// The language file: every text the application shows, read once on the first lookup and
// kept for the life of the process. Callers walk the tree themselves: section, item, key.
#pragma once

#include <string>

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/XmlNode.h"

class CLanguageManager : public CSingleton<CLanguageManager, 128>
{
    friend class CSingleton<CLanguageManager, 128>;

public:
    // A new handle on the shared root element.
    libzorvel::CXmlNode Get_root() const { return m_root; }
    // "file_type"/<extension>/"description"; "" when the file lacks it.
    std::string Get_file_type_description(const char* extension) const;
    // The attribute key of the root's child section; "" when the file lacks either.
    std::string Get_text(const char* section, const char* key) const;
    // The lookup of Get_text in any language root: null when it lacks the section (its first
    // child of that tag) or the key there. Valid while the root lives.
    static const char* Find_text(const libzorvel::CXmlNode& root, const char* section, const char* key);

    // The file's root with its texts converted to the current charset. A file that is
    // missing or holds no complete root element ends the process with exit code 1, after a
    // message box when the windows run on the calling thread.
    static libzorvel::CXmlNode Load_file(const char* path);

private:
    CLanguageManager();
    ~CLanguageManager() override = default;

    libzorvel::CXmlNode m_root;
};
