// A file written in full beside its final path, under a short temporary name of its own, and
// renamed over the path only once its bytes are on disk: a reader of the path sees the old
// file or the whole new one, and a crash leaves at most a temporary behind. The temporary's
// name says which process wrote it, so that a later run can remove those of processes that
// ended without finishing them. A set of files written together (a web page with its picture
// and map) goes the same way through a temporary folder of its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Asked once the new content is complete, last before it takes its place.
using FMayReplace = std::function<bool()>;

class CReplacingFile
{
public:
    // The final path; nothing is created yet.
    explicit CReplacingFile(std::string path);
    // Removes the temporary unless it was committed.
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Creates the temporary in the path's folder with that mode (less the umask); 0 or errno.
    int Open(mode_t mode);
    // Appends the bytes; 0 or errno.
    int Write(const void* data, size_t size);
    // The open temporary, for times and permissions to be set before it takes the path.
    int Descriptor() const { return m_file; }
    // Renames the temporary over the path; 0 or errno. With durable, first puts the bytes on
    // disk and then the folder's new entry too: only then is the new file certain to survive
    // a crash, as it must be before anything it replaces is deleted. Without, a crash may
    // leave the old file or an empty new one, never a part of the new one. A may_replace that
    // answers false, asked last before the rename, keeps the path as it is: ECANCELED.
    int Commit(bool durable = true, const FMayReplace& may_replace = {});

    // Removes from the folder the temporaries whose writing process no longer runs: files,
    // and temporary folders with the files in them.
    static void Remove_abandoned(const std::string& folder);

private:
    void discard();

    std::string m_path;
    std::string m_temporary;
    int m_file = -1;
};

// Files written together, each under its final name, into a temporary folder beside their
// final paths, then renamed into place one by one with the main file last: whoever finds the
// main file finds the others whole beside it.
class CReplacingFileSet
{
public:
    // The final paths, all in one folder, the main file first; nothing is created yet.
    explicit CReplacingFileSet(std::vector<std::string> paths);
    // Removes the temporary folder and what is in it, unless committed.
    ~CReplacingFileSet();
    CReplacingFileSet(const CReplacingFileSet&) = delete;
    CReplacingFileSet& operator=(const CReplacingFileSet&) = delete;

    // Creates the temporary folder, for this user only; 0 or errno.
    int Open();
    // Where the files are to be written, under the names of their final paths.
    const std::string& Folder() const { return m_temporary; }
    // The temporary folder's files, in the order of the final paths.
    std::vector<std::string> Temporary_paths() const;
    // Whether the temporary folder holds exactly the files named, each a plain file.
    bool Is_complete() const;
    // Renames the files over their final paths, the main file last, and removes the temporary
    // folder; 0 or errno, and then none of the files has taken its final path. With durable
    // and may_replace, as CReplacingFile::Commit.
    int Commit(bool durable = true, const FMayReplace& may_replace = {});

private:
    void discard();
    int sync();

    std::vector<std::string> m_paths;
    std::string m_temporary;
};
