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

// Removes a temporary folder with the files in it, when all of those are plain files of this
// user; anything else keeps it whole.
void remove_folder(int parent, const char* name, bool locked_by_caller)
{
    const int handle = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return;
    FListing listing(fdopendir(handle), &closedir);
    if (!listing)
    {
        close(handle);
        return;
    }
    if (!locked_by_caller && !is_abandoned(handle, S_IFDIR))
        return;
    std::vector<std::string> files;
    while (const dirent* entry = readdir(listing.get()))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status{};
        if (fstatat(handle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != geteuid())
            return;
        files.push_back(entry->d_name);
    }
    for (const std::string& file : files)
        unlinkat(handle, file.c_str(), 0);
    unlinkat(parent, name, AT_REMOVEDIR);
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

void CReplacingFile::Remove_abandoned(const std::string& folder)
{
    const std::string path = Posix_path(folder.c_str());
    FListing listing(opendir(path.c_str()), &closedir);
    if (!listing)
        return;
    const int parent = dirfd(listing.get());
    while (const dirent* entry = readdir(listing.get()))
    {
        const pid_t writer = writer_of(entry->d_name);
        struct stat status{};
        if (writer == 0 || process_runs(writer) || fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
        {
            remove_folder(parent, entry->d_name, false);
            continue;
        }
        if (!S_ISREG(status.st_mode))
            continue;
        // Opened without following a link or blocking, only to be locked.
        const int handle = openat(parent, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (handle < 0)
            continue;
        if (is_abandoned(handle, S_IFREG))
            unlinkat(parent, entry->d_name, 0);
        close(handle);
    }
}

CTemporaryFolder::CTemporaryFolder(std::string beside) : m_beside(Posix_path(beside.c_str()))
{
    // A new string moved in: assigning the literal in place makes GCC 12 warn (-Wrestrict) at -O3.
    if (m_beside.empty())
        m_beside = std::string(".");
}

CTemporaryFolder::~CTemporaryFolder()
{
    discard();
}

void CTemporaryFolder::discard()
{
    if (!m_path.empty())
    {
        const int parent = open(m_beside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0)
        {
            remove_folder(parent, Path_name(m_path).c_str(), true);
            close(parent);
        }
    }
    m_path.clear();
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
}

int CTemporaryFolder::Open()
{
    discard();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = Join_path(m_beside, Temporary_name());
        if (mkdir(candidate.c_str(), 0700) == 0)
        {
            m_path = candidate;
            // As CReplacingFile's lock.
            m_lock = open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (m_lock >= 0)
                flock(m_lock, LOCK_EX | LOCK_NB);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

bool CTemporaryFolder::Holds_only(const std::vector<std::string>& names) const
{
    FListing listing(opendir(m_path.c_str()), &closedir);
    if (!listing)
        return false;
    size_t files = 0;
    while (const dirent* entry = readdir(listing.get()))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++files;
    if (files != names.size())
        return false;
    for (const std::string& name : names)
    {
        struct stat status{};
        if (lstat(Join_path(m_path, name).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
    }
    return true;
}

int CTemporaryFolder::Sync(const std::vector<std::string>& names) const
{
    for (const std::string& name : names)
        if (const int result = sync_path(Join_path(m_path, name), O_NOFOLLOW))
            return result;
    return 0;
}

void CTemporaryFolder::Keep()
{
    if (!m_path.empty() && rename(m_path.c_str(), Join_path(m_beside, Temporary_name(".kept")).c_str()) == 0)
        m_path.clear();
}
