// What tells the file a photo was read from apart from any other file that takes its name
// later, or from itself once rewritten: its device and inode, its size, and its modification
// and change times, taken from the descriptor it was read through, and, where the file may be
// deleted or replaced, a digest of the bytes read. The change time cannot be put back the way
// copy and sync tools put the modification time back; but a link added or removed, or new
// permissions, change it too, so where it moved the digest tells whether the bytes did. Where
// times are too coarse to tell a rewrite within their step (whole seconds, as file systems with
// small inodes and camera cards keep them, or a file changed just before it was read), the
// digest tells always. So it does where the file system's inode numbers tell nothing (a card
// through FUSE gives each spelling of a name a number of its own), where only the bytes can.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>

// A SHA-256 digest.
using FDigest = std::array<unsigned char, 32>;

struct SFileStamp
{
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    // Whether the times alone may miss a rewrite: then the digest is compared even where they
    // are as they were.
    bool coarse_times = false;
    // Whether the file system keeps one inode number per file while it lives (Keeps_file_numbers).
    bool numbers_kept = false;
    bool digested = false;
    FDigest digest{};  // of the bytes read

    // The file open on the descriptor, with its status.
    static SFileStamp Of(int descriptor, const struct stat& status);
    // The digest of the bytes read: all of the file's.
    void Take_digest(const void* bytes, size_t size);
    // As above, read through the descriptor from the start.
    void Take_digest(int descriptor);
};

enum class EFileNow
{
    same,     // the path still names the stamped file, unchanged
    gone,     // nothing by that name any more
    changed,  // another file, or the stamped one written since
};

// What the path names now, compared with the stamp; changed for a stamp not known, or where
// only a digest could tell and the stamp has none.
EFileNow File_now(const std::string& path, const SFileStamp& stamp);

// Whether the entry of that name in the folder open on the descriptor is the stamped file just
// after a rename moved it there, whatever its times: a rename changes the change time, and some
// file systems (FAT through FUSE) set the modification time too. Its device, inode where the
// number tells, size, and its modification time, or where that moved or numbers tell nothing, its
// bytes. Bytes rewritten in place before are what File_now tells, before the move.
bool Is_stamped_file_renamed(int folder, const std::string& name, const SFileStamp& stamp);

// Whether two times are the same to the nanosecond.
bool Same_time(const timespec& a, const timespec& b);

// The SHA-256 digest of the bytes read through the descriptor from the start; false where they
// cannot be read.
bool Digest_of_file(int descriptor, FDigest& digest);
// The digest of the bytes; false where it cannot be taken.
bool Digest_of_bytes(const void* bytes, size_t size, FDigest& digest);

// Called, where set, with the path each time File_now has checked it: a test changes the file
// there, between the check and what is done with the file. Null for none.
void Set_file_checked_hook_for_tests(void (*hook)(const std::string& path));
