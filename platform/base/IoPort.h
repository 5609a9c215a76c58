// The machinery behind completion ports and overlapped files. Private to platform/base.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/IoCompletionPort.h"
#include "platform/base/KernelObject.h"

class CIoPort;
class CFileObject;

enum class EIoKind
{
    read,
    write,
    posted,  // a completion queued by PostQueuedCompletionStatus
    // Socket operations.
    connect,
    accept,      // the accepted connection replaces the descriptor accept_fd
    send,
    recv,        // unlike read, 0 bytes is a success: the peer closed
    disconnect,  // performed as it starts
};

// Reads wait for input readiness, the other kinds for output readiness.
inline bool Is_input_kind(EIoKind kind)
{
    return kind == EIoKind::read || kind == EIoKind::recv || kind == EIoKind::accept;
}

// One operation from its start to the moment its completion is dequeued.
struct SIoRequest
{
    // Not owned: the caller's record and bytes, which must last until the completion.
    OVERLAPPED* overlapped = nullptr;
    ULONG_PTR key = 0;
    EIoKind kind = EIoKind::read;
    int fd = -1;
    bool seekable = true;
    char* buffer = nullptr;  // not owned: the caller's
    DWORD length = 0;
    uint64_t offset = 0;
    // Connect: the peer's address. Accept: the descriptor the new connection takes over.
    sockaddr_storage address{};
    socklen_t address_length = 0;
    int accept_fd = -1;
    // Send: bytes already gone by earlier partial sends of this request.
    DWORD sent = 0;
    // The result, set when the operation ends.
    DWORD bytes = 0;
    DWORD error = 0;
    // Pending operations of one file, in the order they started; file is null once the
    // operation has ended or its file has been closed.
    CFileObject* file = nullptr;  // not owned
    SIoRequest* previous = nullptr;
    SIoRequest* next = nullptr;
};

class CFileObject final : public CKernelObject
{
public:
    CFileObject(int fd, DWORD access, bool seekable) : m_fd(fd), m_access(access), m_seekable(seekable) {}
    // Ends the file's pending operations as cancelled, then closes the descriptor.
    ~CFileObject() override;

    // The file behind a handle; null for any other handle.
    static CFileObject* From_handle(HANDLE handle)
    {
        if (!handle || handle == INVALID_HANDLE_VALUE)
            return nullptr;
        return dynamic_cast<CFileObject*>(static_cast<CKernelObject*>(handle));
    }

    int Get_fd() const { return m_fd; }
    bool Can(DWORD access) const { return (m_access & access) == access; }
    bool Is_seekable() const { return m_seekable; }
    const std::shared_ptr<CIoPort>& Get_port() const { return m_port; }

private:
    friend class CIoPort;
    friend class CEpollPort;
    friend class CUringPort;

    const int m_fd;
    const DWORD m_access;
    const bool m_seekable;
    // Set when the file is bound; the port lives as long as any file bound to it.
    std::shared_ptr<CIoPort> m_port;
    ULONG_PTR m_key = 0;
    // Not owned: the port's requests, linked here while they are pending.
    SIoRequest* m_first_pending = nullptr;
    SIoRequest* m_last_pending = nullptr;
    uint64_t m_id = 0;  // the epoll backend's name for the file
    uint32_t m_watched = 0;  // the epoll backend's interest registered for the file, 0 when none
};

// The queue of one port. Operations may start on any thread; one thread dequeues.
class CIoPort : public std::enable_shared_from_this<CIoPort>
{
public:
    virtual ~CIoPort();

    // The backend of new ports: io_uring when the kernel grants it, else epoll.
    static std::shared_ptr<CIoPort> Create();
    static const char* Backend_name();

    // Binds the file with its completion key; false when it is bound to another port.
    bool Bind(CFileObject* file, ULONG_PTR key);
    // Starts a read or write of a bound file. False with the Windows error code when the
    // operation did not start.
    bool Start(CFileObject* file, EIoKind kind, void* buffer, DWORD length, OVERLAPPED* overlapped, DWORD* error);
    // Starts a connect to the address, or an accept into the descriptor of target.
    bool Start_connect(CFileObject* file, const sockaddr* address, socklen_t length, OVERLAPPED* overlapped,
                       DWORD* error);
    bool Start_accept(CFileObject* file, CFileObject* target, OVERLAPPED* overlapped, DWORD* error);
    void Post(DWORD bytes, ULONG_PTR key, OVERLAPPED* overlapped);
    void Wake();
    // The calling thread becomes the port's dequeuing thread.
    BOOL Dequeue(DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped, DWORD ms);
    // False while the record's operation on the file is under way; else true with its
    // result. On the dequeuing thread, what the thread started goes to the kernel and what
    // the backend has finished is taken in first, without dequeuing anything.
    bool Has_ended(CFileObject* file, const OVERLAPPED* overlapped, DWORD* bytes, DWORD* error);
    // Hands the kernel the operations whose submission waits (see start_request); true when
    // the kernel refused them and they ended with its error, to be dequeued.
    bool Flush();
    // The file is closing: its operations not yet performed end as cancelled; those
    // already performed keep their result.
    virtual void Close_file(CFileObject* file) = 0;
    // The file's operations not yet performed end as cancelled; the file stays open.
    virtual void Cancel_file(CFileObject* file) = 0;

protected:
    CIoPort();

    // Under m_lock: hands the request to the backend; false with an error code when the
    // backend refused it at once. A backend may keep the submission of a request started
    // on the dequeuing thread until that thread waits (see May_defer_submission).
    virtual bool start_request(SIoRequest* request, DWORD* error) = 0;
    // Under m_lock: true when the calling thread is the dequeuing thread, so that what it
    // starts now may be submitted together before it next waits: on this port, or in any
    // platform wait (Flush_thread_io). A thread keeps submissions waiting for one port at
    // a time; others it starts meanwhile go at once.
    bool May_defer_submission();
    // Under m_lock: submits what start_request kept waiting.
    virtual void submit_queued() {}
    // Waits at most ms (INFINITE: no limit, 0: no wait) for backend events and moves what
    // ended into m_done. Called by the dequeuing thread, without m_lock.
    virtual void wait(DWORD ms) = 0;
    virtual void on_bind(CFileObject* file) {}

    // Under m_lock: the request's result from a Linux result (bytes, or -errno).
    void finish(SIoRequest* request, long result);
    // Under m_lock: the request ends as cancelled.
    void cancel(SIoRequest* request);
    void unlink(SIoRequest* request);
    // Wakes the dequeuing thread from the backend wait; merged until the wait notices.
    void signal();
    // The dequeuing thread saw the signal.
    void signal_taken() { m_signalled = false; }

    std::mutex m_lock;
    std::deque<SIoRequest*> m_done;  // ended, waiting to be dequeued; into m_requests
    int m_eventfd = -1;

private:
    SIoRequest* prepare(CFileObject* file, EIoKind kind, OVERLAPPED* overlapped);
    SIoRequest* alloc_request();
    void free_request(SIoRequest* request);
    bool start_linked(SIoRequest* request, CFileObject* file, DWORD* error);

    std::vector<std::unique_ptr<SIoRequest>> m_requests;  // every request ever made
    std::vector<SIoRequest*> m_free_requests;  // into m_requests
    std::atomic<bool> m_signalled{false};
    std::atomic<bool> m_wake_pending{false};
    std::atomic<uint64_t> m_dequeuer{0};  // the id of the thread that last dequeued, 0 before
};

// Submits what the calling thread's port keeps waiting for the thread's next wait. The
// platform's blocking waits call it, so that a thread that blocks before it comes back to
// its port (a handler waiting for an answer) has its operations under way meanwhile. True
// when operations ended at once with the kernel's refusal.
bool Flush_thread_io();

// For tests: the next count io_uring submissions (of any port) fail with the errno instead
// of entering the kernel (0: none). The number of times io_uring ports have entered the
// kernel to submit. The number of submission entries of io_uring ports made from now on
// (0: the usual number); the ring has twice as many completion slots.
void Set_uring_submit_failure_for_test(int error, unsigned count = UINT_MAX);
uint64_t Get_uring_submit_count_for_test();
void Set_uring_ring_entries_for_test(unsigned entries);

std::shared_ptr<CIoPort> Create_uring_port();  // null when the kernel refuses io_uring
std::shared_ptr<CIoPort> Create_epoll_port();
