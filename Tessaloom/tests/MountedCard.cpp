#include "Tessaloom/tests/MountedCard.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "Tessaloom/tests/RunProgram.h"

namespace
{
using namespace std::chrono_literals;

// Sizes are the least each mkfs takes (btrfs about 110 MiB, xfs 300 MiB, FAT32 65525 clusters of
// 512 bytes), or room for a few photos.
const std::vector<SCardKind> card_kinds = {
    {ECardKind::ext4, "ext4", 32, {"mkfs.ext4", "-q", "-F"}, "ext4", {}, true, false},
    {ECardKind::btrfs, "btrfs", 128, {"mkfs.btrfs", "-q", "-f"}, "btrfs", {}, true, false},
    {ECardKind::xfs, "xfs", 300, {"mkfs.xfs", "-q", "-f"}, "xfs", {}, true, false},
    // exfat-fuse reads a block device only; -d keeps it in the foreground.
    {ECardKind::exfat_fuse, "exfat_fuse", 32, {"mkfs.exfat"}, nullptr, {"mount.exfat-fuse", "-d"}, true, true,
     "umask=0,allow_other"},
    // fusefat writes only with rw+; it reads the image itself.
    {ECardKind::fat32_fuse, "fat32_fuse", 64, {"mkfs.vfat", "-F", "32"}, nullptr, {"fusefat", "-f", "-o", "rw+"},
     false, true, "umask=0,allow_other"},
    {ECardKind::ntfs_3g, "ntfs_3g", 32, {"mkfs.ntfs", "-F", "-Q", "-q"}, nullptr, {"ntfs-3g", "-o", "no_detach"},
     false, false, "allow_other"},
    {ECardKind::vfat, "vfat", 64, {"mkfs.vfat", "-F", "32"}, "vfat", {}, true, true, "umask=0"},
    {ECardKind::exfat, "exfat", 32, {"mkfs.exfat"}, "exfat", {}, true, true, "umask=0"},
    // Built beside the tests; -f keeps it in the foreground.
    {ECardKind::casefold_fuse, "casefold_fuse", 0, {}, nullptr, {TESSALOOM_CASEFOLD_FS, "-f"}, false, true},
};

constexpr auto mount_deadline = 30s, end_deadline = 10s;

// What a step of mounting gives that went well.
const SCardMount done{ECardMount::mounted, ""};

SCardMount unavailable(const std::string& reason)
{
    return {ECardMount::unavailable, reason};
}

SCardMount failed(const std::string& reason)
{
    return {ECardMount::failed, reason};
}

std::string error_text(int error = errno)
{
    return std::strerror(error);
}

// The program's path on PATH (or the path given, where it is one), or "".
std::string find_program(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
    {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

bool kernel_has(const std::string& type)
{
    std::ifstream known("/proc/filesystems");
    for (std::string line; std::getline(known, line);)
        if (line.substr(line.find('\t') + 1) == type)
            return true;
    return false;
}

// A mount must not reach the namespace this process was started in, where it would outlive the
// test.
bool own_mount_namespace()
{
    char own[64] = {}, starter[64] = {};
    const std::string starters = "/proc/" + std::to_string(getppid()) + "/ns/mnt";
    return readlink("/proc/self/ns/mnt", own, sizeof own - 1) > 0 &&
           readlink(starters.c_str(), starter, sizeof starter - 1) > 0 && std::strcmp(own, starter) != 0;
}

// A path as /proc/self/mountinfo writes it: space, tab, newline and backslash in octal.
std::string unescaped(const std::string& field)
{
    std::string path;
    for (size_t i = 0; i < field.size(); ++i)
        if (field[i] == '\\' && i + 3 < field.size())
        {
            path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        }
        else
            path += field[i];
    return path;
}

bool mounted_at(const std::string& folder)
{
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);)
    {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (unescaped(point) == folder)
            return true;
    }
    return false;
}

int milliseconds_left(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until something is mounted at the folder: false when the driver ended first or the
// deadline passed.
bool wait_until_mounted(const std::string& folder, int driver_end)
{
    // Polled, the table tells of each change to it since it was opened.
    const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    const auto deadline = std::chrono::steady_clock::now() + mount_deadline;
    bool mounted = false;
    while (table >= 0 && !(mounted = mounted_at(folder)))
    {
        pollfd events[] = {{table, POLLPRI, 0}, {driver_end, POLLIN, 0}};
        const int left = milliseconds_left(deadline);
        if (left == 0 || (poll(events, 2, left) < 0 && errno != EINTR) || events[1].revents)
            break;
    }
    if (table >= 0)
        close(table);
    return mounted;
}

bool wait_for_end(int driver_end)
{
    pollfd event{driver_end, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + end_deadline;
    for (int left; (left = milliseconds_left(deadline)) > 0;)
    {
        const int ready = poll(&event, 1, left);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// The last line the driver wrote, to say why it ended.
std::string last_line(const std::string& log)
{
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}
}

const std::vector<SCardKind>& Card_kinds()
{
    return card_kinds;
}

std::vector<ECardKind> Card_kinds_where(bool (*wanted)(const SCardKind& kind))
{
    std::vector<ECardKind> kinds;
    for (const SCardKind& kind : card_kinds)
        if (!wanted || wanted(kind))
            kinds.push_back(kind.kind);
    return kinds;
}

std::string Card_test_name(const testing::TestParamInfo<ECardKind>& info)
{
    return Card_kind(info.param).name;
}

const SCardKind& Card_kind(ECardKind kind)
{
    for (const SCardKind& known : card_kinds)
        if (known.kind == kind)
            return known;
    std::abort();
}

void PrintTo(ECardKind kind, std::ostream* out)
{
    *out << Card_kind(kind).name;
}

CMountedCard::CMountedCard(ECardKind kind, const std::string& work, ECardAccess access)
    : m_kind(Card_kind(kind)), m_access(access)
{
    // The folder as the mount table names it.
    char* real = realpath(work.c_str(), nullptr);
    const std::string folder = real ? real : work;
    std::free(real);
    m_image = folder + "/" + m_kind.name + (m_kind.mkfs.empty() ? ".backing" : ".img");
    m_folder = folder + "/card";
    m_driver_log = folder + "/" + m_kind.name + ".log";
    mkdir(m_folder.c_str(), 0755);
}

CMountedCard::~CMountedCard()
{
    Unmount();
}

std::string CMountedCard::Mount()
{
    const SCardMount result = Try_mount();
    if (result.status == ECardMount::failed)
        ADD_FAILURE() << "the " << m_kind.name << " card did not mount: " << result.reason;
    return result.reason;
}

SCardMount CMountedCard::Try_mount()
{
    if (m_mounted)
        return done;
    if (geteuid() != 0)
        return unavailable("mounting a card needs root");
    if (!own_mount_namespace())
        return failed("a card is mounted only in a mount namespace of the test's own (Rerun_with_own_mounts)");
    if (m_access == ECardAccess::everyone && !m_kind.for_everyone)
        return failed(std::string("the ") + m_kind.name + " card has no mount for everyone");
    if (!m_made)
    {
        const SCardMount made = make();
        if (made.status != ECardMount::mounted)
            return made;
        m_made = true;
    }
    std::string source = m_image;
    if (m_kind.loop_device)
    {
        const SCardMount attached = attach_loop_device();
        if (attached.status != ECardMount::mounted)
            return attached;
        source = m_loop_path;
    }
    const SCardMount result = m_kind.kernel ? mount_in_kernel(source) : start_driver(source);
    m_mounted = result.status == ECardMount::mounted;
    if (!m_mounted && m_loop >= 0)
    {
        close(m_loop);
        m_loop = -1;
    }
    return result;
}

std::string CMountedCard::Unmount()
{
    if (!m_mounted)
        return "";
    m_mounted = false;
    std::string reason;
    if (umount2(m_folder.c_str(), 0) != 0)
    {
        // Something of the test's is still open there: it goes with the card all the same.
        reason = "cannot unmount the card: " + error_text();
        umount2(m_folder.c_str(), MNT_DETACH);
        if (m_driver > 0)
            kill(m_driver, SIGKILL);
    }
    if (m_driver > 0)
    {
        if (!wait_for_end(m_driver_end))
        {
            reason += (reason.empty() ? "" : "; ") + std::string("its FUSE driver did not end");
            kill(m_driver, SIGKILL);
        }
        waitpid(m_driver, nullptr, 0);
        close(m_driver_end);
        m_driver = -1;
        m_driver_end = -1;
    }
    if (m_loop >= 0)
    {
        close(m_loop);
        m_loop = -1;
    }
    return reason;
}

std::string CMountedCard::Remount()
{
    const std::string reason = Unmount();
    return reason.empty() ? Try_mount().reason : reason;
}

SCardMount CMountedCard::make()
{
    if (m_kind.mkfs.empty())
        return mkdir(m_image.c_str(), 0755) == 0 ? done : failed("cannot make the card's folder: " + error_text());
    const std::string mkfs = m_kind.mkfs.front();
    if (find_program(mkfs).empty())
        return unavailable(mkfs + " is not installed here (scripts/install-deps --test)");
    const int file = open(m_image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = file >= 0 && ftruncate(file, off_t{m_kind.megabytes} << 20) == 0;
    if (file >= 0)
        close(file);
    if (!sized)
        return failed("no room for the card's image: " + error_text());
    std::vector<std::string> arguments(m_kind.mkfs.begin(), m_kind.mkfs.end());
    arguments.push_back(m_image);
    const int status = Run_program(arguments);
    if (status != 0)
        return failed("cannot make the " + std::string(m_kind.name) + " file system (" + mkfs + " exit status " +
                      std::to_string(status) + ")");
    return done;
}

SCardMount CMountedCard::attach_loop_device()
{
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        return unavailable("no loop devices here: " + error_text());
    const int backing = open(m_image.c_str(), O_RDWR | O_CLOEXEC);
    std::string reason = backing < 0 ? "cannot open the card's image: " + error_text() : "no free loop device";
    for (int attempt = 0; backing >= 0 && m_loop < 0 && attempt < 100; ++attempt)
    {
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
        {
            reason = "no free loop device: " + error_text();
            break;
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        const int device = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0)
        {
            reason = "cannot open " + path + ": " + error_text();
            break;
        }
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        // Detached when the card no longer holds it, whatever becomes of the test.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(device, LOOP_CONFIGURE, &config) == 0)
        {
            m_loop = device;
            m_loop_path = path;
            break;
        }
        const int error = errno;
        close(device);
        // Another process took the same free device first.
        if (error != EBUSY)
        {
            reason = "cannot attach the card's image to " + path + ": " + error_text(error);
            break;
        }
    }
    if (backing >= 0)
        close(backing);
    close(control);
    return m_loop >= 0 ? done : failed(reason);
}

SCardMount CMountedCard::mount_in_kernel(const std::string& source)
{
    const char* options = m_access == ECardAccess::everyone ? m_kind.for_everyone : nullptr;
    if (mount(source.c_str(), m_folder.c_str(), m_kind.kernel, 0, options) == 0)
        return done;
    const int error = errno;
    if (!kernel_has(m_kind.kernel))
        return unavailable(std::string("the kernel has no ") + m_kind.kernel);
    return failed("cannot mount the " + std::string(m_kind.name) + " card: " + error_text(error));
}

SCardMount CMountedCard::start_driver(const std::string& source)
{
    const std::string program = find_program(m_kind.driver.front());
    // One of the tests' own is built with them.
    if (program.empty() && std::strchr(m_kind.driver.front(), '/'))
        return failed(std::string(m_kind.driver.front()) + " was not built: " + error_text());
    if (program.empty())
        return unavailable(std::string(m_kind.driver.front()) + " is not installed here (scripts/install-deps --test)");
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return unavailable("no /dev/fuse here: " + error_text());
    std::vector<std::string> words = {program};
    words.insert(words.end(), m_kind.driver.begin() + 1, m_kind.driver.end());
    if (m_access == ECardAccess::everyone)
        words.insert(words.end(), {"-o", m_kind.for_everyone});
    words.push_back(source);
    words.push_back(m_folder);
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(m_driver_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (input < 0 || log < 0)
    {
        if (input >= 0)
            close(input);
        return failed("cannot open the driver's log: " + error_text());
    }
    const pid_t parent = getpid();
    const pid_t driver = fork();
    if (driver == 0)
    {
        // The test's process has threads: only plain system calls until exec. The driver ends
        // with the thread that started it, so that no card outlives a test that died.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || dup2(input, 0) < 0 ||
            dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(127);
        execv(arguments[0], arguments.data());
        _exit(127);
    }
    close(input);
    close(log);
    if (driver < 0)
        return failed("cannot start " + program + ": " + error_text());
    m_driver = driver;
    // Through syscall: glibc 2.36 declares pidfd_open without C linkage for C++.
    m_driver_end = static_cast<int>(syscall(SYS_pidfd_open, driver, 0));
    if (m_driver_end >= 0 && wait_until_mounted(m_folder, m_driver_end))
        return done;
    std::string reason = m_driver_end < 0 ? "cannot watch the card's driver: " + error_text()
                                          : std::string(m_kind.driver.front()) + " did not mount the card";
    kill(m_driver, SIGKILL);
    waitpid(m_driver, nullptr, 0);
    if (m_driver_end >= 0)
        close(m_driver_end);
    m_driver = -1;
    m_driver_end = -1;
    // It may have mounted just before it ended.
    umount2(m_folder.c_str(), MNT_DETACH);
    const std::string told = last_line(m_driver_log);
    return failed(reason + (told.empty() ? "" : ": " + told));
}
