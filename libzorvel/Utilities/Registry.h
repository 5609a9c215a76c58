// Registry keys by text path: a root name ("HKEY_CURRENT_USER", "HKCU"...) followed by
// sub-key names separated by '/' or '\'. Failures come back as the framework's error
// numbers.
#pragma once

#include <map>
#include <string>

#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/Singleton.h"
#include "platform/base/Registry.h"

// Owns one open key and closes it with the last handle.
class CRegistryKeyCore : public CRefCore
{
public:
    explicit CRegistryKeyCore(HKEY key) : m_key(key) {}
    ~CRegistryKeyCore() override;

    HKEY Get_key() const { return m_key; }

private:
    HKEY m_key;
};

class CRegistryKey : public CRefShell<CRegistryKeyCore>
{
public:
    CRegistryKey() = default;
    // A new core that owns the key.
    explicit CRegistryKey(HKEY key);
    CRegistryKey(CRegistryKeyCore* core) : CRefShell<CRegistryKeyCore>(core) {}

    // Opens the sub-key, creating it when missing; key receives it on success.
    int Create_sub_key(const char* name, CRegistryKey& key);
    // For REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ size excludes the terminating NUL, which
    // is stored too; other types store size bytes. A null name is the default value.
    int Set_value(const char* name, DWORD type, const char* data, UINT size);
    // Deletes the sub-key with everything below it.
    int Delete_sub_key(const char* name);
};

class CRegistryManager : public CSingleton<CRegistryManager, 128>
{
    friend class CSingleton<CRegistryManager, 128>;

public:
    // 0 with the key in key; else an error number and key unchanged.
    int Open(const char* path, CRegistryKey& key);

private:
    CRegistryManager();
    ~CRegistryManager() override = default;

    std::map<std::string, HKEY> m_roots;  // filled once; root names are case-sensitive
};
