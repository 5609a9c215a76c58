/*
 * Runs overlapped file reads and writes one after another without waiting for each to finish. Open
 * and Attach bind a handle to the completion port with the core as its receiver. Read and Write
 * then fill a record and pass it to issue, which stamps the future offset into it, starts it and
 * counts it as pending. Io_completed later takes the count down, advances the completed offset and
 * hands the result to the callback. The pending count also keeps the core alive until the last
 * record is back.
 */
#include "libzorvel/Utilities/AsyncFile.h"

#include <cstring>
#include <string>

#include "libzorvel/Utilities/Directory.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/ErrorUtil.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/File.h"
#include "platform/base/RootFolder.h"
#include "platform/base/Synch.h"
#include "platform/base/WinError.h"
#include "platform/base/FilePath.h"

namespace
{
constexpr unsigned int printf_reserve = 1024;

int error_number(DWORD code)
{
    return CErrorUtil::Error_code_to_error_number(code);
}

// OVERLAPPED takes the position as two 32-bit halves: offset 0x100000005 becomes Offset 5 and
// OffsetHigh 1.
void set_position(OVERLAPPED& overlapped, uint64_t offset)
{
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
}

// Creates the directories above the file; a failure shows in the open that follows.
void make_parent_directories(const char* path)
{
    const size_t last = Last_separator(path);
    // A bare file name, or one directly under the root, has no directory to create. With the last
    // separator at index 6, "logs/x/a.txt" gives "logs/x".
    if (last == std::string_view::npos || last == 0)
        return;
    CDirectory::mkdir_recursivly(std::string(path, last).c_str());
}
}

CAsyncFileCore::~CAsyncFileCore()
{
    Close();
}

int CAsyncFileCore::Open(const char* path, const char* mode, CRootFolder* root)
{
    // The old file is closed and the offsets cleared before the arguments are checked, so even a
    // refused call leaves the core without its former file.
    m_completed_offset = m_future_offset = 0;
    Close();
    if (!path || !*path || !mode || !*mode)
        return CRT_EINVAL;

    DWORD access = GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ;
    DWORD disposition;
    // Only the first character of the mode counts, so "rb" opens like "r".
    switch (mode[0])
    {
    case 'r':
        access = GENERIC_READ;
        // A reader has to share writing too, or opening a file that a writer still holds would
        // fail with a sharing violation.
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        disposition = OPEN_EXISTING;
        break;
    case 'w': disposition = CREATE_ALWAYS; break;
    // Unlike CREATE_ALWAYS, this keeps the existing content.
    case 'a': disposition = OPEN_ALWAYS; break;
    default: return CRT_EINVAL;
    }
    if (mode[0] != 'r')
    {
        if (root)
            root->Create_folders(path);
        else
            make_parent_directories(path);
    }

    HANDLE file = root ? root->Create_file(path, access, disposition)
                       : CreateFileA(path, access, share, nullptr, disposition,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return error_number(GetLastError());
    // Out of descriptors the thread may have no port for it: the file is not kept.
    if (!CCompletionPortManager::Instance().Register_completion_port(file, this))
    {
        // Saved first, because CloseHandle may overwrite the thread's last error.
        DWORD error = GetLastError();
        CloseHandle(file);
        return error_number(error);
    }
    m_file = file;
    // Each write carries an explicit position, so appending means starting at the present end: a
    // file of 500 bytes sets both offsets to 500.
    if (mode[0] == 'a')
        Set_offset(Get_file_size());
    return 0;
}

int CAsyncFileCore::Read(unsigned int n)
{
    if (m_file == INVALID_HANDLE_VALUE)
        return CRT_EBADF;
    if (n == 0)
        return CRT_EINVAL;
    CCompletionPortManager& manager = CCompletionPortManager::Instance();
    SPerIoData* record = manager.AllocPerIoData();
    record->Reserve(n);
    record->operation = IO_OPERATION_READ;
    return issue(manager, record, n);
}

int CAsyncFileCore::Write(const char* data, unsigned int length)
{
    if (m_file == INVALID_HANDLE_VALUE)
        return CRT_EBADF;
    if (length == 0 && data)
        length = static_cast<unsigned int>(strlen(data));
    if (length == 0)
        return CRT_EINVAL;
    CCompletionPortManager& manager = CCompletionPortManager::Instance();
    SPerIoData* record = manager.AllocPerIoData();
    record->Reserve(length);
    record->byte_count = length;
    record->operation = IO_OPERATION_WRITE;
    // The bytes are copied into the record, which lives until completion, so the caller may reuse
    // its data as soon as Write returns.
    memcpy(record->buffer, data, length);
    return issue(manager, record, length);
}

int CAsyncFileCore::issue(CCompletionPortManager& manager, SPerIoData* record, unsigned int length)
{
    set_position(record->overlapped, m_future_offset);
    BOOL started = record->operation == IO_OPERATION_READ
                       ? ReadFile(m_file, record->buffer, length, nullptr, &record->overlapped)
                       : WriteFile(m_file, record->buffer, length, nullptr, &record->overlapped);
    if (!started)
    {
        // ERROR_IO_PENDING is the normal outcome of an overlapped call. After any other error no
        // completion will arrive, so the record has to be given back here.
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
        {
            manager.RecyclePerIoData(record);  // offsets and pending count stay as they were
            return error_number(error);
        }
    }
    // Advances by the requested length at once, so two reads of 100 bytes from offset 0 go to 0
    // and 100 even while the first is still running.
    m_future_offset += length;
    ++m_pending;
    return 0;
}

int CAsyncFileCore::Write(uint64_t offset, const char* data, unsigned int length)
{
    // Moves both offsets, so later writes continue from here: 20 bytes written at 100 leave the
    // future offset at 120.
    Set_offset(offset);
    return Write(data, length);
}

int CAsyncFileCore::vprintf(const char* format, va_list arguments)
{
    // An empty format counts as success, even when no file is open.
    if (!format || !*format)
        return 0;
    CDynamicBuffer text;
    text.Reserve(static_cast<unsigned int>(strlen(format)) + printf_reserve);
    text.Vprintf(format, arguments);
    return Write(text.Get_data(), text.Get_length());
}

void CAsyncFileCore::Close()
{
    if (m_file == INVALID_HANDLE_VALUE)
        return;
    // m_pending is left alone, because operations still in flight complete afterwards and count
    // themselves down.
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

uint64_t CAsyncFileCore::Get_file_size() const
{
    LARGE_INTEGER size;
    // An empty file also gives 0, so the result alone does not reveal a failure.
    if (m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_file, &size))
        return 0;
    return static_cast<uint64_t>(size.QuadPart);
}

int CAsyncFileCore::Attach(void* handle, bool at_end)
{
    if (m_file != INVALID_HANDLE_VALUE)
        return CRT_EEXIST;
    // Bound here so that its operations complete to this core (a detached handle is
    // re-keyed to it). Unbound, the handle stays the caller's.
    if (!CCompletionPortManager::Instance().Register_completion_port(handle, this))
        return error_number(GetLastError());
    m_file = handle;
    LARGE_INTEGER size;
    // The size is read only when at_end is set; if that query fails, the offset starts at 0.
    Set_offset(at_end && GetFileSizeEx(handle, &size) ? static_cast<uint64_t>(size.QuadPart) : 0);
    return 0;
}

void* CAsyncFileCore::Detach()
{
    // The handle is not closed, and ownership passes to the caller. With no file held, the result
    // is INVALID_HANDLE_VALUE.
    HANDLE file = m_file;
    m_file = INVALID_HANDLE_VALUE;
    return file;
}

void CAsyncFileCore::Io_completed(SPerIoData* data, unsigned long error)
{
    // Must come before Test_delete, since a core with pending operations counts as busy and would
    // not be released.
    --m_pending;
    // Released by its last handle and nothing left in flight: this was the last thing
    // keeping the core alive, and nobody is left to tell.
    if (Test_delete())
        return;
    int result = error_number(static_cast<DWORD>(error));
    // A failed operation leaves the completed offset where it was, although the future offset has
    // already moved past it.
    if (result == 0)
        m_completed_offset += data->byte_count;
    if (If_should_delete() || !m_callback)
        return;
    // The callback may drop the last handle; the core then goes when it returns.
    Set_core_busy(true);
    if (data->operation == IO_OPERATION_WRITE)
        m_callback->Write_result(result);
    else if (data->operation == IO_OPERATION_READ)
        m_callback->Read_result(result, data->buffer, data->byte_count);
    // The busy mark must be cleared before the test, or the core could not go. No member may be
    // touched after Test_delete, which may have destroyed the object.
    Set_core_busy(false);
    Test_delete();
}

CAsyncFile::CAsyncFile(IFileCallback* callback, const char* path, const char* mode)
    : CRefShell(new CAsyncFileCore(callback))
{
    if (path && *path && mode && *mode)
        m_core->Open(path, mode);
}

int CAsyncFile::printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // This is 0 or an error number, not the character count that the C function returns.
    int result = m_core->vprintf(format, arguments);
    va_end(arguments);
    return result;
}
