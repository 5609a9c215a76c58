#include "Tessaloom/formats/crashsafe/FileStamp.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "Tessaloom/formats/crashsafe/FileSystemKinds.h"
#include "platform/base/FilePath.h"

namespace
{
void (*file_checked_hook)(const std::string&) = nullptr;

constexpr long millisecond_ns = 1000000;
// Longer than the steps of any file system's times but FAT's two seconds, which its type tells.
constexpr time_t recent_seconds = 2;

// Whether a rewrite after the read may leave the file's times as they were: the file system
// keeps them in steps of a millisecond or more, or the file changed so shortly before it was
// read that the kernel's clock, which ticks in steps of milliseconds, may not have moved on.
bool times_may_miss_a_rewrite(int descriptor, const struct stat& status)
{
    if (status.st_mtim.tv_nsec % millisecond_ns == 0 && status.st_ctim.tv_nsec % millisecond_ns == 0)
        return true;
    if (Has_coarse_times(descriptor))
        return true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - status.st_ctim.tv_sec < recent_seconds;
}

using FDigestContext = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

FDigestContext new_digest()
{
    FDigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        context.reset();
    return context;
}

// The same device, inode where numbers tell, and size.
bool same_number_and_size(const struct stat& status, const SFileStamp& stamp)
{
    return stamp.known && status.st_dev == stamp.device && (!stamp.numbers_kept || status.st_ino == stamp.inode) &&
           status.st_size == stamp.size;
}

bool same_file(const struct stat& status, const SFileStamp& stamp)
{
    return same_number_and_size(status, stamp) && Same_time(status.st_mtim, stamp.modified);
}

// Whether the plain file open on the descriptor holds the bytes digested.
bool holds_digested_bytes(int descriptor, const SFileStamp& stamp)
{
    FDigest digest{};
    return stamp.digested && Digest_of_file(descriptor, digest) && digest == stamp.digest;
}
}

bool Same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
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
    stamp.coarse_times = times_may_miss_a_rewrite(descriptor, status);
    stamp.numbers_kept = Keeps_file_numbers(descriptor);
    return stamp;
}

void SFileStamp::Take_digest(const void* bytes, size_t size)
{
    digested = Digest_of_bytes(bytes, size, digest);
}

bool Digest_of_bytes(const void* bytes, size_t size, FDigest& digest)
{
    FDigestContext context = new_digest();
    return context && EVP_DigestUpdate(context.get(), bytes, size) == 1 &&
           EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) == 1;
}

void SFileStamp::Take_digest(int descriptor)
{
    digested = Digest_of_file(descriptor, digest);
}

bool Digest_of_file(int descriptor, FDigest& digest)
{
    FDigestContext context = new_digest();
    if (!context)
        return false;
    unsigned char buffer[64 * 1024];
    for (off_t at = 0;;)
    {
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
    if (stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? EFileNow::gone : EFileNow::changed;
    if (!same_file(status, stamp))
        return EFileNow::changed;
    if (Same_time(status.st_ctim, stamp.changed) && !stamp.coarse_times && stamp.numbers_kept)
        return EFileNow::same;
    if (!stamp.digested)
        return EFileNow::changed;
    // Only the stamped file is opened, never what took its name since (a device, a pipe).
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    const bool same = descriptor >= 0 && fstat(descriptor, &status) == 0 && same_file(status, stamp) &&
                      holds_digested_bytes(descriptor, stamp);
    if (descriptor >= 0)
        close(descriptor);
    return same ? EFileNow::same : EFileNow::changed;
}
}

EFileNow File_now(const std::string& path, const SFileStamp& stamp)
{
    const EFileNow now = compare(path, stamp);
    if (file_checked_hook)
        file_checked_hook(path);
    return now;
}

bool Is_stamped_file_renamed(int folder, const std::string& name, const SFileStamp& stamp)
{
    struct stat status{};
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        !same_number_and_size(status, stamp))
        return false;
    if (stamp.numbers_kept && Same_time(status.st_mtim, stamp.modified))
        return true;
    const int descriptor = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool same = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                      same_number_and_size(status, stamp) && holds_digested_bytes(descriptor, stamp);
    close(descriptor);
    return same;
}
