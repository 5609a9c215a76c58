#include "Tessaloom/formats/crashsafe/RunFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include "Tessaloom/formats/crashsafe/FileSystemKinds.h"
#include "platform/base/FilePath.h"

namespace
{
// A plain file opened only to be read, whatever took its name: no link followed, no pipe waited on.
constexpr int read_only = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whether the file system of the entry at path keeps numbers; the entry is not opened.
bool numbers_kept_at(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool kept = descriptor >= 0 && Keeps_file_numbers(descriptor);
    if (descriptor >= 0)
        close(descriptor);
    return kept;
}

// The bytes of the plain file at path, digested once when first asked for.
class CFoundBytes
{
public:
    explicit CFoundBytes(const std::string& path) : m_path(path) {}
    // Whether they could be read; then digest holds them.
    bool Read(FDigest& digest)
    {
        if (!m_asked)
        {
            m_asked = true;
            const int descriptor = open(m_path.c_str(), read_only | O_NOFOLLOW);
            struct stat opened{};
            m_readable = descriptor >= 0 && fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                         Digest_of_file(descriptor, m_digest);
            if (descriptor >= 0)
                close(descriptor);
        }
        digest = m_digest;
        return m_readable;
    }

private:
    const std::string& m_path;
    bool m_asked = false, m_readable = false;
    FDigest m_digest{};
};
}

void CRunFiles::Insert_photo(const std::string& path)
{
    SPhoto photo;
    photo.path = path;
    const int descriptor = open(Posix_path(path.c_str()).c_str(), O_PATH | O_CLOEXEC);
    if (descriptor < 0)
        return;
    const bool stamped = fstat(descriptor, &photo.status) == 0 && S_ISREG(photo.status.st_mode);
    photo.numbers_kept = stamped && Keeps_file_numbers(descriptor);
    close(descriptor);
    if (stamped)
        m_photos.push_back(std::move(photo));
}

void CRunFiles::Insert_result(const std::string& path, const FDigest& digest)
{
    SResult result;
    result.path = path;
    result.digest = digest;
    const std::string file = Posix_path(path.c_str());
    struct stat status{};
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    result.device = status.st_dev;
    result.inode = status.st_ino;
    result.size = status.st_size;
    result.numbers_kept = numbers_kept_at(file);
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.push_back(std::move(result));
}

bool CRunFiles::holds_bytes(const SPhoto& photo, const FDigest& digest) const
{
    if (!photo.digested)
    {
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

SRunFileFound CRunFiles::Find(const std::string& path) const
{
    const std::string file = Posix_path(path.c_str());
    struct stat found{};
    if (lstat(file.c_str(), &found) != 0 || !S_ISREG(found.st_mode))
        return {};
    const bool numbers_kept = numbers_kept_at(file);
    CFoundBytes bytes(file);
    FDigest digest{};
    std::lock_guard<std::mutex> lock(m_lock);
    for (const SPhoto& photo : m_photos)
    {
        if (photo.status.st_size != found.st_size || !Same_time(photo.status.st_mtim, found.st_mtim))
            continue;
        if (photo.numbers_kept && numbers_kept)
        {
            if (photo.status.st_dev == found.st_dev && photo.status.st_ino == found.st_ino)
                return {ERunFile::photo, photo.path};
            continue;
        }
        // Bytes that cannot be read cannot tell it from the photo.
        if (!bytes.Read(digest))
            return {ERunFile::unsure, photo.path};
        if (holds_bytes(photo, digest))
            return {ERunFile::photo, photo.path};
    }
    for (const SResult& result : m_results)
    {
        // The number of a file the run put there says it is that file, whatever was written into it since.
        if (result.numbers_kept && numbers_kept)
        {
            if (result.device == found.st_dev && result.inode == found.st_ino)
                return {ERunFile::result, result.path};
            continue;
        }
        if (result.size != found.st_size)
            continue;
        if (!bytes.Read(digest))
            return {ERunFile::unsure, result.path};
        if (digest == result.digest)
            return {ERunFile::result, result.path};
    }
    return {};
}
