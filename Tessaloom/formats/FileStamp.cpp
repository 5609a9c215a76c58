#include "Tessaloom/formats/FileStamp.h"

#include <cerrno>

#include "platform/base/FilePath.h"

SFileStamp SFileStamp::Of(const struct stat& status)
{
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

EFileNow File_now(const std::string& path, const SFileStamp& stamp)
{
    struct stat status{};
    if (stat(Posix_path(path.c_str()).c_str(), &status) != 0)
        return errno == ENOENT ? EFileNow::gone : EFileNow::changed;
    const bool same = stamp.known && status.st_dev == stamp.device && status.st_ino == stamp.inode &&
                      status.st_size == stamp.size && status.st_mtim.tv_sec == stamp.modified.tv_sec &&
                      status.st_mtim.tv_nsec == stamp.modified.tv_nsec;
    return same ? EFileNow::same : EFileNow::changed;
}
