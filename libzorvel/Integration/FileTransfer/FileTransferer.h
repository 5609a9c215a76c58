// Whole files moved over network connections. A transfer binds a local file, opened for
// overlapped I/O on the owning thread's completion port, to a cache between that file and
// a connection that a concrete class owns. CFileReceiver (FileReceiver.h) writes arriving
// bytes; CFileSender (FileSender.h) reads the file and feeds the connection as fast as it
// drains. Everything runs on the thread that owns the transfer; there are no locks.
//
// Numbers the family reports itself: 2 no local path; 9 the file was not open when a
// receiver's end came; 13 a path that leaves the transfer's root folder; 17 Attach_file
// while a file is open; 32 the connection closed before a sender finished; 115 a size
// that differs from the announced one (receiver) or from the file's (sender); 132 end of
// file (a sender with nothing to send). Everything else comes from the file layer or the
// connection.
#pragma once

#include <cstdint>
#include <string>

#include "libzorvel/Utilities/AsyncFile.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "platform/base/RootFolder.h"

class CFileTransferer : public IFileCallback
{
public:
    // Flow control: a sender stops reading ahead once this many bytes wait in its cache.
    static constexpr unsigned int cache_limit = 32768;
    // A receiver stops its connection's reading once this many bytes wait for the file.
    // Well above one socket receive (100 KB), so that the connection keeps reading while
    // a write is out: at 32 KiB every receive stopped it, and network and disk took turns.
    static constexpr unsigned int receive_limit = 1u << 20;
    // A sender's read size.
    static constexpr unsigned int read_block = 819200;

    explicit CFileTransferer(const char* path = nullptr, const char* mode = nullptr);
    // The file's callback is this object: a transfer is not copied.
    CFileTransferer(const CFileTransferer&) = delete;
    CFileTransferer& operator=(const CFileTransferer&) = delete;
    ~CFileTransferer() override;

    void Read_result(int, const char*, unsigned int) override {}
    void Write_result(int) override {}
    virtual uint64_t Get_bytes_transfered() const;
    virtual void Set_max_speed(unsigned int bytes_per_second) = 0;
    virtual unsigned int Get_speed() const = 0;
    virtual void Disconnect() = 0;
    virtual void Do_resume() {}
    virtual void Do_suspend() {}
    virtual void Result(int error);

    void Set_file_path(const char* path) { m_path = path ? path : ""; }
    const char* Get_file_path() const { return m_path.c_str(); }
    // Confines the file path to a folder: the path is then taken relative to it, and
    // opening refuses (13) an absolute path, a ".." step, or a symbolic link that leads
    // out of the folder. For transfers that serve or store files named by a peer. The
    // folder is opened with the file and everything done to the file afterwards is
    // resolved beneath that descriptor, so a link swapped in after the check cannot
    // lead out either.
    void Set_root_folder(const char* folder) { m_root = folder ? folder : ""; }
    const char* Get_root_folder() const { return m_root.c_str(); }

    uint64_t Get_offset() const { return m_file.Get_offset(); }
    // Sets both file positions when the file is open, else keeps it for the open. 0.
    int Set_offset(uint64_t offset);
    // The open file's size; 0 without one.
    uint64_t Get_file_size() const { return m_file.Get_file_size(); }
    void Close_file();
    // Disconnect, then close the file.
    void Stop();
    void Suspend();
    void Resume();
    // Takes a file opened elsewhere; 17 while the transfer's own file is open.
    int Attach_file(CAsyncFile file);
    // Hands out the file (its callback cleared) and puts a new unopened one in its place.
    CAsyncFile Detach_file();

    // The path that a root folder and a file path name: 0, 2 for an empty path, 13 for
    // one that leaves the folder (absolute, "..", or a symbolic link out of it).
    // Without a root the path is taken as it stands.
    static int Resolve_path(const std::string& root, const std::string& path, std::string* out);

protected:
    // A new string moved in: assigning the literal in place makes GCC 12 warn (-Wrestrict) at -O3.
    void Set_mode(const char* mode) { m_mode = std::string(mode ? mode : ""); }
    const char* Get_mode() const { return m_mode.c_str(); }
    CAsyncFile Get_file() { return m_file; }
    CDynamicBufferBase<char> Get_cache() { return m_cache; }
    bool Is_suspended() const { return m_suspended; }
    bool Is_over() const { return m_over; }
    bool Is_file_open() const { return m_file.Is_valid(); }
    bool Is_file_working() const { return m_file.Is_working(); }
    // Opens the file in the transfer's mode unless it is open (2: no path); the pending
    // offset then applies. Clears the over mark. 0 or the open's error.
    int Prepare_file();
    void Prepare() { m_over = false; }
    // The file that Prepare_file opens for the file path (a receiver writes to a
    // temporary name), and what it does before opening, given the path as the file
    // operations below take it.
    virtual std::string Working_path(const std::string& path) const { return path; }
    virtual int Before_open(const std::string&) { return 0; }
    // The file path last opened by Prepare_file (empty for an attached file).
    const std::string& Get_opened_path() const { return m_opened; }
    // Operations on files named as the opened path is: beneath the root folder when the
    // file was opened under one, else as they stand. 0 or the error number.
    int Rename_file(const std::string& from, const std::string& to);
    int Remove_file(const std::string& path);
    int Truncate_file(const std::string& path, uint64_t size);
    // Whether anything is there, a symbolic link counting as itself.
    bool File_exists(const std::string& path);
    void Set_over() { m_over = true; }

    CAsyncFile m_file;
    CDynamicBufferBase<char> m_cache;

private:
    std::string m_path;
    std::string m_root;
    std::string m_opened;
    CRootFolder m_root_folder;
    std::string m_mode;
    bool m_suspended = false;
    bool m_over = false;
    uint64_t m_pending_offset = 0;
};
