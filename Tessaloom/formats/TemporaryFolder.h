// A folder of this process's own beside the final paths of an output's files, and both sides
// of the rule for what is parked in it.
// The files are written into it in full before they take their places. What leaves a final
// name meanwhile is parked in it: swapped in one step (it then lies under the written file's
// own name here), or moved aside to a name of its own where the file system cannot swap.
// Names are what a crash leaves, and a parked file under a written file's name is told from
// that file only by what was written down: so before the first file is parked, the folder
// records, on disk, each written file (inode, size, modification time, digest of its bytes)
// and the final name it belongs to, the main file first; and before a source is moved aside to
// be deleted, the source, where it goes (beside it, under this folder's own name and
// ".source") and what it was when read (ParkedRecord.h); and right before that source is
// deleted, that it is.
// A later run's clean-up reads the record of a folder whose writer is gone, and obeys it only
// where it checks as this user's record of that folder: any other is kept whole, and nothing
// it names is touched. It knows the written files by their inodes where the file system kept
// the record's own (not so for FAT and exFAT after a remount, nor for a copy), else by their
// bytes; where those tell no written file from a parked one (an earlier output of the same
// bytes), it settles nothing. Where the output never became whole (its main file never took
// its name), each parked file goes back to its name, where that is free or holds the output's
// own file, and the output's own files leave the names they took; otherwise a parked file is
// kept beside its name under a visible name of its own. A source moved aside is deleted only
// where the output became whole and it is, by its bytes, the file that was read; otherwise it
// goes back to its name, or is kept beside it; where it is found nowhere and not marked as
// deleted (its disk out, the folder renamed), the folder stays as it is, record and all, for a
// later run. The clean-up deletes only the files the run wrote and its record; a folder it
// cannot settle so is kept whole, as a folder the writer kept (".kept"), which no clean-up
// ever takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Tessaloom/formats/ParkedRecord.h"

struct SFileStamp;

// A file left elsewhere than where it belongs, or put where it belongs by a clean-up after a
// crash, for the run to tell the user where.
enum class EKept
{
    folder,            // files that could not be put back, in the folder at path
    beside,            // the file moved aside from belongs could not go back, and is at path
    replaced,          // the file an output that became whole replaced at belongs is kept at path
    put_back,          // the file moved aside from path is back there: its output never became whole
    source_stays,      // the source, at path, was to go and could not
    source_deleted,    // the source belongs, moved aside to path once its output was whole, is deleted there
    source_put_back,   // the source, at path, moved aside to be deleted, is back there
    source_hidden,     // the source belongs, moved aside to path, is not found; a run into folder settles it
    temporary_stays,   // the temporary folder at path, done with, could not be removed
    older_record,      // the folder at path, kept as it is: an older build's record, which cannot be checked
    unchecked_record,  // the folder at path, kept as it is: its record is not this user's for it
};

struct SKeptFile
{
    EKept how = EKept::folder;
    std::string path;
    std::string belongs;  // beside, replaced: the name it left; source_deleted, source_hidden: the source's
    std::string folder;   // source_hidden: the output folder whose next run settles it
};

// Renames where nothing has the name; 0, EEXIST or errno. A file system that cannot refuse in
// the rename itself is asked first, which leaves a moment between.
int Rename_no_replace(const std::string& from, const std::string& to);
// Swaps the two names' files in one step; 0 or errno (Is_unsupported where the file system
// cannot).
int Exchange_files(const std::string& a, const std::string& b);
// Whether the rename's error says the file system cannot do what its flags ask.
bool Is_unsupported(int error);

// Called, where set, right before and right after each rename or swap that parks, places or
// puts back a file: a test ends the process there. Null for none.
void Set_renaming_hook_for_tests(void (*hook)());
// Where set, renames take no flags, as on file systems that cannot swap or refuse in one step.
void Set_no_exchange_for_tests(bool no_exchange);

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
    // Removes the folder with the plain files in it, unless it was kept; false where it stays
    // all the same (the folder beside refuses, or something else lies in it).
    bool Remove();
    const std::string& Path() const { return m_path; }
    // Whether it holds exactly the files named, each a plain file.
    bool Holds_only(const std::vector<std::string>& names) const;
    // Puts the named files' bytes on disk; 0 or errno.
    int Sync(const std::vector<std::string>& names) const;

    // Takes note of the files written here, each under the name of its final path's file, in
    // the output's order (the main file first).
    void Note_written(const std::vector<std::string>& names);
    // Whether the path names the n-th file written, wherever it went since.
    bool Is_written(const std::string& path, size_t n) const;
    // Writes down what was written, and puts that on disk; once, before the first file is
    // parked. 0 or errno.
    int Record();
    // Where a source is moved aside before it is deleted: beside it, under this folder's name.
    std::string Source_aside(const std::string& source) const;
    // Writes down, as Record, that the source, as read, may be moved aside (Source_aside) and
    // deleted there: before any file takes its final name. 0 or errno.
    int Record_source_aside(const std::string& source, const SFileStamp& read);
    // Writes down, on disk, that the source moved aside is deleted now: right before it is, so
    // that a clean-up after a crash tells it from one whose disk is away. 0 or errno.
    int Mark_source_deleted() const;
    // Where the file leaving the n-th final name is moved where the file system cannot swap.
    std::string Aside(size_t n) const;
    // Leaves the folder with what is in it, under a name no clean-up takes: for files that could
    // not be put back where they were. Where it now is.
    std::string Keep();

    // The clean-up of an abandoned folder, by its record, as above: the folder of that name in
    // beside, open on handle and locked by the caller. What it kept elsewhere than where it
    // belongs.
    static std::vector<SKeptFile> Settle_abandoned(const std::string& beside, const std::string& name, int handle);

private:
    int digest_written();

    std::string m_beside;
    std::string m_path;
    int m_lock = -1;
    bool m_kept = false;
    bool m_recorded = false;
    std::vector<SParkedFile> m_written;
    std::optional<SParkedSource> m_source;  // a source that may be moved aside, as the record tells it
};
