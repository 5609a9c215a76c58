#include "Tessaloom/formats/ReplacingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Tessaloom/formats/TemporaryFolder.h"
#include "Tessaloom/formats/Utility.h"
#include "platform/base/FilePath.h"

namespace
{
// ".tessaloom-<process id>-<sequence>": short whatever the final name is, so that any name the
// file system takes can be written.
constexpr const char* temporary_prefix = ".tessaloom-";
constexpr size_t temporary_prefix_length = 11;

// Shared by the files and the folders of one process, so that their names never meet.
std::atomic<unsigned> sequence{0};

using FListing = std::unique_ptr<DIR, int (*)(DIR*)>;

// The digits at the start of the text, and past them; 0 where none.
size_t digits_at(const char* text)
{
    size_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(text[n])))
        ++n;
    return n;
}

// The writer's process id of a temporary's name, exactly "<prefix><digits>-<digits>"; 0 for
// any other name, an older build's longer one or a user's of that look among them.
pid_t writer_of(const char* name)
{
    if (std::strncmp(name, temporary_prefix, temporary_prefix_length) != 0)
        return 0;
    const char* pid_text = name + temporary_prefix_length;
    const size_t pid_digits = digits_at(pid_text);
    if (pid_digits == 0 || pid_digits > 9 || pid_text[pid_digits] != '-')
        return 0;
    const char* sequence_text = pid_text + pid_digits + 1;
    const size_t sequence_digits = digits_at(sequence_text);
    if (sequence_digits == 0 || sequence_text[sequence_digits] != '\0')
        return 0;
    return static_cast<pid_t>(std::strtol(pid_text, nullptr, 10));
}

bool process_runs(pid_t pid)
{
    // A process of another user answers with EPERM: it runs all the same.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

// Whether the open temporary is this user's and no live writer holds its lock; then this
// caller holds it until the descriptor closes. A file system that cannot lock keeps it.
bool is_abandoned(int handle, mode_t type)
{
    struct stat status{};
    return fstat(handle, &status) == 0 && (status.st_mode & S_IFMT) == type && status.st_uid == geteuid() &&
           flock(handle, LOCK_EX | LOCK_NB) == 0;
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
}

std::string Temporary_name(const char* suffix)
{
    return temporary_prefix + std::to_string(getpid()) + "-" + std::to_string(sequence++) + suffix;
}

int Sync_file(const std::string& path)
{
    return sync_path(path, O_NOFOLLOW);
}

int Sync_folder(const std::string& folder)
{
    const int result = sync_path(folder.empty() ? "." : folder, O_DIRECTORY);
    // Some file systems cannot sync a folder; the rename is as safe as they make it.
    return result == EINVAL || result == ENOTSUP ? 0 : result;
}

CReplacingFile::CReplacingFile(std::string path) : m_path(Posix_path(path.c_str())) {}

CReplacingFile::~CReplacingFile()
{
    discard();
}

void CReplacingFile::discard()
{
    if (!m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
    if (m_file >= 0)
        close(m_file);
    m_file = -1;
}

int CReplacingFile::Open(mode_t mode)
{
    discard();
    const std::string folder = Path_folder(m_path);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = Join_path(folder.empty() ? "." : folder, Temporary_name());
        m_file = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_file >= 0)
        {
            m_temporary = candidate;
            // Held until the temporary is gone; where the file system cannot lock, a cleaner
            // cannot take the lock either, and leaves the temporary alone.
            flock(m_file, LOCK_EX | LOCK_NB);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int Write_all(int descriptor, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;)
    {
        const ssize_t n = write(descriptor, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int CReplacingFile::Write(const void* data, size_t size)
{
    return Write_all(m_file, data, size);
}

int CReplacingFile::Commit(bool durable)
{
    if (m_file < 0)
        return EBADF;
    int result = !durable || fsync(m_file) == 0 ? 0 : errno;
    // The lock is held until the rename is done.
    if (result == 0 && rename(m_temporary.c_str(), m_path.c_str()) != 0)
        result = errno;
    if (result != 0)
    {
        discard();
        return result;
    }
    m_temporary.clear();
    if (close(m_file) != 0)
        result = errno;
    m_file = -1;
    if (result == 0 && durable)
        result = Sync_folder(Path_folder(m_path));
    return result;
}

std::vector<SKeptFile> CReplacingFile::Remove_abandoned(const std::string& folder)
{
    std::vector<SKeptFile> kept;
    const std::string path = Posix_path(folder.c_str());
    FListing listing(opendir(path.c_str()), &closedir);
    if (!listing)
        return kept;
    const int parent = dirfd(listing.get());
    while (const dirent* entry = readdir(listing.get()))
    {
        const pid_t writer = writer_of(entry->d_name);
        struct stat status{};
        if (writer == 0 || process_runs(writer) || fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            continue;
        // Opened without following a link or blocking, only to be locked and read.
        const int flags = S_ISDIR(status.st_mode) ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY;
        const int handle = openat(parent, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
        if (handle < 0)
            continue;
        if (is_abandoned(handle, status.st_mode & S_IFMT))
        {
            if (!S_ISDIR(status.st_mode))
                unlinkat(parent, entry->d_name, 0);
            else
                for (SKeptFile& file : CTemporaryFolder::Settle_abandoned(path, entry->d_name, handle))
                    kept.push_back(std::move(file));
        }
        close(handle);
    }
    return kept;
}
