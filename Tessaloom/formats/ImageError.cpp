/*
 * Turns errno values into reasons for the user by searching a table, and pairs a reason with the
 * path it is about; the overload that takes a number searches first, then calls the other.
 */
#include "Tessaloom/formats/ImageError.h"

#include <cerrno>

namespace
{
struct SErrnoReason
{
    int error;
    EImageError reason;
};

const SErrnoReason errno_reasons[] = {
    {ENOENT, EImageError::not_found},          {ENOTDIR, EImageError::not_found},
    {EACCES, EImageError::permission_denied},  {EPERM, EImageError::permission_denied},
    {EROFS, EImageError::permission_denied},   {ENAMETOOLONG, EImageError::name_too_long},
    {ENOSPC, EImageError::disk_full},          {EDQUOT, EImageError::disk_full},
    {EISDIR, EImageError::not_an_image},       {ENXIO, EImageError::special_file},
    {EBUSY, EImageError::held},                {EEXIST, EImageError::in_the_way},
};
}

EImageError Image_error_from_errno(int error)
{
    for (const SErrnoReason& entry : errno_reasons)
        if (entry.error == error)
            return entry.reason;
    // A number that the table lacks ends here, and so does 0: this function never returns none, so
    // call it only after a failure.
    return EImageError::other;
}

SImageError Image_error_at(int error, const std::string& path)
{
    return Image_error_at(Image_error_from_errno(error), path);
}

SImageError Image_error_at(EImageError reason, const std::string& path)
{
    SImageError error;
    error.kind = reason;
    error.about = path;
    return error;
}
