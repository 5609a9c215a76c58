#include "libzorvel/Utilities/Directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

bool CDirectory::mkdir_recursivly(const char* path)
{
    if (!path || !*path)
        return false;
    std::string directory(path);
    for (char& c : directory)
        if (c == '\\')
            c = '/';
    // Each prefix that ends before a separator is a parent to create first.
    for (size_t i = 1; i <= directory.size(); ++i)
    {
        if (i < directory.size() && directory[i] != '/')
            continue;
        std::string prefix = directory.substr(0, i);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
