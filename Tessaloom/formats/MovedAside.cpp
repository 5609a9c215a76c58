#include "Tessaloom/formats/MovedAside.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Tessaloom/formats/FileStamp.h"
#include "Tessaloom/formats/TemporaryFolder.h"
#include "Tessaloom/formats/Utility.h"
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

// Renames beyond these look for a name no one has; a folder with a hundred kept copies of
// one file holds something else than what a crash leaves.
constexpr unsigned kept_names_tried = 100;
// A clean-up may remove an empty folder of files aside just as a file is to go into it.
constexpr int aside_folder_tries = 10;

// "name.ext" -> "name.kept.ext", then "name.kept-2.ext" and on (the extension is the last dot's).
std::string kept_name(const std::string& name, unsigned n)
{
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(dot);
    std::string kept = stem + ".kept";
    if (n > 1)
        kept.append("-").append(std::to_string(n));
    return kept + extension;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    for (unsigned n = 1; n <= kept_names_tried; ++n)
    {
        const std::string kept = kept_name(name, n);
        const int error = Rename_no_replace_at(from_folder, name, to_folder, kept);
        if (error == 0)
            return kept;
        if (error != EEXIST)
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
      m_aside_folder(std::exchange(other.m_aside_folder, -1)), m_lock(std::exchange(other.m_lock, -1)),
      m_aside(std::exchange(other.m_aside, false)), m_error(other.m_error)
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
        m_lock = std::exchange(other.m_lock, -1);
        m_aside = std::exchange(other.m_aside, false);
        m_error = other.m_error;
    }
    return *this;
}

void CMovedAside::release()
{
    close_descriptor(m_lock);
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
    struct stat found{};
    if (lstat(path.c_str(), &found) != 0)
        return failed(errno);
    if (S_ISDIR(found.st_mode) || (read && !S_ISREG(found.st_mode)))
        return EAsideMove::changed;
    // A plain file is locked before it moves, so that it is never aside unheld while this
    // process lives. Opened without following a link or blocking on a pipe put in its place.
    struct stat held{};
    if (S_ISREG(found.st_mode))
    {
        m_lock = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_lock < 0 && errno == ELOOP)
            return EAsideMove::changed;
        if (m_lock < 0)
            return failed(errno);
        if (fstat(m_lock, &held) != 0 || !S_ISREG(held.st_mode) ||
            (read && (held.st_dev != read->device || held.st_ino != read->inode)))
        {
            release();
            return EAsideMove::changed;
        }
        // Held shared: every commit moving a name of this file aside holds it at once (a photo
        // of several names), a clean-up only alone. One that holds it now keeps it where it is.
        // A file system that cannot lock leaves clean-ups unable to lock it too.
        if (flock(m_lock, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return failed(EBUSY);
    }
    m_folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return failed(errno);
    const std::string name = Path_name(path), aside_folder = Aside_folder_name(why);
    int error = 0;
    for (int attempt = 0; attempt < aside_folder_tries; ++attempt)
    {
        close_descriptor(m_aside_folder);
        if (mkdirat(m_folder, aside_folder.c_str(), 0777) != 0 && errno != EEXIST)
            return failed(errno);
        // Only a folder of this user's own, never one a link leads to.
        m_aside_folder = openat(m_folder, aside_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status{};
        if (m_aside_folder < 0 && errno == ENOENT)
            continue;
        if (m_aside_folder < 0 || fstat(m_aside_folder, &status) != 0 || status.st_uid != geteuid())
            return failed(m_aside_folder < 0 ? errno : EPERM);
        error = Rename_no_replace_at(m_folder, name, m_aside_folder, name);
        // The folder removed by a clean-up just before: made anew.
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
    bool same = fstatat(m_aside_folder, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                (m_lock >= 0 ? same_file(moved, held) : !S_ISDIR(moved.st_mode));
    if (same && read)
        same = Names_stamped_file(Path(), *read);
    if (same)
        return EAsideMove::moved;
    Put_back();
    close_descriptor(m_lock);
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
