// The registry: a key store of the layer's own, since Linux has none. Keys are folders and
// values are files (the type, then the data) below "libzorvel/registry" in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), one folder per root key.
// Key and value names compare ignoring ASCII case, as the Windows store's do.
//
// Names never leave the store: a sub-key path is split at '\' and '/', and a part that is
// empty, "." or "..", or a value name that holds a separator or is "." or "..", is refused
// with ERROR_INVALID_PARAMETER. Other bytes that a file name cannot carry are escaped.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

struct SRegistryKey;
typedef SRegistryKey* HKEY;

// The predefined roots; closing one does nothing.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u));

typedef DWORD REGSAM;
// Rights asked for when a key is opened. Only write rights are checked (against the
// folder's permissions): the store has one user.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

enum ERegistryType : DWORD
{
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_RESOURCE_LIST = 8,
    REG_FULL_RESOURCE_DESCRIPTOR = 9,
    REG_RESOURCE_REQUIREMENTS_LIST = 10,
    REG_QWORD = 11,
};

// All return ERROR_SUCCESS or a Windows-style error code (WinError.h). A null or empty
// sub-key names the key itself.
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, HKEY* result);
// Opens the sub-key, creating every missing level; disposition may be null.
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, char* class_name, DWORD options, REGSAM access,
                     void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);

// Stores size bytes of data as they are; a null or empty name is the key's default value.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// type and data may be null. With data, *size is the buffer's size on entry; the value's
// size on return, with ERROR_MORE_DATA when the buffer is too small.
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);

// The index-th sub-key or value in name order; ERROR_NO_MORE_ITEMS past the last.
// name_size counts the terminating NUL.
LONG RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD name_size);
// *name_length is the name buffer's size on entry and the name's length without the NUL
// on return; type, data and data_size behave as in RegQueryValueExA.
LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD* reserved, DWORD* type, BYTE* data,
                   DWORD* data_size);

// Deletes the sub-key with all its sub-keys and values. The key itself (empty sub-key)
// is never deleted this way.
LONG SHDeleteKeyA(HKEY key, LPCSTR sub_key);
