// Overlapped I/O: every thread that does asynchronous I/O owns one completion port, held
// by its per-thread CCompletionPortManager and polled by the thread's looper. Handles are
// bound to the port of the thread that opens them, so their completions are delivered on
// that thread, inside its looper cycle.
#pragma once

#include <deque>

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Updatee.h"
#include "platform/base/IoCompletionPort.h"

enum EIoOperation : int
{
    IO_OPERATION_CONNECT = 1,
    IO_OPERATION_WRITE = 2,  // write or send
    IO_OPERATION_READ = 3,   // read or receive
    IO_OPERATION_DISCONNECT = 4,
};

// The record of one operation, taken from the thread's pool. Its address is the address
// of its OVERLAPPED.
struct SPerIoData
{
    static constexpr unsigned int initial_capacity = 102400;

    explicit SPerIoData(unsigned int capacity = initial_capacity);
    ~SPerIoData();
    SPerIoData(const SPerIoData&) = delete;
    SPerIoData& operator=(const SPerIoData&) = delete;

    static SPerIoData* From_overlapped(OVERLAPPED* overlapped) { return reinterpret_cast<SPerIoData*>(overlapped); }
    // Makes room for n bytes (and a terminating NUL); the buffer never shrinks.
    void Reserve(unsigned int n);
    // The record as the pool hands it out: OVERLAPPED zeroed, byte count = capacity.
    void Reset();

    OVERLAPPED overlapped;
    int operation;
    // The length to write when issued; after completion the bytes transferred.
    unsigned int byte_count;
    char* buffer;  // capacity + 1 bytes, owned by the record
    unsigned int capacity;
};

// What a handle's completions are delivered to: its completion key.
class IOverlappedIoCallback
{
public:
    // error: 0 on success, else the Windows error code of the failed operation. The
    // record and its buffer are valid only during the call.
    virtual void Io_completed(SPerIoData* data, unsigned long error) = 0;

protected:
    ~IOverlappedIoCallback() = default;
};

class CCompletionPortManager : public CThreadSingleton<CCompletionPortManager, 128>, public IUpdatee
{
    friend class CThreadSingleton<CCompletionPortManager, 128>;

public:
    using CThreadSingleton<CCompletionPortManager, 128>::Instance;

    // Makes the thread's port unless it has one; false, with the system's error, when it
    // cannot be made (the process is out of descriptors). A thread without its port runs
    // on, and each registration tries again.
    bool Make_port();
    // Binds the handle to this thread's port, made first if need be; its completions go
    // to key. False, with the system's error, when the port cannot be made.
    bool Register_completion_port(void* handle, IOverlappedIoCallback* key);
    // Without a buffer (for an operation whose bytes live elsewhere), a small record made
    // for the one operation.
    SPerIoData* AllocPerIoData(bool with_buffer = true);
    // With a buffer of at least capacity bytes: below the usual size, from a pool of
    // smaller records (a socket that reads in small pieces).
    SPerIoData* AllocPerIoData(unsigned int capacity);
    // Back to its pool, or freed when the pool holds enough or the record has no buffer.
    void RecyclePerIoData(SPerIoData* data);
    size_t Get_free_record_count() const;

    // Delivers the completions queued, waiting at most the looper's interval for the
    // first, for at most one interval (a millisecond without one) from it. Always true.
    bool Update() override;

private:
    CCompletionPortManager();
    ~CCompletionPortManager() override;

    // Delivers the completions queued, waiting at most wait_ms for the first, until none
    // is left or budget_ms (INFINITE: no bound) have passed since the first.
    void deliver(DWORD wait_ms, DWORD budget_ms);

    HANDLE m_port = nullptr;  // null until it could be made
    std::deque<SPerIoData*> m_free_records;  // owned; a stack: pushed and taken at the back
    std::deque<SPerIoData*> m_free_small_records;  // owned: buffers below the usual size
};
