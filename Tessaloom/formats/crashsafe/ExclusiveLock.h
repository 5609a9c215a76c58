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
//   - A lock is the lock of one object. Where a file system gives each spelling of a folder's
//     name an object of its own (FUSE on a card that folds case: "Out" and "OUT" are one folder of
//     two inode numbers), a folder is held by holding the root of its file system, which every
//     spelling reaches as one (FileSystemKinds.h: "numbers kept").
// What a failure means is decided here alone: another holds it (busy), or this file system
// cannot lock that descriptor (cannot), which no caller takes for either "held" or "free".
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <sys/types.h>

enum class ELock
{
    taken,
    busy,    // another open file holds it
    cannot,  // the file system refuses to lock this descriptor
};

// Takes the lock of the open file or folder, without waiting.
ELock Lock_exclusive(int descriptor);

// How long a commit or a clean-up waits for a folder another one holds: far beyond what a commit
// holds it for (a result written, a few renames, a delete and a sync), short of a hang.
constexpr int folder_hold_wait_ms = 30000;

// How a holder waits for a folder that another holds.
struct SHoldWait
{
    int ms = folder_hold_wait_ms;  // at most; 0 not at all
    const std::atomic<bool>* cancel = nullptr;  // not owned: the wait ends where it turns true
    // Called once where a wait for another process's hold begins.
    std::function<void(const std::string& folder)> waiting{};
};

// A folder whose names this holder alone changes among those that hold it too: every commit and
// clean-up holds the folder it writes, renames, places or deletes in (and its folders of files
// aside) from its first change there to its last, so that none finds a name free that another is
// about to take, a temporary at work, or a file aside that another is still to put back or
// delete. On a file system that cannot lock it, it is held all the same, as well as that file
// system lets anything be. Holders of this process take turns first, as long as each needs: only
// another process's hold is waited for at most the wait.
class CFolderHold
{
public:
    CFolderHold() = default;
    ~CFolderHold();
    CFolderHold(CFolderHold&& other) noexcept;
    CFolderHold& operator=(CFolderHold&& other) noexcept;
    CFolderHold(const CFolderHold&) = delete;
    CFolderHold& operator=(const CFolderHold&) = delete;

    // Opens the folder and holds it, waiting as asked while another holds it; 0, EBUSY where it
    // stays held past the wait, ECANCELED where the wait was cancelled, or errno.
    int Take(const std::string& folder, const SHoldWait& wait = {});
    // The same in two steps, for holds taken in the order of what they lock: opens the folder
    // and finds what locks it (0 or errno), then holds it.
    int Open(const std::string& folder);
    int Hold(const SHoldWait& wait = {});
    void Release();
    // The folder's descriptor while it is open, and its path.
    int Descriptor() const { return m_folder; }
    const std::string& Path() const { return m_path; }
    // What is locked while it is held: the folder, or the root of its file system; its device
    // and inode order the holds a commit takes, so that two commits never wait for each other.
    dev_t Locked_device() const { return m_device; }
    ino_t Locked_inode() const { return m_inode; }

private:
    std::string m_path;
    int m_folder = -1;
    int m_lock = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_turn = false;  // this process's turn at what it locks is taken
};

// Called, where set, when a holder finds the folder held by another process and starts to wait:
// a test lets that other go on then. Null for none.
void Set_folder_wait_hook_for_tests(void (*hook)());
