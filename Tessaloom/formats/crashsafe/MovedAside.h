// A file moved out of its name while a result takes its place or while it is deleted: it lies
// under its own name (a photo spelt as the photo's path spells it) in a folder beside its name that says why
// ("tessaloom-replacing", "tessaloom-deleting"), so that what a run ends early with is found by
// anyone who lists the folder, and put back under that name by the next run that works there
// (AbandonedFiles.h), with nothing written down anywhere. Any entry but a folder goes so: a file
// of any owner, a link, a pipe. The folder aside is this user's own (on a file system that keeps
// owners) and no one else's to write into: whatever lies in it was put there by a run of this
// user. A commit holds the folder of the name (CFolderHold) from the move aside to the file's
// delete or way back, and a clean-up holds it too: it never meets a file a commit still has
// aside, and what it finds under the name it needs there is a run's that ended early.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "Tessaloom/formats/ImageError.h"
#include "Tessaloom/formats/crashsafe/KeptFile.h"

struct SFileStamp;

enum class EAside
{
    replacing,  // a result takes its name
    deleting,   // the photo goes, its result saved
};

// The folder beside a file that holds it while it is aside so, and where it lies then.
const char* Aside_folder_name(EAside why);
std::string Aside_path(const std::string& path, EAside why);
// Whether the name is that of a folder of files aside, and why they are.
bool Is_aside_folder_name(const std::string& name, EAside& why);

// "name.ext" -> "name.kept.ext", then "name.kept-2.ext" and on, the name shortened where it
// would be too long: the file of that name in the folder open on from_folder kept in the folder
// open on to_folder, beside the name it belongs to there, under a visible name of its own. Its
// new name; "" where it could not move (the folder refuses names).
std::string Keep_beside_at(int from_folder, const std::string& name, int to_folder);
// The same for the names the function makes of 1, 2, 3... and a number of bytes to shorten by:
// the first free of them, tried as far as Keep_beside_at tries; "" where none could be taken.
std::string Rename_to_first_free_at(int from_folder, const std::string& name, int to_folder,
                                    const std::function<std::string(unsigned n, size_t shorten)>& name_for);

enum class EAsideMove
{
    moved,
    gone,     // nothing has the name
    changed,  // the name holds a folder, or another file than the one read: nothing is aside
    failed,   // Error() says why; nothing is aside
};

class CMovedAside
{
public:
    CMovedAside() = default;
    // A file still aside stays there.
    ~CMovedAside();
    CMovedAside(CMovedAside&& other) noexcept;
    CMovedAside& operator=(CMovedAside&& other) noexcept;
    CMovedAside(const CMovedAside&) = delete;
    CMovedAside& operator=(const CMovedAside&) = delete;

    // Moves the entry at path aside, where it is no folder, and where read is given, only while
    // it is the file read: checked before and after the move, so that a file renamed over the
    // name meanwhile goes back. Where that file cannot go back, it stays aside (Is_aside()) and
    // changed is returned. A file a run that ended early left aside under the same name is kept
    // beside its own name first (Take_kept). The caller holds the path's folder.
    EAsideMove Move(const std::string& path, EAside why, const SFileStamp* read = nullptr);
    // Back to its name, where that is free, with the modification time it had, which some file
    // systems set anew at a rename; 0 or errno.
    int Put_back();
    // Deletes it, and puts that on disk where it can; 0 or errno.
    int Delete();
    // Leaves it beside its name under a visible name of its own; where it is then.
    std::string Keep();

    bool Is_aside() const { return m_aside; }
    const std::string& Name() const { return m_name; }  // the path it left
    std::string Path() const;                           // where it lies
    // Why the last move failed, about which file or folder.
    const SImageError& Error() const { return m_error; }
    // What was found aside under its name, left by a run that ended early, and kept beside.
    std::vector<SKeptFile> Take_kept();

private:
    void release();
    // The folder of files aside gone, where it is empty.
    void tidy_folder() const;
    // The folder aside, made where it is missing, this user's alone; false and Error() where it
    // cannot be had, or true with retry set where a clean-up just removed it.
    bool open_aside_folder(bool& retry);
    // A file left aside under the name by a run that ended early: kept beside its name; whether
    // the name aside is free now.
    bool keep_left_aside(const std::string& name);
    void fail(int error, const std::string& about);

    std::string m_name;
    EAside m_why = EAside::replacing;
    int m_folder = -1;  // the folder of its name
    int m_aside_folder = -1;
    bool m_aside = false;
    SImageError m_error{};
    struct stat m_found{};  // the entry as it was at its name
    std::vector<SKeptFile> m_kept;
};
