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

bool process_runs(pid_t pid)
{
    // A process of another user answers with EPERM: it runs all the same.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

int sync_folder(const std::string& folder)
{
    const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return errno;
    const int result = fsync(handle) == 0 ? 0 : errno;
    close(handle);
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
    static std::atomic<unsigned> sequence{0};
    discard();
    const std::string folder = Path_folder(m_path);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = Join_path(folder.empty() ? "." : folder,
                                                temporary_prefix + std::to_string(getpid()) + "-" +
                                                    std::to_string(sequence++));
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
        if (writer == 0 || process_runs(writer) ||
            fstatat(handle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        unlinkat(handle, entry->d_name, 0);
    }
}
