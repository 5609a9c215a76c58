#include "Tessaloom/formats/crashsafe/FileSystemKinds.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Tessaloom/formats/crashsafe/TemporaryName.h"

namespace
{
struct SKind
{
    unsigned long type;
    bool numbers_kept;
    bool owners_kept;
    bool coarse_times;
};

constexpr SKind kinds[] = {
    {EXT4_SUPER_MAGIC, true, true, false},  // ext2, ext3 and ext4 alike
    {BTRFS_SUPER_MAGIC, true, true, false},
    {XFS_SUPER_MAGIC, true, true, false},
    {TMPFS_MAGIC, true, true, false},
    {NFS_SUPER_MAGIC, true, true, false},
    {F2FS_SUPER_MAGIC, true, true, false},
    {REISERFS_SUPER_MAGIC, true, true, false},
    {0x3153464a, true, true, false},  // JFS
    {0x2fc12fc1, true, true, false},  // ZFS
    {0xca451a4e, true, true, false},  // bcachefs
    {MSDOS_SUPER_MAGIC, false, false, true},
    {EXFAT_SUPER_MAGIC, false, false, true},
};

// The kind of the file system the descriptor lies on; null where it is none of the listed.
const SKind* kind_of(int descriptor)
{
    struct statfs system{};
    if (fstatfs(descriptor, &system) != 0)
        return nullptr;
    for (const SKind& kind : kinds)
        if (static_cast<unsigned long>(system.f_type) == kind.type)
            return &kind;
    return nullptr;
}

// Whether a file made in the folder shows this user as its owner; true where none can be made.
bool made_file_is_own(int folder)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const std::string name = Temporary_name();
        const int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0 && errno == EEXIST)
            continue;
        if (file < 0)
            return true;
        // Asked of the file made, not of its name: no one can have put another there meanwhile.
        struct stat status{};
        const bool own = fstat(file, &status) != 0 || status.st_uid == geteuid();
        unlinkat(folder, name.c_str(), 0);
        close(file);
        return own;
    }
    return true;
}
}

bool Keeps_file_numbers(int descriptor)
{
    const SKind* kind = kind_of(descriptor);
    return kind && kind->numbers_kept;
}

bool Has_coarse_times(int descriptor)
{
    const SKind* kind = kind_of(descriptor);
    return kind && kind->coarse_times;
}

bool COwnEntries::Is_own(uid_t owner)
{
    return owner == geteuid() || !Owners_kept();
}

bool COwnEntries::Owners_kept()
{
    // On the kinds known to keep owners, yes; elsewhere, where a file this process makes there
    // shows this user as its owner. Where nothing can be made there, yes.
    if (m_owners_kept < 0)
    {
        const SKind* kind = kind_of(m_folder);
        m_owners_kept = (kind ? kind->owners_kept : made_file_is_own(m_folder)) ? 1 : 0;
    }
    return m_owners_kept == 1;
}
