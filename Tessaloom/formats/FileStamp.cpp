/*
 * Records which file is open on a descriptor and later decides whether a path still leads to it
 * with the same bytes. SFileStamp::Of fills in identity, size and times; the digest is a separate
 * step, and without it File_now can only answer "changed" once the times leave doubt. The check
 * goes from cheap to costly: a stat, then the change time, and a read of the whole file only when
 * those do not settle it.
 */
#include "Tessaloom/formats/FileStamp.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <openssl/evp.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "platform/base/FilePath.h"

namespace
{
// A plain pointer without a lock: set it while no other thread is in File_now.
void (*file_checked_hook)(const std::string&) = nullptr;

constexpr long millisecond_ns = 1000000;
// Longer than the steps of any file system's times but FAT's two seconds, which its type tells.
constexpr time_t recent_seconds = 2;

// Whether a rewrite after the read may leave the file's times as they were: the file system
// keeps them in steps of a millisecond or more, or the file changed so shortly before it was
// read that the kernel's clock, which ticks in steps of milliseconds, may not have moved on.
bool times_may_miss_a_rewrite(int descriptor, const struct stat& status)
{
    // Both times must be whole milliseconds, since a tool can set the modification time to a round
    // value. 120000000 ns passes, 123456789 ns leaves 456789 and goes on; a chance hit only costs
    // a digest later.
    if (status.st_mtim.tv_nsec % millisecond_ns == 0 && status.st_ctim.tv_nsec % millisecond_ns == 0)
        return true;
    struct statfs system{};
    if (fstatfs(descriptor, &system) == 0 && (system.f_type == MSDOS_SUPER_MAGIC || system.f_type == EXFAT_SUPER_MAGIC))
        return true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are compared: a change at 10.9 read at 12.0 gives 2 and is no longer recent,
    // though 1.1 s passed. A change time ahead of the clock gives a negative difference and counts
    // as recent.
    return now.tv_sec - status.st_ctim.tv_sec < recent_seconds;
}

using FDigestContext = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

FDigestContext new_digest()
{
    FDigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // A null result stands for either failure, so callers test the context before use.
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        context.reset();
    return context;
}

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_file(const struct stat& status, const SFileStamp& stamp)
{
    // The change time is left out on purpose: compare weighs it separately, and Names_stamped_file
    // has to ignore it.
    return stamp.known && status.st_dev == stamp.device && status.st_ino == stamp.inode &&
           status.st_size == stamp.size && same_time(status.st_mtim, stamp.modified);
}
}

SFileStamp SFileStamp::Of(int descriptor, const struct stat& status)
{
    SFileStamp stamp;
    stamp.known = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    // Reads the clock now, so the status must be fresh: with an old one, a change just before it
    // was taken would look settled.
    stamp.coarse_times = times_may_miss_a_rewrite(descriptor, status);
    return stamp;
}

void SFileStamp::Take_digest(const void* bytes, size_t size)
{
    FDigestContext context = new_digest();
    digested = context && EVP_DigestUpdate(context.get(), bytes, size) == 1 &&
               EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) == 1;
}

void SFileStamp::Take_digest(int descriptor)
{
    digested = Digest_of_file(descriptor, digest);
}

bool Digest_of_file(int descriptor, std::array<unsigned char, 32>& digest)
{
    FDigestContext context = new_digest();
    if (!context)
        return false;
    unsigned char buffer[64 * 1024];
    for (off_t at = 0;;)
    {
        // Reading at an explicit offset leaves the descriptor's own position alone, and short
        // reads do no harm: 100000 bytes may come as 65536, then 34464, then 0 for the end.
        const ssize_t n = pread(descriptor, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(n)) != 1)
            return false;
        at += n;
    }
    return EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) == 1;
}

void Set_file_checked_hook_for_tests(void (*hook)(const std::string& path))
{
    file_checked_hook = hook;
}

namespace
{
EFileNow compare(const std::string& path, const SFileStamp& stamp)
{
    const std::string file = Posix_path(path.c_str());
    struct stat status{};
    // Other errors, such as a folder that may not be searched, do not prove that the file is gone.
    if (stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? EFileNow::gone : EFileNow::changed;
    if (!same_file(status, stamp))
        return EFileNow::changed;
    if (same_time(status.st_ctim, stamp.changed) && !stamp.coarse_times)
        return EFileNow::same;
    if (!stamp.digested)
        return EFileNow::changed;
    // Only the stamped file is opened, never what took its name since (a device, a pipe).
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    std::array<unsigned char, 32> digest{};
    // The name may have passed to another file since the stat above, so the opened file is checked
    // again before any of it is read.
    const bool same = descriptor >= 0 && fstat(descriptor, &status) == 0 && same_file(status, stamp) &&
                      Digest_of_file(descriptor, digest) && digest == stamp.digest;
    if (descriptor >= 0)
        close(descriptor);
    return same ? EFileNow::same : EFileNow::changed;
}
}

EFileNow File_now(const std::string& path, const SFileStamp& stamp)
{
    const EFileNow now = compare(path, stamp);
    // The answer is already fixed here, so what the hook does to the file does not alter it.
    if (file_checked_hook)
        file_checked_hook(path);
    return now;
}

bool Names_stamped_file(const std::string& path, const SFileStamp& stamp)
{
    struct stat status{};
    return stat(Posix_path(path.c_str()).c_str(), &status) == 0 && same_file(status, stamp);
}
