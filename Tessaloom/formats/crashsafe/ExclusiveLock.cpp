#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/base/FilePath.h"

namespace
{
// A holder lets go within milliseconds; the pause between tries grows to this.
constexpr int longest_pause_ms = 10;

void (*folder_wait_hook)() = nullptr;
}

void Set_folder_wait_hook_for_tests(void (*hook)())
{
    folder_wait_hook = hook;
}

ELock Lock_exclusive(int descriptor)
{
    for (;;)
    {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return ELock::taken;
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? ELock::busy : ELock::cannot;
    }
}

ELock Lock_exclusive_waiting(int descriptor, int wait_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, longest_pause_ms))
    {
        const ELock lock = Lock_exclusive(descriptor);
        if (lock != ELock::busy || std::chrono::steady_clock::now() >= deadline)
            return lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
}

CFolderHold::~CFolderHold()
{
    Release();
}

CFolderHold::CFolderHold(CFolderHold&& other) noexcept : m_folder(std::exchange(other.m_folder, -1)) {}

CFolderHold& CFolderHold::operator=(CFolderHold&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_folder = std::exchange(other.m_folder, -1);
    }
    return *this;
}

void CFolderHold::Release()
{
    // Closing the only descriptor of the lock lets it go.
    if (m_folder >= 0)
        close(m_folder);
    m_folder = -1;
}

int CFolderHold::Take(const std::string& folder, int wait_ms)
{
    Release();
    const std::string path = Posix_path(folder.c_str());
    const int handle = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return errno;
    ELock lock = Lock_exclusive(handle);
    if (lock == ELock::busy && wait_ms > 0)
    {
        if (folder_wait_hook)
            folder_wait_hook();
        lock = Lock_exclusive_waiting(handle, wait_ms);
    }
    if (lock == ELock::busy)
    {
        close(handle);
        return EBUSY;
    }
    m_folder = handle;
    return 0;
}
