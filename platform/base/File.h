// Files in the shape of the Win32 calls. '\' and '/' both separate path parts.
#pragma once

#include "platform/base/WinTypes.h"

struct OVERLAPPED;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

// Sharing is accepted for the shape of the call: Linux has no mandatory share modes.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

// Opens or creates a file (not a directory); INVALID_HANDLE_VALUE and GetLastError() on
// failure. Security and template are accepted for the shape of the call.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags_and_attributes, HANDLE template_file);

// With a record: starts the operation at the record's offset on the file's completion
// port and returns FALSE with ERROR_IO_PENDING; its end is always dequeued from the port,
// even when the operation could finish at once. Any other error means it did not start.
// Without a record: reads or writes at the file's current position and waits.
BOOL ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written, OVERLAPPED* overlapped);

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
