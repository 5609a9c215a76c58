/*
 * Writes and removes the registry entries of COM classes. Each function refuses a null or empty
 * identifier, opens a starting key through the registry manager, works on a key or value below it,
 * and passes a non-zero result back unchanged. The component pair starts at the CLSID key and
 * names the class as its sub key, while the ActiveX pair starts at the class key itself, through
 * open_class.
 */
#include "libzorvel/Utilities/COM/ComUtil.h"

#include <cstring>
#include <string>

#include "libzorvel/Utilities/Registry.h"
#include "platform/base/CrtErrno.h"

namespace
{
const char* const classes_path = "HKEY_CLASSES_ROOT/CLSID";

// An empty identifier would name the CLSID key itself.
bool valid_clsid(const char* clsid)
{
    return clsid && *clsid;
}

int open_class(const char* clsid, CRegistryKey& key)
{
    if (!valid_clsid(clsid))
        return CRT_EINVAL;
    return CRegistryManager::Instance().Open((std::string(classes_path) + "/" + clsid).c_str(), key);
}
}

int CComUtil::Register_com(const char* clsid, const char* path)
{
    // Checked before a key is created, so a null path leaves no class key without a server. An
    // empty path passes.
    if (!valid_clsid(clsid) || !path)
        return CRT_EINVAL;
    CRegistryKey classes;
    int result = CRegistryManager::Instance().Open(classes_path, classes);
    if (result != 0)
        return result;
    CRegistryKey component;
    if ((result = classes.Create_sub_key(clsid, component)) != 0)
        return result;
    CRegistryKey server;
    if ((result = component.Create_sub_key("InprocServer32", server)) != 0)
        return result;
    return server.Set_value(nullptr, REG_SZ, path, static_cast<UINT>(strlen(path)));
}

int CComUtil::Unregister_com(const char* clsid)
{
    if (!valid_clsid(clsid))
        return CRT_EINVAL;
    CRegistryKey classes;
    int result = CRegistryManager::Instance().Open(classes_path, classes);
    if (result != 0)
        return result;
    return classes.Delete_sub_key(clsid);
}

int CComUtil::Register_activex(const char* clsid)
{
    CRegistryKey component;
    int result = open_class(clsid, component);
    if (result != 0)
        return result;
    CRegistryKey programmable;
    return component.Create_sub_key("Programmable", programmable);
}

int CComUtil::Unregister_activex(const char* clsid)
{
    CRegistryKey component;
    int result = open_class(clsid, component);
    if (result != 0)
        return result;
    return component.Delete_sub_key("Programmable");
}
