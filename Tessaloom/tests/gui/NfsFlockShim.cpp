// flock(2) as an NFS client gives it, for a test process preloaded with this library. The client
// emulates flock with byte-range locks, so on a regular file an exclusive lock needs a descriptor
// open for writing and a shared lock one open for reading, else EBADF. Folders have no byte-range
// locks there: the client locks them itself, with any descriptor, as the kernel does here.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace
{
using FFlock = int (*)(int, int) noexcept;

// The C library's, found when the shim is loaded, before the program runs.
FFlock real_flock = nullptr;

__attribute__((constructor)) void find_real_flock()
{
    real_flock = reinterpret_cast<FFlock>(dlsym(RTLD_NEXT, "flock"));
}

// Whether NFS would take the lock with the descriptor's access.
bool nfs_allows(int descriptor, int operation)
{
    struct stat status;
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return true;
    const int access = flags & O_ACCMODE;
    switch (operation & ~LOCK_NB)
    {
    case LOCK_EX:
        return access == O_WRONLY || access == O_RDWR;
    case LOCK_SH:
        return access == O_RDONLY || access == O_RDWR;
    default:
        return true;
    }
}
}

extern "C" int flock(int descriptor, int operation) noexcept
{
    if (!nfs_allows(descriptor, operation))
    {
        errno = EBADF;
        return -1;
    }
    return real_flock(descriptor, operation);
}
