// Folder listings and the process's current directory in the shape of the Win32 calls.
// '\' and '/' both separate path parts.
#pragma once

#include "platform/base/WinTypes.h"

constexpr DWORD MAX_PATH = 260;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;  // names beginning with '.'
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;

struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;  // 100 ns intervals since 1601-01-01 UTC
};

struct WIN32_FIND_DATAA
{
    DWORD dwFileAttributes;  // FILE_ATTRIBUTE_*; FILE_ATTRIBUTE_NORMAL (File.h) when none applies
    FILETIME ftCreationTime;  // Linux keeps none: the last status change
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];  // always empty
};

// Lists the entries of a folder whose names match the last part of pattern: '*' any run of
// characters, '?' one, compared ignoring case; "*.*" matches every name, as on Windows, and
// "." and ".." are listed like any entry. The listing is taken at once: later changes to the
// folder do not show. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches,
// ERROR_PATH_NOT_FOUND when the folder does not exist. A symbolic link reads as its target.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not an open listing (closed already).
BOOL FindClose(HANDLE find);
#define FindFirstFile FindFirstFileA
#define FindNextFile FindNextFileA
#define WIN32_FIND_DATA WIN32_FIND_DATAA

// The length written without the terminating NUL; when size is too small, the size needed
// with the NUL and nothing written. 0 and GetLastError() on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
#define GetCurrentDirectory GetCurrentDirectoryA
#define SetCurrentDirectory SetCurrentDirectoryA
