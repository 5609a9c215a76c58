#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "Tessaloom/formats/crashsafe/FileSystemKinds.h"
#include "platform/base/FilePath.h"

namespace
{
// A holder lets go within milliseconds; the pause between tries grows to this.
constexpr int longest_pause_ms = 10;

void (*folder_wait_hook)() = nullptr;

// The objects whose locks holders of this process have their turn at.
class CProcessTurns
{
public:
    // Takes the turn at the object, waiting while another holder of this process has it: not at
    // all where wait is false; till cancel turns true where given. Whether it is taken, and in
    // waited_out whether a holder gave up on another process's hold of it meanwhile.
    bool Take(dev_t device, ino_t inode, bool wait, const std::atomic<bool>* cancel, bool& waited_out)
    {
        const std::pair<dev_t, ino_t> object{device, inode};
        std::unique_lock<std::mutex> lock(m_lock);
        const unsigned given_up = m_given_up[object];
        while (m_taken.count(object) != 0)
        {
            if (!wait || (cancel && *cancel))
                return false;
            m_released.wait_for(lock, std::chrono::milliseconds(longest_pause_ms));
        }
        m_taken.insert(object);
        waited_out = m_given_up[object] != given_up;
        return true;
    }
    void Release(dev_t device, ino_t inode)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_taken.erase({device, inode});
        }
        m_released.notify_all();
    }
    // A holder waited its whole wait for another process's hold of the object.
    void Give_up(dev_t device, ino_t inode)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_given_up[{device, inode}];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_released;
    std::set<std::pair<dev_t, ino_t>> m_taken;
    std::map<std::pair<dev_t, ino_t>, unsigned> m_given_up;
};

CProcessTurns& process_turns()
{
    static CProcessTurns turns;
    return turns;
}

void close_descriptor(int& descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}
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

namespace
{
// Where the folder open on the descriptor is held: the folder, or the root of its file system; a
// new descriptor, or -1 and errno.
int lock_object(int folder)
{
    int current = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (current < 0 || Keeps_file_numbers(folder))
        return current;
    // Up to the root of its file system: ".." leaves it there, or finds the same folder at "/".
    struct stat here{};
    if (fstat(current, &here) != 0)
        return current;
    for (;;)
    {
        const int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat above{};
        if (parent < 0 || fstat(parent, &above) != 0 || above.st_dev != here.st_dev ||
            (above.st_ino == here.st_ino && above.st_dev == here.st_dev))
        {
            if (parent >= 0)
                close(parent);
            return current;
        }
        close(current);
        current = parent;
        here = above;
    }
}
}

CFolderHold::~CFolderHold()
{
    Release();
}

CFolderHold::CFolderHold(CFolderHold&& other) noexcept
    : m_path(std::move(other.m_path)), m_folder(std::exchange(other.m_folder, -1)),
      m_lock(std::exchange(other.m_lock, -1)), m_device(other.m_device), m_inode(other.m_inode),
      m_turn(std::exchange(other.m_turn, false))
{
}

CFolderHold& CFolderHold::operator=(CFolderHold&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_path = std::move(other.m_path);
        m_folder = std::exchange(other.m_folder, -1);
        m_lock = std::exchange(other.m_lock, -1);
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_turn = std::exchange(other.m_turn, false);
    }
    return *this;
}

void CFolderHold::Release()
{
    // Closing the only descriptor of the lock lets it go.
    close_descriptor(m_lock);
    close_descriptor(m_folder);
    if (m_turn)
        process_turns().Release(m_device, m_inode);
    m_turn = false;
}

int CFolderHold::Take(const std::string& folder, const SHoldWait& wait)
{
    const int error = Open(folder);
    return error != 0 ? error : Hold(wait);
}

int CFolderHold::Open(const std::string& folder)
{
    Release();
    m_path = folder;
    m_folder = open(Folder_or_current(Posix_path(folder.c_str())).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return errno;
    m_lock = lock_object(m_folder);
    struct stat locked{};
    if (m_lock < 0 || fstat(m_lock, &locked) != 0)
    {
        const int error = errno;
        Release();
        return error;
    }
    m_device = locked.st_dev;
    m_inode = locked.st_ino;
    return 0;
}

int CFolderHold::Hold(const SHoldWait& wait)
{
    if (m_lock < 0)
        return EBADF;
    // A holder of this process that waited out another process's hold meanwhile leaves no wait
    // to those behind it: they find it held at once.
    bool waited_out = false;
    if (!process_turns().Take(m_device, m_inode, false, nullptr, waited_out))
    {
        if (wait.ms <= 0)
        {
            Release();
            return EBUSY;
        }
        if (!process_turns().Take(m_device, m_inode, true, wait.cancel, waited_out))
        {
            Release();
            return ECANCELED;
        }
    }
    m_turn = true;
    ELock lock = Lock_exclusive(m_lock);
    if (lock == ELock::busy && wait.ms > 0 && !waited_out)
    {
        // Another process holds it: the only wait the caller hears of.
        if (folder_wait_hook)
            folder_wait_hook();
        if (wait.waiting)
            wait.waiting(m_path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.ms);
        for (int pause_ms = 1; lock == ELock::busy; pause_ms = std::min(pause_ms * 2, longest_pause_ms))
        {
            if (wait.cancel && *wait.cancel)
            {
                Release();
                return ECANCELED;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            lock = Lock_exclusive(m_lock);
        }
    }
    if (lock == ELock::busy)
    {
        if (wait.ms > 0 && !waited_out)
            process_turns().Give_up(m_device, m_inode);
        Release();
        return EBUSY;
    }
    return 0;
}
