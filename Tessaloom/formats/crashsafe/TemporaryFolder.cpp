/*
 * Makes a locked folder under a temporary name, keeps account of the files written into it, and
 * deletes it when done. Open creates and locks it; once the files are there, Note_written records
 * each one's inode, size and digest by position. Is_written, Holds_written and Written_digest
 * answer from those records, even after a file was renamed elsewhere. Remove drops the path, the
 * lock and the records together, so those questions must come before it.
 */
#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/formats/crashsafe/FileSystemKinds.h"
#include "Tessaloom/formats/crashsafe/ReplacingFile.h"
#include "Tessaloom/formats/crashsafe/TemporaryName.h"
#include "platform/base/FilePath.h"

namespace
{
// Attempts at a name of this process's own before giving up.
constexpr int names_tried = 100;

using FListing = std::unique_ptr<DIR, int (*)(DIR*)>;

}

std::vector<std::string> Names_in_folder(int handle)
{
    std::vector<std::string> names;
    // closedir closes the descriptor its listing was made from, so it gets a duplicate and the
    // caller's handle stays open.
    const int listed = dup(handle);
    if (listed < 0)
        return names;
    FListing listing(fdopendir(listed), &closedir);
    if (!listing)
    {
        close(listed);
        return names;
    }
    // The duplicate shares the handle's place in the listing: from the start.
    rewinddir(listing.get());
    while (const dirent* entry = readdir(listing.get()))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    return names;
}

bool Remove_plain_folder(const std::string& path, int handle)
{
    const std::vector<std::string> files = Names_in_folder(handle);
    COwnEntries own(handle);
    // All files are checked before the first is deleted, so one link, subfolder or other user's
    // file leaves the rest untouched.
    for (const std::string& file : files)
    {
        struct stat status{};
        if (fstatat(handle, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            !own.Is_own(status.st_uid))
            return false;
    }
    for (const std::string& file : files)
        unlinkat(handle, file.c_str(), 0);
    // rmdir refuses a folder that is not empty, so a file that came after the listing, or that the
    // listing missed, keeps the folder and gives false.
    return rmdir(path.c_str()) == 0;
}

CTemporaryFolder::CTemporaryFolder(std::string beside) : m_beside(Folder_or_current(Posix_path(beside.c_str()))) {}

CTemporaryFolder::~CTemporaryFolder()
{
    Remove();
}

bool CTemporaryFolder::Remove()
{
    // The lock is closed only after the removal, so the folder is held until then. The path and
    // records are forgotten even where the folder stays.
    const bool gone = m_path.empty() || (m_lock >= 0 && Remove_plain_folder(m_path, m_lock));
    m_path.clear();
    m_written.clear();
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
    return gone;
}

int CTemporaryFolder::Open()
{
    Remove();
    for (int attempt = 0; attempt < names_tried; ++attempt)
    {
        const std::string candidate = Join_path(m_beside, Temporary_name());
        if (mkdir(candidate.c_str(), 0700) != 0)
        {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // Held until the folder is gone: a clean-up takes only a folder no one holds. One that
        // took it before the lock, while it was new and empty, removes it: another name then.
        const int handle = open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0 && errno == ENOENT)
            continue;
        if (handle < 0)
        {
            // Kept before rmdir, which may set errno itself.
            const int error = errno;
            rmdir(candidate.c_str());
            return error;
        }
        if (!Hold_new_temporary(candidate, handle))
        {
            close(handle);
            continue;
        }
        m_path = candidate;
        m_lock = handle;
        return 0;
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
    // With distinct names, an equal count leaves no room for a stranger once each is found: asked
    // for a and b, a folder of a, b and c fails here, and one of a and c fails at b below.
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
    // Stops at the first error; the folder's own entries are not synced here.
    for (const std::string& name : names)
        if (const int result = Sync_file(Join_path(m_path, name)))
            return result;
    return 0;
}

void CTemporaryFolder::Note_written(const std::vector<std::string>& names, const std::vector<FDigest>& digests)
{
    m_written.clear();
    // Where a file system gives numbers anew (FUSE, FAT), only the bytes tell a file.
    m_numbers_kept = m_lock >= 0 && Keeps_file_numbers(m_lock);
    for (const std::string& name : names)
    {
        SWritten file;
        const int descriptor =
            m_lock >= 0 ? openat(m_lock, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
        struct stat status{};
        if (descriptor >= 0 && fstat(descriptor, &status) == 0)
        {
            file.inode = status.st_ino;
            file.size = status.st_size;
            // This file's place in the order, and its digest's: with three names and two digests,
            // files 0 and 1 take theirs as given and file 2 is read back.
            const size_t n = m_written.size();
            file.digested = n < digests.size() || Digest_of_file(descriptor, file.digest);
            if (n < digests.size())
                file.digest = digests[n];
        }
        if (descriptor >= 0)
            close(descriptor);
        // Added even where the file could not be opened, then undigested, so that later files keep
        // their place.
        m_written.push_back(file);
    }
}

bool CTemporaryFolder::Written_digest(size_t n, FDigest& digest) const
{
    if (n >= m_written.size() || !m_written[n].digested)
        return false;
    digest = m_written[n].digest;
    return true;
}

bool CTemporaryFolder::Holds_written(const std::string& path, size_t n) const
{
    return Is_written_file(path, n, false);
}

bool CTemporaryFolder::Is_written(const std::string& path, size_t n) const
{
    return Is_written_file(path, n, m_numbers_kept);
}

bool CTemporaryFolder::Is_written_file(const std::string& path, size_t n, bool same_number) const
{
    FDigest found{};
    if (n >= m_written.size() || !m_written[n].digested)
        return false;
    const SWritten& file = m_written[n];
    // A pipe that took the name is opened without waiting for its other end, then refused as no
    // plain file.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status{};
    // The cheap checks come first, so the bytes are read only where type, size and any number
    // asked for agree.
    const bool same = descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                      (!same_number || status.st_ino == file.inode) && status.st_size == file.size &&
                      Digest_of_file(descriptor, found) && found == file.digest;
    if (descriptor >= 0)
        close(descriptor);
    return same;
}
