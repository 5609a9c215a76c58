// The io_uring backend: one ring per port. An operation started on another thread is
// submitted as it starts, so the kernel performs it at once where it can; those the
// dequeuing thread starts are queued in the ring and submitted together before the thread
// next waits (one system call for all that a looper cycle started). Their ends are reaped
// from the ring. An eventfd read kept armed in the ring lets other threads wake the
// dequeuing thread.
//
// The kernel may refuse a submission for a moment (EAGAIN, EBUSY: short of requests, or
// of room for completions not yet reaped); the completions are then reaped, which frees
// both, and the entries go again. Only a refusal that lasts ends the queued operations;
// while it lasts, an operation that finds the submission queue full ends at once.
#include <liburing.h>
#include <sys/eventfd.h>

#include "platform/base/IoPort.h"
#include "platform/base/WinError.h"

namespace
{
constexpr unsigned default_ring_entries = 256;
// user_data of the ring's own entries; requests are never at these addresses.
constexpr uint64_t cancel_tag = 0;
constexpr uint64_t wake_tag = 1;
// A refusal that passes is waited out in steps of a millisecond; one that lasts this many
// steps with no completion coming meanwhile is taken as lasting.
constexpr unsigned quiet_retries = 1000;

std::atomic<int> submit_failure_for_test{0};
std::atomic<unsigned> submit_failures_left_for_test{0};
std::atomic<uint64_t> submit_count_for_test{0};
std::atomic<unsigned> ring_entries_for_test{0};

bool is_passing(int error)
{
    return error == EAGAIN || error == EBUSY;
}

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
        unsigned entries = ring_entries_for_test.load();
        if (entries == 0)
            entries = default_ring_entries;
        io_uring_params params{};
        params.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
        if (io_uring_queue_init_params(entries, &m_ring, &params) != 0)
        {
            params = io_uring_params{};
            if (io_uring_queue_init_params(entries, &m_ring, &params) != 0)
                return false;
        }
        m_ring_ready = true;
        // Blocking on purpose: a ring read of a non-blocking eventfd would not wait.
        m_eventfd = eventfd(0, EFD_CLOEXEC);
        if (m_eventfd < 0 || !ring_is_usable(m_ring))
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        return submit(nullptr) >= 0;
    }

    void Close_file(CFileObject* file) override { Cancel_file(file); }

    void Cancel_file(CFileObject* file) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // What already ran keeps its result; the rest ends with -ECANCELED. A request whose
        // cancel the kernel refuses (it refuses every submission) ends when it ends by itself.
        bool refused = false;
        while (SIoRequest* request = file->m_first_pending)
        {
            if (io_uring_sqe* sqe = refused ? nullptr : take_sqe(nullptr))
            {
                io_uring_prep_cancel64(sqe, reinterpret_cast<uint64_t>(request), 0);
                io_uring_sqe_set_data64(sqe, cancel_tag);
            }
            else
                refused = true;
            unlink(request);
        }
        if (!refused)
            submit(nullptr);
    }

protected:
    bool start_request(SIoRequest* request, DWORD* error) override
    {
        io_uring_sqe* sqe = take_sqe(error);
        if (!sqe)
            return false;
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
            std::lock_guard<std::mutex> guard(m_lock);
            // Completions reaped by a submission: their ends are dequeued first.
            if (!m_reaped.empty())
            {
                end_reaped();
                return;
            }
            // The wake-up read, and anything else still queued.
            arm_wake();
            if (io_uring_sq_ready(&m_ring) != 0 && submit(nullptr) < 0)
                return;  // the refused operations have ended: the caller dequeues them
            if (!m_reaped.empty())
            {
                end_reaped();
                return;
            }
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
        reap();
        end_reaped();
    }

private:
    // Under m_lock. A full submission queue is flushed to make room; null, with the
    // kernel's error in *error (when given), when it refuses the flush for good: the
    // refused entries stay in the ring as no-ops until the kernel takes submissions again,
    // so trying again at once would only meet the same refusal.
    io_uring_sqe* take_sqe(DWORD* error)
    {
        io_uring_sqe* sqe;
        while (!(sqe = io_uring_get_sqe(&m_ring)))
        {
            int submitted = submit(nullptr);
            if (submitted < 0)
            {
                if (error)
                    *error = Win32_error_from_errno(-submitted);
                return nullptr;
            }
        }
        m_queued.push_back(sqe);
        return sqe;
    }

    // Under m_lock: queues the wake-up read unless it is queued or under way already, or
    // the submission queue is full (the next submission makes room, and this runs again).
    void arm_wake()
    {
        if (m_wake_armed)
            return;
        io_uring_sqe* sqe = io_uring_get_sqe(&m_ring);
        if (!sqe)
            return;
        m_queued.push_back(sqe);
        io_uring_prep_read(sqe, m_eventfd, &m_wake_count, sizeof m_wake_count, 0);
        io_uring_sqe_set_data64(sqe, wake_tag);
        m_wake_armed = true;
    }

    // Under m_lock: one entering of the kernel for the queued entries; the count it took,
    // or -errno.
    int enter()
    {
        int failure = submit_failure_for_test.load(std::memory_order_relaxed);
        if (failure && submit_failures_left_for_test.load(std::memory_order_relaxed) != 0)
        {
            submit_failures_left_for_test.fetch_sub(1, std::memory_order_relaxed);
            return -failure;
        }
        submit_count_for_test.fetch_add(1, std::memory_order_relaxed);
        return io_uring_submit(&m_ring);
    }

    // Under m_lock: the record keeps only the entries the kernel has not taken yet, the
    // newest ones (it takes them in order).
    void forget_taken()
    {
        size_t waiting = io_uring_sq_ready(&m_ring);
        while (m_queued.size() > waiting)
            m_queued.pop_front();
    }

    // Under m_lock: moves the completions out of the ring, which makes room for more;
    // how many there were. Their requests end on the dequeuing thread when it next waits
    // (end_reaped): a submission that reaps never restarts a short send from inside.
    unsigned reap()
    {
        unsigned head;
        unsigned seen = 0;
        io_uring_cqe* cqe;
        io_uring_for_each_cqe(&m_ring, head, cqe)
        {
            ++seen;
            uint64_t data = io_uring_cqe_get_data64(cqe);
            if (data == cancel_tag)
                continue;
            if (data == wake_tag)
            {
                signal_taken();
                m_wake_armed = false;
                continue;
            }
            m_reaped.push_back({reinterpret_cast<SIoRequest*>(data), cqe->res});
        }
        io_uring_cq_advance(&m_ring, seen);
        return seen;
    }

    // Under m_lock, on the dequeuing thread: the reaped requests end (into m_done).
    void end_reaped()
    {
        // The two lists trade places, so that both keep their memory from wait to wait.
        m_ending.swap(m_reaped);
        for (const SReaped& end : m_ending)
            finish(end.request, end.result);
        m_ending.clear();
    }

    // Under m_lock: hands every queued entry to the kernel; the count submitted, or
    // -errno when the kernel refused them for good. A refusal that passes is waited out
    // (see the top of the file). Refused entries cannot be taken back out of the ring:
    // those the kernel has not taken become no-ops, so that a later submission carries
    // nothing of them; each refused request ends with the error (all but starting, which
    // its caller ends), and the wake-up read is queued again.
    int submit(SIoRequest* starting)
    {
        int total = 0;
        int refused = 0;
        unsigned reaped_before = static_cast<unsigned>(m_reaped.size());
        for (unsigned quiet = 0;;)
        {
            arm_wake();
            int submitted = enter();
            forget_taken();
            if (submitted > 0)
            {
                total += submitted;
                quiet = 0;
            }
            if (submitted >= 0 && m_queued.empty())
            {
                if (m_wake_armed)
                    break;
                continue;  // the wake-up read found no room before: it goes now
            }
            if (submitted < 0 && !is_passing(-submitted))
            {
                refused = submitted;
                break;
            }
            // Refused for a moment, or only part taken: reaped completions make room.
            if (reap() != 0)
                continue;
            if (++quiet > quiet_retries)
            {
                refused = submitted < 0 ? submitted : -EAGAIN;
                break;
            }
            io_uring_cqe* cqe = nullptr;
            __kernel_timespec step{0, 1000000};
            io_uring_wait_cqe_timeout(&m_ring, &cqe, &step);
        }
        if (refused)
            take_back(starting, refused);
        // The dequeuing thread may be waiting in the ring for what was reaped here.
        if (refused || m_reaped.size() != reaped_before)
            signal();
        return refused ? refused : total;
    }

    // Under m_lock: the entries the kernel has not taken become no-ops; their requests
    // (but starting) end with the error.
    void take_back(SIoRequest* starting, int error)
    {
        for (io_uring_sqe* sqe : m_queued)
        {
            uint64_t data = sqe->user_data;
            if (data == wake_tag)
                m_wake_armed = false;
            else if (data != cancel_tag && data != reinterpret_cast<uint64_t>(starting))
                finish(reinterpret_cast<SIoRequest*>(data), error);
            io_uring_prep_nop(sqe);
            io_uring_sqe_set_data64(sqe, cancel_tag);
        }
        m_queued.clear();
    }

    struct SReaped
    {
        SIoRequest* request;
        int result;
    };

    io_uring m_ring{};
    bool m_ring_ready = false;
    uint64_t m_wake_count = 0;
    // Under m_lock: the entries taken from the ring and not yet taken by the kernel, in
    // their order; completions reaped and not yet ended; whether the wake-up read is
    // queued or under way.
    std::deque<io_uring_sqe*> m_queued;
    std::vector<SReaped> m_reaped;
    std::vector<SReaped> m_ending;  // empty but inside end_reaped
    bool m_wake_armed = false;
};

void Set_uring_submit_failure_for_test(int error, unsigned count)
{
    submit_failures_left_for_test.store(error ? count : 0);
    submit_failure_for_test.store(error);
}

void Set_uring_ring_entries_for_test(unsigned entries)
{
    ring_entries_for_test.store(entries);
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
