/*
 * Gives callers a read-only COM stream over a Linux file descriptor. SHCreateStreamOnFileA opens
 * the path, turns directories away and hands out a CFileStream that starts with one reference.
 * From then on the stream owns the descriptor, and the Release that drops the last reference
 * closes it. Read and Seek share the descriptor's single position, so a Seek decides where the
 * next Read begins.
 */
#include "platform/base/FileStream.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/FilePath.h"
#include "platform/base/WinError.h"

namespace
{
// Reads errno, so it must run before any other call that may change it, such as a close.
HRESULT last_error()
{
    return HRESULT_FROM_WIN32(Win32_error_from_errno(errno));
}

class CFileStream final : public IStream
{
public:
    explicit CFileStream(int fd) : m_fd(fd) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream)
        {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG AddRef() override { return ++m_count; }

    ULONG Release() override
    {
        // Kept in a local because the members are gone once delete this has run.
        ULONG count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }

    HRESULT Read(void* data, ULONG count, ULONG* read) override
    {
        ULONG done = 0;
        // One read may return fewer bytes than asked, so the loop goes on to count or to the end
        // of the file. With 10 asked and 4 left, done becomes 4, the next read gives 0, and the
        // result is S_FALSE with 4 in *read.
        while (done < count)
        {
            ssize_t got = ::read(m_fd, static_cast<char*>(data) + done, count - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                if (read)
                    *read = done;
                return last_error();
            }
            if (got == 0)
                break;
            done += static_cast<ULONG>(got);
        }
        if (read)
            *read = done;
        return done == count ? S_OK : S_FALSE;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override
    {
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        // origin is unsigned, so this one comparison keeps the index inside the three-entry table.
        if (origin > STREAM_SEEK_END)
            return E_INVALIDARG;
        off_t position = lseek(m_fd, move.QuadPart, whence[origin]);
        if (position < 0)
            return last_error();
        if (new_position)
            new_position->QuadPart = static_cast<unsigned long long>(position);
        return S_OK;
    }

    HRESULT Stat(STATSTG* statistics, DWORD flag) override
    {
        if (!statistics)
            return E_POINTER;
        struct stat status;
        if (fstat(m_fd, &status) != 0)
            return last_error();
        statistics->type = STGTY_STREAM;
        statistics->cbSize.QuadPart = static_cast<unsigned long long>(status.st_size);
        return S_OK;
    }

private:
    ~CFileStream() { close(m_fd); }

    int m_fd;
    std::atomic<ULONG> m_count{1};
};
}

HRESULT SHCreateStreamOnFileA(LPCSTR path, DWORD mode, IStream** stream)
{
    constexpr DWORD access_bits = 0x3;  // read, write or both
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    if (!path || (mode & access_bits) != STGM_READ)
        return E_INVALIDARG;
    int fd = open(Posix_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return last_error();
    // A directory opens for reading on Linux but is no stream of bytes.
    struct stat status;
    HRESULT result = S_OK;
    if (fstat(fd, &status) != 0)
        result = last_error();
    else if (S_ISDIR(status.st_mode))
        result = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (FAILED(result))
    {
        // No stream owns the descriptor yet, so it is closed here; result was taken from errno
        // beforehand.
        close(fd);
        return result;
    }
    *stream = new CFileStream(fd);  // owned by the caller's reference
    return S_OK;
}
