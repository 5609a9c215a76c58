/*
 * Carries overlapped operations from their start to their dequeued completion, the part that the
 * io_uring and epoll backends share. A started operation becomes a request linked into its file's
 * pending list and handed to the backend. When it ends, finish or cancel unlinks it and appends it
 * to m_done, from which Dequeue copies the result into the caller's record and recycles the
 * request. m_lock guards the lists, and signal brings the dequeuing thread out of the backend's
 * wait. The Win32-shaped functions at the end check their handles and pass the work to the port.
 */
#include "platform/base/IoPort.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/base/WinError.h"

namespace
{
enum class EBackend
{
    uring,
    epoll,
};

// Decided once per process: forced by ZORVEL_IO_BACKEND, else io_uring where the kernel
// grants a ring.
EBackend chosen_backend()
{
    static const EBackend backend = [] {
        const char* forced = getenv("ZORVEL_IO_BACKEND");
        if (forced && strcmp(forced, "epoll") == 0)
            return EBackend::epoll;
        // The probe makes a real ring and drops it at once. Initialization of the static runs it a
        // single time even when several threads ask together.
        return Create_uring_port() ? EBackend::uring : EBackend::epoll;
    }();
    return backend;
}

// What a port's HANDLE points to. Closing it leaves the queue to the files still bound.
class CPortHandle final : public CKernelObject
{
public:
    explicit CPortHandle(std::shared_ptr<CIoPort> port) : m_port(std::move(port)) {}
    CIoPort* Get_port() const { return m_port.get(); }
    const std::shared_ptr<CIoPort>& Get_shared() const { return m_port; }

private:
    std::shared_ptr<CIoPort> m_port;
};

// A thread's name for the ports it dequeues from: unique for the life of the process, unlike
// the address of a thread-local, which a later thread may reuse.
uint64_t this_thread_id()
{
    static std::atomic<uint64_t> last{0};
    // Ids start at 1, so the initial 0 of m_dequeuer matches no thread.
    thread_local const uint64_t id = ++last;
    return id;
}

// The port whose submissions wait for this thread's next wait.
thread_local std::weak_ptr<CIoPort> t_unsubmitted;

CPortHandle* as_port(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    // The cast tells a port from other kernel objects: a file's handle gives null. The handle must
    // still point to a live object.
    return dynamic_cast<CPortHandle*>(static_cast<CKernelObject*>(handle));
}
}

CFileObject::~CFileObject()
{
    // Operations end before the descriptor closes: the system may give its number to the next file
    // opened, and an operation still under way would then reach that file.
    if (m_port)
        m_port->Close_file(this);
    close(m_fd);
}

CIoPort::CIoPort() = default;

CIoPort::~CIoPort()
{
    if (m_eventfd >= 0)
        close(m_eventfd);
}

std::shared_ptr<CIoPort> CIoPort::Create()
{
    // A ring may be refused now although the probe got one, for instance at a resource limit; this
    // port then uses epoll.
    if (chosen_backend() == EBackend::uring)
        if (std::shared_ptr<CIoPort> port = Create_uring_port())
            return port;
    return Create_epoll_port();
}

const char* CIoPort::Backend_name()
{
    return chosen_backend() == EBackend::uring ? "io_uring" : "epoll";
}

bool CIoPort::Bind(CFileObject* file, ULONG_PTR key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A file cannot move to another port, as its pending requests are kept under the first port's
    // lock. Binding to the same port again changes the key only for later operations, because
    // prepare copies the key into each request.
    if (file->m_port && file->m_port.get() != this)
        return false;
    file->m_key = key;
    if (!file->m_port)
    {
        file->m_port = shared_from_this();
        on_bind(file);
    }
    return true;
}

SIoRequest* CIoPort::alloc_request()
{
    // Under m_lock. Requests are reused, so m_requests grows only when none is free. Each lies in
    // its own allocation, so the pointers held in the lists stay valid when the vector grows.
    if (m_free_requests.empty())
    {
        m_requests.push_back(std::make_unique<SIoRequest>());
        return m_requests.back().get();
    }
    SIoRequest* request = m_free_requests.back();
    m_free_requests.pop_back();
    return request;
}

// Under m_lock. The reset clears all that the last use left, such as sent and error, so whoever
// takes the request next sets only what differs from the defaults. The request must be out of
// every list by now.
void CIoPort::free_request(SIoRequest* request)
{
    *request = SIoRequest();
    m_free_requests.push_back(request);
}

SIoRequest* CIoPort::prepare(CFileObject* file, EIoKind kind, OVERLAPPED* overlapped)
{
    SIoRequest* request = alloc_request();
    request->overlapped = overlapped;
    request->key = file->m_key;
    request->kind = kind;
    request->fd = file->m_fd;
    request->seekable = file->m_seekable;
    // Widened before the shift, or the high half would be lost: Offset 16 with OffsetHigh 1 gives
    // 4294967312.
    request->offset = overlapped->Offset | static_cast<uint64_t>(overlapped->OffsetHigh) << 32;
    return request;
}

// Under m_lock: queues the request behind the file's pending ones and starts it.
bool CIoPort::start_linked(SIoRequest* request, CFileObject* file, DWORD* error)
{
    // Linked before it starts, because an operation may end during its start, as the disconnect
    // below does, and finish then unlinks it.
    request->file = file;
    request->previous = file->m_last_pending;
    if (file->m_last_pending)
        file->m_last_pending->next = request;
    else
        file->m_first_pending = request;
    file->m_last_pending = request;

    if (request->kind == EIoKind::disconnect)
    {
        // Nothing to wait for: the send side closes now (the peer reads its end) and the
        // end is queued like any other. Sends started before it go first.
        submit_queued();
        finish(request, shutdown(request->fd, SHUT_WR) == 0 ? 0 : -errno);
        signal();
        return true;
    }
    if (start_request(request, error))
        return true;
    // A refused start never reaches m_done, so no completion follows and the error code is the
    // caller's only answer.
    unlink(request);
    free_request(request);
    return false;
}

bool CIoPort::Start(CFileObject* file, EIoKind kind, void* buffer, DWORD length, OVERLAPPED* overlapped, DWORD* error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    SIoRequest* request = prepare(file, kind, overlapped);
    request->buffer = static_cast<char*>(buffer);
    request->length = length;
    return start_linked(request, file, error);
}

bool CIoPort::Start_connect(CFileObject* file, const sockaddr* address, socklen_t length, OVERLAPPED* overlapped,
                            DWORD* error)
{
    // The address is copied into the request, so the caller's copy need not outlast the call; this
    // check keeps the copy within its storage.
    if (length > sizeof(sockaddr_storage))
    {
        *error = WSAEFAULT;
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    SIoRequest* request = prepare(file, EIoKind::connect, overlapped);
    memcpy(&request->address, address, length);
    request->address_length = length;
    return start_linked(request, file, error);
}

bool CIoPort::Start_accept(CFileObject* file, CFileObject* target, OVERLAPPED* overlapped, DWORD* error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    SIoRequest* request = prepare(file, EIoKind::accept, overlapped);
    // Only the descriptor's number is kept, without a reference to target, so target must stay
    // open until the accept has ended.
    request->accept_fd = target->m_fd;
    return start_linked(request, file, error);
}

void CIoPort::unlink(SIoRequest* request)
{
    // A null file means the request was unlinked before, and a second call does nothing. Otherwise
    // the neighbours, or the file's first and last pointers where there is no neighbour, are
    // joined past it.
    CFileObject* file = request->file;
    if (!file)
        return;
    (request->previous ? request->previous->next : file->m_first_pending) = request->next;
    (request->next ? request->next->previous : file->m_last_pending) = request->previous;
    request->file = nullptr;
    request->previous = request->next = nullptr;
}

void CIoPort::finish(SIoRequest* request, long result)
{
    // A stream send ends only when every byte has gone, as an overlapped send does: a
    // short send goes on with the rest.
    if (request->kind == EIoKind::send && request->file && result > 0 && static_cast<DWORD>(result) < request->length)
    {
        // With 100 bytes asked and 60 gone, sent becomes 60 and the other 40 start again. When
        // those have gone, 60 is added to the 40 and the completion reports 100. The request stays
        // linked meanwhile, so it still counts as pending.
        request->sent += static_cast<DWORD>(result);
        request->buffer += result;
        request->length -= static_cast<DWORD>(result);
        DWORD error = 0;
        if (start_request(request, &error))
            return;
        result = -EIO;
    }
    if (request->kind == EIoKind::send && result >= 0)
        result += request->sent;
    unlink(request);
    if (result < 0)
    {
        request->error = Win32_error_from_errno(static_cast<int>(-result));
        request->bytes = 0;
    }
    else if (request->kind == EIoKind::accept)
    {
        // The accepting socket keeps its handle and takes over the new connection.
        int accepted = static_cast<int>(result);
        // dup3 closes the socket that held this number and puts the connection there in one step.
        // The close-on-exec flag is given because a duplicate does not inherit it. The temporary
        // descriptor can then be closed, as the duplicate keeps the connection open.
        if (dup3(accepted, request->accept_fd, O_CLOEXEC) < 0)
            request->error = Win32_error_from_errno(errno);
        close(accepted);
        request->bytes = 0;
    }
    else if (request->kind == EIoKind::connect)
    {
        request->bytes = 0;
    }
    else if (result == 0 && request->kind == EIoKind::read && request->length != 0)
    {
        // Nothing more to read: the end of a file, or a pipe whose writer has gone.
        request->error = request->seekable ? ERROR_HANDLE_EOF : ERROR_BROKEN_PIPE;
    }
    else
    {
        // Also reached with 0 bytes by a read that asked for none and by a recv whose peer has
        // closed; both are successes.
        request->bytes = static_cast<DWORD>(result);
    }
    // Only queued here: waking the dequeuing thread is left to the caller, as start_linked does
    // with signal.
    m_done.push_back(request);
}

void CIoPort::cancel(SIoRequest* request)
{
    unlink(request);
    request->error = ERROR_OPERATION_ABORTED;
    // A send cut off partway reports 0 bytes too, whatever its earlier parts have sent.
    request->bytes = 0;
    m_done.push_back(request);
}

void CIoPort::signal()
{
    // Only the call that turns the flag on writes; later ones rely on that write until
    // signal_taken clears the flag.
    if (!m_signalled.exchange(true))
    {
        uint64_t one = 1;
        ssize_t written = write(m_eventfd, &one, sizeof one);
        (void)written;  // a full counter already wakes the reader
    }
}

void CIoPort::Post(DWORD bytes, ULONG_PTR key, OVERLAPPED* overlapped)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        SIoRequest* request = alloc_request();
        request->kind = EIoKind::posted;
        request->overlapped = overlapped;
        request->key = key;
        request->bytes = bytes;
        m_done.push_back(request);
    }
    // Signalled after the lock is released, so that the woken thread does not run straight into
    // it.
    signal();
}

void CIoPort::Wake()
{
    // A flag instead of a request: three calls before the thread takes one give a single wake-up.
    if (!m_wake_pending.exchange(true))
        signal();
}

bool CIoPort::May_defer_submission()
{
    // Relaxed order is enough, since a thread compares with its own id, which no other thread
    // stores.
    if (m_dequeuer.load(std::memory_order_relaxed) != this_thread_id())
        return false;
    std::shared_ptr<CIoPort> noted = t_unsubmitted.lock();
    // A live note for another port keeps its place, and this port's operation is then submitted at
    // once. The note is weak, so it does not keep a port alive, and an expired one is replaced.
    if (noted)
        return noted.get() == this;
    t_unsubmitted = weak_from_this();
    return true;
}

bool CIoPort::Flush()
{
    std::lock_guard<std::mutex> guard(m_lock);
    size_t done = m_done.size();
    submit_queued();
    // Refused operations end straight into m_done, so its growth under the same lock shows the
    // refusal.
    return m_done.size() != done;
}

bool Flush_thread_io()
{
    std::shared_ptr<CIoPort> port = t_unsubmitted.lock();
    if (!port)
        return false;
    t_unsubmitted.reset();
    return port->Flush();
}

bool CIoPort::Has_ended(CFileObject* file, const OVERLAPPED* overlapped, DWORD* bytes, DWORD* error)
{
    if (m_dequeuer.load(std::memory_order_relaxed) == this_thread_id())
    {
        // Done before m_lock is taken: Flush locks it itself, and the mutex is not recursive.
        Flush_thread_io();
        wait(0);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Looks among the pending, then among the ended but not yet dequeued, and only then in the
    // record, which holds no result until Dequeue fills it.
    for (SIoRequest* request = file->m_first_pending; request; request = request->next)
        if (request->overlapped == overlapped)
            return false;
    for (SIoRequest* request : m_done)
        if (request->overlapped == overlapped)
        {
            *bytes = request->bytes;
            *error = request->error;
            return true;
        }
    // Dequeued already: the record holds the result.
    *bytes = static_cast<DWORD>(overlapped->InternalHigh);
    *error = static_cast<DWORD>(overlapped->Internal);
    return true;
}

BOOL CIoPort::Dequeue(DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped, DWORD ms)
{
    m_dequeuer.store(this_thread_id(), std::memory_order_relaxed);
    using clock = std::chrono::steady_clock;
    // For INFINITE the deadline is never looked at. The steady clock keeps the wait right when the
    // system time is changed.
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
    for (bool waited = false;; waited = true)
    {
        SIoRequest* request = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Completions go before wake-ups: the wake flag is looked at only when this queue is
            // empty.
            if (!m_done.empty())
            {
                request = m_done.front();
                m_done.pop_front();
            }
        }
        if (request)
        {
            *bytes = request->bytes;
            *key = request->key;
            *overlapped = request->overlapped;
            request->overlapped->Internal = request->error;
            request->overlapped->InternalHigh = request->bytes;
            // Copied out because free_request resets the request.
            DWORD error = request->error;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                free_request(request);
            }
            SetLastError(error);
            return error == ERROR_SUCCESS;
        }
        // Taking the flag allows the next Wake to signal again.
        if (m_wake_pending.exchange(false))
        {
            *bytes = 0;
            *key = 0;
            *overlapped = nullptr;
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
        DWORD remaining = INFINITE;
        if (ms != INFINITE)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            // The backend is asked at least once even with ms 0: the first pass has no time left
            // but waited is false, so it calls wait(0); the second looks at m_done again and then
            // gives up.
            if (left <= 0 && waited)
                break;
            remaining = left > 0 ? static_cast<DWORD>(left) : 0;
        }
        // What the thread started since it last waited goes to the kernel together, now.
        if (Flush_thread_io())
            continue;
        // Not reached when the flush had operations refused: their completions are already queued,
        // and waiting could delay them.
        wait(remaining);
    }
    *overlapped = nullptr;
    SetLastError(WAIT_TIMEOUT);
    return FALSE;
}

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR key, DWORD concurrency)
{
    std::shared_ptr<CIoPort> port;
    CPortHandle* port_handle = nullptr;
    if (existing_port)
    {
        port_handle = as_port(existing_port);
        if (!port_handle)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        port = port_handle->Get_shared();
    }
    else
    {
        port = CIoPort::Create();
        if (!port)
        {
            SetLastError(Win32_error_from_errno(errno));
            return nullptr;
        }
    }

    if (file != INVALID_HANDLE_VALUE)
    {
        CFileObject* file_object = CFileObject::From_handle(file);
        if (!file_object)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (!port->Bind(file_object, key))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    if (port_handle)
        return existing_port;
    // Made last, so a failed bind returns without a handle to clean up. It is converted to
    // CKernelObject first because as_port casts the HANDLE back from that type.
    CKernelObject* handle = new CPortHandle(std::move(port));  // owned by the caller's HANDLE
    return handle;
}

BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped, DWORD ms)
{
    CPortHandle* port_handle = as_port(port);
    if (!port_handle || !bytes || !key || !overlapped)
    {
        // A null record tells the caller that the call itself failed, not an operation.
        if (overlapped)
            *overlapped = nullptr;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return port_handle->Get_port()->Dequeue(bytes, key, overlapped, ms);
}

BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, OVERLAPPED* overlapped)
{
    CPortHandle* port_handle = as_port(port);
    if (!port_handle)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Dequeue writes the result into the record, so a null one takes the way of Wake instead of
    // being queued.
    if (overlapped)
        port_handle->Get_port()->Post(bytes, key, overlapped);
    else
        port_handle->Get_port()->Wake();
    return TRUE;
}

BOOL CancelIoEx(HANDLE handle, OVERLAPPED* overlapped)
{
    (void)overlapped;
    CFileObject* file = CFileObject::From_handle(handle);
    if (!file)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A file bound to no port has no overlapped operations to end, which counts as success.
    if (file->Get_port())
        file->Get_port()->Cancel_file(file);
    return TRUE;
}

BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait)
{
    CFileObject* file = CFileObject::From_handle(handle);
    if (!file || !overlapped || !bytes || wait)
    {
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    if (!file->Get_port())
        error = ERROR_INVALID_PARAMETER;  // never bound: no overlapped operation of its ended
    else if (!file->Get_port()->Has_ended(file, overlapped, bytes, &error))
        error = ERROR_IO_INCOMPLETE;
    // While the operation is under way, *bytes is left untouched.
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

const char* GetIoCompletionBackend()
{
    return CIoPort::Backend_name();
}
