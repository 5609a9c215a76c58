#include "Tessaloom/formats/TemporaryFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>

#include "Tessaloom/formats/FileStamp.h"
#include "Tessaloom/formats/RecordKey.h"
#include "Tessaloom/formats/ReplacingFile.h"
#include "Tessaloom/formats/Utility.h"
#include "platform/base/FilePath.h"

namespace
{
void (*renaming_hook)() = nullptr;
bool no_exchange_for_tests = false;

// The record, and the draft it is written as before it takes its name: names no output file
// has, since each of those ends in its type's extension.
constexpr const char* record_name = "record";
constexpr const char* record_draft_name = "record.draft";
// Made before a source moved aside is deleted: a record whose source is found nowhere then
// names one deleted, not one hidden where its disk is away.
constexpr const char* source_deleted_name = "source-deleted";
// Larger than any record of an output's few files: anything longer is no record of ours.
constexpr size_t record_most = 64 * 1024;

using FListing = std::unique_ptr<DIR, int (*)(DIR*)>;
using FDigest = FRecordDigest;

struct SRecord
{
    SParkedRecord parked;
    bool inodes_kept = true;  // the written files' inodes are still theirs: the record's is
};

void renaming()
{
    if (renaming_hook)
        renaming_hook();
}

int rename_with_flags(const std::string& from, const std::string& to, unsigned flags)
{
    if (no_exchange_for_tests)
        return EINVAL;
    renaming();
    const int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
    if (result == 0)
        renaming();
    return result;
}

bool exists(const std::string& path)
{
    struct stat status{};
    return lstat(path.c_str(), &status) == 0;
}

bool is_written(const struct stat& status, const SParkedFile& file)
{
    return S_ISREG(status.st_mode) && status.st_ino == file.inode && status.st_size == file.size &&
           status.st_mtim.tv_sec == file.modified.tv_sec && status.st_mtim.tv_nsec == file.modified.tv_nsec;
}

bool is_written(const std::string& path, const SParkedFile& file)
{
    struct stat status{};
    return lstat(path.c_str(), &status) == 0 && is_written(status, file);
}

// The digest of the plain file the path names, where its status passes the test.
template <class FTest>
bool digest_of(const std::string& path, FTest test, FDigest& digest)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status{};
    const bool taken = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && test(status) &&
                       Digest_of_file(descriptor, digest);
    close(descriptor);
    return taken;
}

// Whether the path names a plain file of exactly those bytes.
bool holds_bytes(const std::string& path, off_t size, const FDigest& digest)
{
    FDigest found{};
    return digest_of(path, [&](const struct stat& status) { return status.st_size == size; }, found) &&
           found == digest;
}

std::string aside_name(size_t n)
{
    return std::to_string(n) + ".earlier";
}

// "name.ext" -> "name.kept.ext", then "name.kept-2.ext" and on (the extension is the last dot's).
std::string kept_name(const std::string& path, unsigned n)
{
    const std::string name = Path_name(path);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(dot);
    std::string kept = stem + ".kept";
    if (n > 1)
        kept.append("-").append(std::to_string(n));
    return Join_path(Path_folder(path), kept + extension);
}

// Removes the folder's files and the folder, when all of those are plain files of this user;
// anything else keeps it whole. Whether the folder is gone.
bool remove_folder(const std::string& path, int handle)
{
    const int listed = dup(handle);
    if (listed < 0)
        return false;
    FListing listing(fdopendir(listed), &closedir);
    if (!listing)
    {
        close(listed);
        return false;
    }
    std::vector<std::string> files;
    while (const dirent* entry = readdir(listing.get()))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status{};
        if (fstatat(handle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != geteuid())
            return false;
        files.push_back(entry->d_name);
    }
    for (const std::string& file : files)
        unlinkat(handle, file.c_str(), 0);
    return rmdir(path.c_str()) == 0;
}

// Marks in the folder that its source is being deleted, on disk before it is; 0 or errno.
int mark_source_deleted(const std::string& folder)
{
    const int file = open(Join_path(folder, source_deleted_name).c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (file < 0)
        return errno;
    close(file);
    return Sync_folder(folder);
}

enum class ERecord
{
    none,       // nothing was parked: the folder holds only what the run wrote
    read,
    older,      // an older build's, which cannot be checked
    unchecked,  // no record this user's application wrote for this folder, or not readable
};

// The record in the folder of that name, open on handle, where this user's application wrote
// it there.
ERecord read_record(int handle, const std::string& folder_name, SRecord& record)
{
    const int file = openat(handle, record_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return errno == ENOENT ? ERecord::none : ERecord::unchecked;
    std::string text;
    struct stat status{};
    bool read_whole = fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
                      static_cast<size_t>(status.st_size) <= record_most;
    if (read_whole)
    {
        text.resize(static_cast<size_t>(status.st_size));
        read_whole = pread(file, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }
    close(file);
    if (!read_whole)
        return ERecord::unchecked;
    switch (Read_parked_record(text, folder_name, Get_record_key(), record.parked))
    {
    case ERecordRead::read:
        break;
    case ERecordRead::older:
        return ERecord::older;
    case ERecordRead::unchecked:
        return ERecord::unchecked;
    }
    record.inodes_kept = status.st_ino == record.parked.self;
    return ERecord::read;
}

// Renames the folder to a name no clean-up takes; where it is now.
SKeptFile kept_folder(const std::string& beside, const std::string& path, EKept how = EKept::folder)
{
    const std::string kept = Join_path(beside, Temporary_name(".kept"));
    return {how, rename(path.c_str(), kept.c_str()) == 0 ? kept : path, "", ""};
}

// One abandoned folder being settled by its record.
class CAbandonedFolder
{
public:
    CAbandonedFolder(std::string beside, std::string path, SRecord record)
        : m_beside(std::move(beside)), m_path(std::move(path)), m_written(std::move(record.parked.files)),
          m_source(std::move(record.parked.source)), m_inodes_kept(record.inodes_kept)
    {
    }

    std::vector<SKeptFile> Settle()
    {
        // The output became whole when its main file went in last: from then on what it
        // replaced was meant to go, and is only kept.
        m_whole = written(Join_path(m_beside, m_written.front().name), 0);
        // A source hidden where it cannot be found now is not forgotten: the folder stays as it
        // is, record and all, for a run once its disk is back.
        if (m_source && !find_source())
        {
            const std::string& folder = m_source->full_folder;
            const std::string aside = Join_path(folder, m_source->aside), name = Join_path(folder, m_source->name);
            return {{EKept::source_hidden, aside, name, m_beside}};
        }
        const bool told_apart = written_told_apart();
        if (told_apart)
            for (size_t n = 0; n < m_written.size(); ++n)
                settle(n);
        // Last of what is renamed: a clean-up that ends early before finds the source still
        // aside, one that ends after finds it settled, and no record names it for long.
        settle_source(told_apart);
        if (told_apart && m_settled)
            remove_written();
        if (!told_apart || !m_settled)
            keep_folder();
        return std::move(m_kept);
    }

private:
    // Where the n-th file, as written or parked, may lie in the folder: under its own name
    // (swapped there), or aside.
    std::string slot(size_t n, int which) const
    {
        return Join_path(m_path, which == 0 ? m_written[n].name : aside_name(n));
    }

    // Whether the path names the n-th file as written: by its inode where the file system kept
    // inode numbers, else by its bytes.
    bool written(const std::string& path, size_t n) const
    {
        const SParkedFile& file = m_written[n];
        return m_inodes_kept ? is_written(path, file) : file.digested && holds_bytes(path, file.size, file.digest);
    }

    // Whether a written file is told from a file parked in its place: not where only bytes tell
    // and a parked file has the written one's (an earlier output of the same job), as then
    // which copy to put back and which to delete is not known.
    bool written_told_apart() const
    {
        for (size_t n = 0; !m_inodes_kept && n < m_written.size(); ++n)
        {
            const std::string places[] = {Join_path(m_beside, m_written[n].name), slot(n, 0), slot(n, 1)};
            if (std::count_if(std::begin(places), std::end(places),
                              [&](const std::string& place) { return written(place, n); }) > 1)
                return false;
        }
        return true;
    }

    void settle(size_t n)
    {
        const std::string final = Join_path(m_beside, m_written[n].name);
        for (int which = 0; which < 2; ++which)
        {
            const std::string parked = slot(n, which);
            struct stat status{};
            if (lstat(parked.c_str(), &status) != 0 || written(parked, n))
                continue;
            // Nothing a commit parks is a folder.
            if (S_ISDIR(status.st_mode))
            {
                m_settled = false;
                continue;
            }
            if (!m_whole && put_back(parked, final, slot(n, 1 - which), n))
            {
                m_kept.push_back({EKept::put_back, final, "", ""});
                continue;
            }
            keep_beside(parked, final, m_whole ? EKept::replaced : EKept::beside);
        }
        if (!m_whole)
            take_back(final, n);
    }

    // The parked file back to its name, where that is free or holds the output's own file.
    bool put_back(const std::string& parked, const std::string& final, const std::string& other_slot, size_t n)
    {
        struct stat status{};
        if (lstat(final.c_str(), &status) != 0)
            return errno == ENOENT && Rename_no_replace(parked, final) == 0;
        if (!written(final, n))
            return false;
        // The output's file leaves the name as the parked one takes it; checked once it left.
        if (Exchange_files(parked, final) == 0)
        {
            if (written(parked, n))
                return true;
            Exchange_files(parked, final);
            return false;
        }
        if (exists(other_slot) || Rename_no_replace(final, other_slot) != 0)
            return false;
        if (!written(other_slot, n))
        {
            Rename_no_replace(other_slot, final);
            return false;
        }
        return Rename_no_replace(parked, final) == 0;
    }

    // The output's own file out of a name it took, for an output that never became whole.
    void take_back(const std::string& final, size_t n)
    {
        if (!written(final, n))
            return;
        const std::string free = exists(slot(n, 0)) ? slot(n, 1) : slot(n, 0);
        if (exists(free) || Rename_no_replace(final, free) != 0)
        {
            m_settled = false;
            return;
        }
        if (!written(free, n))
        {
            Rename_no_replace(free, final);
            m_settled = false;
        }
    }

    // Where the source moved aside lies: its folder as seen from the output's, else as the full
    // path the record keeps (an output folder moved as a whole, a disk mounted elsewhere), told
    // by its aside being there. A source still at its name as read was never moved aside, and
    // leaves nothing to settle. False where it is in neither place: a disk taken out, a folder
    // renamed, another disk in its place.
    bool find_source()
    {
        std::vector<std::string> folders;
        for (const std::string& folder : {Join_path(m_beside, m_source->folder), m_source->full_folder})
            if (std::unique_ptr<char, void (*)(void*)> resolved(realpath(folder.c_str(), nullptr), std::free); resolved)
                folders.push_back(resolved.get());
        for (const std::string& folder : folders)
            if (exists(Join_path(folder, m_source->aside)))
            {
                m_source_folder = folder;
                return true;
            }
        if (exists(Join_path(m_path, source_deleted_name)))
            return true;
        return m_source->digested && std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
                   return holds_bytes(Join_path(folder, m_source->name), m_source->size, m_source->digest);
               });
    }

    // A source moved aside to be deleted: deleted where the output became whole and it is, by
    // its bytes, the file that was read (a file renamed over the source meanwhile never is);
    // otherwise back to its name where that is free, else kept beside it.
    void settle_source(bool may_delete)
    {
        if (m_source_folder.empty())
            return;
        const std::string aside = Join_path(m_source_folder, m_source->aside);
        const std::string name = Join_path(m_source_folder, m_source->name);
        struct stat status{};
        if (lstat(aside.c_str(), &status) != 0)
        {
            m_settled = m_settled && errno == ENOENT;
            return;
        }
        // Nothing a commit moves aside is anything but a plain file.
        if (!S_ISREG(status.st_mode))
        {
            m_settled = false;
            return;
        }
        const bool goes =
            may_delete && m_whole && m_source->digested && holds_bytes(aside, m_source->size, m_source->digest);
        if (goes)
            mark_source_deleted(m_path);
        if (goes && unlink(aside.c_str()) == 0)
        {
            // Gone for good before the record that names it goes.
            Sync_folder(m_source_folder);
            m_kept.push_back({EKept::source_deleted, aside, name, ""});
        }
        else if (Rename_no_replace(aside, name) == 0)
            m_kept.push_back({EKept::source_put_back, name, "", ""});
        else
            keep_beside(aside, name, EKept::beside);
    }

    void keep_beside(const std::string& parked, const std::string& final, EKept how)
    {
        for (unsigned n = 1; n < 100; ++n)
        {
            const std::string kept = kept_name(final, n);
            const int error = Rename_no_replace(parked, kept);
            if (error == 0)
            {
                m_kept.push_back({how, kept, final, ""});
                return;
            }
            if (error != EEXIST)
                break;
        }
        m_settled = false;
    }

    // What the run wrote goes, and the record last: the folder holds nothing else by now.
    void remove_written()
    {
        // What went back is on disk before the record that tells of it goes.
        Sync_folder(m_beside);
        for (size_t n = 0; n < m_written.size(); ++n)
            for (int which = 0; which < 2; ++which)
                if (written(slot(n, which), n))
                    unlink(slot(n, which).c_str());
        FListing listing(opendir(m_path.c_str()), &closedir);
        if (!listing)
        {
            m_settled = false;
            return;
        }
        while (const dirent* entry = readdir(listing.get()))
        {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && std::strcmp(name, record_name) != 0 &&
                std::strcmp(name, record_draft_name) != 0 && std::strcmp(name, source_deleted_name) != 0)
            {
                m_settled = false;
                return;
            }
        }
        unlink(Join_path(m_path, record_draft_name).c_str());
        unlink(Join_path(m_path, record_name).c_str());
        unlink(Join_path(m_path, source_deleted_name).c_str());
        rmdir(m_path.c_str());
    }

    void keep_folder() { m_kept.push_back(kept_folder(m_beside, m_path)); }

    const std::string m_beside;
    const std::string m_path;
    const std::vector<SParkedFile> m_written;
    const std::optional<SParkedSource> m_source;
    const bool m_inodes_kept;
    std::string m_source_folder;  // where the source's aside lies; "" where none does
    bool m_whole = false;
    bool m_settled = true;
    std::vector<SKeptFile> m_kept;
};
}

bool Is_unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int Rename_no_replace(const std::string& from, const std::string& to)
{
    const int error = rename_with_flags(from, to, RENAME_NOREPLACE);
    if (!Is_unsupported(error))
        return error;
    if (exists(to))
        return EEXIST;
    renaming();
    if (rename(from.c_str(), to.c_str()) != 0)
        return errno;
    renaming();
    return 0;
}

int Exchange_files(const std::string& a, const std::string& b)
{
    return rename_with_flags(a, b, RENAME_EXCHANGE);
}

void Set_renaming_hook_for_tests(void (*hook)())
{
    renaming_hook = hook;
}

void Set_no_exchange_for_tests(bool no_exchange)
{
    no_exchange_for_tests = no_exchange;
}

CTemporaryFolder::CTemporaryFolder(std::string beside) : m_beside(Posix_path(beside.c_str()))
{
    // A new string moved in: assigning the literal in place makes GCC 12 warn (-Wrestrict) at -O3.
    if (m_beside.empty())
        m_beside = std::string(".");
}

CTemporaryFolder::~CTemporaryFolder()
{
    Remove();
}

bool CTemporaryFolder::Remove()
{
    const bool gone = m_path.empty() || m_kept || (m_lock >= 0 && remove_folder(m_path, m_lock));
    m_path.clear();
    m_kept = false;
    m_recorded = false;
    m_written.clear();
    m_source.reset();
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
    return gone;
}

int CTemporaryFolder::Open()
{
    Remove();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = Join_path(m_beside, Temporary_name());
        if (mkdir(candidate.c_str(), 0700) == 0)
        {
            m_path = candidate;
            // Held until the folder is gone; where the file system cannot lock, a clean-up
            // cannot take the lock either, and leaves the folder alone.
            m_lock = open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (m_lock >= 0)
                flock(m_lock, LOCK_EX | LOCK_NB);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

bool CTemporaryFolder::Holds_only(const std::vector<std::string>& names) const
{
    FListing listing(opendir(m_path.c_str()), &closedir);
    if (!listing)
        return false;
    size_t files = 0;
    while (const dirent* entry = readdir(listing.get()))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++files;
    if (files != names.size())
        return false;
    for (const std::string& name : names)
    {
        struct stat status{};
        if (lstat(Join_path(m_path, name).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
    }
    return true;
}

int CTemporaryFolder::Sync(const std::vector<std::string>& names) const
{
    for (const std::string& name : names)
        if (const int result = Sync_file(Join_path(m_path, name)))
            return result;
    return 0;
}

void CTemporaryFolder::Note_written(const std::vector<std::string>& names)
{
    m_written.clear();
    for (const std::string& name : names)
    {
        SParkedFile file;
        file.name = name;
        struct stat status{};
        if (lstat(Join_path(m_path, name).c_str(), &status) == 0)
        {
            file.inode = status.st_ino;
            file.size = status.st_size;
            file.modified = status.st_mtim;
        }
        m_written.push_back(std::move(file));
    }
}

bool CTemporaryFolder::Is_written(const std::string& path, size_t n) const
{
    return n < m_written.size() && m_written[n].inode != 0 && is_written(path, m_written[n]);
}

// The digest of each file written, wherever it lies now: here, or at its final name.
int CTemporaryFolder::digest_written()
{
    for (SParkedFile& file : m_written)
        for (const std::string& path : {Join_path(m_path, file.name), Join_path(m_beside, file.name)})
            if (!file.digested)
                file.digested = digest_of(
                    path, [&](const struct stat& status) { return is_written(status, file); }, file.digest);
    auto digested = [](const SParkedFile& file) { return file.digested; };
    return std::all_of(m_written.begin(), m_written.end(), digested) ? 0 : ENOENT;
}

int CTemporaryFolder::Record()
{
    if (m_recorded)
        return 0;
    if (const int error = digest_written())
        return error;
    const std::string draft = Join_path(m_path, record_draft_name);
    const int file = open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return errno;
    // The record's own inode tells a clean-up whether the file system kept the files' inodes.
    struct stat status{};
    int error = fstat(file, &status) == 0 ? 0 : errno;
    const SParkedRecord record{status.st_ino, m_written, m_source};
    const std::string text = Write_parked_record(record, Path_name(m_path), Get_record_key());
    if (error == 0)
        error = Write_all(file, text.data(), text.size());
    if (error == 0 && fsync(file) != 0)
        error = errno;
    if (close(file) != 0 && error == 0)
        error = errno;
    // Whole under its name or not there: a clean-up never reads half a record.
    if (error == 0 && rename(draft.c_str(), Join_path(m_path, record_name).c_str()) != 0)
        error = errno;
    // The record's name, and the folder's own beside the final names.
    if (error == 0)
        error = Sync_folder(m_path);
    if (error == 0)
        error = Sync_folder(m_beside);
    m_recorded = error == 0;
    return error;
}

std::string CTemporaryFolder::Source_aside(const std::string& source) const
{
    const std::string folder = Path_folder(source);
    return Join_path(folder.empty() ? "." : folder, Source_aside_name(Path_name(m_path)));
}

int CTemporaryFolder::Record_source_aside(const std::string& source, const SFileStamp& read)
{
    // The source's folder as seen from the output's, and as a full path, its links resolved:
    // a copy of both, their disk mounted elsewhere, or the output's folder moved still leads
    // to it by one of them.
    const std::string folder = Path_folder(source).empty() ? "." : Path_folder(source);
    std::error_code error;
    const std::string relative = std::filesystem::relative(folder, m_beside, error).string();
    if (error || relative.empty())
        return error ? error.value() : ENOENT;
    std::unique_ptr<char, void (*)(void*)> full(realpath(folder.c_str(), nullptr), std::free);
    if (!full)
        return errno;
    SParkedSource& aside = m_source.emplace();
    aside.folder = relative;
    aside.full_folder = full.get();
    aside.name = Path_name(source);
    aside.aside = Path_name(Source_aside(source));
    aside.size = read.size;
    aside.digested = read.digested;
    aside.digest = read.digest;
    m_recorded = false;
    return Record();
}

int CTemporaryFolder::Mark_source_deleted() const
{
    return mark_source_deleted(m_path);
}

std::string CTemporaryFolder::Aside(size_t n) const
{
    return Join_path(m_path, aside_name(n));
}

std::string CTemporaryFolder::Keep()
{
    if (!m_kept && !m_path.empty())
        m_path = kept_folder(m_beside, m_path).path;
    m_kept = true;
    return m_path;
}

std::vector<SKeptFile> CTemporaryFolder::Settle_abandoned(const std::string& beside, const std::string& name,
                                                          int handle)
{
    const std::string path = Join_path(beside, name);
    SRecord record;
    switch (read_record(handle, name, record))
    {
    case ERecord::none:
        remove_folder(path, handle);
        return {};
    // Nothing such a record names is touched: the folder is kept as it is, and told.
    case ERecord::older:
        return {kept_folder(beside, path, EKept::older_record)};
    case ERecord::unchecked:
        return {kept_folder(beside, path, EKept::unchecked_record)};
    case ERecord::read:
        break;
    }
    return CAbandonedFolder(beside, path, std::move(record)).Settle();
}
