/*
 * Renames a file only where the new name is free, and deletes files, running a test's hook around
 * each step. The kernel is first asked to refuse a taken name in the rename itself. Only where it
 * cannot does a look at the name, then a plain rename, take over.
 */
#include "Tessaloom/formats/crashsafe/Renames.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace
{
void (*renaming_hook)() = nullptr;
bool renames_without_flags = false;

void renaming()
{
    if (renaming_hook)
        renaming_hook();
}

bool exists_at(int folder, const std::string& name)
{
    // A link takes the name even where it leads nowhere, since it is not followed.
    struct stat status{};
    return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the rename's error says the file system cannot do what its flags ask.
bool is_unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}
}

int Rename_no_replace(const std::string& from, const std::string& to)
{
    return Rename_no_replace_at(AT_FDCWD, from, AT_FDCWD, to);
}

int Rename_no_replace_at(int from_folder, const std::string& from, int to_folder, const std::string& to)
{
    if (!renames_without_flags)
    {
        renaming();
        const int error =
            renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (error == 0)
            renaming();
        // Success and plain refusals such as EEXIST end here; only an error that says the flag is
        // not supported goes on to the two steps below.
        if (!is_unsupported(error))
            return error;
    }
    if (exists_at(to_folder, to))
        return EEXIST;
    renaming();
    if (renameat(from_folder, from.c_str(), to_folder, to.c_str()) != 0)
        return errno;
    renaming();
    return 0;
}

int Delete_file_at(int folder, const std::string& name)
{
    renaming();
    if (unlinkat(folder, name.c_str(), 0) != 0)
        return errno;
    renaming();
    return 0;
}

void Set_renaming_hook_for_tests(void (*hook)())
{
    renaming_hook = hook;
}

void Set_renames_without_flags_for_tests(bool without_flags)
{
    renames_without_flags = without_flags;
}
