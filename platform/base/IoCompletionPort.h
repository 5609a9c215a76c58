// I/O completion ports in the shape of the Win32 calls. A port is one completion queue
// that a single thread dequeues from; files bound to it post there the end of every
// overlapped operation, also one that could have finished at once.
//
// The queue is an io_uring ring, or, where the kernel refuses io_uring (or
// ZORVEL_IO_BACKEND=epoll asks for it), an epoll set that performs each operation on
// readiness. Callers cannot tell the two apart.
#pragma once

#include "platform/base/WinTypes.h"

// The per-operation record of an overlapped call: the caller owns it until the
// operation's completion has been dequeued.
struct OVERLAPPED
{
    ULONG_PTR Internal;      // the Windows error code of the finished operation
    ULONG_PTR InternalHigh;  // bytes transferred
    DWORD Offset;            // file position of the operation, low and high halves
    DWORD OffsetHigh;
    HANDLE hEvent;           // accepted for the shape of the record; never signalled
};

// With file INVALID_HANDLE_VALUE and no existing port: makes a new port. With a file:
// binds it to existing_port (or to a new port when that is null) with key as the
// completion key of its operations, and returns the port. Binding a file again to the
// same port replaces its key; binding it to another port fails (ERROR_INVALID_PARAMETER).
// Concurrency is accepted for the shape of the call. Null on failure.
HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR key, DWORD concurrency);

// Takes the next completion, waiting at most ms (INFINITE: no limit). TRUE with the
// record for an operation that succeeded; FALSE with the record and GetLastError() the
// operation's error for one that failed (ERROR_OPERATION_ABORTED when its file was closed
// first); FALSE without a record and GetLastError() WAIT_TIMEOUT when nothing came in
// time. TRUE without a record is a wake-up posted with a null record. One thread only
// dequeues from a port.
BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped, DWORD ms);

// Queues a completion from any thread. A null record only wakes the dequeuing thread;
// wake-ups not yet taken are merged into one.
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, OVERLAPPED* overlapped);

// The state of the operation of the record on the file, without waiting (wait must be
// FALSE): FALSE with GetLastError() ERROR_IO_INCOMPLETE while it is under way; once it has
// ended, its result as its completion gives it (TRUE with the bytes, or FALSE with its
// error), whether or not that completion has been dequeued. Asked on the port's
// dequeuing thread, the answer is as fresh as a wait would make it, and nothing is
// dequeued; another thread sees the port as its last wait left it.
BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait);

// "io_uring" or "epoll": the backend that new ports use in this process.
const char* GetIoCompletionBackend();

// Ends the handle's operations not yet performed as cancelled (ERROR_OPERATION_ABORTED);
// the handle stays open. Every operation of the handle is meant, whatever the record.
BOOL CancelIoEx(HANDLE file, OVERLAPPED* overlapped);
