// Why a photo could not be read or its result could not be written: what the run's log
// tells the user, so that the user knows what to do about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class EImageError
{
    none,
    not_found,          // the file, or the folder it goes into, is not there
    permission_denied,
    name_too_long,
    empty,              // a file without a byte
    not_an_image,       // no format that can be read, or no picture in it
    special_file,       // a pipe, socket or device: no file whose bytes can be read
    cut_short,          // the data ends before the picture does
    damaged,            // a format that is read, whose data its decoder cannot make out
    too_large,          // decoded, it would not fit in the memory one photo may take
    result_too_large,   // what its filters make of it would not fit in that memory
    disk_full,
    cache_exhausted,    // the memory and disk the image library may use for it ran out
    no_working_folder,  // the system refuses a thread a working folder of its own (unshare)
    held,               // another run holds the folder (about) past the wait
    name_refused,       // the folder's file system does not take the name (about)
    folder_at_name,     // a folder has the name (about)
    in_the_way,         // another file has the name (about)
    changed,            // the file at the name (about) changed while the result took its place
    aside_not_folder,   // something that is no folder has the name of the folder aside (about)
    aside_foreign,      // the folder aside (about) belongs to another user
    aside_shared,       // the folder aside (about) is open to other users and holds their files
    other,              // one the user can do nothing about; it has a text all the same
};

struct SImageError
{
    EImageError kind = EImageError::none;
    // For too_large: the photo's size in pixels (0 × 0 when its file alone is too large) and
    // the memory one photo may take; for result_too_large the size its filters make it.
    size_t columns = 0;
    size_t rows = 0;
    uint64_t memory_limit = 0;
    // The file or folder the reason is about where it is not the photo itself.
    std::string about{};

    explicit operator bool() const { return kind != EImageError::none; }
};

// The reason behind a failed system call's error number; other for those a user cannot act on.
EImageError Image_error_from_errno(int error);
// The same, about the file or folder at path.
SImageError Image_error_at(int error, const std::string& path);
// The reason given, about the file or folder at path.
SImageError Image_error_at(EImageError reason, const std::string& path);
