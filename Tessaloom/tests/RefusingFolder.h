// A folder that refuses to take or give up a name, as one made read-only while a run writes
// into it: read-only, and immutable where the file system has that, which stops root too (a
// folder's mode does not, and capabilities are per thread).
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "libzorvel/tests/TempFolder.h"

// Makes the folder refuse names, or undoes that.
inline void Set_refusing_names(const std::string& folder, bool refusing)
{
    chmod(folder.c_str(), refusing ? 0555 : 0755);
    const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (handle >= 0 && ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0)
    {
        flags = refusing ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ioctl(handle, FS_IOC_SETFLAGS, &flags);
    }
    if (handle >= 0)
        close(handle);
}

// Whether a folder made so refuses this process here.
inline bool Folders_can_refuse_names()
{
    CTempFolder probe;
    Set_refusing_names(probe.Path(), true);
    const bool refused = mkdir((probe / "sub").c_str(), 0700) != 0;
    Set_refusing_names(probe.Path(), false);
    return refused;
}
