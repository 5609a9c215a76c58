#include "Tessaloom/formats/crashsafe/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/TemporaryName.h"
#include "platform/base/FilePath.h"

namespace
{
// Attempts at a name of this process's own before giving up.
constexpr int names_tried = 100;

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

int Sync_file(const std::string& path)
{
    return sync_path(path, O_NOFOLLOW);
}

int Sync_folder(const std::string& folder)
{
    const int result = sync_path(Folder_or_current(folder), O_DIRECTORY);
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
    const std::string folder = Path_folder_or_current(m_path);
    for (int attempt = 0; attempt < names_tried; ++attempt)
    {
        const std::string candidate = Join_path(folder, Temporary_name());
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
