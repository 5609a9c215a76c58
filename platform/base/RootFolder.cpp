/*
 * Carries out file operations on paths relative to one folder descriptor, which Open has to set
 * first. A path is checked and cut up by split_path, then resolved to a descriptor by
 * open_beneath, which asks the kernel or hands over to walk_beneath. Operations that act on a
 * name, not on an open file, go through open_parent and pass the parent's descriptor and the last
 * part to an *at call. Failures travel inside as errno and are turned into the last error at the
 * end, so a close in between must not change errno.
 */
#include "platform/base/RootFolder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/FileHandle.h"
#include "platform/base/FilePath.h"
#include "platform/base/WinError.h"

namespace
{
// Set once the kernel has answered that it has no openat2.
std::atomic<bool> no_openat2{false};
// openat2 fails with EAGAIN when a rename elsewhere raced a ".." inside a link; it is
// safe to ask again.
constexpr int openat2_attempts = 8;

// The parts of a relative path, without empty and "." parts; false for an absolute path
// or a ".." part.
bool split_path(LPCSTR path, std::vector<std::string>* parts)
{
    // A leading backslash counts as absolute too, because it separates parts just as '/' does.
    if (!path || *path == '/' || *path == '\\')
        return false;
    std::string posix = Posix_path(path);
    size_t start = 0;
    // Cuts at each '/': "a//b/./c" yields "", "b" and "." between "a" and "c", of which only a, b
    // and c are kept. An empty path gives no parts and still returns true, so callers must handle
    // an empty list.
    while (start <= posix.size())
    {
        size_t end = posix.find('/', start);
        if (end == std::string::npos)
            end = posix.size();
        std::string part = posix.substr(start, end - start);
        // Refused even where the result would stay inside, as in "a/../b". Parts already pushed
        // stay in the list, so it is of no use after false.
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts->push_back(part);
        start = end + 1;
    }
    return true;
}

// A failure to resolve a path: one that leads out of the folder is refused access.
BOOL resolve_failed()
{
    // EXDEV is what openat2 reports for a path that leads out, and what the code here sets for a
    // refused path or link.
    SetLastError(errno == EXDEV || errno == ELOOP ? ERROR_ACCESS_DENIED : Win32_error_from_errno(errno));
    return FALSE;
}

// For calls made after the path was resolved: an EXDEV from renameat, say, is then translated as
// it stands and not reported as a refused path.
BOOL call_failed()
{
    SetLastError(Win32_error_from_errno(errno));
    return FALSE;
}

bool is_link(int folder, const std::string& name)
{
    struct stat status;
    return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// Closes a descriptor without disturbing the errno a failure left.
void close_keeping_errno(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
}
}

BOOL CRootFolder::Open(LPCSTR folder)
{
    // The old folder is given up first, so a failed Open leaves the object closed.
    Close();
    if (!folder || !*folder)
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // O_PATH needs no read permission on the folder; the descriptor serves as the starting point
    // for later lookups.
    m_fd = open(Posix_path(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_fd >= 0 ? TRUE : call_failed();
}

void CRootFolder::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

int CRootFolder::open_beneath(LPCSTR path, int flags, unsigned int mode)
{
    if (m_fd < 0)
    {
        errno = EBADF;
        return -1;
    }
    // Relaxed order is enough, since the flag guards no other data: a thread that misses it gets
    // ENOSYS itself and falls back as well.
    if (m_walk || no_openat2.load(std::memory_order_relaxed))
        return walk_beneath(path, flags, mode);
    std::vector<std::string> parts;
    if (!split_path(path, &parts))
    {
        errno = EXDEV;
        return -1;
    }
    // The leading "." lets an empty path name the folder itself; "a//b" becomes "./a/b".
    std::string relative = ".";
    for (const std::string& part : parts)
    {
        relative += '/';
        relative += part;
    }
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // Unlike open, openat2 fails with EINVAL when a mode is given without a flag that creates a
    // file.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < openat2_attempts; ++attempt)
    {
        long fd = syscall(SYS_openat2, m_fd, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == ENOSYS)
        {
            no_openat2.store(true, std::memory_order_relaxed);
            return walk_beneath(path, flags, mode);
        }
        if (errno != EAGAIN)
            break;
    }
    return -1;
}

int CRootFolder::walk_beneath(LPCSTR path, int flags, unsigned int mode)
{
    std::vector<std::string> parts;
    if (!split_path(path, &parts))
    {
        errno = EXDEV;
        return -1;
    }
    // No parts means the folder itself; the result is a new descriptor, so the caller can close it
    // without closing m_fd.
    if (parts.empty())
        return openat(m_fd, ".", flags | O_CLOEXEC);
    int folder = m_fd;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // Parts before the last are opened only as folders to step through; the last one gets the
        // caller's flags.
        const bool last = i + 1 == parts.size();
        const int part_flags = last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = openat(folder, parts[i].c_str(), part_flags, mode);
        // O_NOFOLLOW shows a link as ELOOP, or as ENOTDIR where a folder is wanted.
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR) && is_link(folder, parts[i]))
            errno = EXDEV;
        // A path-only descriptor opens the link itself instead of failing.
        struct stat status;
        if (fd >= 0 && (flags & O_PATH) && fstat(fd, &status) == 0 && S_ISLNK(status.st_mode))
        {
            close(fd);
            fd = -1;
            errno = EXDEV;
        }
        // Each step closes the folder it came from, but m_fd belongs to the object and must stay
        // open. The errno of a failed openat has to survive this close.
        if (folder != m_fd)
            close_keeping_errno(folder);
        if (fd < 0)
            return -1;
        folder = fd;
    }
    return folder;
}

// For "a/b/c" the name is "c" and the descriptor is that of "./a/b"; for a lone "c" it is the root
// folder. The caller closes it.
int CRootFolder::open_parent(LPCSTR path, std::string* name)
{
    std::vector<std::string> parts;
    if (!split_path(path, &parts))
    {
        errno = EXDEV;
        return -1;
    }
    if (parts.empty())
    {
        errno = ENOENT;
        return -1;
    }
    *name = parts.back();
    std::string folder = ".";
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        folder += "/" + parts[i];
    return open_beneath(folder.c_str(), O_PATH | O_DIRECTORY, 0);
}

HANDLE CRootFolder::Create_file(LPCSTR path, DWORD access, DWORD disposition)
{
    const int flags = File_open_flags(access, disposition);
    if (flags < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The mode is cut down by the process's umask and matters only if the file is created.
    int fd = open_beneath(path, flags, 0666);
    if (fd < 0)
    {
        resolve_failed();
        return INVALID_HANDLE_VALUE;
    }
    return File_handle(fd, access);
}

// For "a/b/c.txt" this makes "a", then "a/b", and leaves the last part alone; a path of one part
// makes nothing.
BOOL CRootFolder::Create_folders(LPCSTR path)
{
    std::vector<std::string> parts;
    if (!split_path(path, &parts))
    {
        errno = EXDEV;
        return resolve_failed();
    }
    // Each folder is made inside its parent's descriptor, never through a path that a
    // link could redirect; the next step resolves it beneath the root again.
    std::string folder = ".";
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        std::string next = folder + "/" + parts[i];
        int fd = open_beneath(next.c_str(), O_PATH | O_DIRECTORY, 0);
        if (fd < 0 && errno == ENOENT)
        {
            int parent = open_beneath(folder.c_str(), O_PATH | O_DIRECTORY, 0);
            if (parent < 0)
                return resolve_failed();
            // EEXIST means someone else made the entry in the meantime. That is no failure yet:
            // the open below decides whether it is a usable folder.
            if (mkdirat(parent, parts[i].c_str(), 0777) != 0 && errno != EEXIST)
            {
                close_keeping_errno(parent);
                return call_failed();
            }
            close(parent);
            fd = open_beneath(next.c_str(), O_PATH | O_DIRECTORY, 0);
        }
        if (fd < 0)
            return resolve_failed();
        close(fd);
        folder = next;
    }
    return TRUE;
}

// Both parents are held open across the rename, so only the two last names are looked up at that
// moment.
BOOL CRootFolder::Move_file(LPCSTR from, LPCSTR to)
{
    std::string from_name;
    std::string to_name;
    int from_folder = open_parent(from, &from_name);
    if (from_folder < 0)
        return resolve_failed();
    int to_folder = open_parent(to, &to_name);
    if (to_folder < 0)
    {
        close_keeping_errno(from_folder);
        return resolve_failed();
    }
    int result = renameat(from_folder, from_name.c_str(), to_folder, to_name.c_str());
    // The errno of renameat is still needed by call_failed after both closes.
    close_keeping_errno(from_folder);
    close_keeping_errno(to_folder);
    return result == 0 ? TRUE : call_failed();
}

BOOL CRootFolder::Delete_file(LPCSTR path)
{
    std::string name;
    int folder = open_parent(path, &name);
    if (folder < 0)
        return resolve_failed();
    // With flags 0 this removes a file or a link itself, and fails on a folder.
    int result = unlinkat(folder, name.c_str(), 0);
    close_keeping_errno(folder);
    return result == 0 ? TRUE : call_failed();
}

// The file must exist, as nothing here creates it. A size beyond its end extends it with zero
// bytes.
BOOL CRootFolder::Truncate_file(LPCSTR path, uint64_t size)
{
    int fd = open_beneath(path, O_WRONLY, 0);
    if (fd < 0)
        return resolve_failed();
    int result = ftruncate(fd, static_cast<off_t>(size));
    close_keeping_errno(fd);
    return result == 0 ? TRUE : call_failed();
}

// Also false when the parent cannot be opened or the path has no parts; the last error is not set.
bool CRootFolder::Exists(LPCSTR path)
{
    std::string name;
    int folder = open_parent(path, &name);
    if (folder < 0)
        return false;
    struct stat status;
    bool found = fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    close(folder);
    return found;
}
