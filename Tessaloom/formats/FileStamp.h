// What tells the file a photo was read from apart from any other file that takes its name
// later, or from itself once rewritten: its device and inode, its size and its modification
// time, taken from the descriptor it was read through.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

struct SFileStamp
{
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static SFileStamp Of(const struct stat& status);
};

enum class EFileNow
{
    same,     // the path still names the stamped file, unchanged
    gone,     // nothing by that name any more
    changed,  // another file, or the stamped one written since
};

// What the path names now, compared with the stamp; changed for a stamp not known.
EFileNow File_now(const std::string& path, const SFileStamp& stamp);
