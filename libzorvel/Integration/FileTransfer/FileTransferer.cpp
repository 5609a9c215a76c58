#include "libzorvel/Integration/FileTransfer/FileTransferer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "libzorvel/Utilities/ErrorUtil.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/FilePath.h"
#include "platform/base/WinError.h"

CFileTransferer::CFileTransferer(const char* path, const char* mode) : m_file(this)
{
    if (path)
        m_path = path;
    if (mode)
        m_mode = mode;
}

CFileTransferer::~CFileTransferer()
{
    // A handle kept elsewhere must not report to a transfer that is gone.
    m_file.Set_callback(nullptr);
}

uint64_t CFileTransferer::Get_bytes_transfered() const
{
    return m_file.Get_offset();
}

int CFileTransferer::Set_offset(uint64_t offset)
{
    if (m_file.Is_valid())
        m_file.Set_offset(offset);
    else
        m_pending_offset = offset;
    return 0;
}

namespace
{
// The real path of the deepest existing folder above path (path itself when it exists),
// with the part below it appended. False when it cannot be told: nothing of it resolves,
// or a symbolic link on the way leads nowhere (opening would create its target).
// The error number of a failed call: a system call's (errno) or the root folder's.
int system_error()
{
    return CErrorUtil::Error_code_to_error_number(Win32_error_from_errno(errno));
}

int root_error()
{
    return CErrorUtil::Error_code_to_error_number(GetLastError());
}

bool real_path_of(const std::string& path, std::string* out)
{
    std::string head = path;
    std::string tail;
    for (;;)
    {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved))
        {
            *out = std::string(resolved) + tail;
            return true;
        }
        struct stat status;
        if (lstat(head.c_str(), &status) == 0)
            return false;
        size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return false;
        tail = head.substr(slash) + tail;
        head.erase(slash);
    }
}
}

int CFileTransferer::Resolve_path(const std::string& root, const std::string& path, std::string* out)
{
    if (path.empty())
        return CRT_ENOENT;
    if (root.empty())
    {
        *out = path;
        return 0;
    }
    if (path[0] == '/' || path[0] == '\\' || Path_has_parent_step(path) || path.find('\0') != std::string::npos)
        return CRT_EACCES;
    std::string real_root;
    if (!real_path_of(root, &real_root))
        return CRT_ENOENT;
    std::string joined = root + "/" + path;
    // Symbolic links anywhere on the way, the file's own included, must stay inside.
    std::string real;
    if (!real_path_of(joined, &real) || real.compare(0, real_root.size(), real_root) != 0 ||
        (real.size() > real_root.size() && real[real_root.size()] != '/' && real_root != "/"))
        return CRT_EACCES;
    *out = joined;
    return 0;
}

int CFileTransferer::Prepare_file()
{
    m_over = false;
    if (m_file.Is_valid())
        return 0;
    if (m_path.empty())
        return CRT_ENOENT;
    std::string resolved;
    if (int refused = Resolve_path(m_root, m_path, &resolved))
        return refused;
    std::string checked;
    if (Working_path(m_path) != m_path)
        if (int refused = Resolve_path(m_root, Working_path(m_path), &checked))
            return refused;
    // The check above tells a clear refusal; from here on the kernel keeps every step
    // beneath the folder, whatever changes in it meanwhile.
    m_root_folder.Close();
    if (!m_root.empty() && !m_root_folder.Open(m_root.c_str()))
        return root_error();
    if (int failed = Before_open(m_path))
        return failed;
    CRootFolder* root = m_root_folder.Is_open() ? &m_root_folder : nullptr;
    if (int failed = m_file.Open(Working_path(m_path).c_str(), m_mode.c_str(), root))
        return failed;
    m_opened = m_path;
    if (m_pending_offset != 0)
    {
        m_file.Set_offset(m_pending_offset);
        m_pending_offset = 0;
    }
    return 0;
}

int CFileTransferer::Rename_file(const std::string& from, const std::string& to)
{
    if (m_root_folder.Is_open())
        return m_root_folder.Move_file(from.c_str(), to.c_str()) ? 0 : root_error();
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : system_error();
}

int CFileTransferer::Remove_file(const std::string& path)
{
    if (m_root_folder.Is_open())
        return m_root_folder.Delete_file(path.c_str()) ? 0 : root_error();
    return unlink(path.c_str()) == 0 ? 0 : system_error();
}

int CFileTransferer::Truncate_file(const std::string& path, uint64_t size)
{
    if (m_root_folder.Is_open())
        return m_root_folder.Truncate_file(path.c_str(), size) ? 0 : root_error();
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0 ? 0 : system_error();
}

bool CFileTransferer::File_exists(const std::string& path)
{
    if (m_root_folder.Is_open())
        return m_root_folder.Exists(path.c_str());
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

void CFileTransferer::Close_file()
{
    m_file.Close();
    m_pending_offset = 0;
}

void CFileTransferer::Stop()
{
    Disconnect();
    if (m_file.Is_valid())
        Close_file();
}

void CFileTransferer::Suspend()
{
    if (m_suspended)
        return;
    m_suspended = true;
    Do_suspend();
}

void CFileTransferer::Resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    Do_resume();
}

int CFileTransferer::Attach_file(CAsyncFile file)
{
    m_over = false;
    if (m_file.Is_valid())
        return CRT_EEXIST;
    m_file.Set_callback(nullptr);
    m_file = file;
    m_file.Set_callback(this);
    m_opened.clear();
    return 0;
}

CAsyncFile CFileTransferer::Detach_file()
{
    CAsyncFile file = m_file;
    file.Set_callback(nullptr);
    m_file = CAsyncFile(this);
    m_pending_offset = 0;
    m_opened.clear();
    return file;
}

void CFileTransferer::Result(int)
{
    m_over = true;
    m_cache.Clear();
}
