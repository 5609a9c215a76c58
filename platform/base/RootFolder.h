// A folder that file paths are confined to. The folder is opened once; every path under
// it is then resolved by the kernel relative to that descriptor (openat2 with
// RESOLVE_BENEATH), so that a symbolic link put on the way at any moment, however it
// races the caller, cannot lead out of it: such a path fails with ERROR_ACCESS_DENIED,
// as do an absolute path and a ".." step. Links that stay inside are followed. Where
// the kernel has no openat2, the path is walked one part at a time and every symbolic
// link on it is refused.
//
// Paths are relative to the folder; '\' and '/' both separate their parts. Failures
// return FALSE or INVALID_HANDLE_VALUE with GetLastError(), as the Win32 calls do.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

class CRootFolder
{
public:
    // walk: always resolve part by part, as where the kernel lacks openat2.
    explicit CRootFolder(bool walk = false) : m_walk(walk) {}
    ~CRootFolder() { Close(); }
    CRootFolder(const CRootFolder&) = delete;
    CRootFolder& operator=(const CRootFolder&) = delete;

    // Opens the folder itself (symbolic links in its own path are followed).
    BOOL Open(LPCSTR folder);
    void Close();
    bool Is_open() const { return m_fd >= 0; }

    // CreateFileA (File.h) for a path under the folder.
    HANDLE Create_file(LPCSTR path, DWORD access, DWORD disposition);
    // Creates the folders above the path's last part that are missing.
    BOOL Create_folders(LPCSTR path);
    // Renames within the folder, replacing what is at to; links are renamed, not followed.
    BOOL Move_file(LPCSTR from, LPCSTR to);
    BOOL Delete_file(LPCSTR path);
    BOOL Truncate_file(LPCSTR path, uint64_t size);
    // Whether anything is there; a symbolic link as the last part counts as itself.
    bool Exists(LPCSTR path);

private:
    // A descriptor of path opened with the open(2) flags, or -1 with errno (EXDEV for a
    // path that leads out).
    int open_beneath(LPCSTR path, int flags, unsigned int mode);
    int walk_beneath(LPCSTR path, int flags, unsigned int mode);
    // The folder that holds path's last part, opened as a path only, and that part; -1
    // with errno.
    int open_parent(LPCSTR path, std::string* name);

    int m_fd = -1;
    const bool m_walk;
};
