#include "Tessaloom/formats/ReplacingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Tessaloom/formats/Utility.h"
#include "platform/base/FilePath.h"

namespace
{
// ".tessaloom-<process id>-<sequence>": short whatever the final name is, so that any name the
// file system takes can be written. Older builds put the final name after the sequence.
constexpr const char* temporary_prefix = ".tessaloom-";
constexpr size_t temporary_prefix_length = 11;

// The writer's process id of a temporary's name; 0 for any other name.
pid_t writer_of(const char* name)
{
    if (std::strncmp(name, temporary_prefix, temporary_prefix_length) != 0)
        return 0;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(name + temporary_prefix_length, &end, 10);
    if (errno != 0 || end == name + temporary_prefix_length || *end != '-' || pid <= 0)
        return 0;
    return static_cast<pid_t>(pid);
}

// Shared by the files and the folders of one process, so that their names never meet.
std::atomic<unsigned> sequence{0};

std::string temporary_name()
{
    return temporary_prefix + std::to_string(getpid()) + "-" + std::to_string(sequence++);
}

// Puts what the file or folder holds on disk; 0 or errno.
int sync_path(const std::string& path, int flags)
{
    const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (handle < 0)
        return errno;
    const int result = fsync(handle) == 0 ? 0 : errno;
    close(handle);
    return result;
}

// Removes a temporary folder and the plain files in it; anything else in it keeps it.
void remove_folder(int parent, const char* name)
{
    const int handle = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(handle), &closedir);
    if (!listing)
    {
        close(handle);
        return;
    }
    while (const dirent* entry = readdir(listing.get()))
    {
        struct stat status{};
        if (fstatat(handle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            unlinkat(handle, entry->d_name, 0);
    }
    listing.reset();
    unlinkat(parent, name, AT_REMOVEDIR);
}

bool process_runs(pid_t pid)
{
    // A process of another user answers with EPERM: it runs all the same.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

int sync_folder(const std::string& folder)
{
    const int result = sync_path(folder, O_DIRECTORY);
    // Some file systems cannot sync a folder; the rename is as safe as they make it.
    return result == EINVAL || result == ENOTSUP ? 0 : result;
}
}

CReplacingFile::CReplacingFile(std::string path) : m_path(Posix_path(path.c_str())) {}

CReplacingFile::~CReplacingFile()
{
    discard();
}

void CReplacingFile::discard()
{
    if (m_file >= 0)
        close(m_file);
    m_file = -1;
    if (!m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
}

int CReplacingFile::Open(mode_t mode)
{
    discard();
    const std::string folder = Path_folder(m_path);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = Join_path(folder.empty() ? "." : folder, temporary_name());
        m_file = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_file >= 0)
        {
            m_temporary = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int CReplacingFile::Write(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;)
    {
        const ssize_t n = write(m_file, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int CReplacingFile::Commit(bool durable, const FMayReplace& may_replace)
{
    if (m_file < 0)
        return EBADF;
    int result = !durable || fsync(m_file) == 0 ? 0 : errno;
    if (close(m_file) != 0 && result == 0)
        result = errno;
    m_file = -1;
    if (result == 0 && may_replace && !may_replace())
        result = ECANCELED;
    if (result == 0 && rename(m_temporary.c_str(), m_path.c_str()) != 0)
        result = errno;
    if (result != 0)
    {
        discard();
        return result;
    }
    m_temporary.clear();
    const std::string folder = Path_folder(m_path);
    return durable ? sync_folder(folder.empty() ? "." : folder) : 0;
}

void CReplacingFile::Remove_abandoned(const std::string& folder)
{
    const std::string path = Posix_path(folder.c_str());
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(path.c_str()), &closedir);
    if (!listing)
        return;
    const int handle = dirfd(listing.get());
    while (const dirent* entry = readdir(listing.get()))
    {
        const pid_t writer = writer_of(entry->d_name);
        struct stat status{};
        if (writer == 0 || process_runs(writer) || fstatat(handle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode))
            unlinkat(handle, entry->d_name, 0);
        else if (S_ISDIR(status.st_mode))
            remove_folder(handle, entry->d_name);
    }
}

CReplacingFileSet::CReplacingFileSet(std::vector<std::string> paths)
{
    for (const std::string& path : paths)
        m_paths.push_back(Posix_path(path.c_str()));
}

CReplacingFileSet::~CReplacingFileSet()
{
    discard();
}

void CReplacingFileSet::discard()
{
    if (m_temporary.empty())
        return;
    const std::string parent = Path_folder(m_temporary);
    const int handle = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0)
    {
        remove_folder(handle, Path_name(m_temporary).c_str());
        close(handle);
    }
    m_temporary.clear();
}

int CReplacingFileSet::Open()
{
    discard();
    if (m_paths.empty())
        return EINVAL;
    const std::string folder = Path_folder(m_paths.front());
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = Join_path(folder.empty() ? "." : folder, temporary_name());
        if (mkdir(candidate.c_str(), 0700) == 0)
        {
            m_temporary = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

std::vector<std::string> CReplacingFileSet::Temporary_paths() const
{
    std::vector<std::string> paths;
    for (const std::string& path : m_paths)
        paths.push_back(Join_path(m_temporary, Path_name(path)));
    return paths;
}

bool CReplacingFileSet::Is_complete() const
{
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(m_temporary.c_str()), &closedir);
    if (!listing)
        return false;
    size_t files = 0;
    while (const dirent* entry = readdir(listing.get()))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++files;
    if (files != m_paths.size())
        return false;
    for (const std::string& path : Temporary_paths())
    {
        struct stat status{};
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
    }
    return true;
}

int CReplacingFileSet::sync()
{
    for (const std::string& path : Temporary_paths())
        if (const int result = sync_path(path, O_NOFOLLOW))
            return result;
    return 0;
}

int CReplacingFileSet::Commit(bool durable, const FMayReplace& may_replace)
{
    if (m_temporary.empty())
        return EBADF;
    int result = durable ? sync() : 0;
    if (result == 0 && may_replace && !may_replace())
        result = ECANCELED;
    const std::vector<std::string> temporaries = Temporary_paths();
    // The main file, first of the paths, goes last.
    size_t renamed = 0;
    while (result == 0 && renamed < m_paths.size())
    {
        const size_t at = (renamed + 1) % m_paths.size();
        if (rename(temporaries[at].c_str(), m_paths[at].c_str()) != 0)
            result = errno;
        else
            ++renamed;
    }
    if (result != 0)
    {
        // What took its final path without the main file is no whole result.
        for (size_t i = 1; i <= renamed; ++i)
            unlink(m_paths[i % m_paths.size()].c_str());
        discard();
        return result;
    }
    rmdir(m_temporary.c_str());
    m_temporary.clear();
    const std::string folder = Path_folder(m_paths.front());
    return durable ? sync_folder(folder.empty() ? "." : folder) : 0;
}
