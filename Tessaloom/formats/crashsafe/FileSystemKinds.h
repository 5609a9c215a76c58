// What each kind of file system that photos live on promises, for what the run may rely on
// there. A file system's kind is told by its type (statfs); a kind not listed promises nothing,
// or is asked (owners).
//
//   kind                                numbers kept   owners kept   times coarse
//   ----------------------------------  -------------  ------------  ------------------------
//   ext2/3/4 (casefold folders too),    yes            yes           no
//   btrfs, xfs, f2fs, tmpfs, reiserfs,
//   jfs, zfs, bcachefs
//   NFS                                 yes (server's) yes           no
//   FAT (vfat), exFAT (the kernel's)    no             no            yes (2 s, 10 ms)
//   FUSE (exFAT, FAT, NTFS drivers...)  no             asked         told by the times
//   SMB, and any other                  no             asked         told by the times
//
// "Numbers kept": a file keeps one inode number while it lives, whatever name or spelling it is
// reached by, and keeps its times through a rename. FUSE gives each spelling of a name (and each
// spelling of a folder) a number of its own where its file system folds case, and may give another
// once the kernel forgets the name; FAT and exFAT make numbers up while a file is in use; SMB's are
// the client's own without serverino. A folder whose number is not kept is no object to lock:
// each spelling locks apart (ExclusiveLock.h).
// "Owners kept": the owner shown is the one that made the file. FAT and exFAT keep none: every
// file shows the owner the mount was given (root, where it was mounted by root without uid=),
// whoever made it; so do FUSE drivers mounted so, and ntfs-3g without a user mapping. Where a
// kind is not known to keep owners, a file made there tells: if it does not show this user as
// its owner, ownership there vouches for nothing.
#pragma once

#include <sys/types.h>

// Whether the file system the descriptor lies on keeps one inode number per file while the file
// lives, and a file's times through a rename.
bool Keeps_file_numbers(int descriptor);
// Whether that file system keeps times in steps of a second or more, or of milliseconds.
bool Has_coarse_times(int descriptor);
// Whether entries of a folder are this user's own: their owner is this user, or the folder's file
// system keeps no owners, where every entry counts as this user's own, as no one else's can be
// told there. The file system is asked once, at the first entry of another owner.
class COwnEntries
{
public:
    explicit COwnEntries(int folder) : m_folder(folder) {}  // not owned: open while this is asked
    bool Is_own(uid_t owner);
    // Whether the folder's file system keeps owners.
    bool Owners_kept();

private:
    int m_folder;
    int m_owners_kept = -1;  // not asked yet
};
