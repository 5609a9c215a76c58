// What a run that ended early leaves in a folder, what the next run that works in the folder
// does with it, holding the folder, and what that run's log says:
//
//   found                                      done                             the log says
//   -----------------------------------------  -------------------------------  ------------------------------
//   ".tessaloom-<p>-<n>": a file, or a folder  deleted, with what it holds      nothing
//   of plain files, this user's, that no one
//   holds (whatever process id it names)
//   "tessaloom-replacing/<name>" or            back at <name>; the folder gone  that it is back (a note)
//   "tessaloom-deleting/<name>": anything but  once empty
//   a folder, whoever owns it, in a folder of
//   this user's that no one else may write
//   into; <name> free
//   the same, <name> taken                     renamed "<stem>.kept.<ext>"      which file it is, where it is
//                                              ("-2", "-3"... before the        kept and why (a warning)
//                                              extension where that is taken)
//   the same, not to be renamed                left                             where it lies (a warning)
//   ".tessaloom-<p>-<n>" holding a "record",   renamed                          the folder and each file in it
//   or ".tessaloom-<p>-<n>.kept": an older     "tessaloom-<p>-<n>.kept",        (a warning); the photo its
//   version's folder of set-aside files, that  nothing in it touched            record says it moved aside,
//   no one holds                                                                where that lies there or its
//                                                                               folder is not found (a warning)
//   the same, holding nothing but its record,  deleted                          nothing
//   no photo it names aside or out of reach
//   ".tessaloom-<p>-<n>.source": a photo an    renamed                          where it lies now, and what it
//   older version moved aside to delete, this  "tessaloom-<p>-<n>.source"       is (a warning)
//   user's                                     ("-2"... where that is taken)
//
// Anything else is left as it is: another user's temporary, a folder in a folder aside, a name
// of any other shape. "This user's" is what the owner says where the file system keeps owners;
// where it keeps none (FAT, exFAT, NTFS mounted without a user mapping), every entry is
// (FileSystemKinds.h). In a folder aside that others may write into, only this user's entries
// are settled; one that no one else may write into vouches for every entry in it (MovedAside.h).
// A temporary that someone holds (ExclusiveLock.h) is at work. A record is read only to tell
// what it says, never obeyed: anyone may have written it. A warning tells a state once, for what
// it names is in sight from then on, or gone; only a file that cannot be moved (its folder
// refuses names) is told again at each run while it stays.
#include "Tessaloom/formats/crashsafe/AbandonedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/ExclusiveLock.h"
#include "Tessaloom/formats/crashsafe/FileSystemKinds.h"
#include "Tessaloom/formats/crashsafe/MovedAside.h"
#include "Tessaloom/formats/crashsafe/ParkedRecord.h"
#include "Tessaloom/formats/crashsafe/Renames.h"
#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"
#include "Tessaloom/formats/crashsafe/TemporaryName.h"
#include "platform/base/FilePath.h"

namespace
{
// What an older version kept beside the files it set aside in its folder.
constexpr const char* record_name = "record";
constexpr const char* record_draft_name = "record.draft";
constexpr const char* source_deleted_name = "source-deleted";
constexpr const char* kept_suffix = ".kept";
constexpr const char* older_aside_suffix = ".source";
// Larger than any record of an output's few files: anything longer is no record.
constexpr size_t record_most = 64 * 1024;

bool has_suffix(const std::string& name, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
}

// The temporary of that name in the folder open on parent, opened and locked by this caller, where
// it is this user's file (or folder) and no one else holds it; -1 otherwise. A file is opened for
// writing where it may be, as NFS locks only such a file.
int hold_abandoned(int parent, const std::string& name, bool folder, COwnEntries& own)
{
    struct stat listed{};
    if (fstatat(parent, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(folder ? S_ISDIR(listed.st_mode) : S_ISREG(listed.st_mode)) || !own.Is_own(listed.st_uid))
        return -1;
    // Opened without following a link or blocking, only to be locked and read.
    const int flags = O_NOFOLLOW | O_CLOEXEC | (folder ? O_RDONLY | O_DIRECTORY : O_NONBLOCK | O_NOCTTY);
    int handle = openat(parent, name.c_str(), folder ? flags : flags | O_RDWR);
    if (handle < 0 && !folder)
        handle = openat(parent, name.c_str(), flags | O_RDONLY);
    if (handle < 0)
        return -1;
    // Still the entry of that name once locked: a writer that lost it to this clean-up while
    // it was new makes another.
    struct stat held{}, named{};
    if (Lock_exclusive(handle) != ELock::taken || fstat(handle, &held) != 0 ||
        fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
    {
        close(handle);
        return -1;
    }
    return handle;
}

// What lies in a folder of files aside (MovedAside.h), open on handle, whoever owns it and
// whatever it is but a folder: each back at its name beside the folder, or kept beside it; the
// folder gone once empty. The folder's names are held.
void settle_aside_folder(const std::string& folder, int parent, const std::string& name, int handle, EAside why,
                         std::vector<SKeptFile>& kept)
{
    const bool photo = why == EAside::deleting;
    // A folder others may write into (an older version made it so) vouches only for this user's files.
    struct stat status{};
    const bool closed = fstat(handle, &status) == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    COwnEntries own(handle);
    for (const std::string& file : Names_in_folder(handle))
    {
        if (fstatat(handle, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode) ||
            (!closed && !own.Is_own(status.st_uid)))
            continue;
        const std::string home = Join_path(folder, file);
        const int error = Rename_no_replace_at(handle, file, parent, file);
        if (error == 0)
            kept.push_back({photo ? EKept::source_put_back : EKept::put_back, home});
        else if (error == EEXIST)
        {
            const std::string at = Keep_beside_at(handle, file, parent);
            if (at.empty())
                kept.push_back({EKept::beside, Join_path(Join_path(folder, name), file), home});
            else
                kept.push_back({photo ? EKept::source_kept : EKept::replaced_kept, Join_path(folder, at), home});
        }
        else if (error != ENOENT)
            kept.push_back({EKept::beside, Join_path(Join_path(folder, name), file), home});
    }
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// The folder of that name in the folder open on parent, opened, where it is this user's own
// and no link; -1 otherwise.
int hold_folder(int parent, const std::string& name, COwnEntries& own)
{
    const int handle = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status{};
    if (handle >= 0 && (fstat(handle, &status) != 0 || !own.Is_own(status.st_uid)))
    {
        close(handle);
        return -1;
    }
    return handle;
}

// The older version's hidden "<name>" in the folder open on parent, "<p>-<n>" its id, renamed
// "tessaloom-<p>-<n><suffix>" (or "-2" and on before the suffix where that is taken, as far as a
// kept file's names are tried): where it lies then.
std::string into_sight(const std::string& beside, int parent, const std::string& name, const std::string& id,
                       const char* suffix)
{
    const std::string visible = Rename_to_first_free_at(parent, name, parent, [&](unsigned n, size_t) {
        // Appended piece by piece: one expression of + makes GCC 12 warn (-Wrestrict) at -O3.
        std::string visible_name = "tessaloom-";
        visible_name.append(id);
        if (n > 1)
            visible_name.append("-").append(std::to_string(n));
        return visible_name.append(suffix);
    });
    return Join_path(beside, visible.empty() ? name : visible);
}

// The record in the folder open on handle, where it is this user's and reads as one.
bool read_record(int handle, SParkedRecord& record)
{
    COwnEntries own(handle);
    const int file = openat(handle, record_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    std::string text;
    struct stat status{};
    bool read = fstat(file, &status) == 0 && S_ISREG(status.st_mode) && own.Is_own(status.st_uid) &&
                static_cast<size_t>(status.st_size) <= record_most;
    if (read)
    {
        text.resize(static_cast<size_t>(status.st_size));
        read = pread(file, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }
    close(file);
    return read && Parse_parked_record(text, record);
}

// The photo an older version's record says it moved aside to delete, and what is found of it.
struct SOlderSource
{
    enum EFound
    {
        nothing,       // no such photo, or deleted as asked, or never moved: its folder is there
        aside,         // its copy lies there still
        out_of_reach,  // its folder is not found: its disk out, or the folder moved
    } found = nothing;
    std::string aside_path;
    std::string photo_path;
};

SOlderSource find_older_source(const std::string& beside, const SParkedRecord& record)
{
    SOlderSource source;
    // Only an aside of an older version's own shape, ".tessaloom-<p>-<n>.source".
    if (!record.source || !has_suffix(record.source->aside, older_aside_suffix))
        return source;
    const std::string& aside = record.source->aside;
    if (!Is_temporary_name(aside.substr(0, aside.size() - std::strlen(older_aside_suffix)).c_str()))
        return source;
    const std::string relative = Join_path(beside, record.source->folder);
    bool folder_found = false;
    for (const std::string& folder : {relative, record.source->full_folder})
    {
        if (folder.empty())
            continue;
        std::unique_ptr<char, void (*)(void*)> resolved(realpath(folder.c_str(), nullptr), std::free);
        if (!resolved)
            continue;
        folder_found = true;
        // Hidden as that version left it, or in sight as a run of this one leaves it.
        for (const std::string& name : {aside, aside.substr(1)})
        {
            const std::string path = Join_path(resolved.get(), name);
            struct stat status{};
            if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            {
                source = {SOlderSource::aside, path, Join_path(resolved.get(), record.source->name)};
                return source;
            }
        }
    }
    if (!folder_found)
    {
        const std::string folder = record.source->full_folder.empty()
                                       ? std::filesystem::path(relative).lexically_normal().string()
                                       : record.source->full_folder;
        source = {SOlderSource::out_of_reach, Join_path(folder, aside), Join_path(folder, record.source->name)};
    }
    return source;
}

// An older version's folder of set-aside files, open on handle, "<p>-<n>" its id: deleted
// where it holds nothing but its record and that names no photo aside or out of reach, else
// kept whole under a visible name and told.
void settle_older(const std::string& beside, int parent, const std::string& name, const std::string& id, int handle,
                  std::vector<SKeptFile>& kept)
{
    std::vector<std::string> files;
    for (const std::string& file : Names_in_folder(handle))
        if (file != record_name && file != record_draft_name && file != source_deleted_name)
            files.push_back(file);
    SParkedRecord record;
    const SOlderSource source = read_record(handle, record) ? find_older_source(beside, record) : SOlderSource();
    std::string path = Join_path(beside, name);
    if (files.empty() && source.found == SOlderSource::nothing)
    {
        for (const char* own : {record_name, record_draft_name, source_deleted_name})
            unlinkat(handle, own, 0);
        rmdir(path.c_str());
        return;
    }
    path = into_sight(beside, parent, name, id, kept_suffix);
    if (!files.empty())
    {
        SKeptFile folder{EKept::older_folder, path, "", beside};
        for (const std::string& file : files)
            folder.files.push_back(Join_path(path, file));
        kept.push_back(std::move(folder));
    }
    if (source.found != SOlderSource::nothing)
        kept.push_back({source.found == SOlderSource::aside ? EKept::older_source : EKept::older_source_gone,
                        source.aside_path, source.photo_path, path});
}

// Whether the name is "<temporary's name><suffix>"; then also its "<p>-<n>".
bool is_temporary_with(const std::string& name, const char* suffix, std::string& id)
{
    return has_suffix(name, suffix) && Is_temporary_name(name.substr(0, name.size() - std::strlen(suffix)).c_str(), &id);
}

// A temporary of the exact shape, or an older version's kept one, that no one holds; or a photo
// an older version hid there, which its name alone says: brought into sight and told.
void settle_temporary(const std::string& folder, int parent, const std::string& name, COwnEntries& own,
                      std::vector<SKeptFile>& kept)
{
    std::string id;
    struct stat status{};
    if (is_temporary_with(name, older_aside_suffix, id))
    {
        if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            !own.Is_own(status.st_uid))
            return;
        const std::string path = into_sight(folder, parent, name, id, older_aside_suffix);
        kept.push_back({EKept::older_aside, path, Join_path(folder, name)});
        return;
    }
    const bool older_kept = is_temporary_with(name, kept_suffix, id);
    if (!older_kept && !Is_temporary_name(name.c_str(), &id))
        return;
    if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const bool is_folder = S_ISDIR(status.st_mode);
    if (older_kept && !is_folder)
        return;
    const int handle = hold_abandoned(parent, name, is_folder, own);
    if (handle < 0)
        return;
    if (!is_folder)
        unlinkat(parent, name.c_str(), 0);
    else if (older_kept || fstatat(handle, record_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        settle_older(folder, parent, name, id, handle, kept);
    else
        Remove_plain_folder(Join_path(folder, name), handle);
    close(handle);
}
}

void Settle_held_folder(const std::string& folder, int descriptor, std::vector<SKeptFile>& kept)
{
    COwnEntries own(descriptor);
    // Listed first: what is settled is renamed in the folder being listed.
    for (const std::string& name : Names_in_folder(descriptor))
    {
        EAside why = EAside::replacing;
        if (!Is_aside_folder_name(name, why))
        {
            settle_temporary(folder, descriptor, name, own, kept);
            continue;
        }
        if (const int handle = hold_folder(descriptor, name, own); handle >= 0)
        {
            settle_aside_folder(folder, descriptor, name, handle, why, kept);
            close(handle);
        }
    }
}

int Settle_abandoned(const std::string& folder, const SHoldWait& wait, std::vector<SKeptFile>& kept)
{
    const std::string path = Folder_or_current(Posix_path(folder.c_str()));
    // Held while settled: no commit has anything aside here meanwhile, or a name half taken.
    CFolderHold hold;
    if (const int error = hold.Take(path, wait))
        return error;
    Settle_held_folder(path, hold.Descriptor(), kept);
    return 0;
}

std::vector<SKeptFile> Settle_abandoned(const std::string& folder, int wait_ms)
{
    std::vector<SKeptFile> kept;
    SHoldWait wait;
    wait.ms = wait_ms;
    Settle_abandoned(folder, wait, kept);
    return kept;
}
