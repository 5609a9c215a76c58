/*
 * Loads the language file as an XML tree and looks texts up in it. The constructor goes through
 * Load_file, which either returns a root or ends the process, so the member lookups always start
 * from a loaded tree. What the tree lacks comes back as an empty string, or as null from
 * Find_text.
 */
#include "Tessaloom/formats/LanguageManager.h"

#include <cstdio>

#include "libzorvel/Utilities/CharsetUtil.h"
#include "libzorvel/Utilities/System.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "platform/base/Thread.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WinUser.h"

namespace
{
constexpr const char* language_file_name = "language.xml";
constexpr int language_file_error_exit_code = 1;

constexpr const char* language_file_message = "can not open language file";

// Told on standard error, and in a message box when the windows run on this thread.
[[noreturn]] void language_file_error()
{
    // Written and flushed before the message box, which waits for the user, so the error is on
    // record even while the box is open.
    fprintf(stderr, "Error: %s\n", language_file_message);
    fflush(stderr);
    if (Ui_is_ui_thread())
        MessageBoxA(nullptr, language_file_message, "Error", MB_OK | MB_ICONERROR);
    TerminateCurrentProcess(language_file_error_exit_code);
}
}

CLanguageManager::CLanguageManager()
{
    // The executable's folder, wherever the program was started from.
    const std::string path = CSystem::GetWorkingDirectory() + "/" + language_file_name;
    m_root = Load_file(path.c_str());
}

libzorvel::CXmlNode CLanguageManager::Load_file(const char* path)
{
    CXmlParser parser;
    libzorvel::CXmlNode root = parser.Parse_file(path);
    if (!root)
        language_file_error();
    root.Set_encoding(CCharsetUtil::Instance().Get_current_charset().c_str());
    return root;
}

std::string CLanguageManager::Get_file_type_description(const char* extension) const
{
    const libzorvel::CXmlNode section = m_root.Get_child("file_type");
    if (!section)
        return std::string();
    const libzorvel::CXmlNode item = section.Get_child(extension);
    if (!item)
        return std::string();
    const char* description = item.Get_attribute("description");
    // A std::string must not be built from a null pointer, so a missing attribute becomes an empty
    // text here.
    return description ? description : std::string();
}

std::string CLanguageManager::Get_text(const char* section, const char* key) const
{
    const char* text = Find_text(m_root, section, key);
    return text ? text : std::string();
}

const char* CLanguageManager::Find_text(const libzorvel::CXmlNode& root, const char* section, const char* key)
{
    // An empty root gives an empty node, so Get_child is not called on it and the result is null.
    const libzorvel::CXmlNode node = root ? root.Get_child(section) : libzorvel::CXmlNode();
    return node ? node.Get_attribute(key) : nullptr;
}
