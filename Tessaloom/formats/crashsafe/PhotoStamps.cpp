/*
 * Stamps a run's photos and later tells whether a file found at some path is one of them. Insert
 * records each photo's status without reading its bytes. Find compares the found file with each
 * stamp, first by size and modification time, then by device and inode, or by bytes where either
 * file system keeps no numbers. Digests are taken only when that last step is reached, and each
 * photo's stays in its record, under a lock.
 */
#include "Tessaloom/formats/crashsafe/PhotoStamps.h"

#include <fcntl.h>
#include <unistd.h>

#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "platform/base/FilePath.h"

namespace
{
// A plain file opened only to be read, whatever took its name: no link followed, no pipe waited on.
constexpr int read_only = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

void CPhotoStamps::Insert(const std::string& path)
{
    SPhoto photo;
    photo.path = path;
    // O_PATH needs no read permission on the photo. A link is followed here, so the stamp is that
    // of the file it leads to.
    const int descriptor = open(Posix_path(path.c_str()).c_str(), O_PATH | O_CLOEXEC);
    if (descriptor < 0)
        return;
    const bool stamped = fstat(descriptor, &photo.status) == 0 && S_ISREG(photo.status.st_mode);
    photo.numbers_kept = stamped && Keeps_file_numbers(descriptor);
    close(descriptor);
    if (stamped)
        m_photos.push_back(std::move(photo));
}

bool CPhotoStamps::holds_bytes(const SPhoto& photo, const std::array<unsigned char, 32>& digest) const
{
    if (!photo.digested)
    {
        // Set before the attempt, so a photo that cannot be read is not tried again at later
        // calls.
        photo.digested = true;
        // Only while it is still the file stamped: a photo since replaced by its result is gone.
        const int descriptor = open(Posix_path(photo.path.c_str()).c_str(), read_only);
        struct stat now{};
        photo.readable = descriptor >= 0 && fstat(descriptor, &now) == 0 && S_ISREG(now.st_mode) &&
                         now.st_size == photo.status.st_size && Same_time(now.st_mtim, photo.status.st_mtim) &&
                         Digest_of_file(descriptor, photo.digest);
        if (descriptor >= 0)
            close(descriptor);
    }
    return photo.readable && photo.digest == digest;
}

std::string CPhotoStamps::Find(const std::string& path) const
{
    const std::string file = Posix_path(path.c_str());
    struct stat found{};
    if (lstat(file.c_str(), &found) != 0 || !S_ISREG(found.st_mode))
        return "";
    const int descriptor = open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool numbers_kept = descriptor >= 0 && Keeps_file_numbers(descriptor);
    if (descriptor >= 0)
        close(descriptor);
    bool digested = false, readable = false;
    std::array<unsigned char, 32> digest{};
    for (const SPhoto& photo : m_photos)
    {
        if (photo.status.st_size != found.st_size || !Same_time(photo.status.st_mtim, found.st_mtim))
            continue;
        if (photo.numbers_kept && numbers_kept)
        {
            // With numbers on both sides they settle it: a hard link to the photo matches, while a
            // copy with the same size and time but another inode is passed over unread.
            if (photo.status.st_dev == found.st_dev && photo.status.st_ino == found.st_ino)
                return photo.path;
            continue;
        }
        if (!digested)
        {
            digested = true;
            const int descriptor = open(file.c_str(), read_only | O_NOFOLLOW);
            struct stat opened{};
            readable = descriptor >= 0 && fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       Digest_of_file(descriptor, digest);
            if (descriptor >= 0)
                close(descriptor);
        }
        // Bytes that cannot be read cannot tell it from the photo.
        if (!readable)
            return photo.path;
        // holds_bytes fills the photo's digest fields although it is const, so threads must take
        // turns; the found file was digested before, outside the lock.
        std::lock_guard<std::mutex> lock(m_digests);
        if (holds_bytes(photo, digest))
            return photo.path;
    }
    return "";
}
