// The io_uring backend: one ring per port. An operation started on another thread is
// submitted as it starts, so the kernel performs it at once where it can; those the
// dequeuing thread starts are queued in the ring and submitted together before the thread
// next waits (one system call for all that a looper cycle started). Their ends are reaped
// from the ring. An eventfd read kept armed in the ring lets other threads wake the
// dequeuing thread.
#include <liburing.h>
#include <sys/eventfd.h>

#include "platform/base/IoPort.h"
#include "platform/base/WinError.h"

namespace
{
constexpr unsigned ring_entries = 256;
// user_data of the ring's own entries; requests are never at these addresses.
constexpr uint64_t cancel_tag = 0;
constexpr uint64_t wake_tag = 1;

std::atomic<int> submit_failure_for_test{0};
std::atomic<uint64_t> submit_count_for_test{0};

// The kernel must take a timed wait without a submission-queue entry (so that other
// threads may submit meanwhile) and know the operations used here.
bool ring_is_usable(io_uring& ring)
{
    if (!(ring.features & IORING_FEAT_EXT_ARG))
        return false;
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    if (!probe)
        return false;
    bool usable = io_uring_opcode_supported(probe, IORING_OP_READ) &&
                  io_uring_opcode_supported(probe, IORING_OP_WRITE) &&
                  io_uring_opcode_supported(probe, IORING_OP_ASYNC_CANCEL) &&
                  io_uring_opcode_supported(probe, IORING_OP_CONNECT) &&
                  io_uring_opcode_supported(probe, IORING_OP_ACCEPT) &&
                  io_uring_opcode_supported(probe, IORING_OP_SEND) &&
                  io_uring_opcode_supported(probe, IORING_OP_RECV);
    io_uring_free_probe(probe);
    return usable;
}
}

class CUringPort final : public CIoPort
{
public:
    CUringPort() = default;
    ~CUringPort() override
    {
        if (m_ring_ready)
            io_uring_queue_exit(&m_ring);
    }

    bool Init()
    {
        // Completions run as task work when the thread next enters the kernel (every
        // submit and wait does) instead of interrupting it; the flag tells a peek when it
        // must enter to collect them. Older kernels take the ring without both.
        io_uring_params params{};
        params.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
        if (io_uring_queue_init_params(ring_entries, &m_ring, &params) != 0)
        {
            params = io_uring_params{};
            if (io_uring_queue_init_params(ring_entries, &m_ring, &params) != 0)
                return false;
        }
        m_ring_ready = true;
        // Blocking on purpose: a ring read of a non-blocking eventfd would not wait.
        m_eventfd = eventfd(0, EFD_CLOEXEC);
        if (m_eventfd < 0 || !ring_is_usable(m_ring))
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        arm_wake();
        return submit(nullptr) >= 0;
    }

    void Close_file(CFileObject* file) override { Cancel_file(file); }

    void Cancel_file(CFileObject* file) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // What already ran keeps its result; the rest ends with -ECANCELED.
        while (SIoRequest* request = file->m_first_pending)
        {
            io_uring_sqe* sqe = take_sqe();
            io_uring_prep_cancel64(sqe, reinterpret_cast<uint64_t>(request), 0);
            io_uring_sqe_set_data64(sqe, cancel_tag);
            unlink(request);
        }
        submit(nullptr);
    }

protected:
    bool start_request(SIoRequest* request, DWORD* error) override
    {
        io_uring_sqe* sqe = take_sqe();
        // A stream has no position: -1 reads or writes where it stands.
        uint64_t offset = request->seekable ? request->offset : static_cast<uint64_t>(-1);
        switch (request->kind)
        {
        case EIoKind::read: io_uring_prep_read(sqe, request->fd, request->buffer, request->length, offset); break;
        case EIoKind::write: io_uring_prep_write(sqe, request->fd, request->buffer, request->length, offset); break;
        case EIoKind::recv: io_uring_prep_recv(sqe, request->fd, request->buffer, request->length, 0); break;
        case EIoKind::send:
            io_uring_prep_send(sqe, request->fd, request->buffer, request->length, MSG_NOSIGNAL);
            break;
        case EIoKind::connect:
            io_uring_prep_connect(sqe, request->fd, reinterpret_cast<sockaddr*>(&request->address),
                                  request->address_length);
            break;
        case EIoKind::accept:
            io_uring_prep_accept(sqe, request->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            break;
        default: *error = ERROR_INVALID_PARAMETER; return false;
        }
        io_uring_sqe_set_data(sqe, request);
        if (May_defer_submission())
            return true;
        int submitted = submit(request);
        if (submitted < 0)
        {
            *error = Win32_error_from_errno(-submitted);
            return false;
        }
        return true;
    }

    void submit_queued() override
    {
        if (io_uring_sq_ready(&m_ring) != 0)
            submit(nullptr);
    }

    void wait(DWORD ms) override
    {
        {
            // The wake-up read re-armed by the last reap, and anything else still queued.
            std::lock_guard<std::mutex> guard(m_lock);
            if (io_uring_sq_ready(&m_ring) != 0 && submit(nullptr) < 0)
                return;  // the refused operations have ended: the caller dequeues them
        }
        io_uring_cqe* cqe = nullptr;
        if (io_uring_peek_cqe(&m_ring, &cqe) != 0)
        {
            if (ms == 0)
                return;
            __kernel_timespec timeout{static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000) * 1000000};
            if (io_uring_wait_cqe_timeout(&m_ring, &cqe, ms == INFINITE ? nullptr : &timeout) != 0)
                return;  // timed out or interrupted: the caller looks again
        }
        std::lock_guard<std::mutex> guard(m_lock);
        unsigned head;
        unsigned seen = 0;
        io_uring_for_each_cqe(&m_ring, head, cqe)
        {
            ++seen;
            uint64_t data = io_uring_cqe_get_data64(cqe);
            if (data == cancel_tag)
                continue;
            if (data == wake_tag)
            {
                signal_taken();
                arm_wake();
                continue;
            }
            finish(reinterpret_cast<SIoRequest*>(data), cqe->res);
        }
        io_uring_cq_advance(&m_ring, seen);
    }

private:
    // Under m_lock. A full submission queue is flushed to make room.
    io_uring_sqe* take_sqe()
    {
        io_uring_sqe* sqe;
        while (!(sqe = io_uring_get_sqe(&m_ring)))
            submit(nullptr);
        return sqe;
    }

    // Under m_lock: queues the wake-up read; the next submission takes it.
    void arm_wake()
    {
        io_uring_sqe* sqe = take_sqe();
        io_uring_prep_read(sqe, m_eventfd, &m_wake_count, sizeof m_wake_count, 0);
        io_uring_sqe_set_data64(sqe, wake_tag);
    }

    // Under m_lock: hands every queued entry to the kernel; the count submitted, or
    // -errno when the kernel refused. Refused entries are taken back out of the ring, as
    // they would otherwise go with a later submission: each refused request ends with the
    // error (all but starting, which its caller ends), and the wake-up read is queued again.
    int submit(SIoRequest* starting)
    {
        int failure = submit_failure_for_test.load(std::memory_order_relaxed);
        int submitted = -failure;
        if (!failure)
        {
            submitted = io_uring_submit(&m_ring);
            submit_count_for_test.fetch_add(1, std::memory_order_relaxed);
        }
        if (submitted >= 0)
            return submitted;

        io_uring_sq& queue = m_ring.sq;
        const unsigned taken = io_uring_smp_load_acquire(queue.khead);
        bool wake_refused = false;
        bool ended = false;
        // liburing maps ring slots to entries one to one: slot i holds entry i.
        for (unsigned slot = taken; slot != queue.sqe_tail; ++slot)
        {
            uint64_t data = queue.sqes[slot & queue.ring_mask].user_data;
            if (data == wake_tag)
                wake_refused = true;
            else if (data != cancel_tag && data != reinterpret_cast<uint64_t>(starting))
            {
                finish(reinterpret_cast<SIoRequest*>(data), submitted);
                ended = true;
            }
        }
        queue.sqe_head = queue.sqe_tail = taken;
        io_uring_smp_store_release(queue.ktail, taken);
        if (wake_refused)
            arm_wake();
        if (ended)
            signal();  // the dequeuing thread may be waiting in the ring for them
        return submitted;
    }

    io_uring m_ring{};
    bool m_ring_ready = false;
    uint64_t m_wake_count = 0;
};

void Set_uring_submit_failure_for_test(int error)
{
    submit_failure_for_test.store(error);
}

uint64_t Get_uring_submit_count_for_test()
{
    return submit_count_for_test.load();
}

std::shared_ptr<CIoPort> Create_uring_port()
{
    auto port = std::make_shared<CUringPort>();
    if (!port->Init())
        return nullptr;
    return port;
}
