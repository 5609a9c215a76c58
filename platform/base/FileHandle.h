// What CreateFileA and CRootFolder::Create_file share. Private to platform/base.
#pragma once

#include "platform/base/WinTypes.h"

// The open(2) flags for a CreateFileA access and disposition; -1 for an unknown disposition.
int File_open_flags(DWORD access, DWORD disposition);
// A file handle that owns fd, or INVALID_HANDLE_VALUE with GetLastError() for a
// directory (fd is then closed).
HANDLE File_handle(int fd, DWORD access);
