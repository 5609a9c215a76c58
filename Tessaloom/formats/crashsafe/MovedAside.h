// A file moved out of its name while a result takes its place or while it is deleted: it lies
// under its own name in a folder beside its name that says why ("tessaloom-replacing",
// "tessaloom-deleting"), so that what a run ends early with is found by anyone who lists the
// folder, and put back by the next run that works there (AbandonedFiles.h), with nothing
// written down anywhere. Any entry but a folder goes so: a file of any owner, a link, a pipe.
// The folder aside is this user's own, and no one else's to write into: whatever lies in it was
// put there by a run of this user. A commit holds the folder of the name (CFolderHold) from the
// move aside to the file's delete or way back, and a clean-up holds it too: it never meets a file
// a commit still has aside.
#pragma once

#include <sys/stat.h>

#include <string>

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
    // changed is returned. The caller holds the path's folder.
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
    int Error() const { return m_error; }

private:
    void release();
    // The folder of files aside gone, where it is empty.
    void tidy_folder() const;
    // The folder aside, made where it is missing, this user's alone; 0 or errno.
    int open_aside_folder();

    std::string m_name;
    EAside m_why = EAside::replacing;
    int m_folder = -1;  // the folder of its name
    int m_aside_folder = -1;
    bool m_aside = false;
    int m_error = 0;
    struct stat m_found{};  // the entry as it was at its name
};
