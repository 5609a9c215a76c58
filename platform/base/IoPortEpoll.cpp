// The epoll backend, for kernels that refuse io_uring. A regular file is always ready:
// its operations are performed as they start, with pread and pwrite, and their ends
// queued like any other. A write to a stream (a pipe) is tried as it starts too; what
// must wait is watched in the epoll set, and the stream's oldest pending read and write
// are performed when it becomes ready. A stream stays watched for
// what it last waited for until readiness comes with nothing pending for it, so that a
// connection that receives again and again does not leave and rejoin the set every time.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "platform/base/IoPort.h"
#include "platform/base/WinError.h"

namespace
{
constexpr uint64_t wake_id = 0;  // the eventfd's name in the epoll set; files count from 1
constexpr int max_events = 64;

long perform(SIoRequest* request)
{
    ssize_t result;
    switch (request->kind)
    {
    case EIoKind::read:
        result = request->seekable
                     ? pread(request->fd, request->buffer, request->length, static_cast<off_t>(request->offset))
                     : read(request->fd, request->buffer, request->length);
        break;
    case EIoKind::write:
        result = request->seekable
                     ? pwrite(request->fd, request->buffer, request->length, static_cast<off_t>(request->offset))
                     : write(request->fd, request->buffer, request->length);
        break;
    case EIoKind::recv: result = recv(request->fd, request->buffer, request->length, MSG_DONTWAIT); break;
    case EIoKind::send:
        result = send(request->fd, request->buffer, request->length, MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
    case EIoKind::accept: result = accept4(request->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); break;
    case EIoKind::connect:
    {
        // Readiness after a connect under way: its outcome is the socket's pending error.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(request->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return -errno;
        return error ? -error : 0;
    }
    default: return -EINVAL;
    }
    return result < 0 ? -errno : result;
}

// A socket operation or a stream write, tried as it starts; -EAGAIN when it must wait for
// readiness.
long try_at_start(SIoRequest* request)
{
    if (request->kind == EIoKind::connect)
    {
        if (connect(request->fd, reinterpret_cast<sockaddr*>(&request->address), request->address_length) == 0)
            return 0;
        return errno == EINPROGRESS ? -EAGAIN : -errno;
    }
    long result = perform(request);
    return result == -EWOULDBLOCK ? -EAGAIN : result;
}
}

class CEpollPort final : public CIoPort
{
public:
    ~CEpollPort() override
    {
        if (m_epoll >= 0)
            close(m_epoll);
    }

    bool Init()
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_eventfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_epoll < 0 || m_eventfd < 0)
            return false;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = wake_id;
        return epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_eventfd, &event) == 0;
    }

    void Close_file(CFileObject* file) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            while (SIoRequest* request = file->m_first_pending)
                cancel(request);
            if (file->m_watched)
                epoll_ctl(m_epoll, EPOLL_CTL_DEL, file->m_fd, nullptr);
            m_files.erase(file->m_id);
        }
        signal();
    }

    void Cancel_file(CFileObject* file) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            while (SIoRequest* request = file->m_first_pending)
                cancel(request);
            watch(file, true);
        }
        signal();
    }

protected:
    void on_bind(CFileObject* file) override
    {
        file->m_id = ++m_last_id;
        m_files[file->m_id] = file;
        if (!file->m_seekable)
            fcntl(file->m_fd, F_SETFL, fcntl(file->m_fd, F_GETFL) | O_NONBLOCK);
    }

    bool start_request(SIoRequest* request, DWORD* error) override
    {
        if (request->seekable)
        {
            finish(request, perform(request));
            signal();
            return true;
        }
        // Output, and socket input, is tried at once: a thread that writes to its peer and
        // then blocks outside its port's wait must not wait for its own write, and it does
        // not on io_uring either. A read of a stream waits for readiness.
        if (request->kind != EIoKind::read && first_of_its_direction(request))
        {
            long result = try_at_start(request);
            if (result != -EAGAIN)
            {
                finish(request, result);
                signal();
                return true;
            }
        }
        if (!watch(request->file, false))
        {
            *error = Win32_error_from_errno(errno);
            return false;
        }
        return true;
    }

    void wait(DWORD ms) override
    {
        epoll_event events[max_events];
        int count = epoll_wait(m_epoll, events, max_events, ms == INFINITE ? -1 : static_cast<int>(ms));
        for (int i = 0; i < count; ++i)
        {
            // epoll_event is packed: its data is copied out, never bound to a reference.
            const uint64_t id = events[i].data.u64;
            if (id == wake_id)
            {
                uint64_t value;
                ssize_t drained = read(m_eventfd, &value, sizeof value);
                (void)drained;
                signal_taken();
                continue;
            }
            std::lock_guard<std::mutex> guard(m_lock);
            // The file may have been closed since epoll_wait returned.
            auto found = m_files.find(id);
            if (found == m_files.end())
                continue;
            CFileObject* file = found->second;
            bool readable = events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR);
            bool writable = events[i].events & (EPOLLOUT | EPOLLHUP | EPOLLERR);
            bool idle = false;
            if (readable)
                idle |= !perform_first(file, true);
            if (writable)
                idle |= !perform_first(file, false);
            // Readiness nobody waits for would come back at every wait: stop watching it.
            if (idle)
                watch(file, true);
        }
    }

private:
    // Under m_lock: performs the oldest pending operation of that direction unless the
    // stream is not ready for it after all. False when none of that direction is pending.
    bool perform_first(CFileObject* file, bool input)
    {
        for (SIoRequest* request = file->m_first_pending; request; request = request->next)
        {
            if (Is_input_kind(request->kind) != input)
                continue;
            long result = perform(request);
            if (result != -EAGAIN && result != -EWOULDBLOCK)
                finish(request, result);
            return true;
        }
        return false;
    }

    static bool first_of_its_direction(SIoRequest* request)
    {
        for (SIoRequest* other = request->file->m_first_pending; other != request; other = other->next)
            if (Is_input_kind(other->kind) == Is_input_kind(request->kind))
                return false;
        return true;
    }

    // Under m_lock: the epoll interest covers the kinds of operation still pending; with
    // drop false it keeps what is registered besides. Unchanged interest costs no call.
    bool watch(CFileObject* file, bool drop)
    {
        uint32_t interest = drop ? 0 : file->m_watched;
        for (SIoRequest* request = file->m_first_pending; request; request = request->next)
            interest |= Is_input_kind(request->kind) ? EPOLLIN : EPOLLOUT;
        if (interest == file->m_watched)
            return true;
        if (!interest)
        {
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, file->m_fd, nullptr);
            file->m_watched = 0;
            return true;
        }
        epoll_event event{};
        event.events = interest;
        event.data.u64 = file->m_id;
        if (epoll_ctl(m_epoll, file->m_watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, file->m_fd, &event) != 0)
            return false;
        file->m_watched = interest;
        return true;
    }

    int m_epoll = -1;
    uint64_t m_last_id = wake_id;
    std::unordered_map<uint64_t, CFileObject*> m_files;  // not owned: files leave when closed
};

std::shared_ptr<CIoPort> Create_epoll_port()
{
    auto port = std::make_shared<CEpollPort>();
    if (!port->Init())
        return nullptr;
    return port;
}
