#include "Tessaloom/formats/crashsafe/MovedAside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/formats/crashsafe/FileSystemKinds.h"
#include "Tessaloom/formats/crashsafe/Renames.h"
#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"
#include "platform/base/FilePath.h"

namespace
{
struct SAsideFolder
{
    EAside why;
    const char* name;
};
constexpr SAsideFolder aside_folders[] = {
    {EAside::replacing, "tessaloom-replacing"},
    {EAside::deleting, "tessaloom-deleting"},
};

// Names tried for a kept copy: far beyond the copies of one file any folder holds.
constexpr unsigned kept_names_tried = 100000;
// A clean-up may remove an empty folder of files aside just as a file is to go into it.
constexpr int aside_folder_tries = 10;
// What no one else may do in a folder aside.
constexpr mode_t others_write = S_IWGRP | S_IWOTH;

// "name.ext" -> "name.kept.ext", then "name.kept-2.ext" and on (the extension is the last dot's),
// the stem shortened by shorten bytes, never within a character.
std::string kept_name(const std::string& name, unsigned n, size_t shorten)
{
    const size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(dot);
    size_t length = stem.size() > shorten ? stem.size() - shorten : 0;
    while (length > 0 && (static_cast<unsigned char>(stem[length]) & 0xC0) == 0x80)
        --length;
    stem.resize(length);
    std::string kept = stem + ".kept";
    if (n > 1)
        kept.append("-").append(std::to_string(n));
    return kept + extension;
}

// The same inode, and the same kind of entry.
bool same_inode_and_type(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

void close_descriptor(int& descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

// Whether an entry of the folder open on the descriptor belongs to someone else.
bool holds_entries_of_others(int folder)
{
    for (const std::string& name : Names_in_folder(folder))
    {
        struct stat status{};
        if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_uid != geteuid())
            return true;
    }
    return false;
}
}

const char* Aside_folder_name(EAside why)
{
    for (const SAsideFolder& folder : aside_folders)
        if (folder.why == why)
            return folder.name;
    return aside_folders[0].name;
}

std::string Aside_path(const std::string& path, EAside why)
{
    return Join_path(Join_path(Path_folder_or_current(path), Aside_folder_name(why)), Path_name(path));
}

bool Is_aside_folder_name(const std::string& name, EAside& why)
{
    for (const SAsideFolder& folder : aside_folders)
        if (name == folder.name)
        {
            why = folder.why;
            return true;
        }
    return false;
}

std::string Rename_to_first_free_at(int from_folder, const std::string& name, int to_folder,
                                    const std::function<std::string(unsigned n, size_t shorten)>& name_for)
{
    size_t shorten = 0;
    for (unsigned n = 1; n <= kept_names_tried;)
    {
        const std::string free_name = name_for(n, shorten);
        const int error = Rename_no_replace_at(from_folder, name, to_folder, free_name);
        if (error == 0)
            return free_name;
        // Too long a name: a shorter one, as long as one is left.
        if (error == ENAMETOOLONG && name_for(n, shorten + 1) != free_name)
            ++shorten;
        else if (error == EEXIST)
            ++n;
        else
            break;
    }
    return "";
}

std::string Keep_beside_at(int from_folder, const std::string& name, int to_folder)
{
    return Rename_to_first_free_at(from_folder, name, to_folder,
                                   [&name](unsigned n, size_t shorten) { return kept_name(name, n, shorten); });
}

CMovedAside::~CMovedAside()
{
    release();
}

CMovedAside::CMovedAside(CMovedAside&& other) noexcept
    : m_name(std::move(other.m_name)), m_why(other.m_why), m_folder(std::exchange(other.m_folder, -1)),
      m_aside_folder(std::exchange(other.m_aside_folder, -1)), m_aside(std::exchange(other.m_aside, false)),
      m_error(std::move(other.m_error)), m_found(other.m_found), m_kept(std::move(other.m_kept))
{
}

CMovedAside& CMovedAside::operator=(CMovedAside&& other) noexcept
{
    if (this != &other)
    {
        release();
        m_name = std::move(other.m_name);
        m_why = other.m_why;
        m_folder = std::exchange(other.m_folder, -1);
        m_aside_folder = std::exchange(other.m_aside_folder, -1);
        m_aside = std::exchange(other.m_aside, false);
        m_error = std::move(other.m_error);
        m_found = other.m_found;
        m_kept = std::move(other.m_kept);
    }
    return *this;
}

void CMovedAside::release()
{
    close_descriptor(m_aside_folder);
    close_descriptor(m_folder);
}

std::string CMovedAside::Path() const
{
    return m_aside ? Aside_path(m_name, m_why) : m_name;
}

std::vector<SKeptFile> CMovedAside::Take_kept()
{
    return std::exchange(m_kept, {});
}

void CMovedAside::tidy_folder() const
{
    if (m_folder >= 0)
        unlinkat(m_folder, Aside_folder_name(m_why), AT_REMOVEDIR);
}

void CMovedAside::fail(int error, const std::string& about)
{
    m_error = Image_error_at(error, about);
}

bool CMovedAside::open_aside_folder(bool& retry)
{
    retry = false;
    const char* name = Aside_folder_name(m_why);
    const std::string path = Join_path(Path_folder_or_current(m_name), name);
    close_descriptor(m_aside_folder);
    if (mkdirat(m_folder, name, 0700) != 0 && errno != EEXIST)
    {
        fail(errno, Path_folder_or_current(m_name));
        return false;
    }
    // Only a folder, never one a link leads to.
    m_aside_folder = openat(m_folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_aside_folder < 0)
    {
        retry = errno == ENOENT;
        if (errno == ENOTDIR || errno == ELOOP)
            m_error = Image_error_at(EImageError::aside_not_folder, path);
        else
            fail(errno, path);
        return false;
    }
    struct stat status{};
    if (fstat(m_aside_folder, &status) != 0)
    {
        fail(errno, path);
        close_descriptor(m_aside_folder);
        return false;
    }
    // Where owners are kept, only a folder of this user's own.
    COwnEntries own(m_folder);
    if (!own.Is_own(status.st_uid))
    {
        m_error = Image_error_at(EImageError::aside_foreign, path);
        close_descriptor(m_aside_folder);
        return false;
    }
    // One an older version made open to others is closed to them, but only while it holds
    // nothing of theirs: a closed folder vouches for what is in it (AbandonedFiles.h). Closed
    // first, so that nothing of theirs comes in between the look and the close.
    if ((status.st_mode & others_write) && own.Owners_kept())
    {
        fchmod(m_aside_folder, 0700);
        if (holds_entries_of_others(m_aside_folder))
        {
            fchmod(m_aside_folder, status.st_mode & 07777);
            m_error = Image_error_at(EImageError::aside_shared, path);
            close_descriptor(m_aside_folder);
            return false;
        }
    }
    return true;
}

bool CMovedAside::keep_left_aside(const std::string& name)
{
    const std::string folder = Path_folder_or_current(m_name);
    const std::string kept = Keep_beside_at(m_aside_folder, name, m_folder);
    if (kept.empty())
        return false;
    m_kept.push_back({m_why == EAside::deleting ? EKept::source_kept : EKept::replaced_kept, Join_path(folder, kept),
                      Join_path(folder, name)});
    return true;
}

EAsideMove CMovedAside::Move(const std::string& path, EAside why, const SFileStamp* read)
{
    release();
    m_aside = false;
    m_error = {};
    m_name = path;
    m_why = why;
    const std::string folder = Path_folder_or_current(path);
    auto failed = [this](int error, const std::string& about) {
        release();
        fail(error, about);
        return error == ENOENT ? EAsideMove::gone : EAsideMove::failed;
    };
    m_folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return failed(errno, folder);
    const std::string name = Path_name(path);
    if (fstatat(m_folder, name.c_str(), &m_found, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(errno, path);
    if (S_ISDIR(m_found.st_mode) || (read && !S_ISREG(m_found.st_mode)))
    {
        release();
        return EAsideMove::changed;
    }
    int error = 0;
    for (int attempt = 0; attempt < aside_folder_tries; ++attempt)
    {
        bool retry = false;
        if (!open_aside_folder(retry))
        {
            if (retry)
                continue;
            tidy_folder();
            release();
            return EAsideMove::failed;
        }
        error = Rename_no_replace_at(m_folder, name, m_aside_folder, name);
        // What a run that ended early left under that name: no commit has it, as this one holds
        // the folder; kept beside its name, as the next clean-up would keep it.
        if (error == EEXIST && keep_left_aside(name))
            continue;
        // The folder removed by a clean-up just before: made anew.
        struct stat status{};
        if (error == ENOENT && fstatat(m_folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        break;
    }
    if (error != 0)
    {
        tidy_folder();
        return failed(error, error == EEXIST ? Aside_path(path, why) : path);
    }
    m_aside = true;
    // What moved is what was checked: not a file renamed over the name in between.
    struct stat moved{};
    bool same = fstatat(m_aside_folder, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                same_inode_and_type(moved, m_found);
    if (same && read)
        same = Is_stamped_file_renamed(m_aside_folder, name, *read);
    if (same)
        return EAsideMove::moved;
    Put_back();
    return EAsideMove::changed;
}

int CMovedAside::Put_back()
{
    if (!m_aside)
        return 0;
    const std::string name = Path_name(m_name);
    const int error = Rename_no_replace_at(m_aside_folder, name, m_folder, name);
    // Gone from aside: a clean-up of another process put it back first.
    if (error != 0 && error != ENOENT)
        return error;
    m_aside = false;
    tidy_folder();
    // Its times as they were, where the rename may have set them anew (FAT through FUSE does); a file
    // system that keeps times through renames is left alone, not to move the change time.
    struct stat back{};
    if (error == 0 && S_ISREG(m_found.st_mode) && fstatat(m_folder, name.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_inode_and_type(back, m_found) &&
        (!Same_time(back.st_mtim, m_found.st_mtim) || !Keeps_file_numbers(m_folder)))
    {
        // Both times: a FUSE driver may take no time at all where one is left out.
        const timespec times[2] = {m_found.st_atim, m_found.st_mtim};
        utimensat(m_folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return 0;
}

int CMovedAside::Delete()
{
    if (!m_aside)
        return 0;
    if (const int error = Delete_file_at(m_aside_folder, Path_name(m_name)))
        return error;
    m_aside = false;
    // Gone for good, where the file system can say so.
    fsync(m_aside_folder);
    tidy_folder();
    return 0;
}

std::string CMovedAside::Keep()
{
    if (!m_aside)
        return m_name;
    const std::string kept = Keep_beside_at(m_aside_folder, Path_name(m_name), m_folder);
    if (kept.empty())
        return Path();
    m_aside = false;
    tidy_folder();
    return Join_path(Path_folder_or_current(m_name), kept);
}
