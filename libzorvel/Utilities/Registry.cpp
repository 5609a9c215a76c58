/*
 * Opens, creates, writes and deletes registry keys through counted handles. Open turns a text path
 * into a key by looking up its first word among the roots and opening one level per further word;
 * the resulting handle then serves the sub-key and value calls. Those return CRT_EINVAL on an
 * empty handle, and system codes pass through error_number on their way out.
 */
#include "libzorvel/Utilities/Registry.h"

#include <set>

#include "libzorvel/Utilities/ErrorUtil.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "platform/base/CrtErrno.h"

namespace
{
// Set_value and Delete_sub_key pass ERROR_SUCCESS through here too, so their result on success is
// whatever the mapping gives for it.
int error_number(LONG code)
{
    return CErrorUtil::Error_code_to_error_number(static_cast<DWORD>(code));
}

bool is_string_type(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Tells the predefined handles, which Open did not open itself, from the intermediate keys it must
// close.
bool is_root(HKEY key)
{
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
        if (key == root)
            return true;
    return false;
}
}

CRegistryKeyCore::~CRegistryKeyCore()
{
    RegCloseKey(m_key);
}

CRegistryKey::CRegistryKey(HKEY key) : CRefShell<CRegistryKeyCore>(new CRegistryKeyCore(key)) {}

int CRegistryKey::Create_sub_key(const char* name, CRegistryKey& key)
{
    if (!m_core)
        return CRT_EINVAL;
    HKEY created = nullptr;
    LONG result = RegCreateKeyExA(m_core->Get_key(), name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &created, nullptr);
    if (result != ERROR_SUCCESS)
        return error_number(result);
    // Assigned only on success; the handle's previous key loses one reference and is closed if
    // that was the last.
    key = CRegistryKey(created);
    return 0;
}

int CRegistryKey::Set_value(const char* name, DWORD type, const char* data, UINT size)
{
    if (!m_core)
        return CRT_EINVAL;
    if (!is_string_type(type))
        return error_number(RegSetValueExA(m_core->Get_key(), name, 0, type, reinterpret_cast<const BYTE*>(data), size));
    // Refused before the copy below, which would otherwise read size bytes from an empty literal.
    if (!data && size)
        return error_number(ERROR_NOACCESS);
    // The terminator is added here rather than read from the caller's text, which need not
    // have one at data[size].
    std::string text(data ? data : "", size);
    // c_str() supplies the extra NUL: "abc" with size 3 stores 4 bytes, and null data with size 0
    // stores 1.
    return error_number(RegSetValueExA(m_core->Get_key(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>(text.size() + 1)));
}

int CRegistryKey::Delete_sub_key(const char* name)
{
    if (!m_core)
        return CRT_EINVAL;
    return error_number(SHDeleteKeyA(m_core->Get_key(), name));
}

CRegistryManager::CRegistryManager()
{
    m_roots = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKCR", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKCC", HKEY_CURRENT_CONFIG},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {"HKCU", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", HKEY_USERS},                 {"HKU", HKEY_USERS},
    };
}

int CRegistryManager::Open(const char* path, CRegistryKey& key)
{
    static const std::set<char> separators = {'/', '\\'};
    if (!path)
        return CRT_EINVAL;
    const char* word = nullptr;
    unsigned length = 0;
    const char* next = CStringUtil::Parse_word(path, word, &length, separators);
    if (!next)
        return CRT_EINVAL;
    auto root = m_roots.find(std::string(word, length));
    if (root == m_roots.end())
        return CRT_EINVAL;

    HKEY current = root->second;
    // For "HKCU/Software/App" the root comes from the map, then Software is opened under it and
    // App under Software; the loop ends when no word is left.
    while ((next = CStringUtil::Parse_word(next, word, &length, separators)))
    {
        HKEY opened = nullptr;
        LONG result = RegOpenKeyExA(current, std::string(word, length).c_str(), 0, KEY_ALL_ACCESS, &opened);
        // The parent is closed before the result is examined, so a failed open leaves no
        // intermediate key behind.
        if (!is_root(current))
            RegCloseKey(current);
        if (result != ERROR_SUCCESS)
            return error_number(result);
        current = opened;
    }
    key = CRegistryKey(current);
    return 0;
}
