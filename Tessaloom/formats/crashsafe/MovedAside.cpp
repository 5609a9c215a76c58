#include "Tessaloom/formats/crashsafe/MovedAside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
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

bool same_entry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

void close_descriptor(int& descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

std::string folder_of(const std::string& path)
{
    const std::string folder = Path_folder(path);
    return folder.empty() ? "." : folder;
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
    return Join_path(Join_path(folder_of(path), Aside_folder_name(why)), Path_name(path));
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

std::string Keep_beside_at(int from_folder, const std::string& name, int to_folder)
{
    size_t shorten = 0;
    for (unsigned n = 1; n <= kept_names_tried;)
    {
        const std::string kept = kept_name(name, n, shorten);
        const int error = Rename_no_replace_at(from_folder, name, to_folder, kept);
        if (error == 0)
            return kept;
        // Too long a name: a shorter stem, as long as one is left.
        if (error == ENAMETOOLONG && kept_name(name, n, shorten + 1) != kept)
            ++shorten;
        else if (error == EEXIST)
            ++n;
        else
            break;
    }
    return "";
}

CMovedAside::~CMovedAside()
{
    release();
}

CMovedAside::CMovedAside(CMovedAside&& other) noexcept
    : m_name(std::move(other.m_name)), m_why(other.m_why), m_folder(std::exchange(other.m_folder, -1)),
      m_aside_folder(std::exchange(other.m_aside_folder, -1)), m_aside(std::exchange(other.m_aside, false)),
      m_error(other.m_error), m_found(other.m_found)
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
        m_error = other.m_error;
        m_found = other.m_found;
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

void CMovedAside::tidy_folder() const
{
    if (m_folder >= 0)
        unlinkat(m_folder, Aside_folder_name(m_why), AT_REMOVEDIR);
}

int CMovedAside::open_aside_folder()
{
    const char* name = Aside_folder_name(m_why);
    close_descriptor(m_aside_folder);
    if (mkdirat(m_folder, name, 0700) != 0 && errno != EEXIST)
        return errno;
    // Only a folder of this user's own, never one a link leads to.
    m_aside_folder = openat(m_folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_aside_folder < 0)
        return errno;
    struct stat status{};
    if (fstat(m_aside_folder, &status) != 0 || status.st_uid != geteuid())
    {
        close_descriptor(m_aside_folder);
        return EPERM;
    }
    // One an earlier version made open to others is closed to them from now on.
    if (status.st_mode & others_write)
        fchmod(m_aside_folder, 0700);
    return 0;
}

EAsideMove CMovedAside::Move(const std::string& path, EAside why, const SFileStamp* read)
{
    release();
    m_aside = false;
    m_error = 0;
    m_name = path;
    m_why = why;
    auto failed = [this](int error) {
        release();
        m_error = error;
        return error == ENOENT ? EAsideMove::gone : EAsideMove::failed;
    };
    m_folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return failed(errno);
    const std::string name = Path_name(path);
    if (fstatat(m_folder, name.c_str(), &m_found, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(errno);
    if (S_ISDIR(m_found.st_mode) || (read && !S_ISREG(m_found.st_mode)))
    {
        release();
        return EAsideMove::changed;
    }
    int error = 0;
    for (int attempt = 0; attempt < aside_folder_tries; ++attempt)
    {
        if ((error = open_aside_folder()) == ENOENT)
            continue;
        if (error != 0)
            return failed(error);
        error = Rename_no_replace_at(m_folder, name, m_aside_folder, name);
        // The folder removed by a clean-up just before: made anew.
        struct stat status{};
        if (error == ENOENT && fstatat(m_folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        break;
    }
    if (error != 0)
    {
        tidy_folder();
        return failed(error);
    }
    m_aside = true;
    // What moved is what was checked: not a file renamed over the name in between.
    struct stat moved{};
    bool same = fstatat(m_aside_folder, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && same_entry(moved, m_found);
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
        same_entry(back, m_found) && (!Same_time(back.st_mtim, m_found.st_mtim) || !Keeps_file_numbers(m_folder)))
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
    return Join_path(folder_of(m_name), kept);
}
