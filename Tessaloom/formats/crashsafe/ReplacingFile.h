// A file written in full beside its final path, under a short temporary name of its own, and
// renamed over the path only once its bytes are on disk: a reader of the path sees the old
// file or the whole new one, and a crash leaves at most a temporary behind. A set of files
// written together (a web page with its picture and map) is written the same way into a
// temporary folder of its own beside their final paths (CTemporaryFolder).
// The writer holds a lock on its temporary while it lives (ExclusiveLock.h: its descriptor is
// open for writing, as NFS asks): a later run removes only temporaries of its own user, under
// exactly such a name, that no one holds (AbandonedFiles.h), whatever process id the name
// carries: in a sandbox or a container every start may have the same one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Writes all the bytes to the descriptor; 0 or errno.
int Write_all(int descriptor, const void* data, size_t size);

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
    // a crash. Without, a crash may leave the old file or an empty new one, never a part of
    // the new one.
    int Commit(bool durable = true);

private:
    void discard();

    std::string m_path;
    std::string m_temporary;
    int m_file = -1;
};

// Puts the file's bytes on disk, not following a link; 0 or errno.
int Sync_file(const std::string& path);
// Puts the folder's entries on disk, where the file system can; 0 or errno.
int Sync_folder(const std::string& folder);
