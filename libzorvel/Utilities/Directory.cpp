#include "libzorvel/Utilities/Directory.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/FilePath.h"

namespace
{
bool remove_tree_at(int parent_fd, const char* name);

// Deletes every entry of the directory open as dir_fd, which it closes.
bool remove_entries(int dir_fd)
{
    DIR* listing = fdopendir(dir_fd);
    if (!listing)
    {
        int error = errno;
        close(dir_fd);
        errno = error;
        return false;
    }
    bool removed = true;
    while (removed)
    {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (!entry)
        {
            removed = errno == 0;
            break;
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        // Examined without following a link: a link to a directory is an entry like a file.
        struct stat status;
        if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            removed = false;
        else if (S_ISDIR(status.st_mode))
            removed = remove_tree_at(dirfd(listing), entry->d_name);
        else
            removed = unlinkat(dirfd(listing), entry->d_name, 0) == 0;
    }
    int error = errno;
    closedir(listing);
    errno = error;
    return removed;
}

// Each level is opened relative to its parent and refused if it is a link, so a level
// swapped for a link while the walk runs is not followed either.
bool remove_tree_at(int parent_fd, const char* name)
{
    int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    return remove_entries(fd) && unlinkat(parent_fd, name, AT_REMOVEDIR) == 0;
}
}

std::string CDirectory::ExtractFileName(const char* path)
{
    return Path_name(path);
}

std::string CDirectory::Extract_file_path(const char* path)
{
    // The root's own separator leaves no folder to name.
    const size_t separator = Last_separator(path);
    return separator == 0 ? std::string() : Path_folder(path);
}

bool CDirectory::mkdir_recursivly(const char* path)
{
    std::string levels = Posix_path(path);
    // Existing levels, and the empty prefix of an absolute path, fail harmlessly.
    for (size_t i = 0; i < levels.size(); ++i)
    {
        if (levels[i] == '/')
            mkdir(levels.substr(0, i).c_str(), 0777);
    }
    return mkdir(levels.c_str(), 0777) == 0;
}

bool CDirectory::rmdir_recursivly(const char* path)
{
    std::string top = Posix_path(path);
    // A trailing separator would make the system resolve a link named by the path.
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    struct stat status;
    if (lstat(top.c_str(), &status) != 0)
        return false;
    // A link given as the path is removed itself; what it points to stays.
    if (S_ISLNK(status.st_mode))
        return unlink(top.c_str()) == 0;
    return remove_tree_at(AT_FDCWD, top.c_str());
}
