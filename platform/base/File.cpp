/*
 * Opens files and moves data through Win32-shaped calls over POSIX descriptors. CreateFileA
 * translates the access and disposition, opens the path and lets File_handle wrap the descriptor
 * in a CFileObject. ReadFile and WriteFile both go through start, which checks the handle and its
 * access, then either makes one blocking call or passes the operation to the file's completion
 * port. Failures leave their code in SetLastError.
 */
#include "platform/base/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/FileHandle.h"
#include "platform/base/IoPort.h"
#include "platform/base/WinError.h"
#include "platform/base/FilePath.h"

namespace
{
BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The presence of an OVERLAPPED record alone chooses between the two ways; the flags given to
// CreateFileA play no part. On the port's way done is left untouched.
BOOL start(HANDLE handle, DWORD access, EIoKind kind, void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped)
{
    CFileObject* file = CFileObject::From_handle(handle);
    if (!file)
        return fail(ERROR_INVALID_HANDLE);
    if (!file->Can(access))
        return fail(ERROR_ACCESS_DENIED);
    if (!overlapped)
    {
        // One system call, with no loop: fewer bytes than asked for still count as success, so the
        // caller must look at done. A read at the end of a file returns TRUE with 0 bytes.
        ssize_t result = kind == EIoKind::read ? read(file->Get_fd(), buffer, length)
                                               : write(file->Get_fd(), buffer, length);
        if (result < 0)
            return fail(Win32_error_from_errno(errno));
        if (done)
            *done = static_cast<DWORD>(result);
        return TRUE;
    }
    // An overlapped operation ends only through a completion port.
    const std::shared_ptr<CIoPort>& port = file->Get_port();
    if (!port)
        return fail(ERROR_INVALID_PARAMETER);
    DWORD error = ERROR_SUCCESS;
    if (!port->Start(file, kind, buffer, length, overlapped, &error))
        return fail(error);
    // A successful start is also reported as FALSE, so callers must tell ERROR_IO_PENDING from
    // real errors. The buffer and the record have to stay valid until the operation's end is
    // dequeued.
    return fail(ERROR_IO_PENDING);
}
}

int File_open_flags(DWORD access, DWORD disposition)
{
    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition)
    {
    // O_EXCL makes the existence check and the creation one atomic step, failing if the file is
    // there. OPEN_ALWAYS omits it and keeps existing content; CREATE_ALWAYS empties the file.
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return flags | O_TRUNC;
    default: return -1;
    }
}

// Takes over fd in every case: it is closed on failure and belongs to the new object on success.
HANDLE File_handle(int fd, DWORD access)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);  // a directory is not opened as a file
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    // The last argument is true for regular files and block devices, which have offsets, and false
    // for pipes, sockets and terminals. Going through CKernelObject* makes the handle hold the
    // base part's address, which need not equal that of the CFileObject.
    CKernelObject* file = new CFileObject(fd, access, S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
    return file;  // owned by the caller's HANDLE
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags_and_attributes, HANDLE template_file)
{
    if (!path || !*path)
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const int flags = File_open_flags(access, disposition);
    if (flags < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The process's umask still takes bits off 0666; a umask of 022 gives 0644.
    int fd = open(Posix_path(path).c_str(), flags, 0666);
    if (fd < 0)
    {
        SetLastError(Win32_error_from_errno(errno));
        return INVALID_HANDLE_VALUE;
    }
    return File_handle(fd, access);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* read, OVERLAPPED* overlapped)
{
    return start(file, GENERIC_READ, EIoKind::read, buffer, length, read, overlapped);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written, OVERLAPPED* overlapped)
{
    // start shares one buffer type for both directions, hence the cast; a write only reads from
    // the buffer.
    return start(file, GENERIC_WRITE, EIoKind::write, const_cast<void*>(buffer), length, written, overlapped);
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size)
{
    CFileObject* file = CFileObject::From_handle(handle);
    // A null size gives ERROR_INVALID_HANDLE as well. Access is not checked, so a write-only
    // handle can be asked for its size.
    if (!file || !size)
        return fail(ERROR_INVALID_HANDLE);
    struct stat info;
    if (fstat(file->Get_fd(), &info) != 0)
        return fail(Win32_error_from_errno(errno));
    size->QuadPart = info.st_size;
    return TRUE;
}
