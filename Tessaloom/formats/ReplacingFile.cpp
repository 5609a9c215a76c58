#include "Tessaloom/formats/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "Tessaloom/formats/ExclusiveLock.h"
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

// Attempts at a name of this process's own before giving up.
constexpr int names_tried = 100;

// The digits at the start of the text, and past them; 0 where none.
size_t digits_at(const char* text)
{
    size_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(text[n])))
        ++n;
    return n;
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

bool Is_temporary_name(const char* name, std::string* id)
{
    if (std::strncmp(name, temporary_prefix, temporary_prefix_length) != 0)
        return false;
    const char* pid_text = name + temporary_prefix_length;
    const size_t pid_digits = digits_at(pid_text);
    if (pid_digits == 0 || pid_text[pid_digits] != '-')
        return false;
    const char* sequence_text = pid_text + pid_digits + 1;
    const size_t sequence_digits = digits_at(sequence_text);
    if (sequence_digits == 0 || sequence_text[sequence_digits] != '\0')
        return false;
    if (id)
        id->assign(pid_text);
    return true;
}

bool Hold_new_temporary(const std::string& path, int descriptor)
{
    // One this file system cannot lock is held as well as it lets anything be.
    if (Lock_exclusive(descriptor) == ELock::busy)
        return false;
    // Still this descriptor's under that name: a clean-up that held it for a moment before may
    // have removed it.
    struct stat held{}, named{};
    return fstat(descriptor, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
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
    for (int attempt = 0; attempt < names_tried; ++attempt)
    {
        const std::string candidate = Join_path(folder.empty() ? "." : folder, Temporary_name());
        m_file = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_file < 0 && errno != EEXIST)
            return errno;
        if (m_file < 0)
            continue;
        // Held until the temporary is gone; one a clean-up took first is left to it.
        if (!Hold_new_temporary(candidate, m_file))
        {
            close(m_file);
            m_file = -1;
            continue;
        }
        m_temporary = candidate;
        return 0;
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
