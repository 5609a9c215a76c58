// What tells the file a photo was read from apart from any other file that takes its name
// later, or from itself once rewritten: its device and inode, its size, and its modification
// and change times, taken from the descriptor it was read through, and, where the file may be
// deleted or replaced, a digest of the bytes read. The change time cannot be put back the way copy and sync tools put the modification
// time back; but a link added or removed, or new permissions, change it too, so where it moved
// the digest tells whether the bytes did. Where times are too coarse to tell a rewrite within
// their step (whole seconds, as file systems with small inodes and camera cards keep them, or a
// file changed just before it was read), the digest tells always.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>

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
    bool digested = false;
    std::array<unsigned char, 32> digest{};  // SHA-256 of the bytes read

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

// Whether the path names the stamped file (device, inode, size, modification time), whatever
// its change time: a rename, as that of a file just moved aside, changes it. Bytes rewritten
// in place are what File_now tells, before the move.
bool Names_stamped_file(const std::string& path, const SFileStamp& stamp);

// The SHA-256 digest of the bytes read through the descriptor from the start; false where they
// cannot be read.
bool Digest_of_file(int descriptor, std::array<unsigned char, 32>& digest);

// Called, where set, with the path each time File_now has checked it: a test changes the file
// there, between the check and what is done with the file. Null for none.
void Set_file_checked_hook_for_tests(void (*hook)(const std::string& path));
