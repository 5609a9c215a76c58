#include "libzorvel/Utilities/System.h"

#include <unistd.h>

#include "libzorvel/Utilities/Directory.h"

// The kernel's link names the executable in full; the buffer grows until it fits, so a
// long path is never cut short. Empty if the link cannot be read.
std::string CSystem::Get_executable_filepath()
{
    std::string path(256, '\0');
    for (;;)
    {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < path.size())
        {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string CSystem::Get_executable_filename()
{
    return CDirectory::ExtractFileName(Get_executable_filepath().c_str());
}

std::string CSystem::GetWorkingDirectory()
{
    return CDirectory::Extract_file_path(Get_executable_filepath().c_str());
}
