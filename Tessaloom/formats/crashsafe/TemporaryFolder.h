// A folder of this process's own beside the final paths of an output's files: the files are
// written into it in full, then each takes its final name. It only ever holds what the run
// wrote: a file that leaves a final name goes aside beside that name (MovedAside.h), never in
// here, so that a folder left by a run that ended early is deleted whole by the next run into
// its folder (AbandonedFiles.h). Its writer holds a lock on it while it lives.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "Tessaloom/formats/crashsafe/FileStamp.h"

// The names in the folder open on handle, but for "." and "..".
std::vector<std::string> Names_in_folder(int handle);
// Removes the folder open on handle, with its files, where each is a plain file of this user (or
// of anyone, where the file system keeps no owners); anything else keeps it whole. Whether it is
// gone.
bool Remove_plain_folder(const std::string& path, int handle);

class CTemporaryFolder
{
public:
    // The folder it goes into; nothing is created yet.
    explicit CTemporaryFolder(std::string beside);
    // Removes it as Remove does.
    ~CTemporaryFolder();
    CTemporaryFolder(const CTemporaryFolder&) = delete;
    CTemporaryFolder& operator=(const CTemporaryFolder&) = delete;

    // Creates the folder, locked while it lives; 0 or errno.
    int Open();
    // Removes the folder with the plain files in it; false where it stays all the same (the
    // folder beside refuses, or something else lies in it).
    bool Remove();
    const std::string& Path() const { return m_path; }
    // Whether it holds exactly the files named, each a plain file.
    bool Holds_only(const std::vector<std::string>& names) const;
    // Puts the named files' bytes on disk; 0 or errno.
    int Sync(const std::vector<std::string>& names) const;

    // Takes note of the files written here, each under the name of its final path's file, in
    // the output's order (the main file first), and of the bytes each holds: digested as given,
    // where given, else read back.
    void Note_written(const std::vector<std::string>& names, const std::vector<FDigest>& digests = {});
    // Whether the path names the n-th file written, wherever it went since, holding what was
    // written: the same file, where the file system keeps numbers, and the same bytes. Times
    // cannot tell: a rewrite in place may put them back within a tick of the clock.
    bool Is_written(const std::string& path, size_t n) const;
    // Whether the plain file at path holds the bytes of the n-th file written.
    bool Holds_written(const std::string& path, size_t n) const;
    // The digest of the n-th file written; false where it could not be taken.
    bool Written_digest(size_t n, FDigest& digest) const;

private:
    // Whether the plain file at path holds the n-th file's bytes, and where asked is that file.
    bool Is_written_file(const std::string& path, size_t n, bool same_number) const;

    // A file as written: what tells it from any file that takes its name later.
    struct SWritten
    {
        std::string name;
        ino_t inode = 0;
        off_t size = 0;
        bool digested = false;
        FDigest digest{};
    };

    std::string m_beside;
    std::string m_path;
    int m_lock = -1;
    std::vector<SWritten> m_written;
    bool m_numbers_kept = true;
};
