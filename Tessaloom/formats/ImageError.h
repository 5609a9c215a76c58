// Why a photo could not be read or its result could not be written: what the run's log
// tells the user, so that the user knows what to do about it.
#pragma once

#include <cstddef>
#include <cstdint>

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

    explicit operator bool() const { return kind != EImageError::none; }
};

// The reason behind a failed system call's error number; other for those a user cannot act on.
EImageError Image_error_from_errno(int error);
