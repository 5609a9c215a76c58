// The one rule of every lock this program takes on what it writes beside the user's files: a
// writer holding its temporary, a commit or a clean-up holding the folder whose names it
// changes, a clean-up making sure no one holds a temporary. Each is an exclusive flock, which
// ends with the process that holds it, whatever its process id and in whatever PID namespace it
// runs.
//   - A folder locks through any descriptor on every file system, but network file systems (NFS,
//     SMB) and FUSE keep a folder's lock on this machine: two machines sharing a folder do not
//     see each other's.
//   - A plain file's lock on NFS is the server's byte-range lock standing in for flock: an
//     exclusive one needs the file open for writing, or it fails with EBADF.
// What a failure means is decided here alone: another holds it (busy), or this file system
// cannot lock that descriptor (cannot), which no caller takes for either "held" or "free".
#pragma once

#include <string>

enum class ELock
{
    taken,
    busy,    // another open file holds it
    cannot,  // the file system refuses to lock this descriptor
};

// Takes the lock of the open file or folder, without waiting.
ELock Lock_exclusive(int descriptor);
// The same, waiting while another holds it, at most wait_ms.
ELock Lock_exclusive_waiting(int descriptor, int wait_ms);

// How long a commit or a clean-up waits for a folder another one holds: far beyond what a commit
// holds it for (two renames, a delete and a sync), short of a hang.
constexpr int folder_hold_wait_ms = 30000;

// A folder whose names this holder alone changes among those that hold it too: every commit and
// clean-up holds the folder it renames, places or deletes in (and its folders of files aside)
// from its first change there to its last, so that none finds a name free that another is about
// to take, or a file aside that another is still to put back or delete. On a file system that
// cannot lock it, it is held all the same, as well as that file system lets anything be.
class CFolderHold
{
public:
    CFolderHold() = default;
    ~CFolderHold();
    CFolderHold(CFolderHold&& other) noexcept;
    CFolderHold& operator=(CFolderHold&& other) noexcept;
    CFolderHold(const CFolderHold&) = delete;
    CFolderHold& operator=(const CFolderHold&) = delete;

    // Opens the folder and holds it, waiting while another holds it; 0, EBUSY where it stays
    // held past the wait, or errno.
    int Take(const std::string& folder, int wait_ms = folder_hold_wait_ms);
    void Release();
    bool Is_held() const { return m_folder >= 0; }
    // The folder's descriptor while it is held.
    int Descriptor() const { return m_folder; }

private:
    int m_folder = -1;
};

// Called, where set, when a holder finds the folder held by another and starts to wait: a test
// lets that other go on then. Null for none.
void Set_folder_wait_hook_for_tests(void (*hook)());
